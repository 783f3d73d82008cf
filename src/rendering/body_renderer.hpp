#pragma once
// Other players, drawn as their bodies: each exactly the box the body collides with (zib::player's
// body_box: 0.8 wide, 1.72 high, standing on its feet), in one solid colour per player and lit by face
// direction as the shaded frame lights cubes (tops brightest), so a body reads as a shape and not as a
// flat patch. Drawn after the world into its depth, with the frame's projection-view matrix.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "streaming/cube_mesh.hpp"
#include "world/frustum.hpp"
#include "zib/player.hpp"

// One body to draw: where its feet are (the centre of its bottom face) and whose it is.
struct body_to_draw {
    glm::vec3 feet;
    std::uint32_t id;
};

class body_renderer {
public:
    // Colours apart from each other and from the world's white, red and green cubes and its sky.
    static constexpr std::array<glm::vec3, 8> palette = {{
        {0.95f, 0.55f, 0.10f}, // orange
        {0.20f, 0.35f, 0.90f}, // blue
        {0.65f, 0.25f, 0.80f}, // purple
        {0.95f, 0.85f, 0.15f}, // yellow
        {0.10f, 0.75f, 0.80f}, // cyan
        {0.95f, 0.40f, 0.65f}, // pink
        {0.50f, 0.30f, 0.15f}, // brown
        {0.15f, 0.20f, 0.30f}, // slate
    }};

    // How bright each face is, in cube_mesh's face order (x = -0.5, z = +0.5, x = +0.5, z = -0.5, top,
    // bottom): the shaded frame's light, tops brightest, x sides apart from z sides, undersides darkest.
    static constexpr std::array<float, cube_mesh::face_count> face_light = {0.84f, 0.70f, 0.84f,
                                                                            0.70f, 1.00f, 0.52f};

    static glm::vec3 colour_of(std::uint32_t id) { return palette[id % palette.size()]; }

    // Needs a current GL context, and must die while it is still current. Leaves its vertex array bound.
    body_renderer() {
        vorr::VertexShader vertex(vertex_shader);
        vorr::FragmentShader fragment(fragment_shader);
        program.attach(vertex, fragment);
        program.link();
        if (!program.didLink())
            throw std::runtime_error("the body program does not link: " + program.getLog());
        mvp_location = program.getUniformLocation("mvp");
        colour_location = program.getUniformLocation("colour");

        // The unit cube as plain triangles, each corner with its face's light: x, y, z, light.
        std::vector<float> corners;
        corners.reserve(cube_mesh::indices.size() * 4);
        for (std::size_t i = 0; i < cube_mesh::indices.size(); ++i) {
            const unsigned int corner = cube_mesh::indices[i];
            for (int axis = 0; axis < 3; ++axis)
                corners.push_back(cube_mesh::positions[corner * 3 + static_cast<unsigned int>(axis)]);
            corners.push_back(face_light[i / cube_mesh::indices_per_face]);
        }
        vao.bind();
        vertices.bufferData(corners);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
    }

    // Draws the bodies into the frame drawn so far, hidden where the world is nearer; bodies wholly
    // outside the view cost no draw call. Turns the depth test on, as the frame keeps it, and leaves
    // its program and vertex array bound (every drawer of the frame binds its own).
    void draw(const glm::mat4& projection_view, std::span<const body_to_draw> bodies) const {
        if (bodies.empty())
            return;
        const util::frustum view(projection_view);
        glEnable(GL_DEPTH_TEST);
        program.use();
        vao.bind();
        for (const body_to_draw& body : bodies) {
            const util::AABB box = zib::player::body_box(body.feet);
            if (!view.may_see(box.min, box.max))
                continue;
            const glm::mat4 model =
                glm::scale(glm::translate(glm::mat4(1.0f), (box.min + box.max) * 0.5f), box.max - box.min);
            glUniformMatrix4fv(mvp_location, 1, GL_FALSE, glm::value_ptr(projection_view * model));
            glUniform3fv(colour_location, 1, glm::value_ptr(colour_of(body.id)));
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(cube_mesh::indices.size()));
        }
    }

private:
    static constexpr const char* vertex_shader = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 1) in float light;

out vec3 lit;

uniform mat4 mvp;
uniform vec3 colour;

void main()
{
    gl_Position = mvp * vec4(position, 1.0);
    lit = colour * light;
}
)";

    static constexpr const char* fragment_shader = R"(#version 330
in vec3 lit;

out vec4 outputColor;

void main()
{
    outputColor = vec4(lit, 1.0);
}
)";

    vorr::Program program;
    vorr::VertexArray vao;
    vorr::dataVertexBuffer vertices{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    GLint mvp_location = -1;
    GLint colour_location = -1;
};

#pragma once
// Meshes drawn plainly for pixel tests of where they cover the screen: their triangles placed in the world
// as the renderer places them, drawn in white over black, depth tested and back faces culled, and the
// opaque faces of a mesh alone.

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gl_test_context.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/region_mesh.hpp"
#include "world/cube_kinds.hpp"

namespace flat_drawings {

using namespace voxel_grid;

// The triangles of a mesh whose corner (0, 0, 0) lies at `origin`, `scale` cells a unit, in world space,
// three floats a corner.
inline void add_triangles(const chunk_mesh& mesh, const glm::vec3& origin, float scale, std::vector<float>& out) {
    for (const auto& [texture, faces] : mesh.faces_by_texture)
        for (std::size_t face = 0; face < faces.corners.size(); face += chunk_mesh::vertices_per_face)
            for (const unsigned int corner : chunk_mesh::face_triangles) {
                const mesh_corner& c = faces.corners[face + corner];
                out.push_back(origin.x + scale * static_cast<float>(c.x));
                out.push_back(origin.y + scale * static_cast<float>(c.y));
                out.push_back(origin.z + scale * static_cast<float>(c.z));
            }
}
inline void add_triangles(const chunk_mesh& mesh, const chunk_coord& chunk, std::vector<float>& out) {
    const world_coord origin = to_world_coord(chunk);
    add_triangles(mesh, glm::vec3(origin.x, origin.y, origin.z), 1.0f, out);
}
inline void add_triangles(const chunk_mesh& mesh, const region_place& region, std::vector<float>& out) {
    add_triangles(mesh, region.corner_origin(), static_cast<float>(cells_merged(region.level)), out);
}

// Draws triangles in white over black, depth tested and back faces culled as the game draws chunks,
// and tells which pixels were drawn.
class flat_drawing {
public:
    flat_drawing() {
        const char* vertex = "#version 330 core\n"
                             "layout(location = 0) in vec3 position;\n"
                             "uniform mat4 mvp;\n"
                             "void main() { gl_Position = mvp * vec4(position, 1.0); }\n";
        const char* fragment = "#version 330 core\n"
                               "out vec4 colour;\n"
                               "void main() { colour = vec4(1.0); }\n";
        program = glCreateProgram();
        for (const auto& [type, source] :
             {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
            throw std::runtime_error("the flat program did not link");
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &buffer);
    }
    ~flat_drawing() {
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    flat_drawing(const flat_drawing&) = delete;
    flat_drawing& operator=(const flat_drawing&) = delete;

    std::vector<bool> covered(const std::vector<float>& triangles, const glm::mat4& mvp,
                              const offscreen_target& target) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "mvp"), 1, GL_FALSE, glm::value_ptr(mvp));
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(float)),
                     triangles.data(), GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 3));
        std::vector<bool> drawn;
        for (const rgba& p : target.pixels())
            drawn.push_back(p.r > 127);
        return drawn;
    }

private:
    GLuint program = 0, vao = 0, buffer = 0;
};

// The mesh's opaque faces alone. Only opaque sides get a skirt (a skirt of water under a finer sea would
// show through it as a wall), so where a finer sea's surface or forest's crowns meet coarser ones, their
// edges can leave a pixel open; what shows there is what lies under the water or behind the leaves, as
// through the leaves' own holes, and that is closed as any land is.
inline chunk_mesh opaque_only(chunk_mesh mesh) {
    for (std::size_t kind = 0; kind < kind_count; ++kind)
        if (kind_of(static_cast<kind_id>(kind)).drawn() && !kind_of(static_cast<kind_id>(kind)).opaque)
            for (const face_side side : {face_side::top, face_side::sides, face_side::bottom})
                mesh.faces_by_texture.erase(texture_of(static_cast<kind_id>(kind), side));
    return mesh;
}

} // namespace flat_drawings

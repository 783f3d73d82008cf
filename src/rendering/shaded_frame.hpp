#pragma once
// The shaded frame, an option beside the plain one: a fixed light by the direction a face looks, each
// face corner darkened by the cubes beside it (ambient occlusion, worked out when a chunk's mesh is
// built), a sky from a pale horizon to a deeper colour above, and land that fades into the horizon's
// colour over the last part of the view, so the edge of the drawn world is never a line and chunks
// never pop in. The plain frame's program and state stay as they are; this one has programs of its own.

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "rendering/texture_pass.hpp"

// Which frame is drawn: the texture as it is on a white sky, or lit, shaded and fogged into a sky.
enum class frame_look { plain, shaded };

namespace shaded_frame {

inline constexpr glm::vec3 horizon_colour{0.78f, 0.86f, 0.94f};
inline constexpr glm::vec3 zenith_colour{0.34f, 0.53f, 0.85f};

// The fog's reach in the horizontal plane from the eye: the land is clear up to start and wholly the
// horizon's colour at end. The drawn chunks reach at least end from an eye in the centre chunk, so
// nothing is ever seen to end or appear.
struct fog_distances {
    float start = 0.0f;
    float end = 0.0f;
};

inline fog_distances fog_for(int horizontal_chunks, int chunk_size) {
    const float end = static_cast<float>(std::max(horizontal_chunks, 1) * chunk_size);
    return {0.6f * end, end};
}

// The world's program: the plain one's inputs, and from the corner's padding the face it belongs to
// (attribute 2) and its occlusion (attribute 3). Light and fog are worked out per corner and
// interpolated: a face spans one cell, over which the fog's curve is as good as straight, and the
// software rasteriser the tests run on pays for every instruction per pixel.
inline const std::string world_vertex_shader = R"(#version 330
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texture_coord;
layout(location = 2) in float face;
layout(location = 3) in float occlusion;

out vec2 texture_coord_from_vshader;
out vec2 light_and_fog;

uniform mat4 mvpMat;
uniform vec3 chunk_origin;
// Cells a unit of position: 1 for a chunk, 2^level for a region (region_mesh.hpp).
uniform float chunk_scale;
uniform vec3 eye;
uniform float fog_start;
uniform float fog_end;

// In the cube mesh's face order: x = -0.5, z = +0.5, x = +0.5, z = -0.5, top, bottom. Light from above
// and from along x, so tops stand out from sides and the x sides of a step from its z sides.
const float face_light[6] = float[6](0.84, 0.70, 0.84, 0.70, 1.00, 0.52);
// By the number of cells that shade a corner.
const float occlusion_light[4] = float[4](1.00, 0.80, 0.66, 0.54);

void main()
{
    gl_Position = mvpMat * position;
    texture_coord_from_vshader = texture_coord;
    float light = face_light[int(face + 0.5)] * occlusion_light[int(occlusion + 0.5)];
    float from_eye = length(position.xz * chunk_scale + chunk_origin.xz - eye.xz);
    light_and_fog = vec2(light, smoothstep(fog_start, fog_end, from_eye));
}
)";

inline const std::string world_fragment_shader = R"(#version 330
in vec2 texture_coord_from_vshader;
in vec2 light_and_fog;

out vec4 outputColor;

uniform sampler2D texture_sampler;
uniform vec3 horizon;

void main()
{
    vec3 lit = texture(texture_sampler, texture_coord_from_vshader).rgb * light_and_fog.x;
    outputColor = vec4(mix(lit, horizon, light_and_fog.y), 1.0);
}
)";

// The same for the cut-out and the blended pass (texture_pass.hpp): the texel's alpha kept, and what
// the pass does not draw discarded.
inline std::string world_fragment_shader_for(frame_pass pass) {
    if (pass == frame_pass::land)
        return world_fragment_shader;
    return std::string(R"(#version 330
in vec2 texture_coord_from_vshader;
in vec2 light_and_fog;

out vec4 outputColor;

uniform sampler2D texture_sampler;
uniform vec3 horizon;
)") + (pass == frame_pass::cut_out ? cut_out_uniform : "") + R"(
void main()
{
    vec4 texel = texture(texture_sampler, texture_coord_from_vshader);
    outputColor = vec4(mix(texel.rgb * light_and_fog.x, horizon, light_and_fog.y), texel.a);
)" + (pass == frame_pass::cut_out ? cut_out_discard : blended_discard) + "}\n";
}

// The sky: a dome of unit directions above the horizon, drawn last on the far plane so that the
// depth test keeps it off every pixel the world covers. Its colour is worked out per corner and
// interpolated: the software rasteriser pays for every instruction and varying per pixel, and the dome
// leaves the pixels below the horizon to the clear, which is the horizon's colour. The colour follows
// the square root of the view's height, steepest just above the horizon, so the rings' elevations go
// as the square of their number: close together there, where the colour then changes by about as much
// from ring to ring as higher up, and no more than about 11 degrees apart near the zenith, where the
// flat triangles would otherwise sag visibly from the curve.
inline constexpr int sky_rings = 16;
inline constexpr int sky_segments = 24;

inline const std::string sky_vertex_shader = R"(#version 330
layout(location = 0) in vec3 direction;

out vec3 colour;

uniform mat4 projection_view;
uniform vec3 horizon;
uniform vec3 zenith;

void main()
{
    // A direction, not a point: the eye's position does not move the sky. z = w puts it on the far
    // plane.
    gl_Position = (projection_view * vec4(direction, 0.0)).xyww;
    colour = mix(horizon, zenith, sqrt(max(direction.y, 0.0)));
}
)";

inline const std::string sky_fragment_shader = R"(#version 330
in vec3 colour;

out vec4 outputColor;

void main()
{
    outputColor = vec4(colour, 1.0);
}
)";

// The dome's corners (unit directions, three floats each) and its triangles, wound counter-clockwise
// seen from inside, where the eye is.
struct sky_dome {
    std::vector<float> directions;
    std::vector<unsigned int> triangles;
};

inline sky_dome make_sky_dome() {
    sky_dome dome;
    constexpr float quarter_turn = 1.5707963f;
    constexpr float two_pi = 4.0f * quarter_turn;
    // Ring 0 lies on the horizon, ring sky_rings is the single point overhead.
    for (int ring = 0; ring <= sky_rings; ++ring) {
        const float part = static_cast<float>(ring) / sky_rings;
        const float elevation = quarter_turn * part * part;
        const float height = std::sin(elevation);
        const float across = std::cos(elevation);
        for (int segment = 0; segment < sky_segments; ++segment) {
            const float angle = two_pi * static_cast<float>(segment) / sky_segments;
            dome.directions.insert(dome.directions.end(),
                                   {across * std::cos(angle), height, across * std::sin(angle)});
        }
    }
    const auto corner = [](int ring, int segment) {
        return static_cast<unsigned int>(ring * sky_segments + segment % sky_segments);
    };
    for (int ring = 0; ring < sky_rings; ++ring)
        for (int segment = 0; segment < sky_segments; ++segment) {
            const unsigned int low_a = corner(ring, segment), low_b = corner(ring, segment + 1);
            const unsigned int high_a = corner(ring + 1, segment), high_b = corner(ring + 1, segment + 1);
            dome.triangles.insert(dome.triangles.end(), {low_a, low_b, high_a, low_b, high_b, high_a});
        }
    return dome;
}

inline void link(vorr::Program& program, const std::string& vertex, const std::string& fragment) {
    vorr::VertexShader vertex_shader(vertex);
    vorr::FragmentShader fragment_shader(fragment);
    program.attach(vertex_shader, fragment_shader);
    program.link();
    if (!program.didLink())
        throw std::runtime_error("the shaded frame's program does not link: " + program.getLog());
}

// The world's program for one pass, with the places of the uniforms each chunk sets.
struct world_program {
    vorr::Program program;
    GLint mvp = -1, chunk_origin = -1, chunk_scale = -1, eye = -1, cut_below = -1;

    explicit world_program(frame_pass pass) {
        link(program, world_vertex_shader, world_fragment_shader_for(pass));
        mvp = program.getUniformLocation("mvpMat");
        cut_below = program.getUniformLocation("cut_below");
        chunk_origin = program.getUniformLocation("chunk_origin");
        chunk_scale = program.getUniformLocation("chunk_scale");
        eye = program.getUniformLocation("eye");
    }

    // Readies it for a frame whose eye and fog are these; chunks then set their origin, scale and matrix.
    void use(const glm::vec3& eye_at, const fog_distances& fog) const {
        program.use();
        glUniform3fv(eye, 1, glm::value_ptr(eye_at));
        glUniform3fv(program.getUniformLocation("horizon"), 1, glm::value_ptr(horizon_colour));
        glUniform1f(program.getUniformLocation("fog_start"), fog.start);
        glUniform1f(program.getUniformLocation("fog_end"), fog.end);
    }
};

// The shaded frame's GL objects; made when GL is current. The programs for the textures that are not
// opaque are made on first use: the classic land never needs them.
struct programs {
    world_program world{frame_pass::land};
    std::optional<world_program> world_cut_out, world_blended;
    vorr::Program sky;
    vorr::VertexArray sky_vao;
    vorr::dataVertexBuffer sky_directions{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    vorr::indexVertexBuffer sky_triangles{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    GLsizei sky_indices = 0;
    GLint sky_projection_view = -1;

    programs() {
        link(sky, sky_vertex_shader, sky_fragment_shader);
        sky_projection_view = sky.getUniformLocation("projection_view");
        sky_dome dome = make_sky_dome();
        sky_indices = static_cast<GLsizei>(dome.triangles.size());
        sky_vao.bind();
        sky_triangles.bufferData(std::move(dome.triangles));
        sky_directions.bufferData(std::move(dome.directions));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }

    // Paints the sky behind the world drawn so far, wherever it left the cleared depth: the dome lies
    // on the far plane and passes the LEQUAL depth test only there. It writes no depth.
    void draw_sky(const glm::mat4& projection_view) const {
        sky.use();
        glUniformMatrix4fv(sky_projection_view, 1, GL_FALSE, glm::value_ptr(projection_view));
        glUniform3fv(sky.getUniformLocation("horizon"), 1, glm::value_ptr(horizon_colour));
        glUniform3fv(sky.getUniformLocation("zenith"), 1, glm::value_ptr(zenith_colour));
        sky_vao.bind();
        glDepthMask(GL_FALSE);
        glDrawElements(GL_TRIANGLES, sky_indices, GL_UNSIGNED_INT, nullptr);
        glDepthMask(GL_TRUE);
    }

    // The world's program for the pass.
    const world_program& world_for(frame_pass pass) {
        if (pass == frame_pass::land)
            return world;
        std::optional<world_program>& made = pass == frame_pass::cut_out ? world_cut_out : world_blended;
        if (!made)
            made.emplace(pass);
        return *made;
    }
};

} // namespace shaded_frame

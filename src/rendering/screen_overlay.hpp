#pragma once
// What the overlays drawn over the finished frame share (the HUD's parts, the hotbar): their vertex,
// placed in whole pixels from an anchor given as a fraction of the viewport ((0.5, 0.5) its centre,
// (1, 0) its bottom-right corner), or in a model space for what is drawn into the world (the HUD's
// outline), quads of it, and the program that draws it, coloured flat, with a texture's picture or a
// mix, as its tint says.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"

struct overlay_vertex {
    // A whole-pixel offset from the anchor (z 0), or a point in model space for what is drawn in the
    // world.
    std::array<float, 3> position;
    std::array<float, 2> anchor;
    std::array<float, 2> texture_coord;
    // tint.a is how much of the texture shows instead of tint.rgb.
    std::array<float, 4> tint;
};

// Two triangles covering pixels [x0, x1) x [y0, y1) from the anchor, counter-clockwise so that face
// culling keeps them, with the picture upright (v = 1 its top edge).
inline void append_quad(std::vector<overlay_vertex>& to, const std::array<float, 2>& anchor, int x0, int y0,
                        int x1, int y1, const std::array<float, 4>& tint) {
    const auto at = [&](int x, int y, float u, float v) {
        to.push_back({{static_cast<float>(x), static_cast<float>(y), 0.0f}, anchor, {u, v}, tint});
    };
    at(x0, y0, 0, 0);
    at(x1, y0, 1, 0);
    at(x1, y1, 1, 1);
    at(x1, y1, 1, 1);
    at(x0, y1, 0, 1);
    at(x0, y0, 0, 0);
}

// The bound vertex array reads overlay_vertex from the bound array buffer, at locations 0 to 3 in the
// order of its fields.
inline void describe_overlay_vertices() {
    const auto attribute = [](GLuint index, GLint size, std::size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(overlay_vertex),
                              reinterpret_cast<const void*>(offset));
    };
    attribute(0, 3, offsetof(overlay_vertex, position));
    attribute(1, 2, offsetof(overlay_vertex, anchor));
    attribute(2, 2, offsetof(overlay_vertex, texture_coord));
    attribute(3, 4, offsetof(overlay_vertex, tint));
}

// Screen vertices go to their pixels, moved by shift (in pixels, (0, 0) unless set); the other vertices
// are in a model space that mvp projects, each pulled towards the eye by pull along its line of sight.
inline constexpr const char* overlay_vertex_source = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 anchor;
layout(location = 2) in vec2 texture_coord;
layout(location = 3) in vec4 tint;

uniform mat4 mvp;
uniform vec3 eye; // in model space
uniform float pull;
uniform vec2 viewport_size;
uniform bool screen_space;
uniform vec2 shift;

out vec2 picture_coord;
out vec4 picture_tint;

void main()
{
    if (screen_space) {
        // The anchor is floored to a whole pixel, so every edge lies between pixels.
        vec2 pixel = floor(anchor * viewport_size) + position.xy + shift;
        gl_Position = vec4(pixel / viewport_size * 2.0 - 1.0, 0.0, 1.0);
    } else {
        // Moved along the line of sight only, so it stays on the same pixel.
        vec3 towards_eye = eye - position;
        gl_Position = mvp * vec4(position + towards_eye * (pull / max(length(towards_eye), pull)), 1.0);
    }
    picture_coord = texture_coord;
    picture_tint = tint;
}
)";

// The sampler keeps its initial value 0: the game's textures are on unit 0.
inline constexpr const char* overlay_fragment_source = R"(#version 330
in vec2 picture_coord;
in vec4 picture_tint;

uniform sampler2D picture;

out vec4 colour;

void main()
{
    colour = vec4(mix(picture_tint.rgb, texture(picture, picture_coord).rgb, picture_tint.a), 1.0);
}
)";

// An overlay's program from the stages above. A failure to link names the overlay.
inline void link_overlay_program(vorr::Program& program, const std::string& overlay) {
    const vorr::VertexShader vertex_shader(overlay_vertex_source);
    const vorr::FragmentShader fragment_shader(overlay_fragment_source);
    program.attach(vertex_shader, fragment_shader);
    program.link();
    if (!program.didLink())
        throw std::runtime_error(overlay + "'s shader program did not link: " + program.getLog());
}

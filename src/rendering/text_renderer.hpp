#pragma once
// Lines of UTF-8 text drawn over the frame at a pixel position and size, in a colour. Each line is
// shaped by the font, composed from its glyphs as FreeType rasterises them at that size, and kept in
// the line atlas; it is drawn as one quad of whole pixels, one atlas texel on one framebuffer pixel, so
// text is crisp whatever the window's size. The quad is cut to the boxes of the line's ink
// (ink_boxes.hpp): a software rasteriser pays each pixel of a quad, inked or not, and most of a line's
// box is the space above short letters and between words. Positions and sizes are in the framebuffer's own pixels, y
// downwards from its top.
//
// A frame's text is batched: start with the framebuffer's size, add each line, finish draws them all
// with one draw call (more only when the atlas fills up or a batch holds max_batched_quads). A line
// drawn again, as chat lines are frame after frame, is found in the atlas by its text and size: it is
// neither shaped nor uploaded again, and the GPU draws two triangles for each of its few boxes, not two
// a glyph, which is what small triangles cost a software rasteriser most.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>
#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "rendering/font_face.hpp"
#include "rendering/glyph_cache.hpp"
#include "rendering/line_atlas.hpp"
#include "rendering/line_bitmap.hpp"

// A line's box in whole pixels: as wide as the pen moves over it, from ascent above the baseline to
// descent below it; add draws a line with this box's top-left corner at the position given.
struct text_extent {
    int width = 0;
    int ascent = 0;
    int descent = 0;
    int height() const { return ascent + descent; }
};

class text_renderer {
public:
    static constexpr std::size_t max_batched_quads = 65536;

    // How a line's quads are cut: to its ink's boxes, or one quad for its whole box (the same pixels,
    // more of them shaded; kept to compare with).
    enum class quads { to_ink, whole_line };

    // Needs the current GL context; leaves the bindings it found.
    explicit text_renderer(const std::filesystem::path& font_file = default_font_file,
                           int atlas_side = line_atlas::default_side, quads cut = quads::to_ink)
        : font(font_file), atlas(atlas_side), cut(cut) {
        const saved_state restore;
        const vorr::VertexShader vertex_shader(vertex_source);
        const vorr::FragmentShader fragment_shader(fragment_source);
        program.attach(vertex_shader, fragment_shader);
        program.link();
        if (!program.didLink())
            throw std::runtime_error("the text shader program did not link: " + program.getLog());
        framebuffer_size_at = program.getUniformLocation("framebuffer_size");
        program.use();
        glUniform1i(program.getUniformLocation("atlas"), 0);

        vao.bind();
        buffer.bind();
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(vertex),
                              reinterpret_cast<const void*>(offsetof(vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(vertex),
                              reinterpret_cast<const void*>(offsetof(vertex, texel)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vertex),
                              reinterpret_cast<const void*>(offsetof(vertex, colour)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vertex),
                              reinterpret_cast<const void*>(offsetof(vertex, shadow)));
    }

    text_renderer(const text_renderer&) = delete;
    text_renderer& operator=(const text_renderer&) = delete;

    // The box add would draw the line in. Throws std::invalid_argument for a size outside the font's
    // range.
    text_extent measure(std::string_view utf8, int pixel_size) {
        font.set_pixel_size(pixel_size);
        std::int64_t pen = 0;
        for (const shaped_glyph& glyph : font.shape(utf8))
            pen += glyph.x_advance;
        return {whole_pixels(pen), font.ascent(), font.descent()};
    }

    // Begins a frame's text over a framebuffer of this size, in pixels (glfwGetFramebufferSize).
    void start(glm::ivec2 framebuffer_size) {
        framebuffer = framebuffer_size;
        vertices.clear();
    }

    // The line with its box's top-left corner at top_left. Ink beyond the atlas's side from the line's
    // first inked pixel is cut. Throws std::invalid_argument for a size outside the font's range,
    // std::logic_error before start.
    void add(std::string_view utf8, glm::ivec2 top_left, int pixel_size, glm::vec4 colour) {
        add_line(utf8, top_left, pixel_size, colour, glm::vec4(0.0f));
    }

    // The same over its shadow: the line again in `shadow`, a pixel down and right, under it. The same
    // quads, grown to the shadow's ink, draw both, where quads for each, one over the other, would cost a
    // software rasteriser each pixel twice; the pixels are those of the shadow drawn first and the line
    // over it.
    void add_shadowed(std::string_view utf8, glm::ivec2 top_left, int pixel_size, glm::vec4 colour, glm::vec4 shadow) {
        add_line(utf8, top_left, pixel_size, colour, shadow);
    }

    // Draws everything added since start, blended over the framebuffer bound now (its viewport should
    // cover it). The program, vertex array, buffer and texture bindings, the blending and the depth
    // test and face culling are as they were on return.
    void finish() {
        draw_batch();
        framebuffer = {0, 0};
    }

    // How often the atlas was emptied because it was full.
    int atlas_clears() const { return atlas.clears(); }
    std::size_t lines_in_atlas() const { return atlas.line_count(); }

private:
    struct vertex {
        std::array<float, 2> position;
        std::array<float, 2> texel;
        std::array<unsigned char, 4> colour;
        std::array<unsigned char, 4> shadow; // none: alpha 0
    };

    // The GL state drawing changes, put back as it was found.
    class saved_state {
    public:
        saved_state() {
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
            glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture);
            glActiveTexture(GL_TEXTURE0);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
            glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
            glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
            glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
            glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
        }
        ~saved_state() {
            glUseProgram(static_cast<GLuint>(program));
            glBindVertexArray(static_cast<GLuint>(vertex_array));
            glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
            glActiveTexture(static_cast<GLenum>(active_texture));
            glBlendFuncSeparate(static_cast<GLenum>(blend[0]), static_cast<GLenum>(blend[1]),
                                static_cast<GLenum>(blend[2]), static_cast<GLenum>(blend[3]));
            set(GL_BLEND, blending);
            set(GL_DEPTH_TEST, depth_test);
            set(GL_CULL_FACE, culling);
        }
        saved_state(const saved_state&) = delete;
        saved_state& operator=(const saved_state&) = delete;

    private:
        static void set(GLenum capability, bool on) {
            if (on)
                glEnable(capability);
            else
                glDisable(capability);
        }

        GLint program = 0;
        GLint vertex_array = 0;
        GLint array_buffer = 0;
        GLint active_texture = GL_TEXTURE0;
        GLint texture = 0;
        std::array<GLint, 4> blend{};
        bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
        bool depth_test = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        bool culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    };

    static std::array<unsigned char, 4> bytes_of(glm::vec4 colour) {
        std::array<unsigned char, 4> out{};
        for (int i = 0; i < 4; ++i) {
            const float c = std::isnan(colour[i]) ? 0.0f : std::clamp(colour[i], 0.0f, 1.0f);
            out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(std::lround(c * 255.0f));
        }
        return out;
    }

    void add_line(std::string_view utf8, glm::ivec2 top_left, int pixel_size, glm::vec4 colour, glm::vec4 shadow) {
        if (framebuffer.x <= 0 || framebuffer.y <= 0)
            throw std::logic_error("text added before start, or to an empty framebuffer");
        font.set_pixel_size(pixel_size);
        if (utf8.size() > font_face::max_text_bytes)
            utf8 = utf8.substr(0, font_face::max_text_bytes);
        key.assign(1, static_cast<char>(pixel_size - font_face::min_pixel_size));
        key.append(utf8);
        std::optional<atlas_line> line = atlas.find(key);
        if (!line) {
            const int side = atlas.side_length();
            const line_bitmap bitmap = compose_line(font, glyphs, utf8, {side, side});
            line = atlas.insert(key, bitmap);
            if (!line) {
                // Full: what was added so far is drawn from the atlas as it is, then it starts afresh.
                draw_batch();
                atlas.clear();
                line = atlas.insert(key, bitmap);
            }
        }
        if (line && line->size.x > 0) {
            const std::array<unsigned char, 4> tint = bytes_of(colour), under = bytes_of(shadow);
            // With a shadow, the quads a pixel wider and taller, for the shadow's pixels down and right
            // of the line's.
            const bool shadowed = under[3] > 0;
            const glm::ivec2 corner = top_left + line->offset;
            if (cut == quads::whole_line) {
                const glm::ivec2 grown = glm::min(line->size + glm::ivec2(shadowed ? 1 : 0),
                                                  glm::ivec2(atlas.side_length()));
                add_quad(*line, corner, ink_box{{0, 0}, grown}, tint, under);
            } else {
                for (const ink_box& box : atlas.boxes_of(*line, shadowed))
                    add_quad(*line, corner, box, tint, under);
            }
            if (vertices.size() >= max_batched_quads * 6)
                draw_batch();
        }
    }

    // A box of the line with its ink's corner at `corner`, one texel a pixel.
    void add_quad(const atlas_line& line, glm::ivec2 corner, const ink_box& box, std::array<unsigned char, 4> tint,
                  std::array<unsigned char, 4> shadow) {
        const glm::ivec2 from = corner + box.corner, to = from + box.size;
        const glm::ivec2 texel_from = line.corner + box.corner, texel_to = texel_from + box.size;
        const float x0 = static_cast<float>(from.x);
        const float y0 = static_cast<float>(from.y);
        const float x1 = static_cast<float>(to.x);
        const float y1 = static_cast<float>(to.y);
        const float u0 = static_cast<float>(texel_from.x);
        const float v0 = static_cast<float>(texel_from.y);
        const float u1 = static_cast<float>(texel_to.x);
        const float v1 = static_cast<float>(texel_to.y);
        const vertex top_left{{x0, y0}, {u0, v0}, tint, shadow};
        const vertex top_right{{x1, y0}, {u1, v0}, tint, shadow};
        const vertex bottom_left{{x0, y1}, {u0, v1}, tint, shadow};
        const vertex bottom_right{{x1, y1}, {u1, v1}, tint, shadow};
        vertices.insert(vertices.end(), {top_left, bottom_left, bottom_right, bottom_right, top_right, top_left});
    }

    void draw_batch() {
        if (vertices.empty())
            return;
        const saved_state restore;
        program.use();
        glUniform2f(framebuffer_size_at, static_cast<float>(framebuffer.x), static_cast<float>(framebuffer.y));
        atlas.bind();
        vao.bind();
        buffer.bind();
        // A new store each batch, so the driver need not wait for the last draw's to be read.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(vertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        vertices.clear();
    }

    // Pixel corners map to NDC exactly, so each fragment's centre reads the centre of one texel. The
    // colours are the same at every corner of a quad, so they go flat: not interpolated for each pixel,
    // which cost a software rasteriser a quarter of a line's time. The texel is interpolated without
    // perspective (w is 1 everywhere), which spares llvmpipe a divide a pixel.
    static constexpr const char* vertex_source = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texel;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec4 shadow_colour;
uniform vec2 framebuffer_size;
noperspective out vec2 atlas_texel;
flat out vec4 tint;
flat out vec4 shadow;
void main() {
    gl_Position = vec4(position.x / framebuffer_size.x * 2.0 - 1.0, 1.0 - position.y / framebuffer_size.y * 2.0,
                       0.0, 1.0);
    atlas_texel = texel;
    tint = colour;
    shadow = shadow_colour;
}
)";
    // The line's coverage here and its shadow's (the atlas keeps both in one texel), composed as the
    // shadow drawn first and the line blended over it; without a shadow (alpha 0) that is the line
    // alone. One path for both, with no branch: llvmpipe shades a block of pixels at a time, and the
    // branch and the floor (the texel is at a centre, never negative) cost it more than the
    // arithmetic they skipped (measure-chat-frame.sh, medians of 10 runs against 15: the open line
    // with its kept lines 0.780 to 0.791 of the frame rate without, 8 lines a quad a line 0.921 to
    // 0.931, 8 lines cut to their ink 0.930 either way); the pixels are the same. What is left of the
    // text's cost is the texel fetch and the blocks its quads cover.
    static constexpr const char* fragment_source = R"(#version 330 core
uniform sampler2D atlas;
noperspective in vec2 atlas_texel;
flat in vec4 tint;
flat in vec4 shadow;
out vec4 colour;
void main() {
    vec2 coverage = texelFetch(atlas, ivec2(atlas_texel), 0).rg;
    float line = tint.a * coverage.r;
    float under = shadow.a * coverage.g * (1.0 - line);
    float alpha = line + under;
    colour = alpha > 0.0 ? vec4((tint.rgb * line + shadow.rgb * under) / alpha, alpha) : vec4(0.0);
}
)";

    font_face font;
    glyph_cache glyphs;
    line_atlas atlas;
    quads cut;
    // The atlas's key of the line being added: its size, then its text.
    std::string key;
    vorr::Program program;
    vorr::VertexArray vao;
    vorr::dataVertexBuffer buffer{vorr::VertexBufferOptions::Usage::DYNAMIC_DRAW};
    GLint framebuffer_size_at = -1;
    glm::ivec2 framebuffer{0, 0};
    std::vector<vertex> vertices;
};

#pragma once
// The hotbar over the finished frame: a page of the palette as nine slots in a dark bar at the bottom
// centre of the viewport, each holding the picture of its kind (its sides' texture, upright), the
// chosen one in a bright frame. Sizes are whole pixels, whatever the viewport, like the rest of the
// HUD. Four quads in one vertex buffer, filled at start-up; a frame sets a uniform and draws each
// where it goes: the bar, the frame's two, then one picture per kind of the page.

#include <array>
#include <cstddef>
#include <vector>

#include <epoxy/gl.h>

#include "VORR/src/program.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "rendering/restored_bindings.hpp"
#include "rendering/screen_overlay.hpp"
#include "rendering/texture_table.hpp"
#include "world/cube_palette.hpp"

class hotbar {
public:
    // In pixels: a slot's picture, the distance from one slot's picture to the next (the bar's dark
    // border between them), the bar's distance from the viewport's bottom edge, and how far the chosen
    // frame reaches out of the picture: white over the slot's border, then a black rim beyond the slot,
    // so that it shows on a white sky as well as on the bar.
    static constexpr int picture_size = 40;
    static constexpr int slot_pitch = 48;
    static constexpr int bottom_margin = 8;
    static constexpr int bar_width = static_cast<int>(voxel_grid::hotbar_slots) * slot_pitch;
    static constexpr int border = (slot_pitch - picture_size) / 2;
    static constexpr int frame_reach = border + 2;

    // Needs the current GL context; leaves the bindings it found.
    hotbar() {
        const restored_bindings restore;
        link_overlay_program(program, "the hotbar");
        program.use();
        glUniform1i(program.getUniformLocation("screen_space"), 1);
        viewport_size_at = program.getUniformLocation("viewport_size");
        shift_at = program.getUniformLocation("shift");

        vao.bind();
        vertices.bufferData(build_vertices());
        describe_overlay_vertices();
    }

    // Over what the colour buffer holds, in the current viewport, without the depth test. The bound
    // program, vertex array, array buffer and texture and the depth test are as they were on return.
    void draw(const voxel_grid::hotbar_page& page, const texture_table& textures) const {
        const restored_bindings restore;
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        program.use();
        vao.bind();
        glDisable(GL_DEPTH_TEST);
        glUniform2f(viewport_size_at, static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
        const auto at_slot = [this](std::size_t slot) {
            glUniform2f(shift_at, static_cast<float>(static_cast<int>(slot) * slot_pitch), 0.0f);
        };
        at_slot(0);
        glDrawArrays(GL_TRIANGLES, bar_first, quad_vertices);
        if (page.chosen_slot) {
            at_slot(*page.chosen_slot);
            glDrawArrays(GL_TRIANGLES, frame_first, 2 * quad_vertices);
        }
        for (std::size_t slot = 0; slot < page.kinds.size() && slot < voxel_grid::hotbar_slots; ++slot) {
            at_slot(slot);
            bind_kind_texture(textures, page.kinds[slot]);
            glDrawArrays(GL_TRIANGLES, picture_first, quad_vertices);
        }
    }

private:
    static constexpr GLsizei quad_vertices = 6;
    static constexpr GLint bar_first = 0;
    static constexpr GLint frame_first = quad_vertices;
    static constexpr GLint picture_first = 3 * quad_vertices;

    // The bar as a whole, then the frame (rim, then white) and the picture of the first slot, which the
    // shift moves.
    static std::vector<overlay_vertex> build_vertices() {
        std::vector<overlay_vertex> all;
        // From the bottom centre of the viewport.
        const auto quad = [&all](int x0, int y0, int x1, int y1, const std::array<float, 4>& tint) {
            append_quad(all, {0.5f, 0.0f}, x0, y0, x1, y1, tint);
        };
        const int left = -bar_width / 2;
        const int bottom = bottom_margin;
        const int picture_left = left + border;
        const int picture_bottom = bottom + border;
        quad(left, bottom, left + bar_width, bottom + slot_pitch, {0.12f, 0.12f, 0.12f, 0.0f});
        const auto around_picture = [&](int reach, const std::array<float, 4>& tint) {
            quad(picture_left - reach, picture_bottom - reach, picture_left + picture_size + reach,
                 picture_bottom + picture_size + reach, tint);
        };
        around_picture(frame_reach, {0.0f, 0.0f, 0.0f, 0.0f});
        around_picture(border, {1.0f, 1.0f, 1.0f, 0.0f});
        quad(picture_left, picture_bottom, picture_left + picture_size, picture_bottom + picture_size,
             {0.0f, 0.0f, 0.0f, 1.0f});
        return all;
    }

    vorr::Program program;
    vorr::VertexArray vao;
    vorr::dataVertexBuffer vertices{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    GLint viewport_size_at = -1;
    GLint shift_at = -1;
};

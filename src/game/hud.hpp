#pragma once
// The heads-up display drawn over the finished world with --hud: a crosshair at the centre of the
// viewport, black edges around the cube a left click would break, and the cube a right click places as
// a small picture in the bottom-right corner; in a land with a hotbar, also the page of the palette the
// chosen cube is on (rendering/hotbar.hpp). The crosshair, the edges and the picture sit in one vertex
// buffer filled at start-up; a frame only sets uniforms and makes at most two draw calls for them (the
// hotbar keeps its own). The screen parts are placed in whole
// pixels from the viewport's size, so they keep their size and shape in any window.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "application.hpp"
#include "game/block_editing.hpp"
#include "game/game_feature.hpp"
#include "coord.hpp"
#include "rendering/hotbar.hpp"
#include "rendering/restored_bindings.hpp"
#include "rendering/screen_overlay.hpp"
#include "rendering/texture_table.hpp"

class hud {
public:
    // Edge points are drawn this much nearer the eye along their line of sight: on the same pixels, but
    // in front of the faces they lie on, the cube's own and its neighbours', in the depth test. Far above
    // the depth buffer's resolution within reach, far below a cube, so that edges behind it stay hidden.
    static constexpr float outline_pull = 0.01f;
    // In pixels: the crosshair's arms reach this far from the centre, are twice half_thickness wide and
    // have a white rim of rim pixels around them, so that they show on black as well as on white.
    static constexpr int crosshair_arm = 10;
    static constexpr int crosshair_half_thickness = 1;
    static constexpr int crosshair_rim = 1;
    // In pixels: the picture of the chosen cube, its black frame and its distance from the corner.
    static constexpr int icon_size = 64;
    static constexpr int icon_frame = 2;
    static constexpr int icon_margin = 16;

    // Needs the current GL context; leaves the bindings it found.
    hud() {
        const restored_bindings restore;
        link_overlay_program(program, "the HUD");
        mvp_at = program.getUniformLocation("mvp");
        viewport_size_at = program.getUniformLocation("viewport_size");
        screen_space_at = program.getUniformLocation("screen_space");
        eye_at = program.getUniformLocation("eye");
        program.use();
        glUniform1f(program.getUniformLocation("pull"), outline_pull);

        vao.bind();
        vertices.bufferData(build_vertices());
        describe_overlay_vertices();
    }

    // Over the world already in the colour and depth buffers, in the current viewport. The bound
    // program, vertex array and texture and the depth test are as they were on return.
    void draw(const application& app, const texture_table& textures) const {
        const restored_bindings restore;
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        program.use();
        vao.bind();
        glUniform2f(viewport_size_at, static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));

        // Depth tested against the world, so that other cubes and the cube's own back hide what is
        // behind them.
        if (const auto cell = aimed_cell(app)) {
            const glm::vec3 centre = voxel_grid::cell_centre(*cell);
            const glm::mat4 mvp =
                app.cam.projectionMatrix() * app.cam.viewMatrix() * glm::translate(glm::mat4(1.0f), centre);
            glUniformMatrix4fv(mvp_at, 1, GL_FALSE, glm::value_ptr(mvp));
            const glm::vec3 eye = app.cam.pos - centre;
            glUniform3f(eye_at, eye.x, eye.y, eye.z);
            glUniform1i(screen_space_at, 0);
            glEnable(GL_DEPTH_TEST);
            glDrawArrays(GL_LINES, 0, edge_vertex_count);
        }

        glDisable(GL_DEPTH_TEST);
        glUniform1i(screen_space_at, 1);
        bind_kind_texture(textures, app.cube_creation_template.kind);
        glDrawArrays(GL_TRIANGLES, edge_vertex_count, screen_vertex_count);

        const voxel_grid::land_kind land = app.world.ground.kind;
        if (voxel_grid::has_hotbar(land))
            slots.draw(voxel_grid::page_showing(voxel_grid::palette_of(land), app.cube_creation_template.kind),
                       textures);
    }

private:
    // Edge vertices are in the cube's model space; screen vertices are placed from their anchor.
    using vertex = overlay_vertex;

    static constexpr GLsizei edge_vertex_count = 24;
    // Crosshair rim and arms, the icon's frame and picture: six quads of two triangles.
    static constexpr GLsizei screen_vertex_count = 6 * 6;

    static std::vector<vertex> build_vertices() {
        std::vector<vertex> all;
        // The 12 edges of the unit cube: along each axis, one for each sign pair of the others.
        const float h = 0.5f;
        const std::array<float, 4> black{0.0f, 0.0f, 0.0f, 0.0f};
        for (int axis = 0; axis < 3; ++axis) {
            for (const float s : {-h, h}) {
                for (const float t : {-h, h}) {
                    std::array<float, 3> from{};
                    from[(axis + 1) % 3] = s;
                    from[(axis + 2) % 3] = t;
                    std::array<float, 3> to = from;
                    from[axis] = -h;
                    to[axis] = h;
                    all.push_back({from, {}, {}, black});
                    all.push_back({to, {}, {}, black});
                }
            }
        }

        // Later triangles of one draw cover earlier ones: rims before arms, frame before picture.
        const std::array<float, 4> white{1.0f, 1.0f, 1.0f, 0.0f};
        const std::array<float, 4> picture{0.0f, 0.0f, 0.0f, 1.0f};
        const std::array<float, 2> centre{0.5f, 0.5f};
        const std::array<float, 2> corner{1.0f, 0.0f};
        const auto quad = [&all](const std::array<float, 2>& anchor, int x0, int y0, int x1, int y1,
                                 const std::array<float, 4>& tint) { append_quad(all, anchor, x0, y0, x1, y1, tint); };
        const int arm = crosshair_arm;
        const int half = crosshair_half_thickness;
        const int rim = crosshair_rim;
        quad(centre, -arm - rim, -half - rim, arm + rim, half + rim, white);
        quad(centre, -half - rim, -arm - rim, half + rim, arm + rim, white);
        quad(centre, -arm, -half, arm, half, black);
        quad(centre, -half, -arm, half, arm, black);
        const int right = -icon_margin;
        const int left = right - icon_size;
        const int bottom = icon_margin;
        const int top = bottom + icon_size;
        quad(corner, left - icon_frame, bottom - icon_frame, right + icon_frame, top + icon_frame, black);
        quad(corner, left, bottom, right, top, picture);
        return all;
    }

    vorr::Program program;
    vorr::VertexArray vao;
    vorr::dataVertexBuffer vertices{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    // Where the land has a hotbar, the page of the chosen kind at the bottom centre.
    hotbar slots;
    GLint mvp_at = -1;
    GLint viewport_size_at = -1;
    GLint screen_space_at = -1;
    GLint eye_at = -1;
};

// The game's --hud: the HUD over every frame. Made after the textures it draws with, which must
// outlive it, and like every GL object before the window is torn down.
class hud_feature : public game_feature {
public:
    explicit hud_feature(const texture_table& textures) : textures(textures) {}

    void draw_overlay(const application& app) override { overlay.draw(app, textures); }

private:
    const texture_table& textures;
    const hud overlay;
};

#pragma once
// The game object: owns the window, the player, the camera, the world, the cube templates and the
// click handlers. update runs one simulation step (mouse, keyboard, physics); display draws one frame
// of the chunks around the player and presents it; every change of the world the player asks for goes
// through request_edit. It stays at its address: the player's space query and the click handlers
// refer to it. It opens its own window, or plays in one that outlives it (the menu's, which a game left
// returns to).

#include <cstddef>
#include <functional>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/texture.hpp"
#include "VORR/src/vertexArray.hpp"
#include "rendering/chunk_renderer.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/shaded_frame.hpp"
#include "rendering/texture_pass.hpp"
#include "coord.hpp"
#include "world/cube_palette.hpp"
#include "world/space_query.hpp"
#include "world/spawn_search.hpp"
#include "rendering/texture_table.hpp"
#include "util/camera.hpp"
#include "util/glfw_window.hpp"
#include "util/volumes.hpp"
#include "world/edit_request.hpp"
#include "world/view_range.hpp"
#include "voxel_grid.hpp"
#include "zib/body_in_world.hpp"
#include "zib/player.hpp"

// The frame drawn by default: the batched one, or with ZIB_REFERENCE_FRAME the per-cube one, which
// stays as the reference the batched frame is checked against.
#ifndef ZIB_REFERENCE_FRAME
#define ZIB_REFERENCE_FRAME 0
#endif

// What is chosen for an application when it is made; the defaults are the game's own view, with
// everything on the calling thread.
struct application_settings {
    // Chunks drawn around the player's chunk, horizontally.
    int view_distance = 2;
    // Threads that generate chunks and build their meshes while the game draws (0: none).
    std::size_t worker_threads = 0;
    // How the batched frame looks: plain, or shaded (light, occlusion, fog and a sky).
    frame_look look = frame_look::plain;
    // The land the world's chunks are generated in.
    voxel_grid::land ground;
};

class application {
    // The window this application opened, if it opened one; declared first, so it is made before and
    // destroyed after everything that draws into it.
    std::optional<util::glfw_window> own_window;

public:
    util::glfw_window& window;
    zib::player player;
    util::Camera cam;
    voxel_grid::chunked_voxel_grid world;
    bool run = true;
    // The buttons' state at the previous step, so that a held button clicks once.
    bool leftMouseDown = false;
    bool rightMouseDown = false;
    const voxel_grid::cube_template red_cube_template{"red_cube"};
    const voxel_grid::cube_template white_cube_template{"white_cube"};
    const voxel_grid::cube_template green_cube_template{"green_cube"};
    // What a right click places, chosen by choose_cube.
    voxel_grid::cube_template cube_creation_template = white_cube_template;
    std::function<void(application&)> on_left_click_fn = [](application&) {};
    std::function<void(application&)> on_right_click_fn = [](application&) {};
    // False when something else turns the view every frame (smooth motion).
    bool mouse_look_each_step = true;
    // True while the keys are someone else's (the chat's typed line): the body's keys are not read,
    // and Escape does not quit.
    bool keyboard_taken = false;
    // Whether F toggles flying: always alone; joined, as the server's welcome says.
    bool flying_allowed = true;
    // F's state at the previous step, so that a held key toggles once.
    bool fly_key_down = false;

    // How display draws the cubes: each cube with its own draw call, or each chunk from GPU buffers of
    // its visible faces. Both give the same picture.
    enum class frame_path { each_cube, batched };
    // Chunks drawn around the player's chunk: 5x5x5 of them by default.
    voxel_grid::view_range drawn_range;
    // Chunks kept beyond the drawn range on every axis before unchanged ones are dropped. A chunk goes
    // only once it lies more than two chunks outside the drawn region, so walking to and fro across a
    // chunk border never drops and regenerates anything, and the ring of neighbours that meshes at the
    // edge of the range are built against stays; by default at most 9x9x9 chunks stay, and only the
    // one layer of them that the terrain fills holds cubes.
    static constexpr int residency_margin = 2;
    // The chunks drawn and kept in the world's land: the drawn range, reaching in a land of many layers
    // as far up and down as its relief (view_range::in_land).
    voxel_grid::view_range reach() const { return drawn_range.in_land(world.ground.kind); }
    frame_path frame = ZIB_REFERENCE_FRAME ? frame_path::each_cube : frame_path::batched;
    chunk_renderer batched_frame;

    application() : application(application_settings{}) {}

    explicit application(const application_settings& settings)
        : application(settings, std::in_place) {}

    // Plays in `shared`, which must outlive the application.
    application(util::glfw_window& shared, const application_settings& settings)
        : window(shared),
          drawn_range(voxel_grid::view_range::for_view_distance(settings.view_distance)),
          batched_frame(settings.look, settings.worker_threads) {
        set_up(settings);
    }

    // A window shared with what comes after keeps no callback that points here.
    ~application() {
        if (!own_window && glfwGetWindowUserPointer(window.glfw_handle()) == this) {
            glfwSetFramebufferSizeCallback(window.glfw_handle(), nullptr);
            glfwSetWindowUserPointer(window.glfw_handle(), nullptr);
        }
    }

private:
    application(const application_settings& settings, std::in_place_t)
        : own_window(std::in_place), window(*own_window),
          drawn_range(voxel_grid::view_range::for_view_distance(settings.view_distance)),
          batched_frame(settings.look, settings.worker_threads) {
        set_up(settings);
    }

    void set_up(const application_settings& settings) {
        // Before any chunk comes into being.
        world.ground = settings.ground;
        player.position = glm::vec3(0.0f, 50.0f, 0.0f);
        cam.pos = glm::vec3(10.0f, 1.7f, -15.0f);
        cam.dir = glm::normalize(glm::vec3(-10.0f, 0.0f, 15.0f));
        zib::put_in_world(player, world);
    }

public:

    // Where a new body comes in once the land is chosen: in the classic land high over the middle, to
    // fall onto the terraces, as it always did; in the natural land on open ground near the middle.
    void place_at_spawn() {
        player.position = world.ground.kind == voxel_grid::land_kind::natural ? voxel_grid::natural_spawn(world)
                                                                              : glm::vec3(0.0f, 50.0f, 0.0f);
        player.velocity = glm::vec3(0.0f);
    }

    application(const application&) = delete;
    application& operator=(const application&) = delete;

    // The picture keeps its shape at every window size: from now on the viewport covers the framebuffer
    // (whose size can differ from the window's in screen coordinates) and the projection takes its
    // aspect. At 800x600 that is the 4:3 the camera starts with.
    void follow_framebuffer_size() {
        GLFWwindow* const handle = window.glfw_handle();
        glfwSetWindowUserPointer(handle, this);
        glfwSetFramebufferSizeCallback(handle, [](GLFWwindow* resized, int width, int height) {
            static_cast<application*>(glfwGetWindowUserPointer(resized))->fit_to_framebuffer(width, height);
        });
        // GLFW reports only changes; the present size is applied now.
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(handle, &width, &height);
        fit_to_framebuffer(width, height);
    }

    void fit_to_framebuffer(int width, int height) {
        glViewport(0, 0, width, height);
        // A minimised window has no pixels: the last aspect stays rather than a division by zero.
        if (width > 0 && height > 0)
            cam.aspectRatio = static_cast<float>(width) / static_cast<float>(height);
    }

    // One simulation step of dt milliseconds. Clicks act before this step's walking and physics.
    void update(float dt) {
        mouse_input(dt);
        keyboard_input(dt);
        // The land may be chosen after the body was made.
        player.lowest_feet = zib::lowest_feet(world.ground);
        player.update(dt);
    }

    // The cursor's offset from the centre turns the view, one degree per whole 10 pixels; the rest is
    // dropped because the cursor goes back to the centre every step. Unless the view is turned every
    // frame instead (smooth motion): then the step only takes the view as it is.
    void mouse_input(float /*dt*/) {
        if (mouse_look_each_step) {
            const glm::ivec2 mouseDelta = window.mouse_delta();
            window.centre_mouse();
            cam.rotateYaw(static_cast<float>(mouseDelta.x / 10));
            cam.rotatePitch(static_cast<float>(-mouseDelta.y / 10));
        }
        player.view_vector = cam.dir;

        click(GLFW_MOUSE_BUTTON_LEFT, leftMouseDown, on_left_click_fn);
        click(GLFW_MOUSE_BUTTON_RIGHT, rightMouseDown, on_right_click_fn);
    }

    void keyboard_input(float /*dt*/) {
        if (keyboard_taken)
            return;
        const bool fly_key = key_down(GLFW_KEY_F);
        if (fly_key && !fly_key_down)
            player.flying = flying_allowed && !player.flying;
        fly_key_down = fly_key;
        if (key_down(GLFW_KEY_W))
            player.move(zib::player::forward);
        if (key_down(GLFW_KEY_S))
            player.move(zib::player::backward);
        if (key_down(GLFW_KEY_A))
            player.move(zib::player::left);
        if (key_down(GLFW_KEY_D))
            player.move(zib::player::right);
        if (key_down(GLFW_KEY_SPACE))
            player.jump();
        if (key_down(GLFW_KEY_LEFT_SHIFT))
            player.descend();
        if (key_down(GLFW_KEY_ESCAPE))
            run = false;
        choose_cube();
    }

    // The cube to place, from the land's palette (world/cube_palette.hpp): the wheel steps through it
    // where the land has a hotbar (turned down, towards the user, to the next kind, as the hotbar's
    // slots run left to right), then the keys 1 to 9 choose a slot of the page shown; with several of
    // them held, the lowest key wins.
    void choose_cube() {
        const voxel_grid::land_kind land = world.ground.kind;
        const auto palette = voxel_grid::palette_of(land);
        const int notches = window.take_wheel_notches();
        if (voxel_grid::has_hotbar(land) && notches != 0)
            cube_creation_template =
                voxel_grid::template_of(voxel_grid::stepped(palette, cube_creation_template.kind, -notches));
        for (std::size_t slot = 0; slot < voxel_grid::hotbar_slots; ++slot)
            if (key_down(GLFW_KEY_1 + static_cast<int>(slot)))
                if (const auto kind = voxel_grid::kind_in_slot(palette, cube_creation_template.kind, slot)) {
                    cube_creation_template = voxel_grid::template_of(*kind);
                    break;
                }
    }

    // Draws the renderable cubes of the 5x5x5 chunks around the player's cell, then swaps; the swap is
    // where the next input arrives.
    void display(const vorr::Program& program, const vorr::VertexArray& vao, const texture_table& textures) {
        render(program, vao, textures);
        window.swap_buffers();
    }

    // Hear every change the player asks for, right after the world made it (a joined game tells the
    // server).
    std::vector<std::function<void(const edit_request&)>> request_listeners;

    // The one way the player changes the world: the world's edit listeners hear of it at once, then the
    // request listeners, and the next frame shows it.
    void request_edit(const edit_request& request) {
        world.set(request.cell, request.cube);
        for (const auto& listener : request_listeners)
            listener(request);
    }

    // The frame without the swap, into the back buffer.
    void render(const vorr::Program& program, const vorr::VertexArray& vao, const texture_table& textures) {
        // The shaded frame's sky leaves the pixels below the horizon to the clear.
        const bool shaded = frame == frame_path::batched && batched_frame.current_look() == frame_look::shaded;
        if (shaded)
            glClearColor(shaded_frame::horizon_colour.r, shaded_frame::horizon_colour.g,
                         shaded_frame::horizon_colour.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (shaded)
            glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        const glm::mat4 projectViewMatrix = cam.projectionMatrix() * cam.viewMatrix();
        const auto coord = voxel_grid::world_coord::fromGlmVec3(player.position);
        if (frame == frame_path::each_cube)
            draw_each_cube(program, vao, textures, projectViewMatrix, coord);
        else
            batched_frame.draw(world, coord, reach(), projectViewMatrix, cam.pos, program, textures);
        keep_residency_bounded(voxel_grid::from_world_coord(coord).first);
    }

private:
    // One draw of the shared cube mesh per renderable cube, with its own matrix; a texture is bound
    // only when the name changes from one cube to the next. Cubes whose texture has holes (leaves) or
    // opaque parts beside clear ones (glass) are then drawn with a program that cuts them out; those
    // that let light through (water, glass) last, blended, farthest first, each face that is not hidden
    // by its neighbour (face_hidden_by) on its own (texture_pass.hpp).
    void draw_each_cube(const vorr::Program& program, const vorr::VertexArray& vao,
                        const texture_table& textures, const glm::mat4& projectViewMatrix,
                        const voxel_grid::world_coord& coord) {
        vao.bind();
        program.use();
        GLint mvpMat = program.getUniformLocation("mvpMat");
        voxel_grid::kind_id current_kind = voxel_grid::no_kind;
        const auto place = [&](const voxel_grid::world_coord& cell, voxel_grid::kind_id kind) {
            const glm::mat4 mvp = projectViewMatrix * voxel_grid::template_of(kind).getModelMatrix(cell);
            glUniformMatrix4fv(mvpMat, 1, GL_FALSE, glm::value_ptr(mvp));
            if (kind != current_kind) {
                current_kind = kind;
                bind_kind_texture(textures, current_kind);
            }
        };
        std::vector<std::pair<voxel_grid::world_coord, voxel_grid::kind_id>> cut_out, blended;
        const auto pass_of_kind = [&textures](voxel_grid::kind_id kind) {
            return textures.pass(voxel_grid::texture_of(kind, voxel_grid::face_side::sides));
        };

        world.visit_display_chunks(
            coord, reach(), [&](const voxel_grid::chunk_coord&, const voxel_grid::display_chunk& chunk) {
                for (const auto& [cell, cube] : chunk.renderable_cubes) {
                    const texture_pass pass = pass_of_kind(cube.kind);
                    if (draws(frame_pass::cut_out, pass))
                        cut_out.emplace_back(cell, cube.kind);
                    if (draws(frame_pass::blended, pass))
                        blended.emplace_back(cell, cube.kind);
                    if (!draws(frame_pass::land, pass))
                        continue;
                    place(cell, cube.kind);
                    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
                }
            });
        const auto use = [&](frame_pass pass) -> const vorr::Program& {
            std::optional<vorr::Program>& made = pass == frame_pass::cut_out ? cut_out_program : blended_program;
            if (!made) {
                made.emplace();
                initShader(*made, pass);
            }
            made->use();
            mvpMat = made->getUniformLocation("mvpMat");
            return *made;
        };
        if (!cut_out.empty()) {
            const GLint cut = use(frame_pass::cut_out).getUniformLocation("cut_below");
            for (const auto& [cell, kind] : cut_out) {
                place(cell, kind);
                glUniform1f(cut, cut_below(pass_of_kind(kind)));
                glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
            }
        }
        if (!blended.empty()) {
            const auto distance = [this](const voxel_grid::world_coord& cell) {
                const glm::vec3 to_cell = voxel_grid::cell_centre(cell) - cam.pos;
                return glm::dot(to_cell, to_cell);
            };
            std::stable_sort(blended.begin(), blended.end(),
                             [&](const auto& a, const auto& b) { return distance(a.first) > distance(b.first); });
            use(frame_pass::blended);
            const blending_on blending;
            for (const auto& [cell, kind] : blended) {
                place(cell, kind);
                for (int face = 0; face < cube_mesh::face_count; ++face) {
                    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                    const voxel_grid::world_coord beside(cell.x + out[0], cell.y + out[1], cell.z + out[2]);
                    if (voxel_grid::face_hidden_by(kind, world.get(beside).kind))
                        continue;
                    glDrawElements(GL_TRIANGLES, cube_mesh::indices_per_face, GL_UNSIGNED_INT,
                                   reinterpret_cast<const void*>(static_cast<std::size_t>(face) *
                                                                 cube_mesh::indices_per_face * sizeof(GLuint)));
                }
            }
        }
        if (!cut_out.empty() || !blended.empty())
            program.use();
    }

    // The reference frame's programs for the cut-out and the blended pass, made on the first frame that
    // has cubes for them.
    std::optional<vorr::Program> cut_out_program, blended_program;

    // Drops the unchanged chunks far from the player whenever the player enters another chunk.
    void keep_residency_bounded(const voxel_grid::chunk_coord& player_chunk) {
        if (residency_centre == player_chunk)
            return;
        residency_centre = player_chunk;
        world.drop_unchanged_beyond(player_chunk, reach().widened(residency_margin));
    }

    bool key_down(int key) const { return glfwGetKey(window.glfw_handle(), key) == GLFW_PRESS; }

    // The player's chunk when far chunks were last dropped.
    std::optional<voxel_grid::chunk_coord> residency_centre;

    // Calls handler once per press: on the step that first sees the button down. The window's buttons
    // are sticky, so a press already released since the last step reads as down once, and clicks.
    void click(int button, bool& was_down, const std::function<void(application&)>& handler) {
        if (glfwGetMouseButton(window.glfw_handle(), button) == GLFW_PRESS) {
            if (!was_down) {
                was_down = true;
                handler(*this);
            }
        } else {
            was_down = false;
        }
    }
};

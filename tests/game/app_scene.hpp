#pragma once
// A running game without its main loop, for tests and benchmarks: the application with the textures
// and the cube scene that main builds, declared after it so that every GL object goes before the
// window. The block-editing handlers are installed as in the game.

#include "application.hpp"
#include "game/block_editing.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/texture_table.hpp"

namespace app_test {

struct running_game {
    application app;
    // Paths are relative to the repository root, the working directory of the tests.
    texture_table textures = load_cube_textures();
    cube_scene scene;

    running_game() : running_game(application_settings{}) {}

    explicit running_game(const application_settings& settings) : app(settings) {
        app.follow_framebuffer_size();
        app.window.centre_mouse();
        app.on_left_click_fn = break_block;
        app.on_right_click_fn = place_block;
    }

    // One pass of the main loop without its clock: the camera goes to the eye, then a frame is drawn.
    void frame() {
        app.cam.pos = app.player.eye_point();
        app.display(scene.cubeShader, scene.cubeVao, textures);
    }
};

} // namespace app_test

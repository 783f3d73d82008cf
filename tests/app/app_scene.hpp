#pragma once
// A running game without its main loop, for tests and benchmarks: the application with the cube scene
// that main builds (textures, vertex array, program, mesh buffers), declared after it so that every GL
// object goes before the window. The block-editing handlers are installed as in the game.

#include <string>

#include "VORR/src/program.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "application.hpp"
#include "block_editing.hpp"
#include "cube_scene.hpp"

namespace app_test {

struct cube_scene {
    texture_table textures;
    vorr::VertexArray cubeVao;
    vorr::Program cubeShader;
    vorr::indexVertexBuffer indexBuffer{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    vorr::dataVertexBuffer vertexBuffer{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
    vorr::dataVertexBuffer textureCoordBuffer{vorr::VertexBufferOptions::Usage::STATIC_DRAW};

    // Paths are relative to the repository root, the working directory of the tests.
    cube_scene() {
        textures.emplace("red_cube", loadTexture("resource/texture/reference_cube.png"));
        textures.emplace("green_cube", loadTexture("resource/texture/green_cube.png"));
        textures.emplace("white_cube", loadTexture("resource/texture/white_cube.png"));
        initOGLsettings();
        initShader(cubeShader);
        cubeVao.bind();
        initBufferData(indexBuffer, vertexBuffer, textureCoordBuffer);
    }
};

struct running_game {
    application app;
    cube_scene scene;

    running_game() {
        glViewport(0, 0, app.window.size.x, app.window.size.y);
        app.window.centre_mouse();
        app.on_left_click_fn = break_block;
        app.on_right_click_fn = place_block;
    }

    // One pass of the main loop without its clock: the camera goes to the eye, then a frame is drawn.
    void frame() {
        app.cam.pos = app.player.eye_point();
        app.display(scene.cubeShader, scene.cubeVao, scene.textures);
    }
};

} // namespace app_test

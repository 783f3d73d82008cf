// A world kept in a file and opened again by a new game looks as it was left: the last frame drawn
// before quitting and the first settled frame after reopening are the same pixels, with the edits, the
// player's place and view and the chosen cube all back; chunks come back from the file even when a
// worker thread generated terrain for them.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../game/app_scene.hpp"
#include "world/fixed_step.hpp"
#include "game/world_keeping.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> rendered(app_test::running_game& game) {
    game.app.cam.pos = game.app.player.eye_point();
    game.app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
    std::vector<std::uint8_t> pixels(800 * 600 * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST(world_reopen_GLTest, the_first_settled_frame_after_reopening_is_the_last_frame_before_quitting) {
    std::string folder = (fs::temp_directory_path() / "zib-reopen-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const fs::path file = fs::path(folder) / "world.zib";
    const voxel_grid::world_coord tower(20, 0, 22); // chunk (1, 0, 1), which the body never touches

    std::vector<std::uint8_t> left;
    glm::vec3 left_at;
    {
        world_save::saved_world saved(file);
        app_test::running_game game;
        application& app = game.app;
        keep_world_in(app, saved);
        for (int step = 0; step < 200; ++step)
            app.update(physics_step);
        // A red tower up in the air, a cube placed where the player looks, and green chosen.
        for (int y = 9; y < 14; ++y)
            app.world.set(voxel_grid::world_coord(tower.x, y, tower.z), app.red_cube_template);
        app.cam.dir = glm::normalize(glm::vec3(0.4f, -0.6f, 1.0f));
        app.cube_creation_template = app.red_cube_template;
        place_block(app);
        app.cube_creation_template = app.green_cube_template;
        app.cam.dir = glm::normalize(glm::vec3(0.65f, -0.3f, 0.72f));
        left = rendered(game);
        left_at = app.player.position;
        saved.save_player(player_state_of(app));
    } // the last write happens here

    world_save::saved_world saved(file);
    app_test::running_game game;
    application& app = game.app;
    app.batched_frame.use_worker_threads(2);
    keep_world_in(app, saved);
    EXPECT_EQ(app.player.position, left_at);
    EXPECT_EQ(app.cube_creation_template, app.green_cube_template);
    std::vector<std::uint8_t> reopened;
    for (int frame = 0; frame < 2000; ++frame) {
        reopened = rendered(game);
        if (app.batched_frame.last_frame().chunks_waiting == 0)
            break;
    }
    ASSERT_EQ(app.batched_frame.last_frame().chunks_waiting, 0u);
    EXPECT_EQ(app.world.get(voxel_grid::world_coord(tower.x, 13, tower.z)), app.red_cube_template);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        differ += left[i] != reopened[i];
    EXPECT_EQ(differ, 0u);
    fs::remove_all(folder);
}

} // namespace

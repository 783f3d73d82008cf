// The faces a frame hands to GL at a view distance of 8, standing at the spawn of the natural land (seed
// 1), looking along +x: faces, draw calls and chunks of the last frame as counters, with the frame's
// time. Every chunk in range is built before timing starts. The classic land's figures at view 8 come
// from frame_bench's batched_frame_at_view_distance/8.
// Needs a display: run it through scripts/with-display.sh.

#include <memory>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "world/fixed_step.hpp"
#include "../tests/game/app_scene.hpp"

namespace {

void natural_frame_at_spawn_looking_along_x(benchmark::State& state) {
    application_settings settings;
    settings.view_distance = 8;
    settings.ground = {voxel_grid::land_kind::natural, 1};
    auto game = std::make_unique<app_test::running_game>(settings);
    application& app = game->app;
    app.frame = application::frame_path::batched;
    app.place_at_spawn();
    game->frame();
    for (int step = 0; step < 1000 && !app.player.grounded; ++step)
        app.update(physics_step);
    app.mouse_look_each_step = false;
    const auto look = [&] {
        app.cam.dir = glm::vec3(1.0f, 0.0f, 0.0f);
        app.player.view_vector = app.cam.dir;
        game->frame();
    };
    look();
    for (auto _ : state) {
        look();
        glFinish();
    }
    const auto& stats = app.batched_frame.last_frame();
    state.counters["faces_drawn"] = static_cast<double>(stats.faces_drawn);
    state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
    state.counters["chunks_drawn"] = static_cast<double>(stats.chunks_drawn);
    state.counters["chunks_waiting"] = static_cast<double>(stats.chunks_waiting);
    state.counters["chunks_walked"] = static_cast<double>(stats.chunks_walked);
}
BENCHMARK(natural_frame_at_spawn_looking_along_x)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

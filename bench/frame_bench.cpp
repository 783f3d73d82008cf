// Frame time of the game as it stands after start-up: the player has fallen from (0, 50, 0) and landed
// on the terrain, and every frame draws the renderable cubes of the 125 chunks around it, one draw per
// cube. Needs a display: run it through scripts/with-display.sh.

#include <cstddef>
#include <memory>

#include <benchmark/benchmark.h>

#include "fixed_step.hpp"
#include "tests/app/app_scene.hpp"

namespace {

// One game for the whole run: the world, its display caches and the landed player carry over between
// the benchmark's repetitions, as they do between frames of the game.
app_test::running_game& landed_game() {
    static const auto game = [] {
        auto made = std::make_unique<app_test::running_game>();
        // Fall and land, as the fixed steps of the first seconds do; the frame before the first step
        // creates the terrain's displays around the spawn point, as in the game.
        made->frame();
        glm::vec3 previous = made->app.player.position;
        for (int step = 0; step < 1000; ++step) {
            made->app.update(physics_step);
            if (made->app.player.grounded && made->app.player.position == previous && step > 1)
                break;
            previous = made->app.player.position;
        }
        made->frame();
        return made;
    }();
    return *game;
}

std::size_t cubes_in_range(const application& app) {
    std::size_t cubes = 0;
    const auto coord = voxel_grid::world_coord::fromGlmVec3(app.player.position);
    for (const auto& chunk : app.world.get_display_chunks(coord, 2))
        cubes += chunk.renderable_cubes.size();
    return cubes;
}

void frame_at_spawn(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    for (auto _ : state) {
        game.frame();
        // The buffer swap only queues the frame; wait until it is drawn.
        glFinish();
    }
    state.counters["cubes_per_frame"] = static_cast<double>(cubes_in_range(game.app));
    state.counters["player_y"] = game.app.player.position.y;
}

} // namespace

BENCHMARK(frame_at_spawn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

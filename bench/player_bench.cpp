// One physics step of the player over generated terrain with the world's queries, given as the game
// and the server give them (zib::put_in_world): the water test, the ground or fall test and the two
// walking tests, each reading the cells its box overlaps.

#include <benchmark/benchmark.h>
#include <glm/vec3.hpp>

#include "world/space_query.hpp"
#include "util/volumes.hpp"
#include "voxel_grid.hpp"
#include "zib/body_in_world.hpp"
#include "zib/player.hpp"

namespace {

constexpr float step = 33.333332f;

struct settled_player {
    voxel_grid::chunked_voxel_grid world;
    zib::player p;
    glm::vec3 rest;

    // Dropped at the origin and left to settle on the terrain, so every chunk it touches exists.
    settled_player() {
        zib::put_in_world(p, world);
        p.position = glm::vec3(0.5f, 50.0f, 0.5f);
        for (int i = 0; i < 300; ++i)
            p.update(step);
        rest = p.position;
        p.view_vector = glm::vec3(1.0f, 0.0f, 0.0f);
    }
};

void BM_player_update_walking(benchmark::State& state) {
    settled_player s;
    for (auto _ : state) {
        s.p.position = s.rest;
        s.p.velocity = glm::vec3(8.0f, 0.0f, 0.0f);
        s.p.grounded = true;
        s.p.update(step);
        benchmark::DoNotOptimize(s.p.position);
    }
}
BENCHMARK(BM_player_update_walking);

void BM_player_update_falling(benchmark::State& state) {
    settled_player s;
    const glm::vec3 above = s.rest + glm::vec3(0.0f, 0.6f, 0.0f);
    for (auto _ : state) {
        s.p.position = above;
        s.p.velocity = glm::vec3(8.0f, -1.0f, 0.0f);
        s.p.grounded = false;
        s.p.update(step);
        benchmark::DoNotOptimize(s.p.position);
    }
}
BENCHMARK(BM_player_update_falling);

} // namespace

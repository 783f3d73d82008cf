// Speed and memory of the voxel world: generating chunks, fetching the displays around the player
// (every frame), walking a 5-unit ray, and the bytes a chunk costs.

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/geometric.hpp>

#include "streaming/chunk_mesh.hpp"
#include "voxel_grid.hpp"
#include "world/natural_land.hpp"

using namespace voxel_grid;

namespace {

// The player stands on the terrain: its cell is in chunk (0, 0, 0), so the 5x5x5 chunks around it
// hold 25 chunks of terrain.
const world_coord player_cell(3, 5, 3);

std::size_t cube_count(const std::vector<display_chunk>& displays) {
    std::size_t cubes = 0;
    for (const auto& display : displays)
        cubes += display.renderable_cubes.size();
    return cubes;
}

// One chunk made and filled with terrain (arg 0), or made and left as air (arg 1: a chunk outside the
// terrain layer, for the cost of the 4096 default cells alone).
void chunk_generation(benchmark::State& state) {
    const int layer = static_cast<int>(state.range(0));
    int i = 0;
    for (auto _ : state) {
        auto chunk = std::make_unique<data_chunk>();
        chunk->generate(chunk_coord(i % 64, layer, i / 64 % 64));
        benchmark::DoNotOptimize(chunk.get());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(layer == 0 ? "terrain chunks" : "air chunks");
}
BENCHMARK(chunk_generation)->Arg(0)->Arg(1);

// One chunk of the natural land made and filled, from 64 by 64 chunk columns of seed 1. Arg 0: the
// chunks taken in turn from every layer of its band (the air above the peaks, the surface, the caves and
// the floor, as a game streams them); 1: only the chunk holding each column's ground at its middle; 2:
// only chunks 40 cells or more below it (rock and caves); 3: only chunks wholly above every peak.
void natural_chunk_generation(benchmark::State& state) {
    const land natural{land_kind::natural, 1};
    const int mode = static_cast<int>(state.range(0));
    const natural_relief relief(natural.seed, natural_sea_level);
    std::vector<chunk_coord> coords;
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) {
            const int ground = relief.height(x * chunk_size + 8, z * chunk_size + 8);
            const int ground_layer = from_world_coord(world_coord(0, ground, 0)).first.y;
            for (int y = natural_layers.lowest; y <= natural_layers.highest; ++y)
                if (mode == 0 || (mode == 1 && y == ground_layer) ||
                    (mode == 2 && (y + 1) * chunk_size <= ground - 40 && y > natural_layers.lowest) ||
                    (mode == 3 && y == natural_layers.highest))
                    coords.emplace_back(x, y, z);
        }
    std::size_t i = 0;
    for (auto _ : state) {
        auto chunk = std::make_unique<data_chunk>();
        chunk->generate(coords[i], natural);
        benchmark::DoNotOptimize(chunk.get());
        i = i + 1 == coords.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    const char* const labels[] = {"every layer of the band", "surface chunks", "underground chunks",
                                  "air chunks"};
    state.SetLabel(labels[mode]);
}
BENCHMARK(natural_chunk_generation)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The per-frame call: all 125 displays already cached.
void display_chunks_cached(benchmark::State& state) {
    const chunked_voxel_grid world;
    const std::size_t cubes = cube_count(world.get_display_chunks(player_cell, 2));
    for (auto _ : state) {
        auto displays = world.get_display_chunks(player_cell, 2);
        benchmark::DoNotOptimize(displays.data());
    }
    state.counters["cubes_copied"] = static_cast<double>(cubes);
    state.SetItemsProcessed(state.iterations() * 125);
}
BENCHMARK(display_chunks_cached)->Unit(benchmark::kMicrosecond);

// The first frame: 125 chunks created, generated and scanned.
void display_chunks_none_exist(benchmark::State& state) {
    std::optional<chunked_voxel_grid> world;
    for (auto _ : state) {
        state.PauseTiming();
        world.emplace();
        state.ResumeTiming();
        auto displays = world->get_display_chunks(player_cell, 2);
        benchmark::DoNotOptimize(displays.data());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 125);
}
BENCHMARK(display_chunks_none_exist)->Unit(benchmark::kMillisecond);

// One 5-unit view ray from eye height over the terrain, down into it, as a click does. Arg: options
// (0 for breaking, include_empty for placing).
void trace_ray_5_units(benchmark::State& state) {
    const chunked_voxel_grid world;
    const util::Ray view{{0.3f, 9.62f, 0.4f}, glm::normalize(glm::vec3(0.6f, -0.7f, -0.4f)) * 5.0f};
    const int options = static_cast<int>(state.range(0));
    const std::size_t cells = world.trace_ray(view, chunked_voxel_grid::include_empty).size();
    for (auto _ : state) {
        auto cubes = world.trace_ray(view, options);
        benchmark::DoNotOptimize(cubes.data());
    }
    state.counters["cells_walked"] = static_cast<double>(cells);
}
BENCHMARK(trace_ray_5_units)->Arg(0)->Arg(chunked_voxel_grid::include_empty);

// Heap bytes in use, as the allocator counts them: its arena, and the blocks large enough to have been
// mapped on their own.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Not a timing: the memory a chunk costs once stored in the grid, and the memory of its cached display.
void memory_per_chunk(benchmark::State& state) {
    const int side = 8; // 64 chunks of the terrain layer
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        {
            chunked_voxel_grid world;
            for (int x = 0; x < side; ++x)
                for (int z = 0; z < side; ++z)
                    world.get(to_world_coord(chunk_coord(x, 0, z)));
            const std::size_t with_chunks = heap_in_use();
            std::size_t cubes = 0;
            for (int x = 0; x < side; ++x)
                for (int z = 0; z < side; ++z)
                    cubes += cube_count(world.get_display_chunks(to_world_coord(chunk_coord(x, 0, z)), 0));
            const std::size_t with_displays = heap_in_use();

            const double chunks = side * side;
            // The layer above the terrain: all air.
            for (int x = 0; x < side; ++x)
                for (int z = 0; z < side; ++z)
                    world.get(to_world_coord(chunk_coord(x, 1, z)));
            state.counters["bytes_per_air_chunk"] =
                static_cast<double>(heap_in_use() - with_displays) / chunks;
            state.counters["sizeof_data_chunk"] = sizeof(data_chunk);
            state.counters["bytes_per_chunk"] = static_cast<double>(with_chunks - before) / chunks;
            state.counters["display_bytes_per_chunk"] =
                static_cast<double>(with_displays - with_chunks) / chunks;
            state.counters["cubes_per_chunk"] = static_cast<double>(cubes) / chunks;
            state.counters["display_bytes_per_cube"] =
                static_cast<double>(with_displays - with_chunks) / cubes;
        }
    }
}
BENCHMARK(memory_per_chunk)->Iterations(1)->Unit(benchmark::kMillisecond);

// Not a timing: the bytes one chunk's cells take on their own, the chunk object included, for a chunk
// of the terrain layer and for an all-air chunk above it.
void bytes_per_chunk_alone(benchmark::State& state) {
    const int side = 8;
    for (auto _ : state) {
        for (const int layer : {0, 1}) {
            std::vector<std::unique_ptr<data_chunk>> chunks;
            chunks.reserve(side * side);
            const std::size_t before = heap_in_use();
            for (int x = 0; x < side; ++x)
                for (int z = 0; z < side; ++z) {
                    chunks.push_back(std::make_unique<data_chunk>());
                    chunks.back()->generate(chunk_coord(x, layer, z));
                }
            state.counters[layer == 0 ? "terrain_chunk_bytes" : "air_chunk_bytes"] =
                static_cast<double>(heap_in_use() - before) / (side * side);
        }
    }
}
BENCHMARK(bytes_per_chunk_alone)->Iterations(1)->Unit(benchmark::kMillisecond);

// Not a timing: the bytes a terrain chunk's mesh hands to GL, for the inner chunks of a generated patch
// (every face neighbour exists, so border faces are judged as in the game).
void mesh_bytes_per_terrain_chunk(benchmark::State& state) {
    const int side = 8;
    for (auto _ : state) {
        chunked_voxel_grid world;
        for (int y = -1; y <= 1; ++y)
            for (int x = 0; x < side; ++x)
                for (int z = 0; z < side; ++z)
                    world.get(to_world_coord(chunk_coord(x, y, z)));
        std::size_t corners = 0;
        std::size_t downward = 0;
        for (int x = 1; x < side - 1; ++x)
            for (int z = 1; z < side - 1; ++z)
                for (const auto& [texture, faces] :
                     build_chunk_mesh(chunk_neighbourhood(world, chunk_coord(x, 0, z))).faces_by_texture) {
                    corners += faces.corners.size();
                    downward += faces.facing[4].face_count; // facing_order: -y
                }
        const double chunks = (side - 2) * (side - 2);
        state.counters["faces_per_chunk"] =
            static_cast<double>(corners / chunk_mesh::vertices_per_face) / chunks;
        state.counters["downward_faces_per_chunk"] = static_cast<double>(downward) / chunks;
        state.counters["bytes_per_face"] = chunk_mesh::vertices_per_face * sizeof(mesh_corner);
        state.counters["mesh_bytes_per_chunk"] = static_cast<double>(corners * sizeof(mesh_corner)) / chunks;
    }
}
BENCHMARK(mesh_bytes_per_terrain_chunk)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

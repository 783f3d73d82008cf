// Speed and memory of the voxel world: generating chunks, fetching the displays around the player
// (every frame), walking a 5-unit ray, and the bytes a chunk costs.

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "streaming/chunk_mesh.hpp"
#include "streaming/chunk_openings.hpp"
#include "streaming/chunk_walk.hpp"
#include "voxel_grid.hpp"
#include "streaming/facing_groups.hpp"
#include "world/frustum.hpp"
#include "world/natural_land.hpp"
#include "world/spawn_search.hpp"
#include "zib/player.hpp"
#include "world/view_range.hpp"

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

// Which sides a chunk's open cells join, worked out on the worker with each mesh: per chunk of the
// natural land (seed 1) from the sea's layer up, against building the chunk's mesh.
void openings_of_natural_chunks(benchmark::State& state) {
    std::vector<data_chunk> chunks;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int z = 0; z < 4; ++z)
                chunks.emplace_back().generate(chunk_coord(x, y, z), land{land_kind::natural, 1});
    for (auto _ : state)
        for (const data_chunk& chunk : chunks)
            benchmark::DoNotOptimize(openings_of(chunk));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * chunks.size()));
}
BENCHMARK(openings_of_natural_chunks)->Unit(benchmark::kMicrosecond);

// What the frame pays for the walk through the openings at its worst: the natural land's range at
// the view distance given, every chunk open and in view, so that the walk enters every chunk; with
// the reset and the openings of every chunk set, as a frame does.
void walk_through_an_open_range(benchmark::State& state) {
    const view_range range =
        view_range::for_view_distance(static_cast<int>(state.range(0))).in_land(land_kind::natural);
    chunk_walk walk;
    const chunk_coord centre(0, 3, 0);
    for (auto _ : state) {
        walk.reset(centre, range);
        for (int x = -range.horizontal; x <= range.horizontal; ++x)
            for (int y = -range.vertical; y <= range.vertical; ++y)
                for (int z = -range.horizontal; z <= range.horizontal; ++z)
                    walk.set_openings(chunk_coord(x, centre.y + y, z), every_side_open);
        walk.walk_from(centre, [](const chunk_coord&) { return true; });
        benchmark::DoNotOptimize(walk.chunks_entered());
    }
    state.counters["chunks_entered"] = static_cast<double>(walk.chunks_entered());
}
BENCHMARK(walk_through_an_open_range)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

// What the faces a frame hands to GL in the natural land are, from faces_bench's view (seed 1, view
// distance 8, at the spawn looking along +x, 800x600): the chunks in view that the walk through the
// openings reaches, the directions facing the eye. Counters: faces; of them leaves and logs; beyond
// where the shaded frame's fog starts and where it ends (horizontal distance); in chunks wholly beyond
// the fog's end and below the eye, whose pixels all lie below the horizon; and looking into a cell
// that no path of open cells joins to the eye's cell, which a walk cell by cell could leave out.
void natural_faces_in_view(benchmark::State& state) {
    for (auto _ : state) {
        chunked_voxel_grid world;
        world.ground = land{land_kind::natural, 1};
        const glm::vec3 feet = natural_spawn(world);
        const glm::vec3 eye = feet + glm::vec3(0.0f, zib::player().eye_height, 0.0f);
        const view_range range = view_range::for_view_distance(8).in_land(land_kind::natural);
        const chunk_coord centre = from_world_coord(world_coord::fromGlmVec3(feet)).first;
        const util::frustum view(glm::perspective(glm::radians(45.0f), 4.0f / 3.0f, 0.1f, 999.0f) *
                                 glm::lookAt(eye, eye + glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)));
        const auto in_view = [&](const chunk_coord& coord) {
            const auto [low, high] = chunk_box(coord);
            return view.may_see(low, high);
        };
        for (int x = -range.horizontal - 1; x <= range.horizontal + 1; ++x)
            for (int y = -range.vertical - 1; y <= range.vertical + 1; ++y)
                for (int z = -range.horizontal - 1; z <= range.horizontal + 1; ++z)
                    world.chunk_at(chunk_coord(centre.x + x, centre.y + y, centre.z + z));
        std::map<chunk_coord, chunk_mesh> meshes;
        chunk_walk walk;
        walk.reset(centre, range);
        for (int x = -range.horizontal; x <= range.horizontal; ++x)
            for (int y = -range.vertical; y <= range.vertical; ++y)
                for (int z = -range.horizontal; z <= range.horizontal; ++z) {
                    const chunk_coord coord(centre.x + x, centre.y + y, centre.z + z);
                    if (in_view(coord)) {
                        const chunk_mesh& mesh = meshes[coord] = build_chunk_mesh(chunk_neighbourhood(world, coord));
                        walk.set_openings(coord, mesh.openings);
                    }
                }
        walk.walk_from(from_world_coord(world_coord::fromGlmVec3(eye)).first, in_view);

        // The open cells of the range joined to the eye's, face to face.
        const world_coord low = to_world_coord(
            chunk_coord(centre.x - range.horizontal, centre.y - range.vertical, centre.z - range.horizontal));
        const std::array<int, 3> size = {(2 * range.horizontal + 1) * chunk_size,
                                         (2 * range.vertical + 1) * chunk_size,
                                         (2 * range.horizontal + 1) * chunk_size};
        const auto index = [&](const world_coord& cell) -> std::optional<std::size_t> {
            const std::array<int, 3> at = {cell.x - low.x, cell.y - low.y, cell.z - low.z};
            for (std::size_t axis = 0; axis < 3; ++axis)
                if (at[axis] < 0 || at[axis] >= size[axis])
                    return std::nullopt;
            return (std::size_t(at[0]) * std::size_t(size[1]) + std::size_t(at[1])) * std::size_t(size[2]) +
                   std::size_t(at[2]);
        };
        std::vector<bool> joined(std::size_t(size[0]) * std::size_t(size[1]) * std::size_t(size[2]));
        std::vector<world_coord> to_visit = {world_coord::fromGlmVec3(eye)};
        joined[*index(to_visit.front())] = true;
        while (!to_visit.empty()) {
            const world_coord cell = to_visit.back();
            to_visit.pop_back();
            for (const auto& [dx, dy, dz] : face_neighbour_offsets) {
                const world_coord next(cell.x + dx, cell.y + dy, cell.z + dz);
                const std::optional<std::size_t> at = index(next);
                if (!at || joined[*at] || kind_of(world.get(next).kind).opaque)
                    continue;
                joined[*at] = true;
                to_visit.push_back(next);
            }
        }

        const float fog_end = 8.0f * chunk_size, fog_start = 0.6f * fog_end;
        std::size_t faces = 0, leaves = 0, logs = 0, beyond_start = 0, beyond_end = 0, below_in_fog = 0,
                    not_joined = 0;
        for (const auto& [coord, mesh] : meshes) {
            if (!walk.reached(coord))
                continue;
            const world_coord origin_cell = to_world_coord(coord);
            const glm::vec3 origin(origin_cell.x, origin_cell.y, origin_cell.z);
            glm::vec3 mesh_low(INFINITY), mesh_high(-INFINITY);
            for (const auto& [texture, of_texture] : mesh.faces_by_texture)
                for (const mesh_corner& corner : of_texture.corners) {
                    mesh_low = glm::min(mesh_low, origin + glm::vec3(corner.x, corner.y, corner.z));
                    mesh_high = glm::max(mesh_high, origin + glm::vec3(corner.x, corner.y, corner.z));
                }
            const glm::vec2 nearest(std::max({mesh_low.x - eye.x, 0.0f, eye.x - mesh_high.x}),
                                    std::max({mesh_low.z - eye.z, 0.0f, eye.z - mesh_high.z}));
            const bool fogged_below = glm::length(nearest) >= fog_end && mesh_high.y < eye.y - 1.0f;
            for (const auto& [texture, of_texture] : mesh.faces_by_texture) {
                const std::string_view name = texture_names[texture];
                const facing_ranges runs(of_texture.facing, eye - origin);
                for (std::size_t run = 0; run < runs.count; ++run)
                    for (std::uint32_t face = runs.ranges[run].first_face;
                         face < runs.ranges[run].first_face + runs.ranges[run].face_count; ++face) {
                        ++faces;
                        leaves += name == "leaves";
                        logs += name.starts_with("log");
                        below_in_fog += fogged_below;
                        glm::vec3 middle(0.0f);
                        for (std::size_t i = 0; i < cube_mesh::vertices_per_face; ++i) {
                            const mesh_corner& corner = of_texture.corners[face * cube_mesh::vertices_per_face + i];
                            middle += glm::vec3(corner.x, corner.y, corner.z) / float(cube_mesh::vertices_per_face);
                        }
                        const auto& out = cube_mesh::face_neighbour[of_texture.corners[face * cube_mesh::vertices_per_face].face];
                        const glm::vec3 looked_into = origin + middle + 0.5f * glm::vec3(out[0], out[1], out[2]);
                        const float distance = glm::length(glm::vec2(looked_into.x - eye.x, looked_into.z - eye.z));
                        beyond_start += distance > fog_start;
                        beyond_end += distance > fog_end;
                        const std::optional<std::size_t> at = index(world_coord::fromGlmVec3(looked_into));
                        not_joined += at && !joined[*at];
                    }
            }
        }
        state.counters["faces"] = double(faces);
        state.counters["leaves"] = double(leaves);
        state.counters["logs"] = double(logs);
        state.counters["beyond_fog_start"] = double(beyond_start);
        state.counters["beyond_fog_end"] = double(beyond_end);
        state.counters["below_the_eye_in_fog"] = double(below_in_fog);
        state.counters["looking_into_cells_not_joined"] = double(not_joined);
    }
}
BENCHMARK(natural_faces_in_view)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// What building a chunk's levels of detail costs a chunk worker, and how many faces each level leaves to
// draw: the coarse cells of one level (levels 1 to 4) or of all four from one pass over the cells (0),
// and the coarse mesh of one level beside its neighbours at the same level, for the chunks holding the
// ground of 16 by 16 chunk columns of the natural land (seed 1) or for the classic land's chunks. The
// full mesh of the same chunks (build_chunk_mesh, without shading) is there to compare with.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_mesh.hpp"
#include "voxel_grid.hpp"
#include "world/natural_land.hpp"
#include "world/natural_relief.hpp"

using namespace voxel_grid;

namespace {

constexpr int columns_across = 16;

// The chunks benchmarked in a land (arg 0: the classic land's layer 0, 1: the natural land's ground),
// generated in a grid with their face neighbours.
struct land_sample {
    chunked_voxel_grid grid;
    std::vector<chunk_coord> chunks;

    explicit land_sample(bool natural) {
        const land ground = natural ? land{land_kind::natural, 1} : land{};
        grid.ground = ground;
        const natural_relief relief(1, natural_sea_level);
        for (int x = 0; x < columns_across; ++x)
            for (int z = 0; z < columns_across; ++z) {
                const int height = relief.height(x * chunk_size + 8, z * chunk_size + 8);
                chunks.emplace_back(x, natural ? from_world_coord(world_coord(0, height, 0)).first.y : 0, z);
            }
        for (const chunk_coord& at : chunks)
            for (std::size_t i = 0; i < 7; ++i)
                grid.chunk_at(chunk_neighbourhood::member(at, i));
    }

    const data_chunk& cells(const chunk_coord& at) const { return *grid.find_data_chunk(at); }
};

const land_sample& sample(bool natural) {
    static const land_sample classic(false), natural_land(true);
    return natural ? natural_land : classic;
}

const char* land_name(bool natural) {
    return natural ? "natural ground chunks" : "classic chunks";
}

// Arg 0: the land (0 classic, 1 natural); arg 1: the level, or 0 for all four at once.
void coarse_cells_of_a_chunk(benchmark::State& state) {
    const bool natural = state.range(0) != 0;
    const int level = static_cast<int>(state.range(1));
    const land_sample& land = sample(natural);
    std::size_t i = 0;
    for (auto _ : state) {
        const data_chunk& chunk = land.cells(land.chunks[i]);
        if (level == 0)
            benchmark::DoNotOptimize(coarse_cells_at_every_level(chunk));
        else
            benchmark::DoNotOptimize(coarse_cells(chunk, level));
        i = i + 1 == land.chunks.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(land_name(natural)) + (level == 0 ? ", every level" : ""));
}
BENCHMARK(coarse_cells_of_a_chunk)->ArgsProduct({{0, 1}, {1, 2, 3, 4, 0}})->Unit(benchmark::kMicrosecond);

// Arg 0: the land; arg 1: the level, 0 for the full mesh. The coarse cells of the chunk and of its
// neighbours are made before timing; the counter is the mean faces a chunk's mesh holds.
void mesh_of_a_chunk(benchmark::State& state) {
    const bool natural = state.range(0) != 0;
    const int level = static_cast<int>(state.range(1));
    const land_sample& land = sample(natural);
    struct coarse_input {
        coarse_cells cells;
        coarse_surroundings around;
    };
    std::vector<coarse_input> inputs;
    double faces = 0;
    for (const chunk_coord& at : land.chunks) {
        if (level == 0) {
            const chunk_mesh mesh = build_chunk_mesh(chunk_neighbourhood(land.grid, at));
            for (const auto& [texture, of_texture] : mesh.faces_by_texture)
                faces += static_cast<double>(of_texture.face_count());
            continue;
        }
        coarse_input input{coarse_cells(land.cells(at), level), {}};
        for (int face = 0; face < cube_mesh::face_count; ++face)
            input.around.across[static_cast<std::size_t>(face)] = layer_at_side(
                coarse_cells(land.cells(chunk_neighbourhood::member(at, static_cast<std::size_t>(face) + 1)),
                             level),
                opposite_face(face));
        const chunk_mesh mesh = build_coarse_mesh(input.cells, input.around);
        for (const auto& [texture, of_texture] : mesh.faces_by_texture)
            faces += static_cast<double>(of_texture.face_count());
        inputs.push_back(std::move(input));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (level == 0)
            benchmark::DoNotOptimize(build_chunk_mesh(chunk_neighbourhood(land.grid, land.chunks[i])));
        else
            benchmark::DoNotOptimize(build_coarse_mesh(inputs[i].cells, inputs[i].around));
        i = i + 1 == land.chunks.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["faces_a_chunk"] = faces / static_cast<double>(land.chunks.size());
    state.SetLabel(std::string(land_name(natural)) + (level == 0 ? ", full mesh" : ""));
}
BENCHMARK(mesh_of_a_chunk)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);

} // namespace

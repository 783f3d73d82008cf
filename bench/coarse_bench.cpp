// What building a chunk's levels of detail costs a chunk worker, and how many faces each level leaves to
// draw: the coarse cells of one level (levels 1 to 4) or of all four from one pass over the cells (0),
// and the coarse mesh of one level beside its neighbours at the same level, for the chunks holding the
// ground of 16 by 16 chunk columns of the natural land (seed 1) or for the classic land's chunks. The
// full mesh of the same chunks (build_chunk_mesh, without shading) is there to compare with. Then a
// region's mesh at each level (one mesh for 2^k chunks a side), over the same 16 by 16 chunk columns, and
// what gathering its coarse cells and its neighbours' layers costs besides.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_mesh.hpp"
#include "streaming/region_mesh.hpp"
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
    // What a worker keeps of a far chunk at the level, on average (coarse_cells::bytes).
    if (level != 0) {
        double bytes = 0;
        for (const chunk_coord& at : land.chunks)
            bytes += static_cast<double>(coarse_cells(land.cells(at), level).bytes());
        state.counters["bytes_a_chunk"] = bytes / static_cast<double>(land.chunks.size());
    }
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

// The regions of a level over the sample's 16 by 16 chunk columns, each the layer of regions that holds
// the ground at its middle, with their coarse cells and what their neighbours at the same level show
// across their sides; and the coarse cells of every chunk they take, made once.
struct region_sample {
    chunked_voxel_grid grid;
    int level;
    std::map<chunk_coord, coarse_cells> coarse;
    std::vector<region_place> regions;
    std::vector<region_cells> cells;
    std::vector<region_surroundings> around;

    region_sample(bool natural, int level) : level(level) {
        grid.ground = natural ? land{land_kind::natural, 1} : land{};
        const natural_relief relief(1, natural_sea_level);
        const int chunks = region_chunks(level);
        for (int x = 0; x < columns_across; x += chunks)
            for (int z = 0; z < columns_across; z += chunks) {
                const int height = relief.height((x * chunk_size + chunks * chunk_size / 2),
                                                 (z * chunk_size + chunks * chunk_size / 2));
                const int y = natural ? from_world_coord(world_coord(0, height, 0)).first.y : 0;
                regions.push_back(region_place::holding(chunk_coord(x, y, z), level));
            }
        for (const region_place& region : regions) {
            cells.push_back(
                gather_region_cells(region, [this](const chunk_coord& at) { return &coarse_of(at); }));
            around.push_back(surroundings(region));
        }
    }

    const coarse_cells& coarse_of(const chunk_coord& at) {
        auto found = coarse.find(at);
        if (found == coarse.end())
            found = coarse.emplace(at, coarse_cells(grid.chunk_at(at), level)).first;
        return found->second;
    }

    region_surroundings surroundings(const region_place& region) {
        region_surroundings made;
        for (int face = 0; face < cube_mesh::face_count; ++face)
            made.across[static_cast<std::size_t>(face)] =
                layer_across(region, face, [this](const chunk_coord& at) {
                    return drawn_chunk{nullptr, &coarse_of(at)};
                });
        return made;
    }
};

region_sample& regions_of(bool natural, int level) {
    static std::map<std::pair<bool, int>, region_sample> made;
    auto found = made.find({natural, level});
    if (found == made.end())
        found = made.emplace(std::piecewise_construct, std::forward_as_tuple(natural, level),
                             std::forward_as_tuple(natural, level))
                    .first;
    return found->second;
}

// Arg 0: the land; arg 1: the level. The mesh of a region from its coarse cells beside its neighbours at
// the same level; the counters are the mean faces a region's mesh holds and how many regions there are.
void mesh_of_a_region(benchmark::State& state) {
    const bool natural = state.range(0) != 0;
    region_sample& sample = regions_of(natural, static_cast<int>(state.range(1)));
    double faces = 0;
    for (std::size_t r = 0; r < sample.regions.size(); ++r)
        for (const auto& [texture, of_texture] :
             build_region_mesh(sample.cells[r], sample.around[r]).faces_by_texture)
            faces += static_cast<double>(of_texture.face_count());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_region_mesh(sample.cells[i], sample.around[i]));
        i = i + 1 == sample.regions.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["faces_a_region"] = faces / static_cast<double>(sample.regions.size());
    state.counters["regions"] = static_cast<double>(sample.regions.size());
    state.SetLabel(land_name(natural));
}
BENCHMARK(mesh_of_a_region)->ArgsProduct({{0, 1}, {1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);

// Arg 0: the land; arg 1: the level. What a region's mesh needs besides its chunks' coarse cells (made
// before timing): those gathered into the region's, and the layers its neighbours show across its six
// sides.
void gathering_a_region(benchmark::State& state) {
    const bool natural = state.range(0) != 0;
    region_sample& sample = regions_of(natural, static_cast<int>(state.range(1)));
    std::size_t i = 0;
    for (auto _ : state) {
        const region_place& region = sample.regions[i];
        benchmark::DoNotOptimize(
            gather_region_cells(region, [&sample](const chunk_coord& at) { return &sample.coarse_of(at); }));
        benchmark::DoNotOptimize(sample.surroundings(region));
        i = i + 1 == sample.regions.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(land_name(natural));
}
BENCHMARK(gathering_a_region)->ArgsProduct({{0, 1}, {1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);

} // namespace

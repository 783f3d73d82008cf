// Which sides of a chunk its open cells join, from small fixtures of stone with air, water and leaves cut
// into it.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "side_pairs.hpp"

#include "streaming/chunk_mesh.hpp"
#include "streaming/chunk_openings.hpp"

using namespace voxel_grid;
using namespace side_pairs;

namespace {

kind_id kind(const char* name) { return *kind_named(name); }

// A chunk of stone with the cells the rule names set to its kind (air where it names none).
data_chunk carved(const std::function<const char*(int, int, int)>& cell) {
    data_chunk chunk;
    for (int x = 0; x < chunk_size; ++x)
        for (int y = 0; y < chunk_size; ++y)
            for (int z = 0; z < chunk_size; ++z) {
                const char* name = cell(x, y, z);
                chunk.set_kind(intra_chunk_coord(x, y, z), kind(name != nullptr ? name : "stone"));
            }
    return chunk;
}

struct carving {
    std::string name;
    std::function<const char*(int, int, int)> cell;
    side_openings expected;
};

std::string name_of(const testing::TestParamInfo<carving>& info) { return info.param.name; }

class chunk_openings_test : public testing::TestWithParam<carving> {};

} // namespace

TEST(chunk_openings, the_fifteen_pairs_have_fifteen_bits) {
    std::set<int> bits;
    for (int a = 0; a < side_count; ++a)
        for (int b = 0; b < side_count; ++b)
            if (a != b) {
                EXPECT_EQ(side_pair_bit(a, b), side_pair_bit(b, a));
                bits.insert(side_pair_bit(a, b));
            }
    EXPECT_EQ(bits, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(sides_joined_to(pairs({{low_x, high_y}, {low_x, low_z}, {high_y, high_z}}), low_x),
              1u << high_y | 1u << low_z);
}

TEST(chunk_openings, chunks_of_one_kind) {
    data_chunk air;
    EXPECT_EQ(openings_of(air), every_side_open);
    // Deep in the natural land, chunks generated whole of stone.
    int solid = 0;
    for (int at = 0; at < 64 && solid == 0; ++at) {
        data_chunk deep;
        deep.generate(chunk_coord(at % 16, -2 - at / 16 % 2, at / 32), land{land_kind::natural, 1});
        if (const cube_template* sole = deep.sole_kind(); sole != nullptr && kind_of(sole->kind).opaque) {
            ++solid;
            EXPECT_EQ(openings_of(deep), no_side_open);
        }
    }
    EXPECT_EQ(solid, 1);
}

TEST_P(chunk_openings_test, joins_the_sides_its_open_cells_touch) {
    EXPECT_EQ(openings_of(carved(GetParam().cell)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    carvings, chunk_openings_test,
    testing::Values(
        carving{"solid_with_a_closed_cave", [](int x, int y, int z) { return x > 4 && x < 9 && y > 4 && y < 9 && z > 4 && z < 9 ? "empty" : nullptr; },
                no_side_open},
        carving{"a_tunnel_along_x", [](int, int y, int z) { return y == 5 && z == 7 ? "empty" : nullptr; },
                pairs({{low_x, high_x}})},
        carving{"a_tunnel_of_water_along_z", [](int x, int y, int) { return x == 3 && y == 3 ? "water" : nullptr; },
                pairs({{low_z, high_z}})},
        carving{"leaves_up_through_it", [](int x, int, int z) { return x == 8 && z == 8 ? "leaves" : nullptr; },
                pairs({{low_y, high_y}})},
        carving{"a_bend_from_low_x_up", [](int x, int y, int z) {
                    return (y == 6 && z == 6 && x <= 6) || (x == 6 && z == 6 && y >= 6) ? "empty" : nullptr;
                },
                pairs({{low_x, high_y}})},
        // Two halves of a tunnel that meet only along an edge: a line of sight between them would
        // have to pass between two cubes that touch along it.
        carving{"halves_meeting_at_an_edge", [](int x, int y, int z) {
                    return (x <= 7 && y == 5 && z == 5) || (x >= 8 && y == 6 && z == 6) ? "empty" : nullptr;
                },
                no_side_open},
        carving{"one_open_corner_cell", [](int x, int y, int z) { return x == 0 && y == 0 && z == 0 ? "empty" : nullptr; },
                pairs({{low_x, low_y}, {low_x, low_z}, {low_y, low_z}})},
        carving{"a_wall_across_x", [](int x, int, int) { return x == 8 ? nullptr : "empty"; },
                static_cast<side_openings>(every_side_open & ~pairs({{low_x, high_x}}))},
        carving{"glass_is_open", [](int, int, int) { return "glass"; }, every_side_open}),
    name_of);

// The openings ride with the mesh, from the chunk's own cells whatever its neighbours hold.
TEST(chunk_openings, a_mesh_carries_its_chunks_openings) {
    chunked_voxel_grid world;
    world.adopt(chunk_coord(0, 0, 0), carved([](int, int y, int z) { return y == 5 && z == 7 ? "empty" : nullptr; }));
    world.adopt(chunk_coord(1, 0, 0), data_chunk{});
    EXPECT_EQ(build_chunk_mesh(chunk_neighbourhood(world, chunk_coord(0, 0, 0))).openings, pairs({{low_x, high_x}}));
    EXPECT_EQ(build_chunk_mesh(chunk_neighbourhood(world, chunk_coord(1, 0, 0))).openings, every_side_open);
    EXPECT_EQ(chunk_mesh{}.openings, every_side_open);
}

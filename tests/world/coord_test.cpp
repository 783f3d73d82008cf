/*
 * Checks the integer grid coordinates: splitting a world cell into a chunk and a cell within it,
 * joining the two again, turning a float point into a cell, and ordering and adding coordinates.
 * Everything rests on world = chunk * 16 + intra with intra in 0..15, also for negative cells. The
 * split is tested first by a table, then by round trips through the joining function, including
 * values near both ends of int.
 */
#include <climits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "coord.hpp"

using namespace voxel_grid;

namespace {

// Expected split of one component. For -17 the chunk is -2 and the intra part 15, as -2 * 16 + 15
// = -17; plain integer division would round towards zero and give -1 with remainder -1.
struct split_case {
    std::string name;
    int world;
    int chunk;
    int intra;
};

// One axis at a time: the conversion treats the three components alike, so each case is also run on
// every axis below.
const split_case split_cases[] = {
    {"zero", 0, 0, 0},
    {"last_cell_of_chunk_0", 15, 0, 15},
    {"first_cell_of_chunk_1", 16, 1, 0},
    {"minus_one", -1, -1, 15},
    {"minus_fifteen", -15, -1, 1},
    {"minus_sixteen", -16, -1, 0},
    {"minus_seventeen", -17, -2, 15},
    {"int_max", INT_MAX, INT_MAX / 16, 15},
    {"int_min", INT_MIN, INT_MIN / 16, 0},
    {"int_min_plus_one", INT_MIN + 1, INT_MIN / 16, 1},
};

TEST(from_world_coord, splits_each_axis_with_floor_semantics) {
    for (const auto& c : split_cases) {
        SCOPED_TRACE(c.name);
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(axis);
            // The other two axes hold 5, which belongs to chunk 0 at offset 5, so a value leaking
            // from the tested axis is noticeable.
            int w[3] = {5, 5, 5};
            w[axis] = c.world;
            const auto [chunk, intra] = from_world_coord(world_coord(w[0], w[1], w[2]));
            const int chunk_parts[3] = {chunk.x, chunk.y, chunk.z};
            const int intra_parts[3] = {intra.x, intra.y, intra.z};
            EXPECT_EQ(chunk_parts[axis], c.chunk);
            EXPECT_EQ(intra_parts[axis], c.intra);
            // One bystander axis is checked per run; over the three runs each axis takes that role
            // once.
            EXPECT_EQ(chunk_parts[(axis + 1) % 3], 0);
            EXPECT_EQ(intra_parts[(axis + 1) % 3], 5);
        }
    }
}

// Gives every axis a different split in one call, so swapped components cannot cancel out.
TEST(from_world_coord, mixed_signs) {
    const auto [chunk, intra] = from_world_coord(world_coord(-1, -16, -17));
    EXPECT_EQ(chunk, chunk_coord(-1, -1, -2));
    EXPECT_EQ(intra, intra_chunk_coord(15, 0, 15));
    const auto [chunk2, intra2] = from_world_coord(world_coord(15, 16, 0));
    EXPECT_EQ(chunk2, chunk_coord(0, 1, 0));
    EXPECT_EQ(intra2, intra_chunk_coord(15, 0, 0));
}

TEST(from_world_coord, round_trips_exactly_across_the_int_range) {
    // Dense near zero and near both ends, sparse in between.
    auto check = [](int v) {
        const world_coord w(v, -v - 1, v / 3);
        const auto [chunk, intra] = from_world_coord(w);
        // A failed ASSERT leaves just this lambda, so the loops below go on to the next value.
        ASSERT_EQ(to_world_coord(chunk, intra), w) << v;
        // The round trip alone would also accept a split such as chunk 0 with the whole value as
        // offset; the range check rules that out.
        ASSERT_GE(intra.x, 0);
        ASSERT_LT(intra.x, chunk_size);
        ASSERT_EQ(to_world_coord(chunk), world_coord(w.x - intra.x, w.y - intra.y, w.z - intra.z)) << v;
    };
    for (int v = -70; v <= 70; ++v)
        check(v);
    // The counter is long long because it has to step past INT_MAX to end the loop, which an int
    // could not do without overflow.
    for (long long v = INT_MAX - 40LL; v <= INT_MAX; ++v)
        check(static_cast<int>(v));
    for (long long v = INT_MIN; v <= INT_MIN + 40LL; ++v)
        check(static_cast<int>(v));
    // The stride is about 62.7 million, so the whole int range takes 69 samples.
    for (long long v = INT_MIN; v <= INT_MAX; v += 7919LL * 7919LL)
        check(static_cast<int>(v));
}

TEST(to_world_coord, chunk_origin_and_offset) {
    EXPECT_EQ(to_world_coord(chunk_coord(-1, 0, 2)), world_coord(-16, 0, 32));
    EXPECT_EQ(to_world_coord(chunk_coord(-1, 0, 2), intra_chunk_coord(15, 15, 15)), world_coord(-1, 15, 47));
}

// A cell reaches from y - 1 to y but from x to x + 1 and z to z + 1, hence the ceiling on y and
// the floor on the others. Height 0.5 lies in cell 1, while height 2.0 is the top of cell 2 and
// stays there.
TEST(fromGlmVec3, rounds_x_and_z_down_and_y_up) {
    struct {
        std::string name;
        glm::vec3 point;
        world_coord expected;
    } const cases[] = {
        {"positive_fractions", {0.5f, 0.5f, 0.5f}, {0, 1, 0}},
        {"negative_fractions", {-0.5f, -0.5f, -0.5f}, {-1, 0, -1}},
        {"exact_integers", {2.0f, 2.0f, 2.0f}, {2, 2, 2}},
        {"negative_integers", {-3.0f, -3.0f, -3.0f}, {-3, -3, -3}},
        {"just_below_integer", {0.99999994f, 0.99999994f, 0.99999994f}, {0, 1, 0}},
        {"just_above_integer", {1.0000001f, 1.0000001f, 1.0000001f}, {1, 2, 1}},
        {"negative_zero", {-0.0f, -0.0f, -0.0f}, {0, 0, 0}},
        {"tiny_negative", {-1e-7f, -1e-7f, -1e-7f}, {-1, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world_coord::fromGlmVec3(c.point), c.expected);
    }
}

// The first differing component decides, whatever follows it. Equal coordinates must not be less
// than each other, which std::map requires of its ordering.
TEST(coord_order, is_lexicographic_x_then_y_then_z) {
    EXPECT_TRUE(world_coord(0, 5, 5) < world_coord(1, 0, 0));
    EXPECT_TRUE(world_coord(1, 0, 9) < world_coord(1, 1, 0));
    EXPECT_TRUE(world_coord(1, 1, -1) < world_coord(1, 1, 0));
    EXPECT_FALSE(world_coord(1, 1, 0) < world_coord(1, 1, 0));
    EXPECT_FALSE(world_coord(1, 0, 0) < world_coord(0, 5, 5));
    // An ordering based on subtracting the components would overflow on this pair.
    EXPECT_TRUE(chunk_coord(INT_MIN, 0, 0) < chunk_coord(INT_MAX, 0, 0));

    // Keys that differ in one component only must stay distinct in a map.
    std::map<world_coord, int> cells;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                cells.emplace(world_coord(x, y, z), 0);
    // The map treats two keys as the same when neither is less, so an ordering that ignored a
    // component would leave fewer than 3 * 3 * 3 entries.
    EXPECT_EQ(cells.size(), 27u);
    EXPECT_EQ(cells.begin()->first, world_coord(-1, -1, -1));
    EXPECT_EQ(std::next(cells.begin())->first, world_coord(-1, -1, 0));
}

TEST(coord_arithmetic, adds_component_wise) {
    world_coord a(1, -2, 3);
    const world_coord sum = a + world_coord(10, 20, -30);
    EXPECT_EQ(sum, world_coord(11, 18, -27));
    EXPECT_EQ(a, world_coord(1, -2, 3)); // operator+ leaves its left operand alone
    a += world_coord(0, 2, 0);
    EXPECT_EQ(a, world_coord(1, 0, 3));
    EXPECT_TRUE(a != sum);
}

} // namespace

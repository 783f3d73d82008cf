/*
 * Checks the list of cells and templates that trace_ray returns for a segment running from a ray's
 * source to source plus direction. Hand-written cases fix the exact cells, their order and the
 * effect of the option bits, and seeded random segments then check general rules that need no
 * precomputed answer. A cell holds x and z rounded down and y rounded up, so the point (0.5, 0.5,
 * 0.5) lies in cell (0, 1, 0). The source's own cell does not appear in an expected walk.
 */
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <glm/vec3.hpp>

#include "util/collisionCheckers.hpp"
#include "util/volumes.hpp"
#include "voxel_grid.hpp"
#include "test_cubes.hpp"

using namespace voxel_grid;
using util::Ray;

namespace {

using walk = std::vector<std::pair<world_coord, cube_template>>;

using test_cubes::white_cube;
const int include_empty = chunked_voxel_grid::include_empty;

// Drops the templates so that a walk can be compared by position alone. The shifted cases need
// this, since the same path passes through different terrain at each shift.
std::vector<world_coord> cells_of(const walk& result) {
    std::vector<world_coord> cells;
    for (const auto& [cell, cube] : result)
        cells.push_back(cell);
    return cells;
}

// std::to_string prints six decimals and keeps the sign of a negative zero, so a failing trace
// shows -0.000000 apart from 0.000000.
std::string str(const glm::vec3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

TEST(trace_ray, segment_within_one_cell_lists_nothing_and_reads_no_cell) {
    struct same_cell_case {
        std::string name;
        Ray ray;
    };
    // In the third case the segment ends at y = 5.0 exactly. Rounding up keeps that in cell height
    // 5, the same as the source's 4.5, so touching the upper face does not leave the cell.
    const same_cell_case cases[] = {
        {"zero_direction", {{0.5f, 0.5f, 0.5f}, {0, 0, 0}}},
        {"short_diagonal", {{0.1f, 0.1f, 0.1f}, {0.8f, 0.8f, 0.8f}}},
        {"from_the_lower_x_face_to_the_upper_y_face", {{3, 4.5f, -7.5f}, {0.5f, 0.5f, 0}}},
        {"negative_cell", {{-0.5f, -0.5f, -0.5f}, {-0.25f, 0.25f, -0.25f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new grid for each case, so that the chunk count of 0 below speaks for this trace
        // alone. Reading a cell creates its chunk even through a const grid.
        const chunked_voxel_grid grid;
        EXPECT_TRUE(grid.trace_ray(c.ray, include_empty).empty());
        EXPECT_EQ(grid.chunk_count(), 0u);
    }
}

TEST(trace_ray, vertical_shaft_lists_the_terrain_it_reaches) {
    // From cell (0, 6, 0) down to cell (0, 1, 0) on a new grid; the column there is three cubes high.
    const chunked_voxel_grid grid;
    const Ray shaft{{0.5f, 5.5f, 0.5f}, {0, -5, 0}};
    // With no option bits set, the three empty cells at heights 5 to 3 are walked but left out,
    // and the two cubes follow in the order they are met, top first.
    const walk solid = grid.trace_ray(shaft, 0);
    EXPECT_EQ(solid, (walk{{{0, 2, 0}, white_cube}, {{0, 1, 0}, white_cube}}));

    const walk everything = grid.trace_ray(shaft, include_empty);
    EXPECT_EQ(everything, (walk{{{0, 5, 0}, cube_template()},
                                {{0, 4, 0}, cube_template()},
                                {{0, 3, 0}, cube_template()},
                                {{0, 2, 0}, white_cube},
                                {{0, 1, 0}, white_cube}}));
}

TEST(trace_ray, walk_goes_on_past_the_first_solid_cell) {
    chunked_voxel_grid grid;
    const cube_template red("red_cube");
    const cube_template green("green_cube");
    grid.set(world_coord(-4, 20, 5), red);
    grid.set(world_coord(-7, 20, 5), green);
    // The segment runs from x = -2.5 to -9.5, that is from cell -3 to cell -10, so both cubes lie
    // inside it with empty cells between and after them.
    const walk result = grid.trace_ray(Ray{{-2.5f, 19.5f, 5.5f}, {-7, 0, 0}}, 0);
    EXPECT_EQ(result, (walk{{{-4, 20, 5}, red}, {{-7, 20, 5}, green}}));
}

TEST(trace_ray, listed_templates_are_copies) {
    chunked_voxel_grid grid;
    grid.set(world_coord(0, 20, 1), cube_template("red_cube"));
    const walk result = grid.trace_ray(Ray{{0.5f, 19.5f, 0.5f}, {0, 0, 2}}, 0);
    // Empties the cell after the trace; a result that referred to the grid's storage would now
    // show the change.
    grid.set(world_coord(0, 20, 1), cube_template());
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].second, cube_template("red_cube"));
}

// Walks through exact edges and corners, with every cell listed. Each case is repeated at whole-cell
// shifts, negative ones included, and must shift along.
struct walk_case {
    std::string name;
    glm::vec3 source;
    glm::vec3 direction;
    // In visiting order, without the source's cell, for a shift of zero.
    std::vector<world_coord> cells;
};

// When boundaries on several axes are crossed at the same point, the walk still moves one axis at
// a time: x, then y, then z. The segment ending on an edge runs from y 0.5 to 2.0 and z 0.5 to
// 1.0. It crosses y = 1 a third of the way along, then meets y = 2 and z = 1 together at its end,
// so it finishes in (0, 3, 1) although the end point rounds to (0, 2, 1).
const walk_case walk_cases[] = {
    {"straight_along_x", {0.5f, 0.5f, 0.5f}, {3, 0, 0}, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}}},
    {"straight_along_negative_z", {0.5f, 0.5f, 0.5f}, {0, 0, -2}, {{0, 1, -1}, {0, 1, -2}}},
    {"straight_down", {0.5f, 0.5f, 0.5f}, {0, -2, 0}, {{0, 0, 0}, {0, -1, 0}}},
    {"through_an_xy_edge_takes_x_first", {0.5f, 0.5f, 0.5f}, {1, 1, 0}, {{1, 1, 0}, {1, 2, 0}}},
    {"through_a_yz_edge_takes_y_first", {0.5f, 0.5f, 0.5f}, {0, 1, 1}, {{0, 2, 0}, {0, 2, 1}}},
    {"through_an_xz_edge_takes_x_first", {0.5f, 0.5f, 0.5f}, {-1, 0, -1}, {{-1, 1, 0}, {-1, 1, -1}}},
    {"through_a_corner_takes_x_then_y_then_z",
     {0.5f, 0.5f, 0.5f},
     {1, 1, 1},
     {{1, 1, 0}, {1, 2, 0}, {1, 2, 1}}},
    {"down_and_back_through_an_edge", {0.5f, 0.5f, 0.5f}, {-1, -1, 0}, {{-1, 1, 0}, {-1, 0, 0}}},
    {"ends_on_an_edge_short_of_its_end_cell",
     {0.5f, 0.5f, 0.5f},
     {0, 1.5f, 0.5f},
     {{0, 2, 0}, {0, 3, 0}, {0, 3, 1}}},
    {"shallow_diagonal", {0.25f, 0.5f, 0.5f}, {2.5f, 0, 1}, {{1, 1, 0}, {1, 1, 1}, {2, 1, 1}}},
    {"level_on_a_horizontal_face", {0.5f, 1, 0.5f}, {3, 0, 0}, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}}},
    {"level_on_a_horizontal_face_with_negative_zero",
     {0.5f, 1, 0.5f},
     {3, -0.0f, 0},
     {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}}},
    {"along_a_vertical_face_with_negative_zero", {0, 0.5f, 0.5f}, {-0.0f, 0, 2}, {{0, 1, 1}, {0, 1, 2}}},
};

TEST(trace_ray, walks_through_edges_and_corners) {
    // Whole numbers added to sources that are multiples of a quarter stay exact in float, so
    // crossings that tie at shift zero still tie after the shift.
    const world_coord shifts[] = {{0, 0, 0}, {0, 10, 0}, {-17, 20, -33}, {40, -5, 7}};
    const chunked_voxel_grid grid;
    for (const auto& c : walk_cases) {
        for (const auto& shift : shifts) {
            SCOPED_TRACE(c.name + " shifted by " + std::to_string(shift.x) + "," + std::to_string(shift.y) +
                         "," + std::to_string(shift.z));
            const glm::vec3 offset(shift.x, shift.y, shift.z);
            std::vector<world_coord> expected;
            for (const auto& cell : c.cells)
                expected.push_back(cell + shift);
            EXPECT_EQ(cells_of(grid.trace_ray(Ray{c.source + offset, c.direction}, include_empty)), expected);
        }
    }
}

TEST(trace_ray, source_and_to_end_flags_change_nothing) {
    const chunked_voxel_grid grid;
    const Ray rays[] = {{{0.5f, 5.5f, 0.5f}, {0, -5, 0}},
                        {{0.5f, 0.5f, 0.5f}, {0, 1.5f, 0.5f}},
                        {{-3.2f, 9.1f, 4.4f}, {2.9f, -8.3f, -3.1f}}};
    for (const auto& ray : rays) {
        SCOPED_TRACE(str(ray.source) + " + " + str(ray.direction));
        // Each flag is tried alone and with the other, on top of both solid-only and full
        // listings, so a flag that mattered in just one mode would still show.
        for (const int base : {0, include_empty}) {
            const walk expected = grid.trace_ray(ray, base);
            const int source = chunked_voxel_grid::include_source;
            const int to_end = chunked_voxel_grid::include_to_end;
            for (const int extra : {source, to_end, source | to_end}) {
                EXPECT_EQ(grid.trace_ray(ray, base | extra), expected) << "options " << (base | extra);
            }
        }
    }
}

// Random segments, a quarter of them snapped to half cells so that they run through faces, edges and
// corners exactly, some with zero (or negative zero) direction components.
Ray random_segment(std::mt19937& rng, bool& snapped) {
    std::uniform_real_distribution<float> position(-40.0f, 40.0f);
    std::uniform_real_distribution<float> offset(-6.0f, 6.0f);
    std::uniform_int_distribution<int> kind(0, 7);
    // Braces evaluate their elements from left to right, so the draws are taken from the generator
    // in a fixed order.
    Ray ray{{position(rng), position(rng), position(rng)}, {offset(rng), offset(rng), offset(rng)}};
    // Two of the eight equally likely values give the quarter. The caller needs the flag because
    // snapped segments are exempt from the check on the final cell.
    snapped = kind(rng) < 2;
    if (snapped) {
        for (int axis = 0; axis < 3; ++axis) {
            // Doubling, rounding and halving gives the nearest half: 3.3 becomes 6.6, then 7, then
            // 3.5.
            ray.source[axis] = std::round(ray.source[axis] * 2) / 2;
            ray.direction[axis] = std::round(ray.direction[axis] * 2) / 2;
        }
    }
    // A second draw, independent of the snapping, so zeroed components occur on snapped and
    // unsnapped segments alike. Three of the eight values change the direction.
    switch (kind(rng)) {
    case 0:
        ray.direction.y = 0;
        break;
    case 1:
        ray.direction.x = -0.0f;
        break;
    case 2:
        ray.direction.z = 0;
        ray.direction.y = -0.0f;
        break;
    default:
        break;
    }
    return ray;
}

TEST(trace_ray, random_segments_step_to_face_neighbours_that_meet_the_segment) {
    // The fixed seed makes a failing segment come up again on the next run.
    std::mt19937 rng(20240611);
    const chunked_voxel_grid grid;
    for (int i = 0; i < 3000; ++i) {
        bool snapped = false;
        const Ray ray = random_segment(rng, snapped);
        SCOPED_TRACE(str(ray.source) + " + " + str(ray.direction));
        const world_coord start = world_coord::fromGlmVec3(ray.source);
        const world_coord end = world_coord::fromGlmVec3(ray.source + ray.direction);
        const walk result = grid.trace_ray(ray, include_empty);

        // Each step moves one cell along one axis, towards the end cell's side on that axis.
        world_coord previous = start;
        for (const auto& [cell, cube] : result) {
            const int dx = cell.x - previous.x, dy = cell.y - previous.y, dz = cell.z - previous.z;
            ASSERT_EQ(std::abs(dx) + std::abs(dy) + std::abs(dz), 1) << "not a face neighbour";
            ASSERT_TRUE(dx == 0 || (dx > 0) == (end.x > start.x));
            ASSERT_TRUE(dy == 0 || (dy > 0) == (end.y > start.y));
            ASSERT_TRUE(dz == 0 || (dz > 0) == (end.z > start.z));
            // The cell's y names its top face, so the centre is half a unit below it: cell (0, 6,
            // 0) is centred at height 5.5. On x and z the centre lies half a unit above the
            // coordinate.
            const util::AABB box(cell.x + 0.5f, cell.y - 0.5f, cell.z + 0.5f, 1, 1, 1);
            ASSERT_TRUE(util::findEnterExitFraction(ray, box).first) << "listed cell off the segment";
            ASSERT_EQ(cube, grid.get(cell));
            previous = cell;
        }
        // Monotone steps that stay on the segment: at most one cell past the end on each axis.
        EXPECT_LE(result.size(),
                  static_cast<std::size_t>(std::abs(end.x - start.x) + std::abs(end.y - start.y) +
                                           std::abs(end.z - start.z) + 3));
        // A segment in general position enters exactly the cells of its walk and so reaches its end.
        if (!snapped && ray.direction.x != 0 && ray.direction.y != 0 && ray.direction.z != 0) {
            // previous holds the last listed cell, or the start if the walk was empty, which is
            // right when both ends share a cell.
            EXPECT_EQ(previous, end);
        }

        // Without include_empty the walk is the same, with the empty cells left out.
        walk solid;
        for (const auto& listed : result)
            if (listed.second.textureName != "empty")
                solid.push_back(listed);
        EXPECT_EQ(grid.trace_ray(ray, 0), solid);
    }
}

} // namespace

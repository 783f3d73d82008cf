#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voxel_grid.hpp"
#include "test_cubes.hpp"

using namespace voxel_grid;

namespace {

using test_cubes::white_cube;
using test_cubes::red_cube;

std::string str(const chunk_coord& c) {
    return std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z);
}

// Whether every cube of a display lies in the given chunk.
bool lies_in(const display_chunk& display, const chunk_coord& chunk) {
    // An empty display passes, so callers that need content must check for a known cube as well.
    for (const auto& [cell, cube] : display.renderable_cubes)
        if (from_world_coord(cell).first != chunk)
            return false;
    return true;
}

TEST(make_coord_range, walks_the_box_with_x_slowest_and_z_fastest) {
    const std::vector<chunk_coord> expected = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                               {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    EXPECT_EQ(detail::make_coord_range(chunk_coord(0, 0, 0), chunk_coord(1, 1, 1)), expected);
}

TEST(make_coord_range, sizes_of_boxes) {
    struct range_case {
        std::string name;
        chunk_coord min;
        chunk_coord max;
        std::size_t size;
    };
    // Both corners are included: -3 to -1 is three steps per axis, so 27 in all, and the flat box
    // gives 5 * 1 * 5 = 25. The INT_MAX row catches a loop that steps its counter past max before
    // comparing, which would overflow.
    const range_case cases[] = {
        {"single", {4, -2, 7}, {4, -2, 7}, 1},
        {"around_negative_corner", {-3, -3, -3}, {-1, -1, -1}, 27},
        {"flat", {0, 0, 0}, {4, 0, 4}, 25},
        {"max_below_min_on_x", {1, 0, 0}, {0, 5, 5}, 0},
        {"max_below_min_on_y", {0, 1, 0}, {5, 0, 5}, 0},
        {"max_below_min_on_z", {0, 0, 1}, {5, 5, 0}, 0},
        {"up_to_int_max", {0, 0, INT_MAX - 1}, {0, 0, INT_MAX}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = detail::make_coord_range(c.min, c.max);
        ASSERT_EQ(range.size(), c.size);
        // Calling front or back on an empty vector is undefined, so the inverted boxes are checked
        // by size alone.
        if (!range.empty()) {
            EXPECT_EQ(range.front(), c.min);
            EXPECT_EQ(range.back(), c.max);
        }
    }
}

TEST(chunked_voxel_grid, new_grid_holds_no_chunk) {
    const chunked_voxel_grid grid;
    EXPECT_EQ(grid.chunk_count(), 0u);
    EXPECT_EQ(grid.cached_display_count(), 0u);
}

TEST(chunked_voxel_grid, get_at_origin_creates_one_generated_chunk) {
    // Reading works on a const grid although it creates chunks; the chunk store behaves as a cache
    // that logically const calls may fill.
    const chunked_voxel_grid grid;
    EXPECT_EQ(grid.get(world_coord(0, 0, 0)), white_cube);
    EXPECT_EQ(grid.chunk_count(), 1u);
    // The column at x = 0, z = 0 is three cubes high.
    EXPECT_EQ(grid.get(world_coord(0, 2, 0)), white_cube);
    EXPECT_EQ(grid.get(world_coord(0, 3, 0)), cube_template());
    EXPECT_EQ(grid.chunk_count(), 1u);
}

TEST(chunked_voxel_grid, get_creates_the_chunk_that_holds_the_cell) {
    struct chunk_case {
        std::string name;
        world_coord first;      // creates the chunk
        world_coord same_chunk; // must not create another
        world_coord next_chunk; // just outside, must create one
    };
    // Coordinates must divide by 16 rounding down, not toward zero. Cell -1 lies in chunk -1,
    // which spans -16 to -1, and -17 starts chunk -2. Likewise 1000 lies in chunk 62, spanning 992
    // to 1007, and -1000 in chunk -63, spanning -1008 to -993.
    const chunk_case cases[] = {
        {"above_the_terrain", {0, 20, 0}, {15, 31, 0}, {0, 32, 0}},
        {"negative_x_and_z", {-1, 0, -1}, {-16, 15, -16}, {-17, 0, -1}},
        {"negative_y", {3, -1, 3}, {0, -16, 15}, {3, -17, 3}},
        {"far_away", {1000, 0, -1000}, {1007, 4, -1008}, {1008, 0, -1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid per case keeps the expected counts at exactly one and two.
        const chunked_voxel_grid grid;
        grid.get(c.first);
        EXPECT_EQ(grid.chunk_count(), 1u);
        grid.get(c.same_chunk);
        EXPECT_EQ(grid.chunk_count(), 1u);
        grid.get(c.next_chunk);
        EXPECT_EQ(grid.chunk_count(), 2u);
    }
}

TEST(chunked_voxel_grid, cells_outside_layer_zero_are_air) {
    const chunked_voxel_grid grid;
    // These fall in chunk layers y = 1, -1 and 1; terrain exists only in layer 0, cells 0 to 15.
    for (const world_coord cell : {world_coord(0, 20, 0), world_coord(0, -1, 0), world_coord(-5, 16, 9)}) {
        EXPECT_EQ(grid.get(cell), cube_template());
        EXPECT_TRUE(grid.get(cell).is_passable);
    }
}

TEST(chunked_voxel_grid, set_into_a_new_chunk_keeps_its_terrain_around_the_cell) {
    const world_coord cells[] = {{3, 5, 3}, {-3, 1, -20}, {40, 0, 7}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(testing::Message() << cell.x << "," << cell.y << "," << cell.z);
        chunked_voxel_grid grid;
        grid.set(cell, red_cube);
        EXPECT_EQ(grid.chunk_count(), 1u);
        EXPECT_EQ(grid.get(cell), red_cube);

        const auto [chunk_pos, intra] = from_world_coord(cell);
        // Generation depends on the chunk coordinate alone, so a separately generated chunk gives
        // the expected content. It shows that set first filled the new chunk with terrain instead
        // of leaving air around the edited cell.
        const auto terrain = std::make_unique<data_chunk>();
        terrain->generate(chunk_pos);
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z) {
                    const intra_chunk_coord other(x, y, z);
                    if (other == intra)
                        continue;
                    ASSERT_EQ(grid.get(to_world_coord(chunk_pos, other)), terrain->get(other))
                        << x << "," << y << "," << z;
                }
        // All the reads above stayed inside one chunk, which also confirms that to_world_coord
        // undoes from_world_coord, negative coordinates included.
        EXPECT_EQ(grid.chunk_count(), 1u);
    }
}

// Cells name their kinds by number: a reference from get keeps the kind it named and stays valid
// through sets of its cell, sets of every kind and new chunks; a fresh get shows the set.
TEST(chunked_voxel_grid, reference_from_get_stays_valid_through_sets_and_new_chunks) {
    chunked_voxel_grid grid;
    const cube_template& cell = grid.get(world_coord(2, 2, 2));
    const cube_template before = cell;
    grid.set(world_coord(2, 2, 2), red_cube);
    for (int i = 0; i < 300; ++i)
        grid.set(world_coord(3, 2, 2), template_of(static_cast<kind_id>(i % kind_count)));
    for (int i = 1; i <= 20; ++i)
        grid.get(world_coord(16 * i, 0, -16 * i));
    EXPECT_EQ(cell, before);
    EXPECT_EQ(grid.get(world_coord(2, 2, 2)), red_cube);
    EXPECT_EQ(grid.get(world_coord(3, 2, 2)), template_of(299 % kind_count));
}

// Bounded residency: far chunks that no set changed go and come back as they were; changed ones stay.
TEST(chunked_voxel_grid, far_unchanged_chunks_are_dropped_and_regenerate_identically) {
    chunked_voxel_grid grid;
    // The chunk origin is 16 times its coordinate, so this is cell (48 + 5, 2, -48 + 7) = (53, 2,
    // -41).
    const world_coord far_terrain = to_world_coord(chunk_coord(3, 0, -3), intra_chunk_coord(5, 2, 7));
    const world_coord far_edit = to_world_coord(chunk_coord(-3, 0, 0), intra_chunk_coord(1, 1, 1));
    const world_coord near_cell(1, 1, 1);
    // The value is copied because the chunk it comes from is dropped below. The slice at z = 9
    // collected next adds 256 more cells to compare after regeneration.
    const cube_template terrain_before = grid.get(far_terrain);
    std::vector<cube_template> far_chunk_before;
    for (int x = 0; x < chunk_size; ++x)
        for (int y = 0; y < chunk_size; ++y)
            far_chunk_before.push_back(
                grid.get(to_world_coord(chunk_coord(3, 0, -3), intra_chunk_coord(x, y, 9))));
    grid.set(far_edit, red_cube);
    grid.get(near_cell);
    // Caches a display for the edited chunk, so that the later count of zero proves the drop
    // removed it while its chunk remained.
    grid.get_display_chunks(far_edit, 0);
    // The chunks are the far terrain at (3, 0, -3), the far edit at (-3, 0, 0) and the near one at
    // the origin.
    ASSERT_EQ(grid.chunk_count(), 3u);

    // Within reach on every axis: nothing goes.
    EXPECT_EQ(grid.drop_unchanged_beyond(chunk_coord(0, 0, 0), 3), 0u);
    // The terrain chunk three away goes; the changed one, as far, stays, without its display.
    EXPECT_EQ(grid.drop_unchanged_beyond(chunk_coord(0, 0, 0), 2), 1u);
    EXPECT_EQ(grid.chunk_count(), 2u);
    EXPECT_EQ(grid.find_data_chunk(chunk_coord(3, 0, -3)), nullptr);
    EXPECT_EQ(grid.cached_display_count(), 0u);
    EXPECT_EQ(grid.get(far_edit), red_cube);

    // Touched again, the dropped chunk is generated as it was, with a new change stamp.
    const std::uint64_t stamp_before = grid.change_stamp(chunk_coord(-3, 0, 0));
    EXPECT_EQ(grid.get(far_terrain), terrain_before);
    // Both loops must visit x and y in the same order as the ones that filled far_chunk_before,
    // since this index is their only link.
    std::size_t i = 0;
    for (int x = 0; x < chunk_size; ++x)
        for (int y = 0; y < chunk_size; ++y)
            EXPECT_EQ(grid.get(to_world_coord(chunk_coord(3, 0, -3), intra_chunk_coord(x, y, 9))),
                      far_chunk_before[i++]);
    // The earlier stamp belongs to a different chunk, so stamps have to be ordered across the
    // whole grid and not counted separately per chunk.
    EXPECT_GT(grid.change_stamp(chunk_coord(3, 0, -3)), stamp_before);

    // Far below and above count too; the changed chunk stays whatever the distance.
    grid.get(to_world_coord(chunk_coord(0, -5, 0)));
    grid.get(to_world_coord(chunk_coord(0, 5, 0)));
    EXPECT_EQ(grid.drop_unchanged_beyond(chunk_coord(0, 0, 0), 4), 2u);
    // From this centre every chunk is out of reach: the origin and the regenerated terrain chunk
    // go, and the edited one is left.
    EXPECT_EQ(grid.drop_unchanged_beyond(chunk_coord(100, 0, 0), 0), 2u);
    EXPECT_EQ(grid.chunk_count(), 1u);
    EXPECT_EQ(grid.get(far_edit), red_cube);
}

// A server's players: a chunk stays while it lies within reach of any centre, and goes once it lies
// beyond all of them; with no centre every unchanged chunk goes.
TEST(chunked_voxel_grid, chunks_beyond_every_centre_are_dropped) {
    struct centres_case {
        std::vector<chunk_coord> centres;
        std::vector<chunk_coord> kept;
    };
    const std::vector<chunk_coord> touched{{0, 0, 0}, {3, 0, 0}, {6, 0, 0}, {6, 0, 3}, {-4, 1, 0}};
    const centres_case cases[] = {
        {{{0, 0, 0}}, {{0, 0, 0}}},
        {{{0, 0, 0}, {6, 0, 2}}, {{0, 0, 0}, {6, 0, 0}, {6, 0, 3}}},
        {{{6, 0, 2}, {0, 0, 0}}, {{0, 0, 0}, {6, 0, 0}, {6, 0, 3}}},
        {{{2, 0, 0}, {-3, 0, 0}, {100, 0, 0}}, {{0, 0, 0}, {3, 0, 0}, {-4, 1, 0}}},
        {{}, {}},
    };
    for (const centres_case& c : cases) {
        chunked_voxel_grid grid;
        for (const chunk_coord& coord : touched)
            grid.chunk_at(coord);
        EXPECT_EQ(grid.drop_unchanged_beyond(c.centres, view_range::cube(2)), touched.size() - c.kept.size());
        for (const chunk_coord& coord : touched)
            EXPECT_EQ(grid.find_data_chunk(coord) != nullptr,
                      std::find(c.kept.begin(), c.kept.end(), coord) != c.kept.end())
                << "chunk " << coord.x << "," << coord.y << "," << coord.z << " with " << c.centres.size()
                << " centres";
    }
}

// The drawn reach in each land. The classic land keeps the ranges it always had; a land of many layers
// reaches up and down at least as far as across and at least its relief (from its sea, layer 0, to the
// top of its band), so that its highest peak and its sea are in reach of each other.
TEST(view_range, reach_in_each_land) {
    const int relief = layers_of(land_kind::natural).highest;
    ASSERT_GT(relief, 4);
    ASSERT_LT(relief, 16);
    const struct {
        view_range range;
        land_kind kind;
        view_range reach;
    } cases[] = {
        {view_range::for_view_distance(1), land_kind::classic, {1, 1}},
        {view_range::for_view_distance(2), land_kind::classic, {2, 2}},
        {view_range::for_view_distance(8), land_kind::classic, {8, 2}},
        {view_range::for_view_distance(16), land_kind::classic, {16, 2}},
        {view_range::cube(4), land_kind::classic, {4, 4}},
        {view_range::for_view_distance(1), land_kind::natural, {1, relief}},
        {view_range::for_view_distance(4), land_kind::natural, {4, relief}},
        {view_range::for_view_distance(16), land_kind::natural, {16, 16}},
        {view_range::cube(4), land_kind::natural, {4, relief}},
        {view_range::cube(relief + 1), land_kind::natural, {relief + 1, relief + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << land_name(c.kind) << " " << c.range.horizontal << "/" << c.range.vertical);
        EXPECT_EQ(c.range.in_land(c.kind), c.reach);
    }
    EXPECT_EQ(view_range::relief_of(land_kind::classic), 0);
    EXPECT_EQ(view_range::relief_of(land_kind::natural), relief);

    // From the top layer of the band the sea's layer is in reach, and the other way round, at the
    // shortest view.
    const view_range shortest = view_range::for_view_distance(1).in_land(land_kind::natural);
    const layer_band band = layers_of(land_kind::natural);
    EXPECT_TRUE(shortest.contains(chunk_coord(0, band.highest, 0), chunk_coord(1, 0, -1)));
    EXPECT_TRUE(shortest.contains(chunk_coord(0, 0, 0), chunk_coord(-1, band.highest, 1)));
    EXPECT_FALSE(shortest.contains(chunk_coord(0, 0, 0), chunk_coord(2, band.highest, 0)));
}

// The game keeps the drawn reach and two chunks more: in the natural land that bound holds the chunks
// far above and below, and drops those one further on any axis, changed ones aside.
TEST(chunked_voxel_grid, the_natural_reach_keeps_its_layers_and_drops_beyond) {
    chunked_voxel_grid grid;
    grid.ground = {land_kind::natural, 7};
    const view_range keep = view_range::for_view_distance(2).in_land(land_kind::natural).widened(2);
    const int up = view_range::relief_of(land_kind::natural) + 2;
    ASSERT_EQ(keep, (view_range{4, up}));
    const chunk_coord centre(0, 3, 0);
    const struct {
        chunk_coord chunk;
        bool kept;
    } cases[] = {
        {{0, 3, 0}, true},        {{4, 3 + up, -4}, true}, {{-4, 3 - up, 4}, true}, {{0, 3 + up + 1, 0}, false},
        {{0, 3 - up - 1, 0}, false}, {{5, 3, 0}, false},   {{0, 3, -5}, false},     {{0, 40, 0}, false},
    };
    for (const auto& c : cases)
        grid.chunk_at(c.chunk);
    const world_coord built = to_world_coord(chunk_coord(0, 60, 0), intra_chunk_coord(2, 2, 2));
    grid.set(built, template_of(stone_kind));
    EXPECT_EQ(grid.drop_unchanged_beyond(centre, keep), 5u);
    for (const auto& c : cases)
        EXPECT_EQ(grid.find_data_chunk(c.chunk) != nullptr, c.kept) << c.chunk.x << "," << c.chunk.y << "," << c.chunk.z;
    EXPECT_EQ(grid.get(built).kind, stone_kind);
}

TEST(get_display_chunks, range_two_returns_125_displays_in_coordinate_order) {
    const chunked_voxel_grid grid;
    // Range 2 reaches two chunks to each side of the centre, five per axis, hence 5 * 5 * 5 = 125.
    // Chunks of pure air are created and get a cached display too.
    const auto displays = grid.get_display_chunks(world_coord(0, 0, 0), 2);
    ASSERT_EQ(displays.size(), 125u);
    EXPECT_EQ(grid.chunk_count(), 125u);
    EXPECT_EQ(grid.cached_display_count(), 125u);

    const auto order = detail::make_coord_range(chunk_coord(-2, -2, -2), chunk_coord(2, 2, 2));
    for (std::size_t i = 0; i < displays.size(); ++i) {
        SCOPED_TRACE(str(order[i]));
        EXPECT_TRUE(lies_in(displays[i], order[i]));
        // Only the layer at chunk y = 0 holds terrain.
        if (order[i].y != 0) {
            EXPECT_TRUE(displays[i].renderable_cubes.empty());
        }
    }
    // With x slowest, the centre sits at offset 2 on each axis: 2 * 25 + 2 * 5 + 2 = 62.
    EXPECT_EQ(displays[62].renderable_cubes.count(world_coord(0, 2, 0)), 1u)
        << "the middle display is chunk 0,0,0";
}

TEST(get_display_chunks, display_lists_exactly_the_non_empty_cells) {
    chunked_voxel_grid grid;
    // A solid 3x3x3 block in the air: its centre is hidden on all six sides and is listed all the same.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z)
                grid.set(world_coord(4 + x, 20 + y, 4 + z), red_cube);
    // A lone cube of another kind is drawn too.
    grid.set(world_coord(10, 30, 10), cube_template("green_cube"));

    for (const chunk_coord chunk : {chunk_coord(0, 0, 0), chunk_coord(0, 1, 0), chunk_coord(-1, 0, 3)}) {
        SCOPED_TRACE(str(chunk));
        const auto displays = grid.get_display_chunks(to_world_coord(chunk), 0);
        ASSERT_EQ(displays.size(), 1u);
        std::map<world_coord, cube_template> expected;
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z) {
                    const world_coord cell = to_world_coord(chunk, intra_chunk_coord(x, y, z));
                    if (grid.get(cell).textureName != "empty")
                        expected.emplace(cell, grid.get(cell));
                }
        EXPECT_EQ(displays[0].renderable_cubes, expected);
    }
}

TEST(get_display_chunks, range_covers_the_chunk_that_holds_the_point) {
    struct cover_case {
        std::string name;
        world_coord point;
        chunk_coord chunk;
    };
    // In the last row 16 opens chunk 1, -16 is the first cell of chunk -1 and -17 already belongs
    // to chunk -2.
    const cover_case cases[] = {
        {"origin", {0, 0, 0}, {0, 0, 0}},
        {"minus_one", {-1, 0, -1}, {-1, 0, -1}},
        {"last_cell_of_chunk_0", {15, 15, 15}, {0, 0, 0}},
        {"negative_borders", {16, -16, -17}, {1, -1, -2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chunked_voxel_grid grid;
        // A marker makes the chunk recognisable even where it holds no terrain.
        const world_coord marker = to_world_coord(c.chunk, intra_chunk_coord(7, 9, 7));
        grid.set(marker, red_cube);
        const auto displays = grid.get_display_chunks(c.point, 0);
        ASSERT_EQ(displays.size(), 1u);
        // Still one chunk: the queried point and the marker resolved to the same one, so no second
        // was created.
        EXPECT_EQ(grid.chunk_count(), 1u);
        EXPECT_TRUE(lies_in(displays[0], c.chunk));
        EXPECT_EQ(displays[0].renderable_cubes.count(marker), 1u);
    }
}

TEST(get_display_chunks, negative_range_returns_nothing_and_creates_nothing) {
    // Negating INT_MIN overflows, so a negative range has to be turned away before it is used to
    // compute the corners of the box.
    for (const int range : {-1, -2, INT_MIN}) {
        SCOPED_TRACE(range);
        const chunked_voxel_grid grid;
        EXPECT_TRUE(grid.get_display_chunks(world_coord(5, 5, 5), range).empty());
        EXPECT_EQ(grid.chunk_count(), 0u);
        EXPECT_EQ(grid.cached_display_count(), 0u);
    }
}

TEST(get_display_chunks, second_identical_call_reuses_everything) {
    const chunked_voxel_grid grid;
    const auto first = grid.get_display_chunks(world_coord(-20, 3, 40), 1);
    const auto second = grid.get_display_chunks(world_coord(-20, 3, 40), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(grid.chunk_count(), 27u);
    EXPECT_EQ(grid.cached_display_count(), 27u);
}

TEST(get_display_chunks, overlapping_ranges_create_only_the_new_chunks) {
    const chunked_voxel_grid grid;
    grid.get_display_chunks(world_coord(0, 0, 0), 1);
    // One chunk further along x: 9 new chunks, the other 18 are shared.
    grid.get_display_chunks(world_coord(16, 0, 0), 1);
    // Two boxes of 27 that share 18 chunks make 27 + 27 - 18 = 36.
    EXPECT_EQ(grid.chunk_count(), 36u);
    EXPECT_EQ(grid.cached_display_count(), 36u);
}

// Displays of the 27 chunks around the origin, cached, then one cell changed.
class display_cache : public testing::Test {
protected:
    chunked_voxel_grid grid;
    // Must stay declared after grid: members are initialized in declaration order, and this
    // initializer already calls into the grid. It also fills the cache with 27 displays before
    // each test body starts.
    std::vector<display_chunk> before = grid.get_display_chunks(world_coord(0, 0, 0), 1);
    const std::vector<chunk_coord> order =
        detail::make_coord_range(chunk_coord(-1, -1, -1), chunk_coord(1, 1, 1));

    std::size_t index_of(const chunk_coord& chunk) const {
        // A chunk outside the range would yield order.size(), which is no valid index, so callers
        // pass only chunks within one step of the origin.
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), chunk) - order.begin());
    }
};

TEST_F(display_cache, set_drops_only_the_display_of_its_chunk) {
    struct edit_case {
        std::string name;
        world_coord cell;
        cube_template cube;
    };
    // The edits fall in chunks (0, 0, 0), (-1, 0, -1), (0, -1, 0) and (1, 0, -1), all within the
    // cached range. The last cell touches the neighbours across x and z, whose displays must
    // survive, since a display lists only its own cells.
    const edit_case cases[] = {
        {"remove_terrain_at_origin_column", {0, 2, 0}, cube_template()},
        {"place_in_the_air_of_a_negative_chunk", {-1, 10, -16}, red_cube},
        {"place_below_the_terrain_layer", {15, -1, 15}, red_cube},
        {"place_on_a_chunk_border", {16, 3, -1}, red_cube},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const chunk_coord changed = from_world_coord(c.cell).first;
        grid.set(c.cell, c.cube);
        // One display is gone and not yet rebuilt; the fetch below restores the count to 27, from
        // which the next case starts.
        EXPECT_EQ(grid.cached_display_count(), 26u);

        const auto after = grid.get_display_chunks(world_coord(0, 0, 0), 1);
        EXPECT_EQ(grid.cached_display_count(), 27u);
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(str(order[i]));
            if (i == index_of(changed))
                EXPECT_NE(after[i], before[i]);
            else
                EXPECT_EQ(after[i], before[i]);
        }
        const auto& cubes = after[index_of(changed)].renderable_cubes;
        if (c.cube.textureName == "empty") {
            EXPECT_EQ(cubes.count(c.cell), 0u);
        } else {
            ASSERT_EQ(cubes.count(c.cell), 1u);
            EXPECT_EQ(cubes.at(c.cell), c.cube);
        }
        // Edits accumulate in the shared grid, so the next case has to compare against the state
        // this one left behind.
        before = after;
    }
    EXPECT_EQ(grid.chunk_count(), 27u);
}

TEST_F(display_cache, set_outside_the_cached_chunks_keeps_every_display) {
    // Cell 100 lies in chunk 6, so this creates chunk (6, 0, 6) without a display, as an edit does
    // not build one.
    grid.set(world_coord(100, 0, 100), red_cube);
    EXPECT_EQ(grid.cached_display_count(), 27u);
    EXPECT_EQ(grid.get_display_chunks(world_coord(0, 0, 0), 1), before);
}

TEST_F(display_cache, visit_hands_out_the_cached_displays_in_the_same_order) {
    std::vector<chunk_coord> visited;
    std::vector<const display_chunk*> first_addresses;
    grid.visit_display_chunks(world_coord(0, 0, 0), 1,
                              [&](const chunk_coord& coord, const display_chunk& display) {
                                  visited.push_back(coord);
                                  first_addresses.push_back(&display);
                                  // The coordinate was pushed just above, so the current position
                                  // is one less than the size.
                                  EXPECT_EQ(display, before[visited.size() - 1]) << str(coord);
                              });
    EXPECT_EQ(visited, order);

    // By reference: an unchanged display is the same object on the next visit; a changed one is rebuilt.
    grid.set(world_coord(0, 2, 0), cube_template());
    std::size_t i = 0;
    // This visit rebuilds the dropped display. The other 26 must keep their addresses, so
    // inserting into the cache may not move existing entries.
    grid.visit_display_chunks(world_coord(0, 0, 0), 1,
                              [&](const chunk_coord& coord, const display_chunk& display) {
                                  if (coord == chunk_coord(0, 0, 0))
                                      EXPECT_EQ(display.renderable_cubes.count(world_coord(0, 2, 0)), 0u);
                                  else
                                      EXPECT_EQ(&display, first_addresses[i]) << str(coord);
                                  ++i;
                              });
    EXPECT_EQ(i, order.size());
}

TEST(change_stamp, changes_on_creation_and_set_of_that_chunk_only) {
    chunked_voxel_grid grid;
    const chunk_coord origin(0, 0, 0), neighbour(-1, 0, 0);
    // Zero is the stamp of a chunk that is not in memory, so a created chunk must never be given
    // it.
    EXPECT_EQ(grid.change_stamp(origin), 0u);
    EXPECT_EQ(grid.find_data_chunk(origin), nullptr);
    EXPECT_EQ(grid.chunk_count(), 0u); // looking does not create

    grid.get(world_coord(0, 0, 0));
    grid.get(world_coord(-1, 0, 0));
    const auto origin_created = grid.change_stamp(origin), neighbour_created = grid.change_stamp(neighbour);
    EXPECT_NE(origin_created, 0u);
    EXPECT_NE(neighbour_created, 0u);
    EXPECT_NE(origin_created, neighbour_created);
    ASSERT_NE(grid.find_data_chunk(origin), nullptr);
    // Equal addresses show that both paths return a reference to the same stored kind and neither
    // hands out a copy.
    EXPECT_EQ(&grid.find_data_chunk(origin)->get(intra_chunk_coord(0, 0, 0)),
              &grid.get(world_coord(0, 0, 0)));

    grid.get(world_coord(3, 3, 3));
    grid.get_display_chunks(world_coord(0, 0, 0), 0);
    EXPECT_EQ(grid.change_stamp(origin), origin_created); // reads and displays are no change

    grid.set(world_coord(5, 1, 5), red_cube);
    const auto origin_set = grid.change_stamp(origin);
    EXPECT_NE(origin_set, origin_created);
    EXPECT_EQ(grid.change_stamp(neighbour), neighbour_created);
    grid.set(world_coord(5, 1, 5), red_cube); // the same value again still counts as a change
    EXPECT_NE(grid.change_stamp(origin), origin_set);
}

TEST(take_changes, tells_creations_and_sets_with_the_neighbours_that_see_them) {
    chunked_voxel_grid grid;
    grid.get(world_coord(0, 0, 0));
    grid.set(world_coord(5, 5, 5), red_cube);   // inside chunk (0, 0, 0)
    grid.set(world_coord(15, 0, 7), red_cube);  // on its +x and -y borders
    grid.set(world_coord(-1, 5, 16), red_cube); // creates chunk (-1, 0, 1); on its +x and -z borders
    const auto changes = grid.take_changes();
    ASSERT_TRUE(changes);
    const chunk_coord origin(0, 0, 0);
    const chunk_coord other(-1, 0, 1);
    // The fields are the chunk, a mask of neighbours that see the change, and whether it was a
    // set. Creation marks all six. A set marks only the borders it touches: x = 15 gives 0b000010,
    // y = 0 gives 0b000100 and z = 0 gives 0b010000. Cell (-1, 5, 16) is (15, 5, 0) within chunk
    // (-1, 0, 1), hence 0b010010, while (5, 5, 5) touches no border and gives 0.
    const std::vector<chunk_change> expected = {
        {origin, 0b111111, false}, {origin, 0, true},       {origin, 0b000110, true},
        {other, 0b111111, false},  {other, 0b010010, true},
    };
    EXPECT_EQ(*changes, expected);
    // Taking the log empties it. An empty list means nothing changed, which differs from no value,
    // meaning that changes were lost.
    EXPECT_EQ(grid.take_changes(), std::optional<std::vector<chunk_change>>(std::vector<chunk_change>{}));

    // Unread for too long: the oldest are forgotten, and the reader is told to check everything.
    for (std::size_t i = 0; i <= chunked_voxel_grid::max_recorded_changes; ++i)
        grid.set(world_coord(1, 1, 1), red_cube);
    // The loop ran one time more than the limit, and that single excess is enough to make the log
    // incomplete.
    EXPECT_FALSE(grid.take_changes());
    EXPECT_TRUE(grid.take_changes()); // and then starts afresh
}

TEST(stored_chunks, replace_generation_and_give_back_changed_chunks_that_were_dropped) {
    // The callbacks hold this map by reference, so it is declared before the grids and outlives
    // them.
    std::map<chunk_coord, data_chunk> kept;
    const auto keep = [&kept](chunked_voxel_grid& grid) {
        // Returning false says the source has nothing for this chunk and lets generation go ahead;
        // returning true means the chunk has been filled.
        grid.chunk_sources.push_back([&kept](const chunk_coord& coord, data_chunk& chunk) {
            const auto found = kept.find(coord);
            if (found == kept.end())
                return false;
            chunk = found->second;
            return true;
        });
        // Receives the whole chunk after an edit, and a later edit of the same chunk replaces the
        // copy kept earlier.
        grid.edit_listeners.push_back([&kept](const chunk_coord& coord, const data_chunk& chunk) {
            kept.insert_or_assign(coord, chunk);
        });
    };
    const world_coord far_edit(100, 3, 100); // chunk (6, 0, 6)
    chunked_voxel_grid grid;
    keep(grid);
    grid.set(far_edit, red_cube);
    grid.set(world_coord(5, 3, 5), red_cube);
    ASSERT_EQ(kept.size(), 2u);

    // The changed chunk far away goes like any other, and comes back as it was left.
    EXPECT_EQ(grid.drop_unchanged_beyond(chunk_coord(0, 0, 0), 2), 1u);
    // Only this chunk went: the other edited one, at the origin, is within reach. Without a source
    // or listener attached, an edited chunk stays in memory at any distance, as the residency test
    // above shows.
    EXPECT_EQ(grid.find_data_chunk(chunk_coord(6, 0, 6)), nullptr);
    EXPECT_EQ(grid.get(far_edit), red_cube);
    chunked_voxel_grid generated;
    // The cell beside the edit must match plain generation, which shows that the kept copy carried
    // the surrounding terrain and not just the edited cube.
    EXPECT_EQ(grid.get(world_coord(101, 3, 100)), generated.get(world_coord(101, 3, 100)));

    // Another grid with the same source: kept chunks win over generation, on first touch and when a
    // chunk generated elsewhere is adopted.
    chunked_voxel_grid reopened;
    keep(reopened);
    EXPECT_EQ(reopened.get(world_coord(5, 3, 5)), red_cube);
    data_chunk terrain;
    terrain.generate(chunk_coord(6, 0, 6));
    // Chunk (6, 0, 6) has not been touched in this grid yet. Adoption succeeds, but the kept
    // content takes the place of the terrain passed in, so a stored edit is not lost to a chunk
    // generated elsewhere.
    EXPECT_TRUE(reopened.adopt(chunk_coord(6, 0, 6), std::move(terrain)));
    EXPECT_EQ(reopened.get(far_edit), red_cube);
}

TEST(stored_chunks, a_chunk_replaced_from_elsewhere_shows_at_once_and_is_told_as_a_change) {
    chunked_voxel_grid grid;
    int told = 0;
    grid.edit_listeners.push_back([&told](const chunk_coord&, const data_chunk&) { ++told; });
    // Cells not set here are air, so after the replacement the chunk should show exactly these two
    // cubes.
    data_chunk cells;
    cells.set(intra_chunk_coord(0, 0, 0), red_cube);
    cells.set(intra_chunk_coord(15, 15, 15), white_cube);

    // Not in memory: left to the sources, nothing created.
    EXPECT_FALSE(grid.replace_chunk(chunk_coord(2, 0, 0), cells));
    EXPECT_EQ(grid.chunk_count(), 0u);

    const chunk_coord chunk(0, 0, 0);
    const world_coord red_cell = to_world_coord(chunk, intra_chunk_coord(0, 0, 0));
    const world_coord white_cell = to_world_coord(chunk, intra_chunk_coord(15, 15, 15));
    data_chunk terrain;
    terrain.generate(chunk);
    // Looks for a generated cube along y = 1, z = 1, a row that holds neither of the two
    // replacement cubes. If it turns to air later, the old terrain was really removed and not
    // merged with the new cells.
    std::optional<world_coord> ground;
    for (int x = 1; x < chunk_size && !ground; ++x)
        if (terrain.get(intra_chunk_coord(x, 1, 1)) != cube_template())
            ground = to_world_coord(chunk, intra_chunk_coord(x, 1, 1));
    ASSERT_TRUE(ground);
    // This read also brings the chunk into memory, which replace_chunk needs in order to accept
    // it.
    ASSERT_NE(grid.get(*ground), cube_template());
    // Caches a display of the old terrain, so that the fetch after the replacement would reveal a
    // stale one.
    grid.get_display_chunks(red_cell, 0);
    // Discards the record of the chunk's creation, leaving the replacement as the only entry to be
    // checked.
    grid.take_changes();
    const std::uint64_t before = grid.change_stamp(chunk);
    EXPECT_TRUE(grid.replace_chunk(chunk, cells));
    EXPECT_EQ(grid.get(red_cell), red_cube);
    EXPECT_EQ(grid.get(white_cell), white_cube);
    EXPECT_EQ(grid.get(*ground), cube_template()); // the terrain is gone with it
    EXPECT_GT(grid.change_stamp(chunk), before);
    // A replacement can alter any border, so all six neighbours are marked, and the flag is true
    // as for a set.
    EXPECT_EQ(grid.take_changes(), (std::vector<chunk_change>{{chunk, 0b111111, true}}));
    const auto shown = grid.get_display_chunks(red_cell, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].renderable_cubes.size(), 2u);
    // The replacement reaches readers of the change log but not the edit listeners, so a listener
    // that stores edits is not handed content that came from elsewhere.
    EXPECT_EQ(told, 0);
}

} // namespace

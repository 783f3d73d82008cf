#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunk_fixtures.hpp"
#include "streaming/coarse_cells.hpp"
#include "world/natural_land.hpp"

using namespace voxel_grid;
using chunk_fixtures::chunk_of;

namespace {

// The kinds of one column of coarse cells, lowest first, as names joined by spaces.
std::string coarse_column(const coarse_cells& cells, int x, int z) {
    std::string names;
    for (int y = 0; y < cells.side(); ++y)
        names += std::string(names.empty() ? "" : " ") + std::string(kind_of(cells.kind_at(x, y, z)).name);
    return names;
}

// Small chunks that show each part of the rule, and the column of coarse cells each level makes of the
// column at (col_x, col_z), lowest first.
TEST(coarse_cells, each_level_merges_a_columns_cells_by_the_rule) {
    struct {
        std::string name;
        chunk_fixtures::cell_rule kind_at;
        int col_x, col_z;
        std::vector<std::string> by_level; // levels 1 to 4
    } const cases[] = {
        // A brick tower one cell thin on stone four cells deep keeps a coarse column up to the top at
        // every level; at level 4 the chunk is that tower.
        {"thin tower",
         [](int x, int y, int z) { return y <= 3             ? stone_kind
                                          : x == 5 && z == 9 ? brick_kind
                                                             : empty_kind; },
         5,
         9,
         {"stone stone brick brick brick brick brick brick", "stone brick brick brick", "stone brick",
          "brick"}},
        // ... and the coarse columns beside it are only ground.
        {"beside the tower",
         [](int x, int y, int z) { return y <= 3             ? stone_kind
                                          : x == 5 && z == 9 ? brick_kind
                                                             : empty_kind; },
         0,
         0,
         {"stone stone empty empty empty empty empty empty", "stone empty empty empty", "stone empty",
          "brick"}},
        // A hollow inside the rock closes.
        {"cave",
         [](int x, int y, int z) {
             const auto inside = [](int v) { return v >= 4 && v <= 11; };
             return inside(x) && inside(y) && inside(z) ? empty_kind : stone_kind;
         },
         0,
         0,
         {"stone stone stone stone stone stone stone stone", "stone stone stone stone", "stone stone",
          "stone"}},
        // The air under a planks ledge at y = 12 fills with the ledge's kind, seen from above; the stone
        // under it shows where a coarse cell's highest cell is stone.
        {"overhang",
         [](int, int y, int z) { return y <= 1             ? stone_kind
                                        : y == 12 && z < 8 ? planks_kind
                                                           : empty_kind; },
         0,
         0,
         {"stone planks planks planks planks planks planks empty", "planks planks planks empty",
          "planks planks", "planks"}},
        // Sand to y = 3 under water to y = 9: the sea keeps its level rounded to the coarse cells, and
        // stays water where the sand is under it within a coarse cell.
        {"sea",
         [](int, int y, int) { return y <= 3   ? sand_kind
                                      : y <= 9 ? water_kind
                                               : empty_kind; },
         1,
         1,
         {"sand sand water water water empty empty empty", "sand water water empty", "water empty", "water"}},
        // One water cell on stone is dropped.
        {"puddle",
         [](int x, int y, int z) {
             return y <= 7 ? stone_kind : y == 8 && x == 3 && z == 3 ? water_kind : empty_kind;
         },
         3,
         3,
         {"stone stone stone stone empty empty empty empty", "stone stone empty empty", "stone empty",
          "stone"}},
        // A flat ground rounds to the nearer coarse layer: the half of a cell counts as the whole, so
        // ground four cells deep is a coarse cell at level 3 and none at level 4.
        {"ground to y = 3",
         chunk_fixtures::ground_to(3, grass_kind),
         0,
         0,
         {"grass grass empty empty empty empty empty empty", "grass empty empty empty", "grass empty",
          "empty"}},
        {"ground to y = 5",
         chunk_fixtures::ground_to(5, grass_kind),
         0,
         0,
         {"grass grass grass empty empty empty empty empty", "grass grass empty empty", "grass empty",
          "empty"}},
        {"ground to y = 7",
         chunk_fixtures::ground_to(7, grass_kind),
         0,
         0,
         {"grass grass grass grass empty empty empty empty", "grass grass empty empty", "grass empty",
          "grass"}},
        // The kind is the one seen from above: grass over dirt over stone shows grass at the top and
        // dirt where a coarse cell's highest cells are dirt.
        {"layers",
         [](int, int y, int) {
             return y > 9 ? empty_kind : y == 9 ? grass_kind : y >= 6 ? dirt_kind : stone_kind;
         },
         0,
         0,
         {"stone stone stone dirt grass empty empty empty", "stone dirt grass empty", "dirt empty", "grass"}},
        // Leaves are solid, so a crown fills down to the ground as seen from above.
        {"crown",
         [](int x, int y, int z) {
             return y <= 1 ? grass_kind : y >= 10 && y <= 13 && x < 8 && z < 8 ? leaves_kind : empty_kind;
         },
         0,
         0,
         {"grass leaves leaves leaves leaves leaves leaves empty", "leaves leaves leaves leaves",
          "leaves leaves", "leaves"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const data_chunk chunk = chunk_of(c.kind_at);
        for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
            const coarse_cells cells(chunk, level);
            ASSERT_EQ(cells.side(), chunk_size >> level);
            const int x = c.col_x >> level, z = c.col_z >> level;
            EXPECT_EQ(coarse_column(cells, x, z), c.by_level[static_cast<std::size_t>(level - 1)])
                << "level " << level;
        }
    }
}

// Coarse cells come from the cells as they are: a tower built on a generated chunk of the classic land
// (whose ground stays below y = 8) reaches the top coarse cell of its column at every level, where there
// was air before.
TEST(coarse_cells, an_edit_changes_the_coarse_cells_at_every_level) {
    data_chunk chunk;
    chunk.generate(chunk_coord(0, 0, 0));
    const auto before = coarse_cells_at_every_level(chunk);
    for (int y = 0; y < chunk_size; ++y)
        chunk.set_kind(intra_chunk_coord(6, y, 11), brick_kind);
    const auto after = coarse_cells_at_every_level(chunk);
    for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
        SCOPED_TRACE(level);
        const coarse_cells& was = before[static_cast<std::size_t>(level - 1)];
        const coarse_cells& is = after[static_cast<std::size_t>(level - 1)];
        const int top = is.side() - 1, x = 6 >> level, z = 11 >> level;
        EXPECT_EQ(is.kind_at(x, top, z), brick_kind);
        if (level < coarsest_level) {
            EXPECT_EQ(was.kind_at(x, top, z), empty_kind);
        }
        EXPECT_NE(was, is);
    }
}

// Every level of a natural chunk made at once is the level made alone, and each coarse cell is either
// air or a kind its footprint holds (or, for water, its liquid): no kind comes from nowhere.
TEST(coarse_cells, a_natural_chunks_coarse_kinds_come_from_its_cells) {
    for (const chunk_coord at : {chunk_coord(0, 0, 0), chunk_coord(3, 1, -2), chunk_coord(-5, -1, 7)}) {
        data_chunk chunk;
        chunk.generate(at, land{land_kind::natural, 1});
        const auto all = coarse_cells_at_every_level(chunk);
        for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
            const coarse_cells alone(chunk, level);
            EXPECT_EQ(all[static_cast<std::size_t>(level - 1)], alone);
            const int merged = alone.merged();
            for (int x = 0; x < alone.side(); ++x)
                for (int y = 0; y < alone.side(); ++y)
                    for (int z = 0; z < alone.side(); ++z) {
                        const kind_id kind = alone.kind_at(x, y, z);
                        if (kind == empty_kind)
                            continue;
                        // Looked for in the footprint's columns from the cell's bottom up to the top.
                        bool found = false;
                        for (int fx = x * merged; fx < (x + 1) * merged && !found; ++fx)
                            for (int fz = z * merged; fz < (z + 1) * merged && !found; ++fz)
                                for (int fy = y * merged; fy < chunk_size && !found; ++fy)
                                    found = chunk.kind_at(intra_chunk_coord(fx, fy, fz)) == kind;
                        EXPECT_TRUE(found)
                            << kind_of(kind).name << " at level " << level << " (" << x << "," << y << ","
                            << z << ") of chunk " << at.x << "," << at.y << "," << at.z;
                    }
        }
    }
}

TEST(coarse_cells, a_level_outside_one_to_four_is_refused) {
    const data_chunk chunk;
    for (const int level : {0, 5, -1})
        EXPECT_THROW(coarse_cells(chunk, level), std::invalid_argument) << level;
}

} // namespace

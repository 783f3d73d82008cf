#pragma once
// A chunk's cells merged into coarser cells for drawing it far away: at level k, 2^k cells a side make
// one coarse cell, so a chunk is 8, 4, 2 or 1 coarse cells a side at levels 1 to 4. Built from the
// chunk's cells as they are, edits and all, so what a player builds far away is drawn far away too.
//
// The rule (docs/levels-of-detail.md says why):
// - Caves and overhangs collapse: each column of cells is taken as filled from its highest solid cell
//   down to the chunk's floor. From afar nothing under a roof is seen, and a filled hill has no hole the
//   sky could show through.
// - A coarse cell is solid when at least one of its columns is filled through half its height or more
//   and, unless filled through all of it, has no liquid over its filling within the cell. Whatever
//   sticks up, a tower one cell thin, a peak, a tree, keeps its coarse cell, so the horizon keeps its
//   outline; a flat ground is rounded to the nearer coarse layer; a shallow sea stays a sea.
// - Its kind is the one seen from above among those columns: the most of their highest filled cells
//   (a filled cave cell takes its roof's kind), the lower number on a tie. Grass on top of a hill,
//   brick on a tower, dirt and stone where a slope is cut open.
// - Otherwise it is water (of the liquid seen most from above) when its columns are on average wet (a
//   liquid or filled) through half its height: a sea keeps its level, a puddle is dropped.
// - Otherwise air.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/data_chunk.hpp"

namespace voxel_grid {

inline constexpr int finest_coarse_level = 1;
inline constexpr int coarsest_level = 4;
static_assert(chunk_size >> coarsest_level == 1, "the coarsest level makes a chunk one coarse cell");

// How many cells a side one coarse cell of the level merges, and how many coarse cells a side a chunk is.
constexpr int cells_merged(int level) {
    return 1 << level;
}
constexpr int coarse_side(int level) {
    return chunk_size >> level;
}

// A cell a body cannot pass (leaves and glass too) is solid; a liquid is passable and drawn.
constexpr bool is_solid(kind_id kind) {
    return !kind_of(kind).passable;
}
constexpr bool is_liquid(kind_id kind) {
    return kind_of(kind).passable && kind_of(kind).drawn();
}

// What each column of a chunk shows from above, worked out once for every level: where its filled and
// wet cells end, and the kind each filled cell takes (its own, or that of the nearest solid cell above
// it). Columns by x * chunk_size + z; y from 0 (lowest) to chunk_size - 1.
class chunk_columns {
public:
    explicit chunk_columns(const data_chunk& chunk) {
        for (int x = 0; x < chunk_size; ++x)
            for (int z = 0; z < chunk_size; ++z) {
                column& c = columns[index(x, z)];
                kind_id roof = empty_kind;
                for (int y = chunk_size - 1; y >= 0; --y) {
                    const kind_id kind = chunk.kind_at(intra_chunk_coord(x, y, z));
                    if (is_solid(kind)) {
                        roof = kind;
                        if (c.top_filled < 0)
                            c.top_filled = y;
                    }
                    if ((is_solid(kind) || is_liquid(kind)) && c.top_wet < 0) {
                        c.top_wet = y;
                        c.top_wet_kind = kind;
                    }
                    c.seen[static_cast<std::size_t>(y)] = roof;
                }
            }
    }

    struct column {
        int top_filled = -1; // the highest solid cell; every cell at or below it counts as filled
        int top_wet = -1;    // the highest solid or liquid cell
        kind_id top_wet_kind = empty_kind;
        std::array<kind_id, chunk_size> seen{}; // by y: the kind of a filled cell (air above top_filled)
    };

    const column& at(int x, int z) const { return columns[index(x, z)]; }

private:
    static std::size_t index(int x, int z) { return static_cast<std::size_t>(x * chunk_size + z); }

    std::array<column, chunk_size * chunk_size> columns{};
};

// The coarse cells of one chunk at one level, x slowest, then y, then z, each a kind: what a worker keeps
// of a far chunk once its cells are dropped, so one kind and no cells when they are all one.
class coarse_cells {
public:
    coarse_cells(const chunk_columns& columns, int level) : level_(level) {
        if (level < finest_coarse_level || level > coarsest_level)
            throw std::invalid_argument("a level of detail is from 1 to 4");
        const int side = coarse_side(level);
        kinds.assign(static_cast<std::size_t>(side * side * side), empty_kind);
        for (int x = 0; x < side; ++x)
            for (int y = 0; y < side; ++y)
                for (int z = 0; z < side; ++z)
                    kinds[index(x, y, z)] = merge(columns, x, y, z);
        // Most far chunks are all air or all ground: those keep one kind and no cells.
        if (std::all_of(kinds.begin(), kinds.end(), [this](kind_id kind) { return kind == kinds.front(); })) {
            sole = kinds.front();
            kinds = std::vector<kind_id>();
        }
    }
    coarse_cells(const data_chunk& chunk, int level) : coarse_cells(chunk_columns(chunk), level) {}

    int level() const { return level_; }
    int side() const { return coarse_side(level_); }
    int merged() const { return cells_merged(level_); }

    // By coarse coordinates, 0 to side() - 1 each.
    kind_id kind_at(int x, int y, int z) const { return kinds.empty() ? sole : kinds[index(x, y, z)]; }

    // The kind of the coarse cell that holds a cell of the chunk.
    kind_id kind_over(const intra_chunk_coord& cell) const {
        return kind_at(cell.x >> level_, cell.y >> level_, cell.z >> level_);
    }

    // What a worker holds for a far chunk whose cells it dropped: the object and the cells it keeps
    // apart, none when every coarse cell is one kind.
    std::size_t bytes() const { return sizeof(*this) + kinds.capacity() * sizeof(kind_id); }

    friend bool operator==(const coarse_cells&, const coarse_cells&) = default;

private:
    std::size_t index(int x, int y, int z) const {
        const int side = coarse_side(level_);
        return static_cast<std::size_t>((x * side + y) * side + z);
    }

    // The kind of the coarse cell (x, y, z) by the rule above.
    kind_id merge(const chunk_columns& columns, int x, int y, int z) const {
        const int merged = cells_merged(level_);
        const int low = y * merged, high = low + merged - 1;
        // How many of the coarse cell's cells in a column lie at or below `top`.
        const auto height_up_to = [&](int top) { return std::clamp(top - low + 1, 0, merged); };
        std::array<int, kind_count> seen_solid{}, seen_liquid{};
        bool solid = false;
        int wet = 0;
        for (int fx = x * merged; fx < (x + 1) * merged; ++fx)
            for (int fz = z * merged; fz < (z + 1) * merged; ++fz) {
                const chunk_columns::column& c = columns.at(fx, fz);
                const int filled = height_up_to(c.top_filled);
                const int wet_height = height_up_to(c.top_wet);
                // A column filled through half the cell stands for land, unless a liquid covers it
                // within the cell: a sea floor is seen through its water, a tower in the sea is not.
                if (2 * filled >= merged && (filled == merged || wet_height == filled)) {
                    solid = true;
                    ++seen_solid[c.seen[static_cast<std::size_t>(std::min(c.top_filled, high))]];
                }
                wet += wet_height;
                if (wet_height > 0 && is_liquid(c.top_wet_kind))
                    ++seen_liquid[c.top_wet_kind];
            }
        if (solid)
            return most_seen(seen_solid);
        // The mean wet height of the merged² columns reaches half the coarse cell.
        if (2 * wet >= merged * merged * merged)
            return most_seen(seen_liquid);
        return empty_kind;
    }

    // The kind counted most (the lowest number on a tie); air when none was counted.
    static kind_id most_seen(const std::array<int, kind_count>& counts) {
        std::size_t best = 0;
        for (std::size_t kind = 1; kind < kind_count; ++kind)
            if (counts[kind] > counts[best])
                best = kind;
        return counts[best] > 0 ? static_cast<kind_id>(best) : empty_kind;
    }

    int level_;
    kind_id sole = empty_kind;  // every coarse cell's kind, when kinds is empty
    std::vector<kind_id> kinds; // side^3, or none when all are one kind
};

// A chunk's coarse cells at every level, from one pass over its cells: what a worker builds for a chunk
// in the far range, from the cells as they are when the job is made.
inline std::array<coarse_cells, coarsest_level> coarse_cells_at_every_level(const data_chunk& chunk) {
    const chunk_columns columns(chunk);
    return {coarse_cells(columns, 1), coarse_cells(columns, 2), coarse_cells(columns, 3),
            coarse_cells(columns, 4)};
}

} // namespace voxel_grid

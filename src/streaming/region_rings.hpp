#pragma once
// Which chunk columns are drawn whole and which regions (region_mesh.hpp) draw the rest, when the rings of
// the levels of detail are counted in regions: a region has one level, so a ring's edges must follow the
// regions' alignment and move in steps of 2^k chunks as the eye moves, where detail_rings' edges move a
// chunk at a time.
//
// The columns drawn at level k or finer make a square box, a whole number of level-(k+1) regions a side
// (the whole chunks: of level-1 regions), so that every level-(k+1) region lies wholly inside or wholly
// outside it: the box that holds every column within R * 2^k of the eye's, rounded out to that alignment.
// Rounded out, not to the nearest, so a column is never drawn coarser than detail_rings draws it (the near
// range R is always drawn whole) and the box always holds R + 1 level-(k+1) regions a side: ring k is then
// 2(R + 1) level-k regions a side less the R + 1 of the box within, 3 (R + 1)^2 regions whatever the eye's
// place and the view distance (the coarsest ring, which goes on to the view distance, excepted).
//
// The boxes nest, each strictly inside the next by at least one chunk on every side for R >= 2, so two
// neighbouring columns differ by one level at most; and each holds the eye's column, so the eye is on the
// finer side of every border: the coarser of two neighbours is the one outside the box, farther out along
// the axis they differ on. With R = 1 the whole chunks' box could touch the level-1 box's edge (a column
// drawn whole beside one at level 2), so the near range is at least 2 here.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "coord.hpp"
#include "streaming/coarse_cells.hpp"
#include "streaming/cube_mesh.hpp"
#include "streaming/region_mesh.hpp"

namespace voxel_grid {

// A chunk column, by its chunks' x and z.
struct chunk_column {
    int x = 0;
    int z = 0;
    friend bool operator==(const chunk_column&, const chunk_column&) = default;
    friend auto operator<=>(const chunk_column&, const chunk_column&) = default;
};

// A column of level-k regions, by its first chunk column (a multiple of 2^k on both axes), and which of
// its sides face columns drawn one level finer, by the cube mesh's face (never up or down): where its
// regions' meshes need a skirt (region_surroundings::finer).
struct region_column {
    int level = finest_coarse_level;
    chunk_column first;
    std::array<bool, cube_mesh::face_count> finer{};

    // Its region in the layer of regions that holds the chunk layer y.
    region_place at_layer(int chunk_y) const {
        return region_place::holding(chunk_coord(first.x, chunk_y, first.z), level);
    }
};

// What is drawn around an eye: the chunk columns drawn whole, and the region columns of each level,
// levels 1 to 4 at index 0 to 3.
struct ring_plan {
    std::vector<chunk_column> whole;
    std::array<std::vector<region_column>, coarsest_level> regions;
};

class region_rings {
public:
    explicit region_rings(int near_range) : near(near_range) {
        if (near_range < 2)
            throw std::invalid_argument("the near range of regions of detail is at least two chunks");
        if (near_range > most_near_range)
            throw std::invalid_argument("the near range of regions of detail is at most 1024 chunks");
    }

    int near_range() const { return near; }

    // Along one axis, the chunks from low to high, both held.
    struct span {
        std::int64_t low = 0;
        std::int64_t high = 0;
        bool holds(std::int64_t v) const { return v >= low && v <= high; }
    };

    // Along one axis, the columns drawn at `level` or finer around the eye's column `eye` (level 0 to 3):
    // those within R * 2^level, rounded out to multiples of 2^(level + 1).
    span finer_or_at(int level, int eye) const {
        const std::int64_t reach = std::int64_t{near} << level;
        const std::int64_t align = std::int64_t{2} << level;
        const auto floor_to = [align](std::int64_t v) { return floor_div(v, align) * align; };
        return {floor_to(eye - reach), floor_to(eye + reach) + align - 1};
    }

    // The level the column is drawn at, for an eye in the column `eye`.
    int level_at(const chunk_column& eye, const chunk_column& column) const {
        for (int level = 0; level < coarsest_level; ++level)
            if (finer_or_at(level, eye.x).holds(column.x) && finer_or_at(level, eye.z).holds(column.z))
                return level;
        return coarsest_level;
    }

    // What is drawn around the eye's column out to `view` chunks (Chebyshev, as view_range::horizontal): every
    // column within it once, whole or in exactly one region column; a region column is drawn when any of its
    // columns is within the view.
    ring_plan plan(const chunk_column& eye, int view) const {
        if (view < 0)
            throw std::invalid_argument("a view distance is not negative");
        if (std::abs(eye.x) > most_eye || std::abs(eye.z) > most_eye)
            throw std::invalid_argument("the eye's chunk column lies outside the world");
        const std::int64_t reach = std::min(view, most_view);
        const span view_x{std::int64_t{eye.x} - reach, std::int64_t{eye.x} + reach};
        const span view_z{std::int64_t{eye.z} - reach, std::int64_t{eye.z} + reach};
        ring_plan made;
        const span whole_x = finer_or_at(0, eye.x), whole_z = finer_or_at(0, eye.z);
        for (std::int64_t x = std::max(whole_x.low, view_x.low); x <= std::min(whole_x.high, view_x.high); ++x)
            for (std::int64_t z = std::max(whole_z.low, view_z.low); z <= std::min(whole_z.high, view_z.high); ++z)
                made.whole.push_back({static_cast<int>(x), static_cast<int>(z)});
        for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
            const std::int64_t side = region_chunks(level);
            // The level's region columns that meet the view, less those of the finer box within; the
            // coarsest level goes on to the view's edge.
            const span box_x = level < coarsest_level ? finer_or_at(level, eye.x) : view_x;
            const span box_z = level < coarsest_level ? finer_or_at(level, eye.z) : view_z;
            const span inner_x = finer_or_at(level - 1, eye.x), inner_z = finer_or_at(level - 1, eye.z);
            const auto first = [side](std::int64_t low) { return floor_div(low, side) * side; };
            for (std::int64_t x = first(std::max(box_x.low, view_x.low)); x <= std::min(box_x.high, view_x.high);
                 x += side)
                for (std::int64_t z = first(std::max(box_z.low, view_z.low));
                     z <= std::min(box_z.high, view_z.high); z += side) {
                    if (inner_x.holds(x) && inner_z.holds(z))
                        continue;
                    region_column column{level, {static_cast<int>(x), static_cast<int>(z)}, {}};
                    // The finer box is aligned to this level's regions, so a side faces it all along or
                    // not at all: test the column across its first chunk column.
                    for (int face = 0; face < cube_mesh::face_count; ++face) {
                        const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                        if (out[1] != 0)
                            continue;
                        const std::int64_t nx = out[0] > 0 ? x + side : x + out[0];
                        const std::int64_t nz = out[2] > 0 ? z + side : z + out[2];
                        column.finer[static_cast<std::size_t>(face)] = inner_x.holds(nx) && inner_z.holds(nz);
                    }
                    made.regions[static_cast<std::size_t>(level - 1)].push_back(column);
                }
        }
        return made;
    }

    // Bounds that keep every column of a plan an int: a chunk's coordinate is a world coordinate over 16, so
    // an eye's column is within most_eye, and a plan reaches at most most_view plus a region beyond it.
    static constexpr int most_near_range = 1024;
    static constexpr int most_view = 1 << 20;
    static constexpr int most_eye = std::numeric_limits<int>::max() / chunk_size;

private:
    static std::int64_t floor_div(std::int64_t v, std::int64_t by) {
        const std::int64_t q = v / by;
        return q * by > v ? q - 1 : q;
    }

    int near;
};

} // namespace voxel_grid

#pragma once
// The natural land: hills, mountains and valleys around a sea, with caves and trees, over a floor of
// bedrock. A chunk is filled from its columns' heights (natural_relief), the caves (cave_field) and the
// trees whose crowns reach it (tree_places), all pure functions of the seed and the place, so chunks
// come out the same in any order, on any thread.

#include <algorithm>
#include <array>
#include <cstdint>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/land.hpp"
#include "world/natural_caves.hpp"
#include "world/natural_relief.hpp"
#include "world/natural_trees.hpp"
#include "world/seed_hash.hpp"

namespace voxel_grid {

// Generated again rather than stored, like the classic land: a world records the version it was made
// with, and a golden test ties the number to the output.
inline constexpr std::int64_t natural_land_version = 1;

// Cells at or below this height are water where the land is lower.
inline constexpr int natural_sea_level = 0;

// From the bedrock floor to above the highest peak's snow and the highest tree.
inline constexpr layer_band natural_layers{-3, 9};

// The lowest cell of the band, bedrock everywhere.
inline constexpr int natural_floor = natural_layers.lowest * chunk_size;
// Snow covers columns from this height (and up to 7 above it, column by column) up.
inline constexpr int natural_snow_line = natural_sea_level + 108;
// Bare rock from this height (give or take the same 7), grass below; and on steep slopes from
// natural_steep_rock_line.
inline constexpr int natural_rock_line = natural_sea_level + 88;
inline constexpr int natural_steep_rock_line = natural_sea_level + 45;
// Trees grow on grass from just above the shore up to this height.
inline constexpr int natural_tree_line = natural_sea_level + 72;

static_assert(relief_highest + tree_reach_up < (natural_layers.highest + 1) * chunk_size);
static_assert(natural_snow_line + 7 < relief_highest);
static_assert(relief_lowest - 8 > natural_floor + 2);

namespace natural_detail {

// What a column is made of from its top down: top, then `under` for under_depth cells, then stone.
struct cover {
    kind_id top;
    kind_id under;
    int under_depth;
};

// The column's cover from its height, whether water is near (shore), whether it drops 2 or more
// cells to a neighbour (steep) and a per-column draw 0..7 that frays the snow and rock lines.
inline cover cover_of(int height, bool shore, bool steep, int fray) {
    if (height < natural_sea_level)
        return height >= natural_sea_level - 5 ? cover{sand_kind, sand_kind, 2}
                                               : cover{gravel_kind, gravel_kind, 1};
    if (shore && height <= natural_sea_level + 2)
        return {sand_kind, sand_kind, 3};
    if (height >= natural_snow_line + fray)
        return {snow_kind, stone_kind, 0};
    if (height >= natural_rock_line + fray || (steep && height >= natural_steep_rock_line))
        return {stone_kind, stone_kind, 0};
    return {grass_kind, dirt_kind, 3};
}

inline int fray_of(std::uint64_t seed, int x, int z) {
    return static_cast<int>(below(seed_hash(seed, 31, x, z), 8));
}

// Columns around the chunk: trees stand up to tree_crown_radius outside it, and a tree's ground asks
// its own neighbours whether it is steep.
inline constexpr int margin = tree_crown_radius + 1;
inline constexpr int span = chunk_size + 2 * margin;
// Lattice points of the relief covering the span: from one step before the chunk to one after.
inline constexpr int relief_points = chunk_size / relief_step + 3;
static_assert(margin <= relief_step && relief_step <= broad_step);

// Below the ground, no cave comes closer to water than this many cells of rock.
inline constexpr int rock_over_water = 6;
// Caves keep off the floor: one cell of bedrock, one of stone.
inline constexpr int lowest_cave = natural_floor + 2;

inline std::size_t cell_index(int x, int y, int z) {
    return static_cast<std::size_t>((y * chunk_size + x) * chunk_size + z);
}

} // namespace natural_detail

// Whether a tree stands at the candidate column, given its ground's height and its neighbours'.
inline bool tree_ground_allows(const cave_field& caves, int x, int z, int ground, bool steep, int fray) {
    if (ground < natural_sea_level + 3 || ground > natural_tree_line)
        return false;
    if (natural_detail::cover_of(ground, false, steep, fray).top != grass_kind)
        return false;
    // Not over a cave's opening: the grass and the cell under it stay.
    return !caves.cave_at(x, ground, z, 0) && !caves.cave_at(x, ground - 1, z, 1);
}

// Fills cells (set_kind(intra_chunk_coord, kind_id)) for the chunk at coord_chunk. The same seed and
// coordinate give the same cells on every thread, in any order, in every build.
template <typename Cells>
void generate_natural_land(const chunk_coord& coord_chunk, std::uint64_t seed, Cells& cells) {
    using namespace natural_detail;
    if (!natural_layers.contains(coord_chunk.y))
        return;
    const world_coord origin = to_world_coord(coord_chunk);
    const int bottom = origin.y, top = origin.y + chunk_size - 1;

    // The broad masks around the chunk bound its columns' heights: a chunk above them all (and their
    // trees) is air, one far below them is stone but for caves.
    const natural_relief relief(seed, natural_sea_level);
    constexpr int broad_points = chunk_size / broad_step + 3;
    const int broad_x = origin.x - broad_step, broad_z = origin.z - broad_step;
    std::array<std::array<broad_relief, broad_points>, broad_points> broad;
    broad_relief most{-1e9, -1e9}, least{1e9, 1e9};
    for (int i = 0; i < broad_points; ++i)
        for (int j = 0; j < broad_points; ++j) {
            const broad_relief b = relief.broad_at(broad_x + i * broad_step, broad_z + j * broad_step);
            broad[i][j] = b;
            most = {std::max(most.continent, b.continent), std::max(most.mountains, b.mountains)};
            least = {std::min(least.continent, b.continent), std::min(least.mountains, b.mountains)};
        }
    // One cell of slack either way for the rounding of the blends.
    const int highest_bound = static_cast<int>(std::floor(relief.highest_with(most))) + 1;
    const int lowest_bound = static_cast<int>(std::floor(relief.lowest_with(least))) - 1;
    if (bottom > std::max(highest_bound, natural_sea_level) + tree_reach_up)
        return;

    std::array<kind_id, chunk_size * chunk_size * chunk_size> kinds{};
    std::array<std::array<int, chunk_size>, chunk_size> cave_ceiling;
    int highest_ceiling = natural_floor;
    // Dry ground all around and more than the deepest cover above the chunk: stone, caves anywhere.
    const bool deep = lowest_bound > natural_sea_level && top < lowest_bound - 4;
    std::array<std::array<int, span>, span> height;
    int lowest_in_span = relief_highest, highest_in_span = relief_lowest;
    if (deep) {
        kinds.fill(stone_kind);
        for (auto& row : cave_ceiling)
            row.fill(top);
        highest_ceiling = top;
    } else {
        // The relief's lattice, once for the chunk and its margin.
        std::array<std::array<double, relief_points>, relief_points> lattice;
        const int lattice_x = origin.x - relief_step, lattice_z = origin.z - relief_step;
        constexpr int per_broad = broad_step / relief_step;
        for (int i = 0; i < relief_points; ++i)
            for (int j = 0; j < relief_points; ++j) {
                const int x = lattice_x + i * relief_step, z = lattice_z + j * relief_step;
                const int bi = (x - broad_x) / broad_step, bj = (z - broad_z) / broad_step;
                const broad_relief b = blend(broad[bi][bj], broad[bi + 1][bj], broad[bi][bj + 1],
                                             broad[bi + 1][bj + 1], (x - broad_x) / relief_step % per_broad,
                                             (z - broad_z) / relief_step % per_broad, per_broad);
                lattice[i][j] = relief.at_lattice(x, z, b);
            }
        for (int i = 0; i < span; ++i)
            for (int j = 0; j < span; ++j) {
                const int x = origin.x - margin + i, z = origin.z - margin + j;
                const int li = (x - lattice_x) / relief_step, lj = (z - lattice_z) / relief_step;
                height[i][j] = interpolate_height(lattice[li][lj], lattice[li + 1][lj], lattice[li][lj + 1],
                                                  lattice[li + 1][lj + 1], (x - lattice_x) % relief_step,
                                                  (z - lattice_z) % relief_step);
                lowest_in_span = std::min(lowest_in_span, height[i][j]);
                highest_in_span = std::max(highest_in_span, height[i][j]);
            }
    }
    const auto steep_at = [&](int i, int j) {
        const int h = height[i][j];
        return h - height[i - 1][j] >= 2 || h - height[i + 1][j] >= 2 || h - height[i][j - 1] >= 2 ||
               h - height[i][j + 1] >= 2;
    };

    // The lowest column within 2 and within 3 of each of the chunk's columns, by rows then columns;
    // left at the chunk's lowest where the span holds no water, since then only being dry matters.
    std::array<std::array<int, chunk_size>, chunk_size> lowest_within_2, lowest_within_3;
    if (!deep && lowest_in_span < natural_sea_level) {
        std::array<std::array<int, span>, chunk_size> rows_2, rows_3;
        for (int x = 0; x < chunk_size; ++x)
            for (int j = 0; j < span; ++j) {
                const int i = x + margin;
                rows_2[x][j] = std::min(
                    {height[i - 2][j], height[i - 1][j], height[i][j], height[i + 1][j], height[i + 2][j]});
                rows_3[x][j] = std::min({rows_2[x][j], height[i - 3][j], height[i + 3][j]});
            }
        for (int x = 0; x < chunk_size; ++x)
            for (int z = 0; z < chunk_size; ++z) {
                const int j = z + margin;
                const auto& r2 = rows_2[x];
                const auto& r3 = rows_3[x];
                lowest_within_2[x][z] = std::min({r2[j - 2], r2[j - 1], r2[j], r2[j + 1], r2[j + 2]});
                lowest_within_3[x][z] =
                    std::min({r3[j - 3], r3[j - 2], r3[j - 1], r3[j], r3[j + 1], r3[j + 2], r3[j + 3]});
            }
    } else {
        for (int x = 0; x < chunk_size && !deep; ++x)
            for (int z = 0; z < chunk_size; ++z)
                lowest_within_2[x][z] = lowest_within_3[x][z] = height[x + margin][z + margin];
    }

    // The columns: their cover, stone, water over them up to the sea, and how high caves may reach.
    for (int x = 0; x < chunk_size && !deep; ++x)
        for (int z = 0; z < chunk_size; ++z) {
            const int i = x + margin, j = z + margin;
            const int h = height[i][j];
            // Water within 3 columns makes a shore; within 2, caves keep their distance under it.
            const bool water_near = lowest_within_3[x][z] < natural_sea_level;
            const int lowest_near = lowest_within_2[x][z];
            const bool wet_near = lowest_near < natural_sea_level;
            cave_ceiling[x][z] = wet_near ? lowest_near - rock_over_water : h;
            highest_ceiling = std::max(highest_ceiling, cave_ceiling[x][z]);
            if (bottom > std::max(h, natural_sea_level))
                continue;
            const cover c =
                cover_of(h, water_near, steep_at(i, j), fray_of(seed, origin.x + x, origin.z + z));
            const int filled_to = std::min(top, std::max(h, natural_sea_level));
            for (int y = bottom; y <= filled_to; ++y) {
                const int depth = h - y;
                const kind_id kind = depth < 0                ? water_kind
                                     : depth == 0             ? c.top
                                     : depth <= c.under_depth ? c.under
                                                              : stone_kind;
                kinds[cell_index(x, y - bottom, z)] = kind;
            }
        }
    if (bottom == natural_floor)
        for (int x = 0; x < chunk_size; ++x)
            for (int z = 0; z < chunk_size; ++z)
                kinds[cell_index(x, 0, z)] = bedrock_kind;

    // Caves, cube by cube of their lattice, where any column lets them reach.
    const cave_field caves(seed);
    if (top >= lowest_cave && bottom <= highest_ceiling) {
        constexpr int points = chunk_size / cave_step + 1;
        std::array<float, points * points * points> a, b;
        std::array<bool, points * points * points> sampled{};
        const auto point = [](int i, int j, int k) { return (i * points + j) * points + k; };
        for (int ci = 0; ci < points - 1; ++ci)
            for (int ck = 0; ck < points - 1; ++ck) {
                // Only the cubes that reach below some column's ceiling are sampled at all.
                int ceiling = natural_floor;
                for (int fx = 0; fx < cave_step; ++fx)
                    for (int fz = 0; fz < cave_step; ++fz)
                        ceiling = std::max(ceiling, cave_ceiling[ci * cave_step + fx][ck * cave_step + fz]);
                for (int cj = 0; cj < points - 1; ++cj) {
                    const int cube_bottom = bottom + cj * cave_step;
                    if (cube_bottom > ceiling || cube_bottom + cave_step - 1 < lowest_cave)
                        continue;
                    cave_corners corners;
                    for (int n = 0; n < 8; ++n) {
                        const int i = ci + (n & 1), j = cj + (n >> 1 & 1), k = ck + (n >> 2);
                        const int p = point(i, j, k);
                        if (!sampled[p]) {
                            caves.sample(origin.x + i * cave_step, bottom + j * cave_step,
                                         origin.z + k * cave_step, a[p], b[p]);
                            sampled[p] = true;
                        }
                        corners.a[n] = a[p];
                        corners.b[n] = b[p];
                    }
                    if (cave_field::empty(corners))
                        continue;
                    for (int fx = 0; fx < cave_step; ++fx)
                        for (int fz = 0; fz < cave_step; ++fz) {
                            const int x = ci * cave_step + fx, z = ck * cave_step + fz;
                            for (int fy = 0; fy < cave_step; ++fy) {
                                const int y = bottom + cj * cave_step + fy;
                                if (y < lowest_cave || y > cave_ceiling[x][z])
                                    continue;
                                const int depth =
                                    deep ? cave_field::narrow_depth : height[x + margin][z + margin] - y;
                                if (cave_field::carved_in_open_cube(corners, fx, fy, fz, depth))
                                    kinds[cell_index(x, y - bottom, z)] = empty_kind;
                            }
                        }
                }
            }
    }

    // Trees whose crowns may reach the chunk: leaves first, into air only, then logs, which replace leaves.
    if (!deep && top > lowest_in_span && bottom <= highest_in_span + tree_reach_up) {
        const tree_places places(seed);
        std::array<tree_shape, 64> trees;
        std::size_t tree_count = 0;
        const auto square_of = [](int v) { return v >= 0 ? v / tree_spacing : (v + 1) / tree_spacing - 1; };
        const int reach_low_x = origin.x - tree_crown_radius,
                  reach_high_x = origin.x + chunk_size - 1 + tree_crown_radius;
        const int reach_low_z = origin.z - tree_crown_radius,
                  reach_high_z = origin.z + chunk_size - 1 + tree_crown_radius;
        for (int sx = square_of(reach_low_x); sx <= square_of(reach_high_x); ++sx)
            for (int sz = square_of(reach_low_z); sz <= square_of(reach_high_z); ++sz) {
                const tree_places::candidate c = places.of_square(sx, sz);
                if (c.x < reach_low_x || c.x > reach_high_x || c.z < reach_low_z || c.z > reach_high_z ||
                    !places.grows(c))
                    continue;
                const int i = c.x - origin.x + margin, j = c.z - origin.z + margin;
                const int ground = height[i][j];
                if (ground + tree_reach_up < bottom || ground + 1 > top)
                    continue;
                if (!tree_ground_allows(caves, c.x, c.z, ground, steep_at(i, j), fray_of(seed, c.x, c.z)))
                    continue;
                trees[tree_count++] = places.shape(c, ground);
            }
        const auto inside = [&](int x, int y, int z) {
            return x >= origin.x && x < origin.x + chunk_size && y >= bottom && y <= top && z >= origin.z &&
                   z < origin.z + chunk_size;
        };
        for (std::size_t t = 0; t < tree_count; ++t)
            trees[t].for_each_leaf([&](int x, int y, int z) {
                if (!inside(x, y, z))
                    return;
                kind_id& cell = kinds[cell_index(x - origin.x, y - bottom, z - origin.z)];
                if (cell == empty_kind)
                    cell = leaves_kind;
            });
        for (std::size_t t = 0; t < tree_count; ++t)
            for (int y = trees[t].ground + 1; y <= trees[t].ground + trees[t].trunk; ++y)
                if (inside(trees[t].x, y, trees[t].z))
                    kinds[cell_index(trees[t].x - origin.x, y - bottom, trees[t].z - origin.z)] = log_kind;
    }

    for (int y = 0; y < chunk_size; ++y)
        for (int x = 0; x < chunk_size; ++x)
            for (int z = 0; z < chunk_size; ++z)
                if (const kind_id kind = kinds[cell_index(x, y, z)]; kind != empty_kind)
                    cells.set_kind(intra_chunk_coord(x, y, z), kind);
}

} // namespace voxel_grid

#pragma once
// Where the natural land's trees may stand and what shape each one has. The land is cut into squares
// of tree_spacing cells; each square has one candidate column, drawn from the seed, which carries a tree
// when a draw falls under the forest's density there (forests and open meadows come from a slow noise).
// Whether the ground allows it is the land's question (natural_land.hpp). Everything is a pure function
// of the column and the seed, so a tree comes out whole and the same in every chunk its crown reaches.

#include <cstdint>

#include "world/layered_noise.hpp"
#include "world/relief_math.hpp"
#include "world/seed_hash.hpp"

namespace voxel_grid {

inline constexpr int tree_spacing = 5;
// How far leaves reach from the trunk, across and above the ground.
inline constexpr int tree_crown_radius = 2;
inline constexpr int tree_lowest_trunk = 4;
inline constexpr int tree_highest_trunk = 6;
inline constexpr int tree_reach_up = tree_highest_trunk + 1;

struct tree_shape {
    int x, z;   // the trunk's column
    int ground; // the cell it stands on
    int trunk;  // logs from ground + 1 to ground + trunk
    std::uint64_t draw;

    // Leaves around the top of the trunk: two wide layers whose corners the draw may drop, a narrow one
    // at the top of the trunk and a cross above it. f(x, y, z) for every leaf cell, logs included
    // (the caller never lets a leaf replace a log).
    template <typename Leaf> void for_each_leaf(Leaf&& f) const {
        const int top = ground + trunk;
        for (int layer = 0; layer < 4; ++layer) {
            const int y = top - 2 + layer;
            const int r = layer < 2 ? 2 : 1;
            for (int dx = -r; dx <= r; ++dx)
                for (int dz = -r; dz <= r; ++dz) {
                    const bool corner = (dx == r || dx == -r) && (dz == r || dz == -r);
                    if (corner && layer == 3)
                        continue;
                    if (corner && layer < 2) {
                        const int bit = layer * 4 + (dx > 0 ? 1 : 0) + (dz > 0 ? 2 : 0);
                        if ((draw >> (8 + bit)) & 1)
                            continue;
                    }
                    f(x + dx, y, z + dz);
                }
        }
    }
};

class tree_places {
public:
    explicit tree_places(std::uint64_t seed) : seed(seed), forest(seed, 21, 300.0, 2, 0.5) {}

    // The candidate column of the square (sx, sz): its x, z and the draw that decides the rest.
    struct candidate {
        int x, z;
        std::uint64_t draw;
    };
    candidate of_square(int sx, int sz) const {
        const std::uint64_t draw = seed_hash(seed, 22, sx, sz);
        return {sx * tree_spacing + static_cast<int>(below(draw, tree_spacing)),
                sz * tree_spacing + static_cast<int>(below(draw << 16, tree_spacing)), draw};
    }

    // Whether the candidate grows at all (before the ground is asked): dense forests, sparse plains.
    bool grows(const candidate& c) const {
        const double density = 0.04 + 0.8 * smoothstep(-0.2, 0.35, forest.at(c.x, c.z));
        return static_cast<double>(c.draw & 0xffff) < density * 65536.0;
    }

    tree_shape shape(const candidate& c, int ground) const {
        const int trunk = tree_lowest_trunk + static_cast<int>((c.draw >> 4 & 0xf) %
                                                               (tree_highest_trunk - tree_lowest_trunk + 1));
        return {c.x, c.z, ground, trunk, c.draw};
    }

private:
    std::uint64_t seed;
    noise_layer_2d forest;
};

} // namespace voxel_grid

#pragma once
// Which level of detail a chunk is drawn at: by the horizontal Chebyshev distance d, in chunks, from the
// eye's chunk column to its own. Whole (level 0) while d <= the near range R, then level k while
// R * 2^(k-1) < d <= R * 2^k, and the coarsest level beyond. Every chunk of a column has one level, so
// two levels meet only in vertical planes between columns, and the eye, anywhere in its own column, is
// always on the finer side of such a plane: the coarser column is the farther one along the axis on
// which the two differ. A coarse chunk's borders lean on that (coarse_mesh.hpp).

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include "streaming/coarse_cells.hpp"
#include "streaming/cube_mesh.hpp"

namespace voxel_grid {

class detail_rings {
public:
    explicit detail_rings(int near_range) : near(near_range) {
        if (near_range < 1)
            throw std::invalid_argument("the near range of the levels of detail is at least one chunk");
    }

    int near_range() const { return near; }

    // The level of the chunk column dx, dz columns from the eye's.
    int level_at(int dx, int dz) const {
        const long distance = std::max(std::labs(dx), std::labs(dz));
        int level = 0;
        for (long reach = near; distance > reach && level < coarsest_level; reach *= 2)
            ++level;
        return level;
    }

    // Which sides of a chunk in the column dx, dz face a column drawn finer, by the cube mesh's face
    // (never up or down): where its coarse mesh needs a skirt (coarse_surroundings::finer).
    std::array<bool, cube_mesh::face_count> finer_sides(int dx, int dz) const {
        std::array<bool, cube_mesh::face_count> finer{};
        const int level = level_at(dx, dz);
        for (int face = 0; face < cube_mesh::face_count; ++face) {
            const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
            if (out[1] == 0)
                finer[static_cast<std::size_t>(face)] = level_at(dx + out[0], dz + out[2]) < level;
        }
        return finer;
    }

private:
    int near;
};

} // namespace voxel_grid

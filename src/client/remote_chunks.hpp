#pragma once
// The chunks as the server has them, for a grid that is a view of a joined world: the chunks it sent and
// those edited since (by this player or others). The grid asks here first whenever a chunk comes into
// being, so a chunk it dropped far from the player comes back as the server had it, not as terrain.
// Bounded by what the server sends: the changed chunks around the player's path.

#include <cstddef>
#include <map>
#include <memory>

#include "voxel_grid.hpp"

namespace client {

class remote_chunks {
public:
    void keep(const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& cells) {
        chunks.insert_or_assign(coord, cells);
    }

    // The grid's chunk source: fills `chunk` when one is kept for the place.
    bool fill(const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) const {
        const auto found = chunks.find(coord);
        if (found == chunks.end())
            return false;
        chunk = found->second;
        return true;
    }

    bool holds(const voxel_grid::chunk_coord& coord) const { return chunks.contains(coord); }
    std::size_t size() const { return chunks.size(); }

private:
    std::map<voxel_grid::chunk_coord, voxel_grid::data_chunk> chunks;
};

} // namespace client

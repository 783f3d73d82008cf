#pragma once
// Which chunks a world file keeps a copy of, in memory: read once when the file is opened and added to
// as chunks are saved (a stored chunk is never taken out of the file), so that a server asks "which
// chunks in this box are stored" without the disk. The coordinates read at open lie in one sorted
// vector, 12 bytes a chunk; the few saved since go in a set beside it, so that saving one never moves
// the others.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "coord.hpp"

namespace world_save {

class stored_chunks {
public:
    // The chunks a file holds, each once, in coordinate order (world_file::stored_chunk_coords).
    explicit stored_chunks(std::vector<voxel_grid::chunk_coord> at_open = {}) : at_open_(std::move(at_open)) {}

    bool contains(const voxel_grid::chunk_coord& coord) const {
        return std::binary_search(at_open_.begin(), at_open_.end(), coord) || added_.contains(coord);
    }

    void add(const voxel_grid::chunk_coord& coord) {
        if (!std::binary_search(at_open_.begin(), at_open_.end(), coord))
            added_.insert(coord);
    }

    std::size_t size() const { return at_open_.size() + added_.size(); }

    // The stored chunks in the box from `low` to `high`, bounds inclusive, in coordinate order. Each row
    // of the box along z is one search of each part, so a player's range costs its rows (at most 65 by
    // 65), not the world's chunks; a box of more rows than chunks walks the chunks instead.
    std::vector<voxel_grid::chunk_coord> in_box(const voxel_grid::chunk_coord& low,
                                                const voxel_grid::chunk_coord& high) const {
        std::vector<voxel_grid::chunk_coord> found;
        if (high.x < low.x || high.y < low.y || high.z < low.z)
            return found;
        const auto inside = [&](const voxel_grid::chunk_coord& c) {
            return c.x >= low.x && c.x <= high.x && c.y >= low.y && c.y <= high.y && c.z >= low.z &&
                   c.z <= high.z;
        };
        const std::uint64_t rows = (std::uint64_t(std::int64_t{high.x} - low.x) + 1) *
                                   (std::uint64_t(std::int64_t{high.y} - low.y) + 1);
        if (rows > size()) {
            std::copy_if(at_open_.begin(), at_open_.end(), std::back_inserter(found), inside);
            std::copy_if(added_.begin(), added_.end(), std::back_inserter(found), inside);
        } else {
            for (std::int64_t x = low.x; x <= high.x; ++x)
                for (std::int64_t y = low.y; y <= high.y; ++y) {
                    const voxel_grid::chunk_coord first(int(x), int(y), low.z), last(int(x), int(y), high.z);
                    for (auto it = std::lower_bound(at_open_.begin(), at_open_.end(), first);
                         it != at_open_.end() && !(last < *it); ++it)
                        found.push_back(*it);
                    for (auto it = added_.lower_bound(first); it != added_.end() && !(last < *it); ++it)
                        found.push_back(*it);
                }
        }
        // The two parts never hold the same chunk; each is in order, the merge of the two is sorted.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::vector<voxel_grid::chunk_coord> at_open_;
    std::set<voxel_grid::chunk_coord> added_;
};

} // namespace world_save

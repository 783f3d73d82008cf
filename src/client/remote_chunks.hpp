#pragma once
// The chunks as the server has them, for a grid that is a view of a joined world: the chunks it sent and
// those edited since (by this player or others). The grid asks here first whenever a chunk comes into
// being, so a chunk it dropped far from the player comes back as the server had it, not as terrain.
//
// Bounded by count, not by refusing a server: an honest one sends the changed chunks around the player's
// whole path, which over a long journey through a built world has no bound, while the ones that matter
// are those the player may come back to soon. So past max_chunks the farthest from the player are let
// go, down to the kept count. That many hold every chunk within the range the server granted the player
// and a margin (see kept_for), and the server sends a chunk of its range again whenever it comes back
// into range: a chunk let go shows as terrain only while it lies beyond that range.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "voxel_grid.hpp"

namespace client {

class remote_chunks {
public:
    // A chunk kept costs 4 to 8 KiB of cells and its table of kinds, at worst some 40 KiB (a chunk of
    // 4096 different kinds): at a range of up to 4, a hostile server can make the game keep some 80 MiB,
    // an honest one a few.
    static constexpr std::size_t max_chunks = 2048;
    // At least every chunk within 5 chunks of the player on each axis (11 × 11 × 11 = 1331): a range of
    // 4 and one more for a body a little ahead of where the server last saw it.
    static constexpr std::size_t kept_after_letting_go = 1536;

    // Every chunk within one more than the granted range on each axis, and never fewer than at 4; past
    // a third more than that, the farthest are let go. The bound grows with the range the player asked
    // for (a range of 8: 6,859 kept, 9,145 at most), never with what a server sends.
    static constexpr std::size_t kept_for(int range) {
        const auto side = static_cast<std::size_t>(2 * (std::max(range, 0) + 1) + 1);
        return std::max(kept_after_letting_go, side * side * side);
    }
    static constexpr std::size_t most_for(int range) { return kept_for(range) + kept_for(range) / 3; }

    // The range the server granted (the welcome's view distance).
    void keep_for_range(int range) {
        kept = kept_for(range);
        most = most_for(range);
    }

    void keep(const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& cells) {
        chunks.insert_or_assign(coord, cells);
        if (chunks.size() > most)
            let_go_farthest();
    }

    // The player's chunk, from which "farthest" is measured.
    void centre_on(const voxel_grid::chunk_coord& player_chunk) { centre = player_chunk; }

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
    // Chunks on each axis, as the server's range is measured (a box around the player's chunk).
    std::int64_t distance(const voxel_grid::chunk_coord& c) const {
        return std::max({std::llabs(std::int64_t{c.x} - centre.x), std::llabs(std::int64_t{c.y} - centre.y),
                         std::llabs(std::int64_t{c.z} - centre.z)});
    }

    // Many at once, so that a flood of chunks costs one sort per few hundred, not a search per chunk.
    void let_go_farthest() {
        std::vector<std::pair<std::int64_t, voxel_grid::chunk_coord>> by_distance;
        by_distance.reserve(chunks.size());
        for (const auto& entry : chunks)
            by_distance.emplace_back(distance(entry.first), entry.first);
        const auto kept_end = by_distance.begin() + static_cast<std::ptrdiff_t>(kept);
        std::nth_element(by_distance.begin(), kept_end, by_distance.end());
        for (auto far = kept_end; far != by_distance.end(); ++far)
            chunks.erase(far->second);
    }

    std::map<voxel_grid::chunk_coord, voxel_grid::data_chunk> chunks;
    voxel_grid::chunk_coord centre{0, 0, 0};
    std::size_t kept = kept_after_letting_go;
    std::size_t most = max_chunks;
};

// Up to a range of 4 the bounds are the fixed ones.
static_assert(remote_chunks::kept_for(4) == remote_chunks::kept_after_letting_go);
static_assert(remote_chunks::most_for(4) == remote_chunks::max_chunks);

} // namespace client

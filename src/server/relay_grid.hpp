#pragma once
// The players bucketed by chunk column for one step, so that the ones whose range may hold a chunk are
// found among the few nearby instead of among all: a bucket is `range` chunks wide on x and z, so every
// chunk within `range` of a column lies in that column's bucket or one of the eight around it. The
// caller still checks the range itself (the buckets are coarser than it, and height is not bucketed).

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "voxel_grid.hpp"

namespace server {

template <typename Player> class relay_grid {
public:
    explicit relay_grid(int range) : width(range > 0 ? range : 1) {}

    void add(const voxel_grid::chunk_coord& chunk, Player* player) {
        buckets[key(bucket_of(chunk.x), bucket_of(chunk.z))].push_back(player);
    }

    // Calls `f(player)` for every player added in the buckets around `chunk`'s column.
    template <typename F> void each_around(const voxel_grid::chunk_coord& chunk, F&& f) const {
        const std::int64_t bx = bucket_of(chunk.x), bz = bucket_of(chunk.z);
        for (std::int64_t x = bx - 1; x <= bx + 1; ++x)
            for (std::int64_t z = bz - 1; z <= bz + 1; ++z) {
                const auto found = buckets.find(key(x, z));
                if (found != buckets.end())
                    for (Player* p : found->second)
                        f(*p);
            }
    }

private:
    std::int64_t bucket_of(std::int64_t c) const { return c >= 0 ? c / width : -((-c + width - 1) / width); }
    static std::uint64_t key(std::int64_t x, std::int64_t z) {
        return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint32_t>(z);
    }

    std::int64_t width;
    std::unordered_map<std::uint64_t, std::vector<Player*>> buckets;
};

} // namespace server

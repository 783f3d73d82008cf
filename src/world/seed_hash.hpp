#pragma once
// A fixed integer hash of a world's seed and a few integers: what makes one seed's land differ from
// another's (the offsets of its noise) and the per-column choices of a land (where trees stand). Pure
// integer arithmetic, so every build and every machine draws the same numbers.

#include <cstdint>

namespace voxel_grid {

// The finaliser of splitmix64: every input bit reaches every output bit.
constexpr std::uint64_t mix64(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// The number drawn for (seed, purpose, a, b): purpose keeps unrelated draws apart, a and b are a place.
constexpr std::uint64_t seed_hash(std::uint64_t seed, std::uint64_t purpose, std::int64_t a = 0,
                                  std::int64_t b = 0) {
    std::uint64_t value = mix64(seed ^ mix64(purpose));
    value = mix64(value + static_cast<std::uint64_t>(a));
    return mix64(value + static_cast<std::uint64_t>(b));
}

// A draw below bound (bound > 0), from the high bits, which mix64 spreads best.
constexpr std::uint32_t below(std::uint64_t draw, std::uint32_t bound) {
    return static_cast<std::uint32_t>(((draw >> 32) * bound) >> 32);
}

} // namespace voxel_grid

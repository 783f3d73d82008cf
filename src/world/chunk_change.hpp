#pragma once
// A chunk's face neighbours, and the entry of the grid's change journal that names them.

#include <array>
#include <cstddef>
#include <cstdint>

#include "coord.hpp"

namespace voxel_grid {

// A chunk's six face neighbours, in the order the bits of chunk_change::neighbours name them.
inline constexpr std::array<std::array<int, 3>, 6> face_neighbour_offsets = {
    {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};

inline chunk_coord neighbour_chunk(const chunk_coord& chunk, std::size_t face) {
    const auto& offset = face_neighbour_offsets[face];
    return chunk_coord(chunk.x + offset[0], chunk.y + offset[1], chunk.z + offset[2]);
}

// A change to the cells of one chunk, as whoever derives data from cells and their neighbours (the
// meshes) needs to know it: the chunk, and which face neighbours see the change across their border.
struct chunk_change {
    chunk_coord chunk;
    // Bit i set: face neighbour i (see face_neighbour_offsets) has a cell next to a changed one.
    std::uint8_t neighbours = 0;
    // Made by set, rather than by the chunk coming into being.
    bool by_set = false;

    bool operator==(const chunk_change&) const = default;
};

} // namespace voxel_grid

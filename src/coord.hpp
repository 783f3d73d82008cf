#pragma once
// Integer coordinates of the voxel world, tagged by space (world cell, chunk, cell within a chunk), and
// the conversions between the spaces. A world cell (x, y, z) is the unit cube x..x+1, y-1..y, z..z+1:
// x and z name its lower face, y names its upper face.

#include <cmath>
#include <type_traits>
#include <utility>

#include <glm/vec3.hpp>

namespace voxel_grid {

// Pure markers: never defined, only used to keep the three spaces apart.
struct world_tag;
struct chunk_tag;
struct intra_chunk_tag;

inline constexpr int chunk_size = 16;

template <typename Tag> class coord {
public:
    int x;
    int y;
    int z;

    coord(int x, int y, int z) : x(x), y(y), z(z) {}

    // The world cell that contains a point: floor in x and z, ceil in y, matching the cell extent.
    static coord fromGlmVec3(const glm::vec3& realPosition) {
        return coord(static_cast<int>(std::floor(realPosition.x)),
                     static_cast<int>(std::ceil(realPosition.y)),
                     static_cast<int>(std::floor(realPosition.z)));
    }

    // Lexicographic, x first: the key order of every coordinate-keyed map of the world.
    bool operator<(const coord& rhs) const {
        if (x != rhs.x)
            return x < rhs.x;
        if (y != rhs.y)
            return y < rhs.y;
        return z < rhs.z;
    }

    bool operator==(const coord& rhs) const { return x == rhs.x && y == rhs.y && z == rhs.z; }
    bool operator!=(const coord& rhs) const { return !(*this == rhs); }

    coord& operator+=(const coord& rhs) {
        x += rhs.x;
        y += rhs.y;
        z += rhs.z;
        return *this;
    }
};

template <typename Tag> coord<Tag> operator+(coord<Tag> lhs, const coord<Tag>& rhs) {
    lhs += rhs;
    return lhs;
}

using world_coord = coord<world_tag>;
using chunk_coord = coord<chunk_tag>;
using intra_chunk_coord = coord<intra_chunk_tag>;

inline world_coord to_world_coord(const chunk_coord& chunk) {
    return world_coord(chunk_size * chunk.x, chunk_size * chunk.y, chunk_size * chunk.z);
}

inline world_coord to_world_coord(const chunk_coord& chunk, const intra_chunk_coord& intra_chunk) {
    return world_coord(chunk_size * chunk.x + intra_chunk.x, chunk_size * chunk.y + intra_chunk.y,
                       chunk_size * chunk.z + intra_chunk.z);
}

// The centre of a cell's unit cube, formed in double precision and rounded once to float.
inline glm::vec3 cell_centre(const world_coord& cell) {
    return glm::vec3(static_cast<float>(cell.x + 0.5), static_cast<float>(cell.y - 0.5),
                     static_cast<float>(cell.z + 0.5));
}

inline std::pair<chunk_coord, intra_chunk_coord> from_world_coord(const world_coord& coord) {
    // Floor division written so that it cannot overflow at INT_MIN: (v + 1) / 16 - 1 for negatives.
    const auto to_chunk = [](int v) { return v >= 0 ? v / chunk_size : (v + 1) / chunk_size - 1; };
    // Remainder with the sign of the divisor, always 0..15.
    const auto to_intra = [](int v) {
        return v >= 0 ? v % chunk_size : ((v % chunk_size) + chunk_size) % chunk_size;
    };
    return {chunk_coord(to_chunk(coord.x), to_chunk(coord.y), to_chunk(coord.z)),
            intra_chunk_coord(to_intra(coord.x), to_intra(coord.y), to_intra(coord.z))};
}

static_assert(std::is_trivially_copyable_v<world_coord>);
static_assert(!std::is_convertible_v<chunk_coord, world_coord>);
static_assert(!std::is_convertible_v<world_coord, chunk_coord>);
static_assert(!std::is_convertible_v<intra_chunk_coord, world_coord>);

} // namespace voxel_grid

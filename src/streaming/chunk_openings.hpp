#pragma once
// Which pairs of a chunk's six sides are joined through its cells that are not opaque: a line of sight
// that enters a chunk by one side can leave it by another only through such cells, since the first
// opaque cell it meets shows a face (or, when the eye itself is in opaque cells, the frame does not ask).
// Worked out with the chunk's mesh, from the chunk's own cells, so that a frame can leave out the chunks
// that no line of sight from the eye reaches (chunk_walk.hpp). Fifteen bits, one for each pair.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "coord.hpp"
#include "voxel_grid.hpp"
#include "world/chunk_change.hpp"

namespace voxel_grid {

// The sides are numbered as face_neighbour_offsets: -x, +x, -y, +y, -z, +z; a side's opposite is
// side ^ 1.
inline constexpr int side_count = 6;

// The bit of the pair of two different sides.
constexpr int side_pair_bit(int a, int b) {
    if (a > b)
        std::swap(a, b);
    // Pairs (0,1) .. (0,5), (1,2) .. (1,5), ...: the pairs before a's take 5 + 4 + ... bits.
    return a * (2 * side_count - a - 1) / 2 + (b - a - 1);
}
static_assert(side_pair_bit(0, 1) == 0 && side_pair_bit(4, 5) == 14 && side_pair_bit(5, 4) == 14);

using side_openings = std::uint16_t;
// Every side joined to every other: what a chunk of air has, and what counts for a chunk whose cells
// are not known.
inline constexpr side_openings every_side_open = (1u << 15) - 1;
inline constexpr side_openings no_side_open = 0;

constexpr bool sides_joined(side_openings openings, int a, int b) {
    return (openings >> side_pair_bit(a, b) & 1u) != 0;
}

// The sides joined to one side, as six bits.
constexpr std::uint8_t sides_joined_to(side_openings openings, int side) {
    std::uint8_t joined = 0;
    for (int other = 0; other < side_count; ++other)
        if (other != side && sides_joined(openings, side, other))
            joined = static_cast<std::uint8_t>(joined | 1u << other);
    return joined;
}

// The openings of a chunk's cells: each group of open cells joined face to face joins every pair of
// the sides it touches. Only groups that touch a side matter, so the fill starts from the border cells.
inline side_openings openings_of(const data_chunk& chunk) {
    if (const cube_template* sole = chunk.sole_kind())
        return kind_of(sole->kind).opaque ? no_side_open : every_side_open;
    constexpr int n = chunk_size;
    constexpr std::size_t cells = std::size_t{n} * n * n;
    const auto index = [](int x, int y, int z) { return static_cast<std::size_t>((x * n + y) * n + z); };
    // 0: opaque or not looked at yet; 1: open and not reached; 2: reached.
    std::array<std::uint8_t, cells> state{};
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z)
                state[index(x, y, z)] = kind_of(chunk.kind_at(intra_chunk_coord(x, y, z))).opaque ? 0 : 1;
    const auto sides_of = [](int x, int y, int z) {
        int sides = 0;
        const auto on = [&sides](int v, int low_side) {
            if (v == 0)
                sides |= 1 << low_side;
            if (v == n - 1)
                sides |= 1 << (low_side + 1);
        };
        on(x, 0);
        on(y, 2);
        on(z, 4);
        return sides;
    };
    side_openings openings = no_side_open;
    std::array<std::uint16_t, cells> stack{};
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
                if (sides_of(x, y, z) == 0 || state[index(x, y, z)] != 1)
                    continue;
                int touched = 0;
                std::size_t top = 0;
                stack[top++] = static_cast<std::uint16_t>(index(x, y, z));
                state[index(x, y, z)] = 2;
                while (top > 0) {
                    const std::size_t at = stack[--top];
                    const int cx = static_cast<int>(at / (n * n)), cy = static_cast<int>(at / n % n),
                              cz = static_cast<int>(at % n);
                    touched |= sides_of(cx, cy, cz);
                    for (const auto& [dx, dy, dz] : face_neighbour_offsets) {
                        const int nx = cx + dx, ny = cy + dy, nz = cz + dz;
                        if (nx < 0 || ny < 0 || nz < 0 || nx >= n || ny >= n || nz >= n)
                            continue;
                        std::uint8_t& next = state[index(nx, ny, nz)];
                        if (next != 1)
                            continue;
                        next = 2;
                        stack[top++] = static_cast<std::uint16_t>(index(nx, ny, nz));
                    }
                }
                for (int a = 0; a < side_count; ++a)
                    for (int b = a + 1; b < side_count; ++b)
                        if ((touched >> a & 1) != 0 && (touched >> b & 1) != 0)
                            openings = static_cast<side_openings>(openings | 1u << side_pair_bit(a, b));
                if (openings == every_side_open)
                    return openings;
            }
    return openings;
}

} // namespace voxel_grid

#pragma once
// The compact cells of one chunk.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "world/cube_template.hpp"
#include "world/terrain.hpp"

namespace voxel_grid {

// The cells of one chunk, y slowest, then x, then z, kept compact: a table of the numbers of the
// distinct kinds the chunk holds and one byte per cell naming a row of it (two bytes once a chunk has held more than 256
// kinds). A chunk whose cells are all alike, as most are (all air), has a table of one row and no
// per-cell array at all. A kind once in the table stays there until the table is full; then the rows
// no cell names any more are dropped.
class data_chunk {
public:
    data_chunk() = default;

    // Fills the chunk with the terrain of its place (see generate_terrain): the classic land's, or the
    // given land's.
    void generate(const chunk_coord& coord_chunk) { generate_terrain(coord_chunk, *this); }
    // A chunk generated whole of one kind (deep stone) keeps no per-cell array, like one of air.
    void generate(const chunk_coord& coord_chunk, const land& ground) {
        generate_land(coord_chunk, ground, *this);
        drop_array_if_uniform();
    }

    // Neither get nor set checks the coordinate: callers pass 0..15 on every axis. A template that is
    // no kind of the registry is refused (std::invalid_argument), so a chunk only ever holds kinds.
    void set(const intra_chunk_coord& coord, const cube_template& cube) {
        if (!cube.is_known())
            throw std::invalid_argument("no kind of cube is \"" + cube.textureName + "\" " +
                                        (cube.is_passable ? "(passable)" : "(solid)"));
        set_kind(coord, cube.kind);
    }

    // The same by the kind's number, below kind_count.
    void set_kind(const intra_chunk_coord& coord, kind_id number) {
        const std::size_t kind = row_of(number);
        if (narrow.empty() && wide.empty()) {
            if (kind == 0)
                return; // already what every cell holds
            narrow.assign(cell_count, 0);
        }
        if (wide.empty())
            narrow[index(coord)] = static_cast<std::uint8_t>(kind);
        else
            wide[index(coord)] = static_cast<std::uint16_t>(kind);
    }

    // The cell's kind as the registry keeps it (template_of): a later set of the cell does not change
    // what the reference shows, and nothing invalidates it.
    const cube_template& get(const intra_chunk_coord& coord) const { return template_of(kind_at(coord)); }

    // The number of the cell's kind.
    kind_id kind_at(const intra_chunk_coord& coord) const {
        const std::size_t i = index(coord);
        if (!narrow.empty())
            return kinds[narrow[i]];
        if (!wide.empty())
            return kinds[wide[i]];
        return kinds.front();
    }

    // The distinct templates the chunk's table holds: at least the ones its cells hold.
    std::size_t kind_count() const { return kinds.size(); }

    // The kind every cell holds, or null when the cells differ (or once did: a chunk that has been
    // filled cell by cell keeps its array).
    const cube_template* sole_kind() const {
        return narrow.empty() && wide.empty() ? &template_of(kinds.front()) : nullptr;
    }

private:
    static constexpr std::size_t cell_count = chunk_size * chunk_size * chunk_size;

    std::size_t index(const intra_chunk_coord& coord) const {
        return static_cast<std::size_t>(chunk_size * coord.x + chunk_size * chunk_size * coord.y + coord.z);
    }

    // The row of the table holding the kind, added when missing.
    std::size_t row_of(kind_id number) {
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
            if (kinds[kind] == number)
                return kind;
        // At most 4096 kinds are in use at once, so a two-byte table never needs more than twice that;
        // the bound also keeps this search short.
        if (kinds.size() == (wide.empty() ? std::size_t{256} : 2 * cell_count))
            drop_unused_kinds();
        if (wide.empty() && kinds.size() == 256)
            widen();
        kinds.push_back(number);
        return kinds.size() - 1;
    }

    // When every cell names the same row, that kind becomes the one row and the array goes: row 0 is
    // what every cell of a chunk without an array holds.
    void drop_array_if_uniform() {
        if (!wide.empty() || narrow.empty())
            return;
        const std::uint8_t first = narrow.front();
        for (const std::uint8_t kind : narrow)
            if (kind != first)
                return;
        kinds = {kinds[first]};
        narrow = {};
    }

    // Renumbers the cells so that only the kinds some cell holds remain, in their old order.
    void drop_unused_kinds() {
        std::vector<std::uint16_t> renumbered(kinds.size(), 0);
        std::vector<bool> used(kinds.size(), false);
        used[0] = narrow.empty() && wide.empty();
        for (const std::uint8_t kind : narrow)
            used[kind] = true;
        for (const std::uint16_t kind : wide)
            used[kind] = true;
        std::vector<kind_id> kept;
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
            if (used[kind]) {
                renumbered[kind] = static_cast<std::uint16_t>(kept.size());
                kept.push_back(kinds[kind]);
            }
        kinds = std::move(kept);
        for (std::uint8_t& kind : narrow)
            kind = static_cast<std::uint8_t>(renumbered[kind]);
        for (std::uint16_t& kind : wide)
            kind = renumbered[kind];
    }

    void widen() {
        wide.assign(narrow.begin(), narrow.end());
        if (wide.empty())
            wide.assign(cell_count, 0);
        narrow = {};
    }

    // Row 0 is what a fresh chunk holds everywhere: air (or, once generated whole of one kind, that kind).
    std::vector<kind_id> kinds{empty_kind};
    std::vector<std::uint8_t> narrow;
    std::vector<std::uint16_t> wide;
};

} // namespace voxel_grid

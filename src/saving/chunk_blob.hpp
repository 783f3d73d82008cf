#pragma once
// The bytes a world file keeps for one changed chunk: a versioned blob of the cells as runs of kind
// numbers (voxel_grid::cube_kinds), or, in worlds saved before kinds had numbers, runs of rows of the
// blob's own table of names. Decoding bounds every size and count first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "voxel_grid.hpp"

namespace world_save {

// Layout, all numbers little-endian (docs/world-format.md):
//   version 2: u8 version (2) | runs of (u16 kind number below voxel_grid::kind_count, u16 length
//   1..4096) covering the 4096 cells exactly, y slowest, then x, then z | nothing after the last run.
//   version 1, read but never written: u8 version (1) | u16 kind count K (1..4096) | K x (u8 flags, bit 0
//   passable | u8 name length L (1..64) | L name bytes) | runs of (u16 kind row, u16 length 1..4096) as
//   above, naming rows of the table.
inline constexpr std::uint8_t chunk_blob_version = 2;
inline constexpr std::uint8_t chunk_blob_names_version = 1;
inline constexpr std::size_t cells_per_chunk =
    voxel_grid::chunk_size * voxel_grid::chunk_size * voxel_grid::chunk_size;
// One kind per cell at most, in a version 1 table.
inline constexpr std::size_t max_blob_kinds = cells_per_chunk;
inline constexpr std::size_t max_kind_name_bytes = 64;
// The largest blob a chunk can need, of either version: version 1's, every cell its own kind with a
// longest name, and a run per cell.
inline constexpr std::size_t max_chunk_blob_bytes =
    1 + 2 + max_blob_kinds * (2 + max_kind_name_bytes) + cells_per_chunk * 4;
// The largest version 2 blob, a run per cell: all that is written now, and all a message carries.
inline constexpr std::size_t max_numbered_blob_bytes = 1 + cells_per_chunk * 4;

// Thrown by decode_chunk_blob: what is wrong with the bytes, in words.
struct chunk_blob_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Kind names, in version 1 blobs and the player row: they end up in file names and messages, so only
// letters, digits, '_' and '-' are kept, 1 to 64 of them.
inline bool is_storable_name(std::string_view name) {
    if (name.empty() || name.size() > max_kind_name_bytes)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// A chunk's cells as a blob holds them: a table of kinds, each the registry's template, in the order
// their first cells come, and per cell its row in the table, in the order y slowest, then x, then z
// (256 y + 16 x + z, the chunk's own order).
struct chunk_cells {
    std::vector<voxel_grid::cube_template> kinds;
    std::vector<std::uint16_t> rows;

    bool operator==(const chunk_cells&) const = default;
};

inline voxel_grid::intra_chunk_coord cell_at(std::size_t index) {
    const int i = static_cast<int>(index);
    constexpr int n = voxel_grid::chunk_size;
    return voxel_grid::intra_chunk_coord(i / n % n, i / (n * n), i % n);
}

namespace detail {
// The table and rows of cells given as kind numbers, one per cell (each below kind_count).
template <typename KindOfCell> chunk_cells cells_by_kind(KindOfCell&& kind_of_cell) {
    chunk_cells cells;
    cells.rows.resize(cells_per_chunk);
    std::array<std::uint16_t, voxel_grid::kind_count> row_of;
    row_of.fill(0xffff);
    for (std::size_t i = 0; i < cells_per_chunk; ++i) {
        const voxel_grid::kind_id kind = kind_of_cell(i);
        if (row_of[kind] == 0xffff) {
            row_of[kind] = static_cast<std::uint16_t>(cells.kinds.size());
            cells.kinds.push_back(voxel_grid::template_of(kind));
        }
        cells.rows[i] = row_of[kind];
    }
    return cells;
}
} // namespace detail

inline chunk_cells cells_of(const voxel_grid::data_chunk& chunk) {
    return detail::cells_by_kind([&chunk](std::size_t i) { return chunk.kind_at(cell_at(i)); });
}

// Refuses (std::invalid_argument) cells no decoder would take back: a template that is no kind, a row
// outside the table. Such a blob would make the world file unreadable, so it must never be written.
inline std::vector<std::uint8_t> encode_chunk_blob(const chunk_cells& cells) {
    if (cells.kinds.empty() || cells.kinds.size() > max_blob_kinds || cells.rows.size() != cells_per_chunk)
        throw std::invalid_argument("chunk cells out of the blob's bounds");
    for (const voxel_grid::cube_template& kind : cells.kinds)
        if (!kind.is_known())
            throw std::invalid_argument("a cube no world file can keep: " + kind.textureName);
    std::vector<std::uint8_t> blob;
    const auto put16 = [&blob](std::size_t v) {
        blob.push_back(static_cast<std::uint8_t>(v & 0xff));
        blob.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    blob.push_back(chunk_blob_version);
    for (std::size_t start = 0; start < cells_per_chunk;) {
        const std::uint16_t row = cells.rows[start];
        if (row >= cells.kinds.size())
            throw std::invalid_argument("a cell names no row of its chunk's table");
        const voxel_grid::kind_id kind = cells.kinds[row].kind;
        std::size_t end = start + 1;
        while (end < cells_per_chunk && cells.rows[end] < cells.kinds.size() &&
               cells.kinds[cells.rows[end]].kind == kind)
            ++end;
        put16(kind);
        put16(end - start);
        start = end;
    }
    return blob;
}

inline std::vector<std::uint8_t> encode_chunk_blob(const voxel_grid::data_chunk& chunk) {
    return encode_chunk_blob(cells_of(chunk));
}

// Throws chunk_blob_error unless the bytes are exactly one blob of either version. A version 1 blob names
// its kinds, and what a name means now comes from the registry alone: a kind's name is that kind, with
// the registry's passability whatever the blob's flag said (a passable "green_cube" is a solid green
// cube, a solid "empty" is air), and a name that is no kind (a made-up "zzz_no_such_texture") is air,
// as it was never drawn. Each such row is described in `mended`, when given.
inline chunk_cells decode_chunk_blob(std::span<const std::uint8_t> blob,
                                     std::vector<std::string>* mended = nullptr) {
    if (blob.size() > max_chunk_blob_bytes)
        throw chunk_blob_error("it is " + std::to_string(blob.size()) +
                               " bytes, more than any chunk needs (" + std::to_string(max_chunk_blob_bytes) +
                               ")");
    std::size_t at = 0;
    const auto need = [&](std::size_t bytes, const char* what) {
        if (blob.size() - at < bytes)
            throw chunk_blob_error(std::string("it ends inside ") + what);
    };
    const auto get8 = [&](const char* what) {
        need(1, what);
        return blob[at++];
    };
    const auto get16 = [&](const char* what) {
        need(2, what);
        const std::size_t v = blob[at] | std::size_t{blob[at + 1]} << 8;
        at += 2;
        return v;
    };

    const std::uint8_t version = get8("its version");
    if (version != chunk_blob_version && version != chunk_blob_names_version)
        throw chunk_blob_error("its version is " + std::to_string(version) + ", not " +
                               std::to_string(chunk_blob_names_version) + " or " +
                               std::to_string(chunk_blob_version));

    // Version 1: each row of the table as the kind it stands for now.
    std::vector<voxel_grid::kind_id> kind_of_row;
    if (version == chunk_blob_names_version) {
        const std::size_t kind_count = get16("its kind count");
        if (kind_count == 0 || kind_count > max_blob_kinds)
            throw chunk_blob_error("it lists " + std::to_string(kind_count) + " kinds, not 1 to " +
                                   std::to_string(max_blob_kinds));
        kind_of_row.reserve(kind_count);
        for (std::size_t k = 0; k < kind_count; ++k) {
            const std::uint8_t flags = get8("its kind table");
            if (flags > 1)
                throw chunk_blob_error("kind " + std::to_string(k) + " has unknown flags");
            const std::size_t length = get8("its kind table");
            need(length, "its kind table");
            const std::string_view name(reinterpret_cast<const char*>(blob.data() + at), length);
            at += length;
            if (!is_storable_name(name))
                throw chunk_blob_error("kind " + std::to_string(k) +
                                       " has no name of 1 to 64 letters, digits, '_' or '-'");
            const bool passable = flags == 1;
            const std::optional<voxel_grid::kind_id> kind = voxel_grid::kind_named(name);
            kind_of_row.push_back(kind.value_or(voxel_grid::empty_kind));
            if (mended != nullptr && (!kind || voxel_grid::kind_of(*kind).passable != passable))
                mended->push_back("\"" + std::string(name) + "\" " + (passable ? "(passable)" : "(solid)") +
                                  (kind ? " is taken as " + std::string(name) + ", " +
                                              (passable ? "solid" : "passable")
                                        : " is no kind of cube: taken as air"));
        }
    }

    std::vector<voxel_grid::kind_id> kinds;
    kinds.reserve(cells_per_chunk);
    while (kinds.size() < cells_per_chunk) {
        const std::size_t number = get16("its cells");
        const std::size_t length = get16("its cells");
        if (version == chunk_blob_names_version && number >= kind_of_row.size())
            throw chunk_blob_error("a run names kind " + std::to_string(number) + " of " +
                                   std::to_string(kind_of_row.size()));
        if (version == chunk_blob_version && !voxel_grid::is_kind(static_cast<std::uint32_t>(number)))
            throw chunk_blob_error("a run names kind " + std::to_string(number) + ", and there are " +
                                   std::to_string(voxel_grid::kind_count));
        if (length == 0 || length > cells_per_chunk - kinds.size())
            throw chunk_blob_error("its runs do not cover the 4096 cells exactly");
        kinds.insert(kinds.end(), length,
                     version == chunk_blob_names_version ? kind_of_row[number]
                                                         : static_cast<voxel_grid::kind_id>(number));
    }
    if (at != blob.size())
        throw chunk_blob_error(std::to_string(blob.size() - at) + " bytes follow its last cell");
    return detail::cells_by_kind([&kinds](std::size_t i) { return kinds[i]; });
}

// Sets every cell of `chunk`, so what it held before (generated terrain) is replaced entirely.
inline void fill_chunk(const chunk_cells& cells, voxel_grid::data_chunk& chunk) {
    if (cells.rows.size() != cells_per_chunk)
        throw std::invalid_argument("chunk cells out of the blob's bounds");
    for (const std::uint16_t row : cells.rows)
        if (row >= cells.kinds.size())
            throw std::invalid_argument("a cell names no row of its chunk's table");
    for (std::size_t i = 0; i < cells_per_chunk; ++i)
        chunk.set(cell_at(i), cells.kinds[cells.rows[i]]);
}

} // namespace world_save

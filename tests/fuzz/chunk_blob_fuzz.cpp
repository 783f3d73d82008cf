// Any bytes as a chunk blob from a world file. A chunk_blob_error is a normal outcome; a crash, a leak,
// a sanitizer report or any other exception is a fault. Cells that decode must be what the game relies
// on: 4096 of them, each naming a row of a table of storable kinds; and encoded again they give a blob
// no longer than the input (runs merge, nothing grows) that decodes to the same cells.
//
// The cells are not filled into a data_chunk here: the world keeps every kind it ever saw, so millions
// of made-up names would only measure memory; world_file_fuzz fills the chunks of whole files.

#include <cstddef>
#include <cstdint>

#include "saving/chunk_blob.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace world_save;
    try {
        const chunk_cells cells = decode_chunk_blob({data, size});
        require(!cells.kinds.empty() && cells.kinds.size() <= max_blob_kinds);
        require(cells.rows.size() == cells_per_chunk);
        for (const std::uint16_t row : cells.rows)
            require(row < cells.kinds.size());
        for (const auto& kind : cells.kinds)
            require(kind.is_known() && kind == voxel_grid::template_of(kind.kind));
        const auto again = encode_chunk_blob(cells);
        require(again.size() <= size);
        require(decode_chunk_blob(again) == cells);
    } catch (const chunk_blob_error&) {
    }
    return 0;
}

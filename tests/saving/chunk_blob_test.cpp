/*
 * Checks that chunks survive being encoded to blobs and decoded again, and that input breaking the
 * format is refused. The shapes table supplies chunks from untouched to largest; the round trip
 * decodes each over unrelated terrain and compares the cells, and the size test reuses the last
 * shape. The refusal tests hand the encoder bad names and damage a hand-written blob at fixed
 * offsets, so a change of layout has to be carried into small_blob and the defects together.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "saving/chunk_blob.hpp"
#include "voxel_grid.hpp"

using namespace voxel_grid;
using namespace world_save;

namespace {

using bytes = std::vector<std::uint8_t>;

std::unique_ptr<data_chunk> generated(const chunk_coord& coord) {
    auto chunk = std::make_unique<data_chunk>();
    chunk->generate(coord);
    return chunk;
}

// Every cell's template, in blob order.
std::vector<cube_template> cells(const data_chunk& chunk) {
    std::vector<cube_template> all;
    for (std::size_t i = 0; i < cells_per_chunk; ++i)
        all.push_back(chunk.get(cell_at(i)));
    return all;
}

// Padding keeps the numbers distinct at one length: name_of(12, 8) is "k12_____". The length must
// hold the k and every digit, because resize also cuts: at length 3, both 123 and 124 would become
// "k12".
std::string name_of(std::size_t i, std::size_t length) {
    std::string name = "k" + std::to_string(i);
    name.resize(length, '_');
    return name;
}

struct shape {
    const char* name;
    std::function<void(data_chunk&)> make;
};

// The order matters: the size test takes the last shape by its index, 4, so a shape added before
// it must move that index too.
const shape shapes[] = {
    {"air", [](data_chunk&) {}},
    {"terrain", [](data_chunk& c) { c.generate(chunk_coord(3, 0, -2)); }},
    {"terrain dug and built on, a passable kind and a solid one of the same name",
     [](data_chunk& c) {
         c.generate(chunk_coord(0, 0, 0));
         c.set(intra_chunk_coord(0, 0, 0), cube_template());
         c.set(intra_chunk_coord(5, 9, 5), cube_template("red_cube"));
         // This neighbour differs from the one before in its flag alone, so an encoder that told
         // kinds apart by name would give one of the two cells back wrong.
         c.set(intra_chunk_coord(6, 9, 5), cube_template("red_cube", true));
         c.set(intra_chunk_coord(15, 15, 15), cube_template("green_cube"));
     }},
    // Past 256 kinds the chunk keeps two bytes a cell; a checkerboard makes every run one cell long.
    {"300 kinds in a checkerboard",
     [](data_chunk& c) {
         for (std::size_t i = 0; i < cells_per_chunk; ++i)
             if (i % 2 == 0)
                 c.set(cell_at(i), cube_template(name_of(i % 300, 8), i % 3 == 0));
     }},
    // The largest blob there is: a kind per cell, each with a longest name.
    {"a kind of 64-byte name in every cell",
     [](data_chunk& c) {
         for (std::size_t i = 0; i < cells_per_chunk; ++i)
             c.set(cell_at(i), cube_template(name_of(i, max_kind_name_bytes), true));
     }},
};

TEST(chunk_blob, decodes_to_every_cell_encoded) {
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const auto original = std::make_unique<data_chunk>();
        s.make(*original);
        const bytes blob = encode_chunk_blob(*original);
        EXPECT_LE(blob.size(), max_chunk_blob_bytes);
        // Over terrain: the stored chunk must replace what generation put there, air cells included.
        const auto restored = generated(chunk_coord(0, 0, 0));
        fill_chunk(decode_chunk_blob(blob), *restored);
        ASSERT_EQ(cells(*restored), cells(*original));
    }
}

TEST(chunk_blob, sizes_stay_within_the_bound_and_common_chunks_are_small) {
    const auto air = std::make_unique<data_chunk>();
    // In the layout small_blob spells out, a three-byte head, one kind with a five-letter name and
    // one run over the whole chunk take 3 + 7 + 4 = 14 bytes.
    EXPECT_LE(encode_chunk_blob(*air).size(), 16u);
    for (int x = -4; x <= 4; x += 2) {
        SCOPED_TRACE(x);
        EXPECT_LE(encode_chunk_blob(*generated(chunk_coord(x, 0, 2 * x))).size(), 1024u);
    }
    // The bound is exact: the largest chunk fills it to the byte, and the decoder takes it.
    const auto largest = std::make_unique<data_chunk>();
    // With 4096 kinds of 64-byte names and 4096 runs of one cell, the same layout gives 3 + 4096 *
    // (2 + 64) + 4096 * 4 = 286723 bytes.
    shapes[4].make(*largest);
    EXPECT_EQ(encode_chunk_blob(*largest).size(), max_chunk_blob_bytes);
}

TEST(chunk_blob, encoder_refuses_names_no_decoder_takes_back) {
    for (const std::string& name :
         std::vector<std::string>{"", "red cube", "../red_cube", std::string(65, 'a')}) {
        SCOPED_TRACE(name);
        const auto chunk = std::make_unique<data_chunk>();
        chunk->set(intra_chunk_coord(1, 2, 3), cube_template(name));
        EXPECT_THROW(encode_chunk_blob(*chunk), std::invalid_argument);
    }
}

// A blob of two kinds and three runs, then one defect at a time.
bytes small_blob() {
    // The version comes first, then the kind count in two bytes, low byte first. A kind is flags,
    // name length and name; a run is a kind number and a cell count, two bytes each, so 0x00, 0x08
    // reads as 0x0800 = 2048. The runs must add up to the chunk: 2048 + 1 + 2047 = 4096.
    bytes blob{1, 2, 0};
    blob.insert(blob.end(), {1, 5, 'e', 'm', 'p', 't', 'y'});
    blob.insert(blob.end(), {0, 3, 'r', 'e', 'd'});
    blob.insert(blob.end(), {0, 0, 0x00, 0x08}); // air, 2048 cells
    blob.insert(blob.end(), {1, 0, 0x01, 0x00}); // red, 1
    blob.insert(blob.end(), {0, 0, 0xff, 0x07}); // air, 2047
    return blob;
}

TEST(chunk_blob, decoder_refuses_every_bound_broken) {
    // The undamaged blob must pass first, or the refusals below could come from the blob itself.
    ASSERT_NO_THROW(decode_chunk_blob(small_blob()));
    struct defect {
        const char* name;
        std::function<void(bytes&)> change;
        const char* reason;
    };
    // In small_blob, bytes 1-2 are the kind count, 3-9 the first kind, 10-14 the second and 15-26
    // the runs. Writing 0x08 at byte 26 makes the last run 0x08ff = 2303 cells, and 2048 + 1 +
    // 2303 = 4352 overshoots 4096. The 65-byte name really gets its 60 extra letters, so only the
    // length limit is broken.
    const defect defects[] = {
        {"empty", [](bytes& b) { b.clear(); }, "ends inside its version"},
        {"another version", [](bytes& b) { b[0] = 2; }, "version is 2"},
        {"no kinds", [](bytes& b) { b[1] = 0; }, "lists 0 kinds"},
        {"more kinds than cells", [](bytes& b) { b[1] = 0x01, b[2] = 0x10; }, "lists 4097 kinds"},
        {"unknown flags", [](bytes& b) { b[3] = 3; }, "kind 0 has unknown flags"},
        {"a name of no bytes", [](bytes& b) { b[4] = 0; }, "kind 0 has no name"},
        {"a name that is a path", [](bytes& b) { b[13] = '/'; }, "kind 1 has no name"},
        {"a name of 65 bytes",
         [](bytes& b) {
             b[4] = 65;
             b.insert(b.begin() + 10, 60, 'x');
         },
         "kind 0 has no name"},
        {"cut inside the table", [](bytes& b) { b.resize(12); }, "ends inside its kind table"},
        {"a run of a kind not in the table", [](bytes& b) { b[19] = 2; }, "a run names kind 2 of 2"},
        {"a run of no cells", [](bytes& b) { b[21] = 0; }, "do not cover the 4096 cells exactly"},
        {"runs past the last cell", [](bytes& b) { b[26] = 0x08; }, "do not cover the 4096 cells exactly"},
        {"runs short of the last cell", [](bytes& b) { b.resize(b.size() - 4); }, "ends inside its cells"},
        {"a byte after the last run", [](bytes& b) { b.push_back(0); }, "1 bytes follow its last cell"},
        {"larger than any chunk", [](bytes& b) { b.resize(max_chunk_blob_bytes + 1); },
         "more than any chunk"},
    };
    for (const defect& d : defects) {
        SCOPED_TRACE(d.name);
        bytes blob = small_blob();
        d.change(blob);
        try {
            decode_chunk_blob(blob);
            ADD_FAILURE() << "decoded";
        } catch (const chunk_blob_error& error) {
            // Matching the reason shows that the intended check refused the blob, not another one
            // that tripped first.
            EXPECT_NE(std::string(error.what()).find(d.reason), std::string::npos) << error.what();
        }
    }
}

// The fuzzer starts from these; a format change must bring new ones.
TEST(chunk_blob, fuzz_seeds_are_valid_blobs) {
    const std::filesystem::path seeds = std::filesystem::path(ZIB_FUZZ_CORPUS) / "chunk_blob";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const bytes blob{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NO_THROW(decode_chunk_blob(blob));
        ++count;
    }
    // An empty seed folder would otherwise pass with nothing decoded.
    EXPECT_GT(count, 0);
}

} // namespace

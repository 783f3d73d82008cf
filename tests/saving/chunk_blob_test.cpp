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

struct shape {
    const char* name;
    std::function<void(data_chunk&)> make;
};

const shape shapes[] = {
    {"air", [](data_chunk&) {}},
    {"terrain", [](data_chunk& c) { c.generate(chunk_coord(3, 0, -2)); }},
    {"terrain dug and built on with every kind",
     [](data_chunk& c) {
         c.generate(chunk_coord(0, 0, 0));
         c.set(intra_chunk_coord(0, 0, 0), cube_template());
         c.set(intra_chunk_coord(5, 9, 5), cube_template("red_cube"));
         c.set(intra_chunk_coord(6, 9, 5), cube_template("green_cube"));
         c.set(intra_chunk_coord(15, 15, 15), cube_template("white_cube"));
     }},
    // The largest blob there is: every run one cell long, the kinds taking turns.
    {"every kind in turn, a run per cell",
     [](data_chunk& c) {
         for (std::size_t i = 0; i < cells_per_chunk; ++i)
             c.set_kind(cell_at(i), static_cast<kind_id>(i % kind_count));
     }},
};

TEST(chunk_blob, decodes_to_every_cell_encoded) {
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const auto original = std::make_unique<data_chunk>();
        s.make(*original);
        const bytes blob = encode_chunk_blob(*original);
        ASSERT_FALSE(blob.empty());
        EXPECT_EQ(blob[0], chunk_blob_version);
        EXPECT_LE(blob.size(), max_numbered_blob_bytes);
        // Over terrain: the stored chunk must replace what generation put there, air cells included.
        const auto restored = generated(chunk_coord(0, 0, 0));
        fill_chunk(decode_chunk_blob(blob), *restored);
        ASSERT_EQ(cells(*restored), cells(*original));
    }
}

TEST(chunk_blob, sizes_stay_within_the_bound_and_common_chunks_are_small) {
    const auto air = std::make_unique<data_chunk>();
    EXPECT_LE(encode_chunk_blob(*air).size(), 16u);
    for (int x = -4; x <= 4; x += 2) {
        SCOPED_TRACE(x);
        EXPECT_LE(encode_chunk_blob(*generated(chunk_coord(x, 0, 2 * x))).size(), 1024u);
    }
    // The bound is exact: the largest chunk fills it to the byte, and the decoder takes it.
    const auto largest = std::make_unique<data_chunk>();
    shapes[3].make(*largest);
    EXPECT_EQ(encode_chunk_blob(*largest).size(), max_numbered_blob_bytes);
}

// A template that is no kind never reaches a blob: the world file would hold what no game can read.
TEST(chunk_blob, encoder_refuses_what_is_no_kind) {
    for (const cube_template& cube : {cube_template("zzz_no_such_texture", false), cube_template("empty", false),
                                      cube_template("green_cube", true)}) {
        SCOPED_TRACE(cube.textureName);
        chunk_cells cells = cells_of(data_chunk());
        cells.kinds.push_back(cube);
        cells.rows[7] = 1;
        EXPECT_THROW(encode_chunk_blob(cells), std::invalid_argument);
    }
}

// A blob of kind numbers, three runs, then one defect at a time.
bytes small_blob() {
    bytes blob{2};
    blob.insert(blob.end(), {0, 0, 0x00, 0x08}); // air, 2048 cells
    blob.insert(blob.end(), {1, 0, 0x01, 0x00}); // red, 1
    blob.insert(blob.end(), {0, 0, 0xff, 0x07}); // air, 2047
    return blob;
}

// The same cells as a world saved before kinds had numbers holds them: a table of names.
bytes small_named_blob() {
    bytes blob{1, 2, 0};
    blob.insert(blob.end(), {1, 5, 'e', 'm', 'p', 't', 'y'});
    blob.insert(blob.end(), {0, 8, 'r', 'e', 'd', '_', 'c', 'u', 'b', 'e'});
    blob.insert(blob.end(), {0, 0, 0x00, 0x08}); // air, 2048 cells
    blob.insert(blob.end(), {1, 0, 0x01, 0x00}); // red, 1
    blob.insert(blob.end(), {0, 0, 0xff, 0x07}); // air, 2047
    return blob;
}

struct defect {
    const char* name;
    std::function<void(bytes&)> change;
    std::string reason;
};

void expect_refused(const bytes& good, const std::vector<defect>& defects) {
    for (const defect& d : defects) {
        SCOPED_TRACE(d.name);
        bytes blob = good;
        d.change(blob);
        try {
            decode_chunk_blob(blob);
            ADD_FAILURE() << "decoded";
        } catch (const chunk_blob_error& error) {
            EXPECT_NE(std::string(error.what()).find(d.reason), std::string::npos) << error.what();
        }
    }
}

TEST(chunk_blob, decoder_refuses_every_bound_broken) {
    ASSERT_EQ(decode_chunk_blob(small_blob()), decode_chunk_blob(small_named_blob()));
    const std::uint8_t last_kind = static_cast<std::uint8_t>(kind_count - 1);
    expect_refused(small_blob(),
                   {
                       {"empty", [](bytes& b) { b.clear(); }, "ends inside its version"},
                       {"another version", [](bytes& b) { b[0] = 3; }, "version is 3"},
                       {"version 0", [](bytes& b) { b[0] = 0; }, "version is 0"},
                       {"a kind past the last", [](bytes& b) { b[5] = static_cast<std::uint8_t>(kind_count); },
                        "a run names kind " + std::to_string(kind_count) + ","},
                       {"a kind beyond a byte", [](bytes& b) { b[6] = 1; }, "a run names kind 257"},
                       {"a run of no cells", [](bytes& b) { b[7] = 0; }, "do not cover the 4096 cells exactly"},
                       {"runs past the last cell", [](bytes& b) { b[12] = 0x08; },
                        "do not cover the 4096 cells exactly"},
                       {"runs short of the last cell", [](bytes& b) { b.resize(b.size() - 4); },
                        "ends inside its cells"},
                       {"a byte after the last run", [](bytes& b) { b.push_back(0); }, "1 bytes follow its last cell"},
                       {"larger than any chunk", [](bytes& b) { b.resize(max_chunk_blob_bytes + 1); },
                        "more than any chunk"},
                   });
    // The last kind, just inside, is taken.
    bytes last = small_blob();
    last[5] = last_kind;
    EXPECT_EQ(decode_chunk_blob(last).kinds.at(1), template_of(last_kind));
    expect_refused(small_named_blob(),
                   {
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
                       {"a run of a kind not in the table", [](bytes& b) { b[24] = 2; }, "a run names kind 2 of 2"},
                       {"a run of no cells", [](bytes& b) { b[26] = 0; }, "do not cover the 4096 cells exactly"},
                       {"a byte after the last run", [](bytes& b) { b.push_back(0); }, "1 bytes follow its last cell"},
                   });
}

// A world saved before kinds had numbers names its kinds, and may hold what hostile clients got stored:
// each name means what the registry says it is, and what no kind is becomes air, each said once.
TEST(chunk_blob, names_of_an_older_world_are_taken_through_the_registry) {
    const struct {
        const char* name;
        std::uint8_t flags;
        std::string kind;
        const char* mended; // none: taken as it was
    } rows[] = {
        {"a solid kind as it was", 0, "red_cube", nullptr},
        {"air as it was", 1, "empty", nullptr},
        {"a solid empty", 0, "empty", "\"empty\" (solid) is taken as empty, passable"},
        {"a walk-through green cube", 1, "green_cube", "\"green_cube\" (passable) is taken as green_cube, solid"},
        {"a made-up kind", 0, "empty", "\"zzz_no_such_texture\" (solid) is no kind of cube: taken as air"},
    };
    const std::string names[] = {"red_cube", "empty", "empty", "green_cube", "zzz_no_such_texture"};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        bytes blob{1, 2, 0, 1, 5, 'e', 'm', 'p', 't', 'y', rows[i].flags, static_cast<std::uint8_t>(names[i].size())};
        blob.insert(blob.end(), names[i].begin(), names[i].end());
        blob.insert(blob.end(), {0, 0, 0xff, 0x0f, 1, 0, 1, 0}); // air, 4095 cells; the row, 1
        std::vector<std::string> mended;
        const auto chunk = std::make_unique<data_chunk>();
        fill_chunk(decode_chunk_blob(blob, &mended), *chunk);
        EXPECT_EQ(chunk->get(cell_at(4095)), template_of(*kind_named(rows[i].kind)));
        EXPECT_EQ(chunk->get(cell_at(0)), cube_template());
        EXPECT_EQ(mended, rows[i].mended ? std::vector<std::string>{rows[i].mended} : std::vector<std::string>{});
        // Saved again, it is a blob of numbers with the same cells.
        const bytes again = encode_chunk_blob(*chunk);
        EXPECT_EQ(again[0], chunk_blob_version);
        EXPECT_EQ(decode_chunk_blob(again), decode_chunk_blob(blob));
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

// Writes the seed corpora of the save fuzzers with the game's own code: chunk blobs into
// corpus/chunk_blob/ and small world files into corpus/world_file/, below the folder given (the
// repository's tests/fuzz/corpus when run from the repository root). The seeds cover what the decoder
// and the open handle differently: air, terrain, edits, passable kinds, a two-byte table, longest names,
// a new world, a world with a player, chunks at the world's corners, a server's players' places and accounts,
// a natural land, and small pages.
//
// usage: make_save_corpus [CORPUS_FOLDER]

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "saving/saved_world.hpp"
#include "saving/sqlite_handle.hpp"

using namespace voxel_grid;
using namespace world_save;
namespace fs = std::filesystem;

namespace {

data_chunk terrain_dug_and_built() {
    data_chunk chunk;
    chunk.generate(chunk_coord(0, 0, 0));
    chunk.set(intra_chunk_coord(0, 0, 0), cube_template());
    chunk.set(intra_chunk_coord(4, 8, 4), cube_template("red_cube"));
    chunk.set(intra_chunk_coord(5, 8, 4), cube_template("green_cube"));
    chunk.set(intra_chunk_coord(6, 8, 4), cube_template("white_cube"));
    return chunk;
}

const std::vector<std::pair<const char*, std::function<data_chunk()>>> chunks = {
    {"air", [] { return data_chunk(); }},
    {"terrain",
     [] {
         data_chunk chunk;
         chunk.generate(chunk_coord(-3, 0, 5));
         return chunk;
     }},
    {"terrain_dug_and_built", terrain_dug_and_built},
    // Every kind in turn, in short runs. (The seeds named v1_* are blobs of the older version, which
    // names its kinds, written by the game before kinds had numbers; they stay as they are.)
    {"every_kind",
     [] {
         data_chunk chunk;
         for (std::size_t i = 0; i < 600; ++i)
             chunk.set_kind(cell_at(i * 5), static_cast<kind_id>(i % kind_count));
         return chunk;
     }},
};

void write_file(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::vector<std::pair<const char*, std::function<void(saved_world&)>>> worlds = {
    {"new", [](saved_world&) {}},
    {"player_and_an_edit",
     [](saved_world& world) {
         world.save_chunk(chunk_coord(0, 0, 0), terrain_dug_and_built());
         world.save_player({{0.5f, 3.0f, 0.5f}, {0.6f, 0.0f, 0.8f}, cube_template("white_cube")});
     }},
    {"corners",
     [](saved_world& world) {
         data_chunk lone;
         lone.set(intra_chunk_coord(15, 15, 15), cube_template("red_cube"));
         world.save_chunk(chunk_coord(-134217728, -134217728, -134217728), lone);
         world.save_chunk(chunk_coord(134217727, 134217727, 134217727), lone);
         world.save_chunk(chunk_coord(-1, 0, 2), chunks[3].second());
         world.save_player({{-1e6f, 0.0f, 1e6f}, {0.0f, -0.6f, 0.8f}, cube_template("green_cube")});
     }},
    {"places", [](saved_world& world) { world.save_chunk(chunk_coord(0, 0, 0), terrain_dug_and_built()); }},
    {"accounts", [](saved_world& world) { world.save_chunk(chunk_coord(0, 0, 0), terrain_dug_and_built()); }},
    {"natural", [](saved_world& world) { world.save_chunk(chunk_coord(0, -1, 0), terrain_dug_and_built()); }},
};

// The land a world is made of, where it is not the classic land: a seed with its top bit set, which the
// file keeps as a negative number.
const std::map<std::string, land> lands_of = {
    {"natural", {land_kind::natural, 0xfedcba9876543210u}},
};

// What a server's world keeps beside the edits, written once the game has closed the world: the
// players' places, with the longest name and places at the bounds.
const std::map<std::string, place_map> places_of = {
    {"places",
     {{"alice", {0.5f, 9.0f, 0.5f}},
      {std::string(32, '~'), {-1073741824.0f, 0.0f, 1073741824.0f}},
      {"a b", {1e6f, -3.5f, 0.25f}}}},
};

// A server's accounts, with the longest name and the longest hash a row may hold.
const std::map<std::string, account_map> accounts_of = {
    {"accounts",
     {{"alice", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk"},
      {std::string(32, '~'), "$argon2id$v=19$m=65536,t=2,p=1$" + std::string(max_account_hash_bytes - 31, 'A')}}},
};

} // namespace

int main(int argc, char** argv) {
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path("tests/fuzz/corpus");
    fs::create_directories(corpus / "chunk_blob");
    fs::create_directories(corpus / "world_file");
    for (const auto& [name, make] : chunks)
        write_file(corpus / "chunk_blob" / name, encode_chunk_blob(make()));
    for (const auto& [name, fill] : worlds) {
        const fs::path file = corpus / "world_file" / (std::string(name) + ".zib");
        fs::remove(file);
        {
            const auto made_of = lands_of.find(name);
            saved_world world(file, land_choice{made_of == lands_of.end() ? land{} : made_of->second, {}, {}});
            fill(world);
        }
        if (const auto places = places_of.find(name); places != places_of.end()) {
            world_file kept(file);
            world_batch batch;
            batch.places = places->second;
            kept.write(batch);
        }
        if (const auto accounts = accounts_of.find(name); accounts != accounts_of.end())
            world_file(file).add_accounts(accounts->second);
        // The same world in pages of 512 bytes: a file a quarter the size to mutate.
        const fs::path small = corpus / "world_file" / (std::string(name) + "_small_pages.zib");
        fs::copy_file(file, small, fs::copy_options::overwrite_existing);
        const sqlite_connection db = open_connection(small.string(), SQLITE_OPEN_READWRITE);
        exec(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM; PRAGMA journal_mode=WAL");
    }
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "texture_image")
            std::cout << entry.path().string() << ": " << entry.file_size() << " bytes\n";
}

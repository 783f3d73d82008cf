// Any bytes as a world file, opened the way the game opens one: written to a file in a private folder,
// opened (checks, lock, write-ahead log), every stored chunk filled into a chunk and the player read,
// then one batch written back. A world_file_error is a normal outcome; a crash, a hang, a leak, a
// sanitizer report or any other exception is a fault, and so is accepted content the game could not use.
// The folder is emptied after each input, so no log of one input is read with the next.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "saving/chunk_blob.hpp"
#include "require.hpp"
#include "saving/world_file.hpp"

namespace {

namespace fs = std::filesystem;

// Memory-backed where there is such a folder, as the files are written and synced for every input;
// removed when the run ends.
struct private_folder {
    fs::path path;
    private_folder() {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "zib-world-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~private_folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void play(const fs::path& file) {
    using namespace world_save;
    world_file world(file);
    world_contents contents = world.take_contents();
    world_batch batch;
    for (auto& [coord, blob] : contents.chunks) {
        require(is_storable(coord));
        voxel_grid::data_chunk chunk;
        fill_chunk(decode_chunk_blob(blob), chunk);
        if (batch.chunks.empty())
            batch.chunks.emplace(coord, encode_chunk_blob(chunk));
    }
    if (contents.player) {
        require(is_storable(*contents.player));
        batch.player = contents.player;
    }
    if (!batch.empty())
        world.write(batch);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const private_folder folder;
    const fs::path file = folder.path / "world.zib";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(static_cast<bool>(out));
    }
    try {
        play(file);
    } catch (const world_save::world_file_error&) {
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(file.string() + suffix);
    return 0;
}

#pragma once
// A world kept in a file while the game plays, as the frame thread sees it: what was saved is read back
// from memory, never from the disk, and every save goes to the writer thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "saving/chunk_blob.hpp"
#include "coord.hpp"
#include "voxel_grid.hpp"
#include "saving/world_file.hpp"
#include "saving/world_saves.hpp"
#include "saving/world_writer.hpp"

namespace world_save {

// Every call comes from one thread, the frame thread; only the writer inside runs elsewhere.
class saved_world {
public:
    // Opens (or creates) the file as world_file does, throwing world_file_error.
    explicit saved_world(const std::filesystem::path& file,
                         std::chrono::milliseconds max_delay = world_writer::default_max_delay)
        : saved_world(world_file(file), max_delay) {}
    // A new world is made of choice.fresh; an existing one must agree with what choice insists on.
    saved_world(const std::filesystem::path& file, const voxel_grid::land_choice& choice,
                std::chrono::milliseconds max_delay = world_writer::default_max_delay)
        : saved_world(world_file(file, world_file::reading::everything, choice), max_delay) {}

    // The world's land: what its unchanged chunks are generated in.
    const voxel_grid::land& land() const { return saved_.ground; }

    saved_world(const saved_world&) = delete;
    saved_world& operator=(const saved_world&) = delete;

    // The player as the file held it at open; none for a new world.
    const std::optional<player_state>& player() const { return saved_.player; }

    // What the file's old chunks held that is no kind now, and what it was taken as (world_contents).
    const std::vector<std::string>& mended() const { return saved_.mended; }

    // Whether a copy of the chunk was saved, in the file or since.
    bool has_chunk(const voxel_grid::chunk_coord& coord) const { return saved_.chunks.contains(coord); }

    // Sets every cell of `chunk` from the latest saved copy and returns true; returns false and leaves
    // `chunk` alone when none was saved (generate it then). A copy saved a moment ago and not yet
    // written comes back the same: this reads memory only.
    bool restore_chunk(const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) const {
        const auto found = saved_.chunks.find(coord);
        if (found == saved_.chunks.end())
            return false;
        fill_chunk(decode_chunk_blob(found->second), chunk);
        return true;
    }

    // Keeps the chunk's cells as they are now; they reach the file within max_delay and a commit. Throws
    // std::invalid_argument for what no world file may hold: a chunk beyond the cells of int
    // coordinates (set never changes one) or a cube that is no kind (a chunk never holds one).
    void save_chunk(const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
        saved_.chunks.insert_or_assign(coord, saves_.save_chunk(coord, chunk).blob);
    }

    // Keeps the player as it is now, unless nothing changed since the last call. A state no world may
    // hold (see is_storable) is not kept: returns false.
    bool save_player(const player_state& player) { return saves_.save_player(player); }

    // Waits until everything saved so far has been written or has failed; then failure() says which.
    void flush() { saves_.writer().flush(); }

    // See world_writer::failure.
    std::optional<std::string> failure() const { return saves_.writer().failure(); }

    const std::string& name() const { return name_; }

private:
    saved_world(world_file file, std::chrono::milliseconds max_delay)
        : name_(file.name()), saved_(file.take_contents()), saves_(std::move(file), saved_.player, max_delay) {}

    std::string name_;
    // The player as at open, and the latest blob of every chunk saved: read at open, replaced at every
    // save_chunk.
    world_contents saved_;
    world_saves saves_; // last: the writer's thread ends, after a final commit, before the rest goes
};

} // namespace world_save

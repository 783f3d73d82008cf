#pragma once
// A world kept in a file whose chunks stay on disk until asked for: a server's, whose world grows with
// every player's building while its memory should follow only where the players are. Opening reads no
// chunk; a chunk is read when asked for, through the writer thread that holds the file. A copy saved and
// not yet written is answered from memory, and forgotten once the writer has committed it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"
#include "saving/world_saves.hpp"
#include "saving/world_writer.hpp"
#include "voxel_grid.hpp"

namespace world_save {

// Every call comes from one thread; a read waits for the writer thread's answer, so it may wait on the
// disk (and on a commit under way): not for a frame thread.
class on_demand_world {
public:
    // Opens (or creates) the file as world_file does on demand, throwing world_file_error.
    explicit on_demand_world(const std::filesystem::path& file,
                             std::chrono::milliseconds max_delay = world_writer::default_max_delay)
        : on_demand_world(world_file(file, world_file::reading::on_demand), max_delay) {}

    on_demand_world(const on_demand_world&) = delete;
    on_demand_world& operator=(const on_demand_world&) = delete;

    // The player as the file held it at open; none for a new world.
    const std::optional<player_state>& player() const { return player_; }

    // Whether a copy of the chunk was saved, in the file or since. Throws world_file_error when the file
    // cannot be read.
    bool has_chunk(const voxel_grid::chunk_coord& coord) {
        return unwritten(coord) || saves_.writer().ask<bool>([&coord](world_file& file) {
            return !file.stored_chunks_in(coord, coord).empty();
        });
    }

    // The chunks with a saved copy in the box from `low` to `high`, bounds inclusive, in coordinate order:
    // one query of the file however large the box.
    std::vector<voxel_grid::chunk_coord> chunks_in(const voxel_grid::chunk_coord& low,
                                                   const voxel_grid::chunk_coord& high) {
        forget_written();
        std::vector<voxel_grid::chunk_coord> found = saves_.writer().ask<std::vector<voxel_grid::chunk_coord>>(
            [&](world_file& file) { return file.stored_chunks_in(low, high); });
        const auto in_box = [&](const voxel_grid::chunk_coord& c) {
            return c.x >= low.x && c.x <= high.x && c.y >= low.y && c.y <= high.y && c.z >= low.z &&
                   c.z <= high.z;
        };
        std::vector<voxel_grid::chunk_coord> merged;
        for (const auto& [coord, copy] : unwritten_)
            if (in_box(coord))
                merged.push_back(coord);
        if (merged.empty())
            return found;
        merged.insert(merged.end(), found.begin(), found.end());
        std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        return merged;
    }

    // Sets every cell of `chunk` from the latest saved copy and returns true; returns false and leaves
    // `chunk` alone when none was saved (generate it then). Throws world_file_error when the file cannot
    // be read or its copy is damaged.
    bool restore_chunk(const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
        if (const auto* copy = unwritten(coord)) {
            fill_chunk(decode_chunk_blob(copy->blob), chunk);
            return true;
        }
        const std::optional<std::vector<std::uint8_t>> blob =
            saves_.writer().ask<std::optional<std::vector<std::uint8_t>>>(
                [&coord](world_file& file) { return file.stored_chunk(coord); });
        if (!blob)
            return false;
        fill_chunk(decode_chunk_blob(*blob), chunk);
        return true;
    }

    // Keeps the chunk's cells as they are now; they reach the file within max_delay and a commit, and are
    // held in memory until then. Throws std::invalid_argument as saved_world::save_chunk does.
    void save_chunk(const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
        unwritten_.insert_or_assign(coord, saves_.save_chunk(coord, chunk));
    }

    // Keeps the player as it is now, unless nothing changed since the last call; false for a state no
    // world may hold.
    bool save_player(const player_state& player) { return saves_.save_player(player); }

    // The players' places as the file held them at open; empty for a new world. They are the server's to
    // keep from then on: this only hands them over.
    world_save::place_map take_places() { return std::exchange(places_, {}); }

    // Keeps these players' places (merged with the ones kept before: a name's latest place wins); they
    // reach the file within max_delay and a commit, in the same commits as the chunks. Returns how many
    // were taken (see world_saves::save_places).
    std::size_t save_places(place_map places) { return saves_.save_places(std::move(places)); }

    // The accounts as the file held them at open; empty for a new world. Only hands them over.
    account_map take_accounts() { return std::exchange(accounts_, {}); }

    // Adds these accounts to the file now, in a transaction of their own, and returns once they are on
    // the disk, or why they could not be (world_writer::add_accounts). Unlike every other call here, any
    // thread may make it, as it only hands the accounts to the writer thread; it waits for the disk.
    std::optional<std::string> add_accounts(account_map accounts) {
        return saves_.writer().add_accounts(std::move(accounts));
    }

    // Waits until everything saved so far has been written or has failed; then failure() says which.
    void flush() {
        saves_.writer().flush();
        forget_written();
    }

    // See world_writer::failure.
    std::optional<std::string> failure() const { return saves_.writer().failure(); }

    const std::string& name() const { return name_; }

    // How many saved copies are held in memory, waiting for the writer to commit them.
    std::size_t unwritten_count() {
        forget_written();
        return unwritten_.size();
    }

private:
    // A copy with the writer's number for the batch that carries it.
    using unwritten_copy = world_saves::sent_chunk;

    on_demand_world(world_file file, std::chrono::milliseconds max_delay)
        : on_demand_world(file.take_contents(), std::move(file), max_delay) {}
    // `file` is moved from only after its contents were taken: a reference, not a second parameter
    // whose initialisation could come first.
    on_demand_world(world_contents contents, world_file&& file, std::chrono::milliseconds max_delay)
        : name_(file.name()), player_(std::move(contents.player)), places_(std::move(contents.places)),
          accounts_(std::move(contents.accounts)),
          saves_(std::move(file), player_, max_delay) {}

    // Drops the copies the file now holds: a copy saved again since keeps the newer number and stays.
    void forget_written() {
        const std::uint64_t written = saves_.writer().written_through();
        std::erase_if(unwritten_, [written](const auto& entry) { return entry.second.number <= written; });
    }

    // The copy held in memory for the chunk, after the written ones were forgotten. Whatever is not held
    // here was committed before this call, so the writer's answer to a later question includes it.
    const unwritten_copy* unwritten(const voxel_grid::chunk_coord& coord) {
        forget_written();
        const auto found = unwritten_.find(coord);
        return found == unwritten_.end() ? nullptr : &found->second;
    }

    std::string name_;
    std::optional<player_state> player_;
    place_map places_;
    account_map accounts_;
    std::map<voxel_grid::chunk_coord, unwritten_copy> unwritten_;
    world_saves saves_; // last: the writer's thread ends, after a final commit, before the rest goes
};

} // namespace world_save

#pragma once
// A world kept in a file whose chunks stay on disk until asked for: a server's, whose world grows with
// every player's building while its memory should follow only where the players are. Opening reads the
// coordinates of the stored chunks (never their cells) and keeps them in memory, so that which chunks are
// stored is known without the disk. A chunk's cells are read through the writer thread that holds the
// file, without waiting: read_later asks, and the answers come back through one mailbox that
// take_reads empties, the caller polling it once a pass. A copy saved and not yet written is answered
// from memory, and forgotten once the writer has committed it.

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
#include "saving/stored_chunks.hpp"
#include "saving/world_file.hpp"
#include "saving/world_saves.hpp"
#include "saving/world_writer.hpp"
#include "threading/mailbox.hpp"
#include "voxel_grid.hpp"

namespace world_save {

// Every call comes from one thread. Nothing here waits on the disk but restore_chunk, and that only for
// a stored chunk whose read was not asked for and answered first: a server's loop asks with read_later
// and restores once take_reads names the chunk, so it never waits.
class on_demand_world {
public:
    // The stored chunks a server keeps track of in memory, at most: 12 bytes each, about 100 MB, where a
    // chunk holds 4,096 cells and players change a few thousand chunks in a long while. A file holding more
    // is refused at open.
    static constexpr std::size_t max_stored_chunks = 8'000'000;

    // Opens (or creates) the file as world_file does on demand, throwing world_file_error.
    explicit on_demand_world(const std::filesystem::path& file,
                             std::chrono::milliseconds max_delay = world_writer::default_max_delay)
        : on_demand_world(world_file(file, world_file::reading::on_demand), max_delay) {}
    // A new world is made of choice.fresh; an existing one must agree with what choice insists on.
    on_demand_world(const std::filesystem::path& file, const voxel_grid::land_choice& choice,
                    std::chrono::milliseconds max_delay = world_writer::default_max_delay)
        : on_demand_world(world_file(file, world_file::reading::on_demand, choice), max_delay) {}

    // The world's land: what its unchanged chunks are generated in.
    const voxel_grid::land& land() const { return ground_; }

    on_demand_world(const on_demand_world&) = delete;
    on_demand_world& operator=(const on_demand_world&) = delete;

    // The player as the file held it at open; none for a new world.
    const std::optional<player_state>& player() const { return player_; }

    // Whether a copy of the chunk was saved, in the file or since. Never waits.
    bool has_chunk(const voxel_grid::chunk_coord& coord) const { return stored_.contains(coord); }

    // The chunks with a saved copy in the box from `low` to `high`, bounds inclusive, in coordinate order.
    // Never waits: the stored coordinates are in memory.
    std::vector<voxel_grid::chunk_coord> chunks_in(const voxel_grid::chunk_coord& low,
                                                   const voxel_grid::chunk_coord& high) const {
        return stored_.in_box(low, high);
    }

    // Whether restore_chunk fills the chunk (or declines to) without the disk: no copy was saved, or the
    // latest is held in memory, or its read was answered.
    bool can_restore_now(const voxel_grid::chunk_coord& coord) {
        return !stored_.contains(coord) || unwritten(coord) || answered_.contains(coord);
    }

    // Asks the writer thread for the chunk's stored copy, unless restore_chunk can do without the disk or
    // the read was asked already. Returns at once; take_reads names the chunk once it is answered, after
    // the commit under way, if any.
    void read_later(const voxel_grid::chunk_coord& coord) {
        if (can_restore_now(coord) || asked_.contains(coord))
            return;
        const std::uint64_t ticket = ++last_ticket_;
        asked_.emplace(coord, ticket);
        saves_.writer().ask_later([answers = &answers_, coord, ticket](world_file& file) {
            chunk_read answer{coord, ticket, std::nullopt, std::nullopt};
            try {
                answer.blob = file.stored_chunk(coord);
            } catch (const std::exception& error) {
                answer.failure = error.what();
            } catch (...) {
                answer.failure = "The world file " + file.name() + " could not be read: unknown error.";
            }
            answers->put(std::move(answer));
        });
    }

    // The chunks whose reads were answered since the last call, which restore_chunk now fills without the
    // disk. Never waits. An answer for a chunk saved again since it was asked is dropped: the copy in
    // memory is newer.
    std::vector<voxel_grid::chunk_coord> take_reads() {
        std::vector<voxel_grid::chunk_coord> answered;
        for (chunk_read& answer : answers_.take_all()) {
            const auto asked = asked_.find(answer.coord);
            if (asked == asked_.end() || asked->second != answer.ticket)
                continue;
            asked_.erase(asked);
            answered.push_back(answer.coord);
            answered_.insert_or_assign(answer.coord, std::move(answer));
        }
        return answered;
    }

    // Forgets the answers restore_chunk did not take (their chunks were in memory already).
    void forget_answered_reads() { answered_.clear(); }

    // How many reads were asked and not answered yet.
    std::size_t reads_under_way() const { return asked_.size(); }

    // How many times restore_chunk waited for the disk: a stored chunk asked for before its read was
    // answered.
    std::uint64_t reads_waited_for() const { return reads_waited_for_; }

    // Sets every cell of `chunk` from the latest saved copy and returns true; returns false and leaves
    // `chunk` alone when none was saved (generate it then). Waits for the writer thread only for a stored
    // chunk whose read was not answered (see can_restore_now). Throws world_file_error when the file
    // cannot be read or its copy is damaged.
    bool restore_chunk(const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
        if (const auto* copy = unwritten(coord)) {
            fill_chunk(decode_chunk_blob(copy->blob), chunk);
            return true;
        }
        if (const auto found = answered_.find(coord); found != answered_.end()) {
            const chunk_read answer = std::move(found->second);
            answered_.erase(found);
            if (answer.failure)
                throw world_file_error(*answer.failure);
            if (!answer.blob)
                return false;
            fill_chunk(decode_chunk_blob(*answer.blob), chunk);
            return true;
        }
        if (!stored_.contains(coord))
            return false;
        ++reads_waited_for_;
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
        stored_.add(coord);
        asked_.erase(coord);
        answered_.erase(coord);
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

    // For tests: see world_writer::slow_commits_by.
    void slow_commits_by(std::chrono::milliseconds delay) { saves_.writer().slow_commits_by(delay); }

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
        : on_demand_world(file.take_contents(), file.stored_chunk_coords(max_stored_chunks), std::move(file),
                          max_delay) {}
    // `file` is moved from only after its contents and chunks were taken: a reference, not a parameter
    // whose initialisation could come first.
    on_demand_world(world_contents contents, std::vector<voxel_grid::chunk_coord> stored, world_file&& file,
                    std::chrono::milliseconds max_delay)
        : name_(file.name()), ground_(contents.ground), player_(std::move(contents.player)),
          places_(std::move(contents.places)),
          accounts_(std::move(contents.accounts)),
          stored_(std::move(stored)), saves_(std::move(file), player_, max_delay) {}

    // A read's answer, handed back by the writer thread.
    struct chunk_read {
        voxel_grid::chunk_coord coord;
        std::uint64_t ticket; // which asking it answers: a chunk saved since was asked again, or not at all
        std::optional<std::vector<std::uint8_t>> blob;
        std::optional<std::string> failure;
    };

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
    voxel_grid::land ground_;
    std::optional<player_state> player_;
    place_map places_;
    account_map accounts_;
    std::map<voxel_grid::chunk_coord, unwritten_copy> unwritten_;
    stored_chunks stored_;
    // The reads asked and not answered, with the ticket of the latest asking; the answers, in the one
    // mailbox the writer thread hands them back through; those taken and not yet restored.
    std::map<voxel_grid::chunk_coord, std::uint64_t> asked_;
    std::uint64_t last_ticket_ = 0;
    mailbox<chunk_read> answers_; // before saves_: the writer's last answers go in as its thread ends
    std::map<voxel_grid::chunk_coord, chunk_read> answered_;
    std::uint64_t reads_waited_for_ = 0;
    world_saves saves_; // last: the writer's thread ends, after a final commit, before the rest goes
};

} // namespace world_save

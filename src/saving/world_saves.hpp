#pragma once
// What a saved world sends the writer thread, in whichever way it reads its chunks back: a chunk's cells
// as a blob, the player whenever it changed, and a server's players' places and bans. Owns the writer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"
#include "saving/world_writer.hpp"
#include "voxel_grid.hpp"

namespace world_save {

class world_saves {
public:
    // `player`: the player as the file holds it, which is not sent again.
    world_saves(world_file file, std::optional<player_state> player, std::chrono::milliseconds max_delay)
        : last_player_(std::move(player)), writer_(std::move(file), max_delay) {}

    // A chunk's blob and the writer's number for the batch that carries it.
    struct sent_chunk {
        std::vector<std::uint8_t> blob;
        std::uint64_t number;
    };

    // Sends the chunk's cells as they are now. Throws std::invalid_argument for what no world file may
    // hold: a chunk beyond the cells of int coordinates (set never changes one).
    sent_chunk save_chunk(const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
        if (!is_storable(coord))
            throw std::invalid_argument("a chunk beyond the world's edge");
        std::vector<std::uint8_t> blob = encode_chunk_blob(chunk);
        world_batch batch;
        batch.chunks.emplace(coord, blob);
        const std::uint64_t number = writer_.submit(std::move(batch));
        return {std::move(blob), number};
    }

    // Sends the player as it is now, unless nothing changed since the last call. A state no world may
    // hold (see is_storable) is not sent: returns false.
    bool save_player(const player_state& player) {
        if (!is_storable(player))
            return false;
        if (player != last_player_) {
            last_player_ = player;
            world_batch batch;
            batch.player = player;
            writer_.submit(std::move(batch));
        }
        return true;
    }

    // Sends these players' places; a name or position no world may hold (is_player_name,
    // is_storable_place) is left out. Returns how many were sent.
    std::size_t save_places(place_map places) {
        std::erase_if(places, [](const auto& kept) {
            return !is_player_name(kept.first) || !is_storable_place(kept.second);
        });
        const std::size_t count = places.size();
        world_batch batch;
        batch.places = std::move(places);
        writer_.submit(std::move(batch));
        return count;
    }

    // Sends these changes to the bans; a name or reason no world may hold (is_player_name,
    // is_ban_reason) is left out. Returns how many were sent.
    std::size_t save_bans(ban_changes bans) {
        std::erase_if(bans, [](const auto& change) {
            return !is_player_name(change.first) || (change.second && !is_ban_reason(*change.second));
        });
        const std::size_t count = bans.size();
        world_batch batch;
        batch.bans = std::move(bans);
        writer_.submit(std::move(batch));
        return count;
    }

    world_writer& writer() { return writer_; }
    const world_writer& writer() const { return writer_; }

private:
    std::optional<player_state> last_player_;
    world_writer writer_;
};

} // namespace world_save

#pragma once
// The bots' shared record of edits: each edit a bot sends is written down with its cell, its cube and
// the time; when another bot's world takes that cube at that cell, the time since is one sample of the
// edit latency. The bots' threads share it (a sender and a receiver are often on different threads) under
// one lock, and one clock.
// Edits older than `forget_after` are dropped; arrivals after that are not counted.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "voxel_grid.hpp"

namespace bots {

using clock = std::chrono::steady_clock;

class edit_journal {
public:
    static constexpr auto forget_after = std::chrono::seconds(30);

    // Bot `sender` sent this edit at `when`. A later edit of the same cell replaces it. One that makes the
    // cell what the last made it is one the server refuses unless it refused the last (a bot whose world
    // had not shown the last yet): the bots that showed the last show it already, and are no arrival of it
    // when their world next changes in the chunk.
    void sent(int sender, const voxel_grid::world_coord& cell, const voxel_grid::cube_template& cube,
              clock::time_point when) {
        if (!measuring)
            return;
        const std::lock_guard hold(lock);
        ++edits_sent;
        entry& e = by_chunk[voxel_grid::from_world_coord(cell).first][cell];
        std::set<int> showing;
        if (e.cube == cube.textureName)
            showing = std::move(e.seen_by);
        e = entry{sender, cube.textureName, when, std::move(showing)};
        if (trace)
            std::fprintf(trace, "sent\t%.3f\t%d\t%d %d %d\t%s\n", since_start(when), sender, cell.x, cell.y,
                         cell.z, cube.textureName.c_str());
    }

    // Bot `sender` makes an edit: written down, then shown in its own world. In that order: the world's
    // edit listener tells the journal of the change at once, and with the cell shown first the sender's
    // own edit was taken for its arrival from an earlier edit of that cell by another bot (one the server
    // refused, a body being in the cell, and so never relayed): a sample as old as that edit, seconds.
    void made(int sender, voxel_grid::chunked_voxel_grid& world, const voxel_grid::world_coord& cell,
              const voxel_grid::cube_template& cube, clock::time_point when) {
        sent(sender, cell, cube, when);
        world.set(cell, cube);
    }

    // Bot `receiver`'s world changed in `chunk` at `now`: every recorded edit of another bot in that
    // chunk that the chunk now shows, and that this bot has not seen yet, is one arrival.
    void changed(int receiver, const voxel_grid::chunk_coord& chunk, const voxel_grid::data_chunk& cells,
                 clock::time_point now) {
        const std::lock_guard hold(lock);
        const auto found = by_chunk.find(chunk);
        if (found == by_chunk.end())
            return;
        for (auto& [cell, e] : found->second) {
            if (e.sender == receiver || e.seen_by.contains(receiver))
                continue;
            if (cells.get(voxel_grid::from_world_coord(cell).second).textureName != e.cube)
                continue;
            if (e.seen_by.empty())
                ++edits_seen;
            e.seen_by.insert(receiver);
            latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - e.when).count());
            if (trace)
                std::fprintf(trace, "seen\t%.3f\t%d\t%d %d %d\t%s\t%d\t%.1f\n", since_start(now), receiver,
                             cell.x, cell.y, cell.z, e.cube.c_str(), e.sender, latencies_ms.back());
        }
    }

    // Bot `receiver`'s world took `chunk` whole (from the server, or from terrain or a kept copy when it
    // came into being): the edits of others it shows came with it, not as relayed edits, so they are
    // marked seen without a sample; a later edit in the chunk must not count them then.
    void took_whole(int receiver, const voxel_grid::chunk_coord& chunk, const voxel_grid::data_chunk& cells) {
        const std::lock_guard hold(lock);
        const auto found = by_chunk.find(chunk);
        if (found == by_chunk.end())
            return;
        for (auto& [cell, e] : found->second)
            if (e.sender != receiver &&
                cells.get(voxel_grid::from_world_coord(cell).second).textureName == e.cube) {
                if (trace && !e.seen_by.contains(receiver))
                    std::fprintf(trace, "whole\t%.3f\t%d\t%d %d %d\t%s\t%d\n", since_start(clock::now()),
                                 receiver, cell.x, cell.y, cell.z, e.cube.c_str(), e.sender);
                e.seen_by.insert(receiver);
            }
    }

    void forget_old(clock::time_point now) {
        const std::lock_guard hold(lock);
        for (auto chunk = by_chunk.begin(); chunk != by_chunk.end();) {
            std::erase_if(chunk->second,
                          [now](const auto& kept) { return now - kept.second.when > forget_after; });
            chunk = chunk->second.empty() ? by_chunk.erase(chunk) : std::next(chunk);
        }
    }

    // Edits are recorded only while measuring (after the joins and the spreading).
    std::atomic<bool> measuring = false;
    // Every edit sent and every arrival counted, one line each, when set (before the bots run).
    std::FILE* trace = nullptr;
    clock::time_point trace_start = clock::now();
    // Read once the bots' threads are done.
    std::uint64_t edits_sent = 0;
    std::uint64_t edits_seen = 0; // by at least one other bot
    std::vector<double> latencies_ms;

private:
    double since_start(clock::time_point t) const {
        return std::chrono::duration<double>(t - trace_start).count();
    }

    struct entry {
        int sender = -1;
        std::string cube;
        clock::time_point when;
        std::set<int> seen_by;
    };
    std::mutex lock;
    std::map<voxel_grid::chunk_coord, std::map<voxel_grid::world_coord, entry>> by_chunk;
};

} // namespace bots

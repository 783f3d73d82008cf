#pragma once
// Which chunk meshes the frame needs, and where they come from. The frame thread owns the world; with
// worker threads, it hands them copies of cells (a chunk to generate is only its coordinate; a mesh to
// build is the chunk and its face neighbours, copied) and takes back generated chunks and built meshes
// through the worker pool, the one hand-over. Chunks are taken in view first, then nearest first; a
// chunk with cubes is meshed only once its neighbours exist, so its mesh is built once. Work queued for
// chunks that left the range is cancelled. What an edit changes is rebuilt at once on the frame thread,
// so the frame that follows the edit shows it. Without worker threads every mesh the range needs is
// built within the update that needs it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "streaming/chunk_mesh.hpp"
#include "coord.hpp"
#include "world/frustum.hpp"
#include "world/view_range.hpp"
#include "voxel_grid.hpp"
#include "threading/worker_pool.hpp"

namespace voxel_grid {

// A chunk's mesh and the change stamps of the cells it was built from (the chunk's and its face
// neighbours'): it is current while they are.
struct built_mesh {
    chunk_coord coord{0, 0, 0};
    std::array<std::uint64_t, 7> stamps{};
    chunk_mesh mesh;
};

class chunk_streamer {
public:
    explicit chunk_streamer(std::size_t worker_threads = 0)
        : pool(worker_threads, work, "zib:chunks", worker_niceness),
          jobs_in_flight_limit(16 * worker_threads) {}

    // The workers yield to the frame thread and the GL driver's threads: on a machine with few cores a
    // chunk appearing a little later costs less than a frame drawn late.
    static constexpr int worker_niceness = 10;

    bool streaming() const { return pool.thread_count() > 0; }

    // Once a frame, on the frame thread: follows the range to centre, takes in what the workers
    // finished, rebuilds what changed since the last update, and hands out new work, the chunks that
    // view may see first.
    void update(chunked_voxel_grid& world, const chunk_coord& centre, const view_range& range,
                const util::frustum& view) {
        if (!centre_now || *centre_now != centre || range_now != range)
            recentre(centre, range);
        if (streaming()) {
            take_finished_work(world);
        } else {
            // Every chunk in range exists before any mesh is built, so that no mesh is built against a
            // neighbour that the same frame creates a moment later.
            for (const chunk_coord& coord : to_build)
                world.chunk_at(coord);
        }
        rebuild_changed(world);
        if (streaming()) {
            hand_out_work(world, view);
        } else {
            for (const chunk_coord& coord : to_build)
                ready.push_back(build_now(world, coord));
            to_build.clear();
        }
    }

    // Whether the next mesh has to be uploaded this frame whatever the time it takes: an edit's, or
    // any without worker threads.
    bool next_is_urgent() const { return !urgent.empty() || (!streaming() && !ready.empty()); }

    // The next mesh to upload, edits' first, or nothing; from then on its chunk counts as built. Every
    // mesh handed out is current and in range; the others are dropped here, and queued again when their
    // chunk is still in range.
    std::optional<built_mesh> next_mesh(const chunked_voxel_grid& world) {
        while (!urgent.empty() || !ready.empty()) {
            std::deque<built_mesh>& from = urgent.empty() ? ready : urgent;
            built_mesh mesh = std::move(from.front());
            from.pop_front();
            if (!centre_now || !range_now.contains(*centre_now, mesh.coord))
                continue;
            if (mesh.stamps != chunk_neighbourhood::change_stamps_around(world, mesh.coord)) {
                if (!built.contains(mesh.coord) &&
                    std::find(to_build.begin(), to_build.end(), mesh.coord) == to_build.end())
                    to_build.push_back(mesh.coord);
                continue;
            }
            built[mesh.coord] = mesh.stamps;
            return mesh;
        }
        return std::nullopt;
    }

    // The chunks whose meshes left the range since the last call.
    std::vector<chunk_coord> take_forgotten() { return std::exchange(forgotten, {}); }

    // Chunks in range without a current mesh handed out yet.
    std::size_t waiting() const { return range_now.chunk_count() - built.size(); }

private:
    struct job {
        chunk_coord coord{0, 0, 0};
        // Generate the chunk, or build its mesh from the copied cells.
        bool generate = false;
        copied_neighbourhood cells;
        std::array<std::uint64_t, 7> stamps{};
    };
    struct result {
        chunk_coord coord{0, 0, 0};
        std::optional<data_chunk> generated;
        built_mesh mesh;
    };

    // Runs on the worker threads: touches nothing but the job.
    static result work(job& task) {
        result done{task.coord, std::nullopt, {}};
        if (task.generate) {
            done.generated.emplace().generate(task.coord);
        } else {
            done.mesh.coord = task.coord;
            done.mesh.stamps = task.stamps;
            done.mesh.mesh = build_chunk_mesh(task.cells.view());
        }
        return done;
    }

    void recentre(const chunk_coord& centre, const view_range& range) {
        centre_now = centre;
        range_now = range;
        std::erase_if(built, [&](const auto& entry) {
            const bool leaving = !range.contains(centre, entry.first);
            if (leaving)
                forgotten.push_back(entry.first);
            return leaving;
        });
        const auto cancelled = pool.cancel_queued_if([&](const job& queued) {
            return !(queued.generate ? range.widened(1) : range).contains(centre, queued.coord);
        });
        for (const job& dropped : cancelled)
            (dropped.generate ? generating : meshing).erase(dropped.coord);
        to_build.clear();
        for (std::int64_t dx = -range.horizontal; dx <= range.horizontal; ++dx)
            for (std::int64_t dy = -range.vertical; dy <= range.vertical; ++dy)
                for (std::int64_t dz = -range.horizontal; dz <= range.horizontal; ++dz) {
                    const chunk_coord coord(detail::add_clamped(centre.x, dx),
                                            detail::add_clamped(centre.y, dy),
                                            detail::add_clamped(centre.z, dz));
                    if (!built.contains(coord) && !meshing.contains(coord))
                        to_build.push_back(coord);
                }
    }

    void take_finished_work(chunked_voxel_grid& world) {
        for (result& done : pool.take_finished()) {
            if (done.generated) {
                generating.erase(done.coord);
                world.adopt(done.coord, std::move(*done.generated));
            } else {
                meshing.erase(done.coord);
                ready.push_back(std::move(done.mesh));
            }
        }
    }

    // Rebuilds at once the built meshes that the changes since the last update made stale.
    void rebuild_changed(chunked_voxel_grid& world) {
        std::set<chunk_coord> stale;
        if (const auto changes = world.take_changes()) {
            for (const chunk_change& change : *changes) {
                if (built.contains(change.chunk))
                    stale.insert(change.chunk);
                for (std::size_t face = 0; face < face_neighbour_offsets.size(); ++face) {
                    const chunk_coord neighbour = neighbour_chunk(change.chunk, face);
                    if ((change.neighbours >> face & 1) != 0 && built.contains(neighbour))
                        stale.insert(neighbour);
                }
            }
        } else {
            for (const auto& [coord, stamps] : built)
                if (stamps != chunk_neighbourhood::change_stamps_around(world, coord))
                    stale.insert(coord);
        }
        for (const chunk_coord& coord : stale)
            urgent.push_back(build_now(world, coord));
    }

    static built_mesh build_now(const chunked_voxel_grid& world, const chunk_coord& coord) {
        return {coord, chunk_neighbourhood::change_stamps_around(world, coord),
                build_chunk_mesh(chunk_neighbourhood(world, coord))};
    }

    // Hands chunks waiting for a mesh to the workers, in view first, then nearest first, as far as the
    // limit of jobs in flight allows. A chunk of air needs no neighbours and no job: its mesh is empty.
    void hand_out_work(chunked_voxel_grid& world, const util::frustum& view) {
        if (to_build.empty() || meshing.size() + generating.size() >= jobs_in_flight_limit)
            return;
        std::vector<std::pair<std::int64_t, chunk_coord>> by_priority;
        by_priority.reserve(to_build.size());
        for (const chunk_coord& coord : to_build) {
            const std::int64_t dx = std::int64_t{coord.x} - centre_now->x;
            const std::int64_t dy = std::int64_t{coord.y} - centre_now->y;
            const std::int64_t dz = std::int64_t{coord.z} - centre_now->z;
            const std::int64_t distance = dx * dx + dy * dy + dz * dz;
            const auto [low, high] = chunk_box(coord);
            const bool in_view = view.may_see(low, high);
            by_priority.emplace_back(in_view ? distance : distance + out_of_view_penalty, coord);
        }
        std::sort(by_priority.begin(), by_priority.end());

        std::vector<chunk_coord> still_waiting;
        for (const auto& [priority, coord] : by_priority) {
            if (built.contains(coord))
                continue;
            if (meshing.size() + generating.size() >= jobs_in_flight_limit) {
                still_waiting.push_back(coord);
                continue;
            }
            const data_chunk* chunk = world.find_data_chunk(coord);
            if (chunk == nullptr) {
                generate(coord);
                still_waiting.push_back(coord);
                continue;
            }
            if (const cube_template* sole = chunk->sole_kind();
                sole != nullptr && sole->textureName == "empty") {
                ready.push_back({coord, chunk_neighbourhood::change_stamps_around(world, coord), {}});
                continue;
            }
            bool neighbours_exist = true;
            for (std::size_t face = 0; face < face_neighbour_offsets.size(); ++face) {
                const chunk_coord neighbour = neighbour_chunk(coord, face);
                if (world.find_data_chunk(neighbour) == nullptr) {
                    generate(neighbour);
                    neighbours_exist = false;
                }
            }
            if (!neighbours_exist) {
                still_waiting.push_back(coord);
                continue;
            }
            meshing.insert(coord);
            pool.submit({coord, false, copied_neighbourhood(world, coord),
                         chunk_neighbourhood::change_stamps_around(world, coord)});
        }
        // Kept in priority order: the next sort starts from nearly sorted.
        to_build = std::move(still_waiting);
    }

    void generate(const chunk_coord& coord) {
        if (generating.contains(coord) || meshing.size() + generating.size() >= jobs_in_flight_limit)
            return;
        generating.insert(coord);
        pool.submit({coord, true, {}, {}});
    }

    // Chunks out of view wait behind every chunk in view within this squared distance (in chunks).
    static constexpr std::int64_t out_of_view_penalty = std::int64_t{1} << 32;

    std::optional<chunk_coord> centre_now;
    view_range range_now{0, -1};
    // Chunks in range whose current mesh was handed out, with the stamps it was built from.
    std::map<chunk_coord, std::array<std::uint64_t, 7>> built;
    // Chunks in range waiting for a mesh that no worker is building.
    std::vector<chunk_coord> to_build;
    std::set<chunk_coord> meshing;
    std::set<chunk_coord> generating;
    // Meshes waiting to be handed out, oldest first: edits' before the others.
    std::deque<built_mesh> urgent;
    std::deque<built_mesh> ready;
    std::vector<chunk_coord> forgotten;
    worker_pool<job, result> pool;
    std::size_t jobs_in_flight_limit;
};

} // namespace voxel_grid

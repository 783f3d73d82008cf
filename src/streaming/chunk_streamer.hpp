#pragma once
// Which chunk meshes the frame needs, and where they come from. The frame thread owns the world; with
// worker threads, it hands them copies of cells (a chunk to generate is only its coordinate; a mesh to
// build is the chunk and its face neighbours, copied) and takes back generated chunks and built meshes
// through the worker pool, the one hand-over. Chunks are taken in view first, then nearest first, and
// the workers take the queued jobs in that order too, ranked again when the centre or the view moves; a
// chunk with cubes is meshed only once its neighbours exist (with occlusion, those across its edges and
// corners too, whose cells shade its border corners), so its mesh is built once, on a worker. Work
// queued for chunks that left the range is cancelled. What an edit changes is rebuilt at once on the
// frame thread, so the frame that follows the edit shows it. Without worker threads every mesh the
// range needs is built within the update that needs it.
//
// Every chunk the streamer knows is at one stage, kept in one map (see `stage`): a chunk is never queued
// while its mesh is being built or waits to be handed out, so no chunk is meshed twice from the same cells.

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "streaming/chunk_mesh.hpp"
#include "coord.hpp"
#include "world/frustum.hpp"
#include "world/view_range.hpp"
#include "voxel_grid.hpp"
#include "threading/worker_pool.hpp"

namespace voxel_grid {

// A chunk's mesh and the change stamps of the cells it was built from (the chunk's and its face
// neighbours'): it is current while they are, and, when it carries occlusion, while the cells across
// its edges and corners are what it was shaded from (its rim).
struct built_mesh {
    chunk_coord coord{0, 0, 0};
    std::array<std::uint64_t, 7> stamps{};
    chunk_mesh mesh;
};

class chunk_streamer {
public:
    // occlusion: whether meshes carry each corner's ambient occlusion (only a shaded frame reads it).
    explicit chunk_streamer(std::size_t worker_threads = 0, bool occlusion = false)
        : occlusion(occlusion), pool(worker_threads, work, "zib:chunks", worker_niceness),
          jobs_in_flight_limit(jobs_per_worker * worker_threads) {}

    // The workers yield to the frame thread and the GL driver's threads: on a machine with few cores a
    // chunk appearing a little later costs less than a frame drawn late.
    static constexpr int worker_niceness = 10;

    // The most jobs in flight (queued or running) for each worker thread.
    static constexpr std::size_t jobs_per_worker = 256;

    bool streaming() const { return pool.thread_count() > 0; }

    // Once a frame, on the frame thread: follows the range to centre, takes in what the workers
    // finished, rebuilds what changed since the last update, and hands out new work, the chunks that
    // view may see first.
    void update(chunked_voxel_grid& world, const chunk_coord& centre, const view_range& range,
                const util::frustum& view) {
        if (centre_now && *centre_now != centre && !crossed_at)
            crossed_at = std::chrono::steady_clock::now();
        if (centre_now && *centre_now != centre)
            ++crossings_unsettled;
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
            rank_queued_work(view);
            hand_out_work(world, view);
        } else {
            for (const chunk_coord& coord : to_build) {
                set_stage(coord, stage::ready);
                ready.push_back(build_now(world, coord));
            }
            to_build.clear();
        }
        check_stages();
        note_if_settled();
    }

    // Whether the next mesh has to be uploaded this frame whatever the time it takes: an edit's, or
    // any without worker threads.
    bool next_is_urgent() const { return !urgent.empty() || (!streaming() && !ready.empty()); }

    // The next mesh to upload, edits' first, or nothing; from then on its chunk counts as built. Every
    // mesh handed out is current and in range; a stale one is dropped here, and its chunk waits again
    // (an edit's is rebuilt by the next update, which takes the change that made it stale).
    std::optional<built_mesh> next_mesh(const chunked_voxel_grid& world) {
        while (!urgent.empty() || !ready.empty()) {
            const bool rebuilt = !urgent.empty();
            std::deque<built_mesh>& from = rebuilt ? urgent : ready;
            built_mesh mesh = std::move(from.front());
            from.pop_front();
            [[maybe_unused]] const auto found = stages.find(mesh.coord);
            // Meshes of chunks that left the range went with them, at the re-centring.
            assert(found != stages.end() && found->second.at == (rebuilt ? stage::built : stage::ready));
            if (mesh.stamps != chunk_neighbourhood::change_stamps_around(world, mesh.coord) ||
                !rim_current(world, mesh.coord, shaded_rim(mesh.mesh))) {
                if (!rebuilt) {
                    set_stage(mesh.coord, stage::waiting);
                    to_build.push_back(mesh.coord);
                }
                continue;
            }
            chunk_state& state = set_stage(mesh.coord, stage::built);
            state.stamps = mesh.stamps;
            state.rim = shaded_rim(mesh.mesh);
            note_if_settled();
            return mesh;
        }
        return std::nullopt;
    }

    // The chunks whose meshes left the range since the last call.
    std::vector<chunk_coord> take_forgotten() { return std::exchange(forgotten, {}); }

    // Chunks in range without a current mesh handed out yet.
    std::size_t waiting() const { return range_now.chunk_count() - in_stage[index(stage::built)]; }

    // How long the range took to be whole again after the centre moved into another chunk: from the
    // update that first saw the new centre to the hand-out that left no chunk in range waiting. When
    // the centre moved on before that, one settling covers all the crossings since the first.
    struct settling {
        std::chrono::steady_clock::duration took{};
        std::size_t crossings = 0;
        // The chunks in range at the end.
        std::size_t chunks = 0;
    };
    // The jobs handed to the workers since construction, for tests and diagnostics.
    struct job_counts {
        std::size_t generations = 0;
        std::size_t meshes = 0;
    };
    job_counts jobs_given() const { return given; }

    // The settlings since the last call, oldest first: the latest most_settlings_kept of them.
    std::vector<settling> take_settlings() { return std::exchange(settlings, {}); }
    static constexpr std::size_t most_settlings_kept = 256;

private:
    struct job {
        chunk_coord coord{0, 0, 0};
        // Generate the chunk, or build its mesh from the copied cells.
        bool generate = false;
        // The land to generate it in.
        land ground;
        copied_neighbourhood cells;
        std::array<std::uint64_t, 7> stamps{};
        bool occlusion = false;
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
            done.generated.emplace().generate(task.coord, task.ground);
        } else {
            done.mesh.coord = task.coord;
            done.mesh.stamps = task.stamps;
            done.mesh.mesh = build_chunk_mesh(task.cells.view(), task.occlusion);
        }
        return done;
    }

    // Leaves for each chunk the one stage it is at. Chunks out of range are forgotten, with their queued
    // jobs and their meshes; a job a worker has started ends, and its result is dropped then.
    void recentre(const chunk_coord& centre, const view_range& range) {
        centre_now = centre;
        range_now = range;
        const auto cancelled = pool.cancel_queued_if([&](const job& queued) {
            return !(queued.generate ? range.widened(1) : range).contains(centre, queued.coord);
        });
        for (const job& dropped : cancelled) {
            const auto found = stages.find(dropped.coord);
            assert(found != stages.end() &&
                   found->second.at == (dropped.generate ? stage::generating : stage::meshing));
            drop_stage(found);
        }
        for (auto it = stages.begin(); it != stages.end();) {
            const stage at = it->second.at;
            if (range.contains(centre, it->first) || at == stage::generating || at == stage::meshing) {
                ++it;
                continue;
            }
            if (at == stage::built)
                forgotten.push_back(it->first);
            it = drop_stage(it);
        }
        const auto left = [&](const chunk_coord& coord) { return !range.contains(centre, coord); };
        std::erase_if(to_build, left);
        std::erase_if(ready, [&](const built_mesh& mesh) { return left(mesh.coord); });
        std::erase_if(urgent, [&](const built_mesh& mesh) { return left(mesh.coord); });
        for (std::int64_t dx = -range.horizontal; dx <= range.horizontal; ++dx)
            for (std::int64_t dy = -range.vertical; dy <= range.vertical; ++dy)
                for (std::int64_t dz = -range.horizontal; dz <= range.horizontal; ++dz) {
                    const chunk_coord coord(detail::add_clamped(centre.x, dx),
                                            detail::add_clamped(centre.y, dy),
                                            detail::add_clamped(centre.z, dz));
                    if (!stages.contains(coord)) {
                        set_stage(coord, stage::waiting);
                        to_build.push_back(coord);
                    }
                }
    }

    void take_finished_work(chunked_voxel_grid& world) {
        for (result& done : pool.take_finished()) {
            const auto found = stages.find(done.coord);
            assert(found != stages.end() &&
                   found->second.at == (done.generated ? stage::generating : stage::meshing));
            if (done.generated)
                world.adopt(done.coord, std::move(*done.generated));
            if (!range_now.contains(*centre_now, done.coord)) {
                drop_stage(found);
            } else if (done.generated) {
                set_stage(done.coord, stage::waiting);
                to_build.push_back(done.coord);
            } else {
                set_stage(done.coord, stage::ready);
                ready.push_back(std::move(done.mesh));
            }
        }
    }

    // Rebuilds at once the built meshes that the changes since the last update made stale.
    void rebuild_changed(chunked_voxel_grid& world) {
        std::set<chunk_coord> stale;
        const auto is_built = [this](const chunk_coord& coord) {
            const auto found = stages.find(coord);
            return found != stages.end() && found->second.at == stage::built;
        };
        if (const auto changes = world.take_changes()) {
            for (const chunk_change& change : *changes) {
                if (is_built(change.chunk))
                    stale.insert(change.chunk);
                for (std::size_t face = 0; face < face_neighbour_offsets.size(); ++face) {
                    const chunk_coord neighbour = neighbour_chunk(change.chunk, face);
                    if ((change.neighbours >> face & 1) != 0 && is_built(neighbour))
                        stale.insert(neighbour);
                }
                if (occlusion)
                    for (const chunk_coord& across : edge_and_corner_neighbours_seeing(change))
                        if (is_built(across))
                            stale.insert(across);
            }
        } else {
            for (const auto& [coord, state] : stages)
                if (state.at == stage::built &&
                    (state.stamps != chunk_neighbourhood::change_stamps_around(world, coord) ||
                     !rim_current(world, coord, state.rim)))
                    stale.insert(coord);
        }
        for (const chunk_coord& coord : stale)
            urgent.push_back(build_now(world, coord));
    }

    // The chunks across an edge or a corner of the changed one that have a cell beside a changed cell:
    // a changed cell lies on the borders the change names, and an edge or corner neighbour touches
    // the chunk along the borders of each axis it lies across.
    static std::vector<chunk_coord> edge_and_corner_neighbours_seeing(const chunk_change& change) {
        const auto sees = [&change](int d, int low_bit) {
            return d == 0 || (change.neighbours >> (d < 0 ? low_bit : low_bit + 1) & 1) != 0;
        };
        std::vector<chunk_coord> seeing;
        for (const auto& [dx, dy, dz] : edge_and_corner_offsets)
            if (sees(dx, 0) && sees(dy, 2) && sees(dz, 4))
                seeing.emplace_back(change.chunk.x + dx, change.chunk.y + dy, change.chunk.z + dz);
        return seeing;
    }

    // The rim a mesh's shading depends on: none without occlusion or without faces to shade.
    std::optional<neighbour_rim> shaded_rim(const chunk_mesh& mesh) const {
        if (!occlusion || std::none_of(mesh.faces_by_texture.begin(), mesh.faces_by_texture.end(),
                                       [](const auto& faces) { return !faces.second.corners.empty(); }))
            return std::nullopt;
        return mesh.rim;
    }

    static bool rim_current(const chunked_voxel_grid& world, const chunk_coord& coord,
                            const std::optional<neighbour_rim>& rim) {
        return !rim || *rim == neighbour_rim(world, coord);
    }

    built_mesh build_now(const chunked_voxel_grid& world, const chunk_coord& coord) const {
        return {coord, chunk_neighbourhood::change_stamps_around(world, coord),
                build_chunk_mesh(chunk_neighbourhood(world, coord), occlusion)};
    }

    // The order chunks are handed out in and their jobs taken in, lowest first: chunks in view first,
    // then nearest the centre first.
    std::int64_t priority_of(const chunk_coord& coord, const util::frustum& view) const {
        const std::int64_t dx = std::int64_t{coord.x} - centre_now->x;
        const std::int64_t dy = std::int64_t{coord.y} - centre_now->y;
        const std::int64_t dz = std::int64_t{coord.z} - centre_now->z;
        const std::int64_t distance = dx * dx + dy * dy + dz * dz;
        const auto [low, high] = chunk_box(coord);
        return view.may_see(low, high) ? distance : distance + out_of_view_penalty;
    }

    // A chunk's generation is wanted as soon as the first mesh that reads its cells: its own or that
    // of a chunk around it. Ranked as the chunk alone, a chunk just out of view held back the meshes
    // of the chunks in view beside it, which near the eye, where the view is narrow, are most of them.
    // Here in view is the box of the chunks around it, and the distance that of the nearest of them.
    std::int64_t generation_priority(const chunk_coord& coord, const util::frustum& view) const {
        const auto nearer = [](std::int64_t d) { return d > 0 ? d - 1 : d < 0 ? d + 1 : 0; };
        const std::int64_t dx = nearer(std::int64_t{coord.x} - centre_now->x);
        const std::int64_t dy = nearer(std::int64_t{coord.y} - centre_now->y);
        const std::int64_t dz = nearer(std::int64_t{coord.z} - centre_now->z);
        const std::int64_t distance = dx * dx + dy * dy + dz * dz;
        const auto [low, high] = chunk_box(coord);
        const glm::vec3 around(static_cast<float>(chunk_size));
        return view.may_see(low - around, high + around) ? distance : distance + out_of_view_penalty;
    }

    // Once the centre or the view differs from what the queued jobs were ranked for, ranks them again,
    // so that a job wanted now is not taken after jobs handed out for what the player saw before
    // (behind them once they turned, or far once they walked on).
    void rank_queued_work(const util::frustum& view) {
        if (ranked_for && ranked_for->first == *centre_now && ranked_for->second == view)
            return;
        if (jobs_in_flight() > 0)
            pool.reprioritize_queued([&](const job& queued) {
                return queued.generate ? generation_priority(queued.coord, view) : priority_of(queued.coord, view);
            });
        ranked_for.emplace(*centre_now, view);
    }

    // Hands chunks waiting for a mesh to the workers, in view first, then nearest first, as far as the
    // limit of jobs in flight allows. A chunk of air needs no neighbours and no job: its mesh is empty;
    // neither do chunks outside the land's layers need a job to be made (existing_or_air).
    void hand_out_work(chunked_voxel_grid& world, const util::frustum& view) {
        if (to_build.empty() || jobs_in_flight() >= jobs_in_flight_limit)
            return;
        std::vector<std::pair<std::int64_t, chunk_coord>> by_priority;
        by_priority.reserve(to_build.size());
        for (const chunk_coord& coord : to_build)
            by_priority.emplace_back(priority_of(coord, view), coord);
        std::sort(by_priority.begin(), by_priority.end());

        const layer_band band = layers_of(world.ground.kind);
        std::vector<chunk_coord> still_waiting;
        for (const auto& [priority, coord] : by_priority) {
            // A chunk generated as a neighbour of one before it no longer waits.
            if (stages.at(coord).at != stage::waiting)
                continue;
            still_waiting.push_back(coord);
            const data_chunk* chunk = existing_or_air(world, coord, band);
            // A chunk of air needs no job, so no limit holds it back.
            if (chunk != nullptr) {
                if (const cube_template* sole = chunk->sole_kind();
                    sole != nullptr && !kind_of(sole->kind).drawn()) {
                    set_stage(coord, stage::ready);
                    ready.push_back({coord, chunk_neighbourhood::change_stamps_around(world, coord), {}});
                    continue;
                }
            }
            if (jobs_in_flight() >= jobs_in_flight_limit)
                continue;
            if (chunk == nullptr) {
                generate(coord, world.ground, view);
                continue;
            }
            bool neighbours_exist = true;
            for_each_neighbour_needed(coord, [&](const chunk_coord& neighbour) {
                if (existing_or_air(world, neighbour, band) == nullptr) {
                    generate(neighbour, world.ground, view);
                    neighbours_exist = false;
                }
            });
            if (!neighbours_exist)
                continue;
            // Deep in solid ground, a chunk of one opaque kind among such chunks shows no face.
            if (buried(world, coord, *chunk)) {
                set_stage(coord, stage::ready);
                chunk_mesh none;
                none.openings = no_side_open;
                ready.push_back({coord, chunk_neighbourhood::change_stamps_around(world, coord), std::move(none)});
                continue;
            }
            set_stage(coord, stage::meshing);
            ++given.meshes;
            pool.submit({coord, false, {}, copied_neighbourhood(world, coord),
                         chunk_neighbourhood::change_stamps_around(world, coord), occlusion},
                        priority);
        }
        // Kept in priority order: the next sort starts from nearly sorted.
        std::erase_if(still_waiting,
                      [this](const chunk_coord& coord) { return stages.at(coord).at != stage::waiting; });
        to_build = std::move(still_waiting);
    }

    // The chunks whose cells a chunk's mesh reads: its face neighbours, and with occlusion those across
    // its edges and corners too, so that a mesh built on a worker is shaded from the cells that stay.
    template <typename Visit>
    void for_each_neighbour_needed(const chunk_coord& coord, Visit&& visit) const {
        for (std::size_t face = 0; face < face_neighbour_offsets.size(); ++face)
            visit(neighbour_chunk(coord, face));
        if (occlusion)
            for (const auto& [dx, dy, dz] : edge_and_corner_offsets)
                visit(chunk_coord(coord.x + dx, coord.y + dy, coord.z + dz));
    }

    // The chunk in the world, or null when it is missing and only a worker's generation can make it. A
    // missing chunk above or below the layers the land's generation fills is made here at once: it is
    // air unless a source keeps what someone built there, and neither costs a job. One that a worker
    // is generating already is left to that job.
    const data_chunk* existing_or_air(chunked_voxel_grid& world, const chunk_coord& coord,
                                      const layer_band& band) const {
        if (const data_chunk* chunk = world.find_data_chunk(coord))
            return chunk;
        if (band.contains(coord.y))
            return nullptr;
        if (const auto found = stages.find(coord); found != stages.end() && found->second.at == stage::generating)
            return nullptr;
        return &world.chunk_at(coord);
    }

    // Whether the chunk and each of its face neighbours are wholly of opaque kinds, each of one kind:
    // every face of its cells lies against an opaque cell, so its mesh is empty.
    static bool buried(const chunked_voxel_grid& world, const chunk_coord& coord, const data_chunk& chunk) {
        const auto solid = [](const data_chunk* cells) {
            const cube_template* sole = cells != nullptr ? cells->sole_kind() : nullptr;
            return sole != nullptr && kind_of(sole->kind).opaque;
        };
        if (!solid(&chunk))
            return false;
        for (std::size_t face = 0; face < face_neighbour_offsets.size(); ++face)
            if (!solid(world.find_data_chunk(neighbour_chunk(coord, face))))
                return false;
        return true;
    }

    // Generates a chunk that is missing from the world: one waiting in range, or a neighbour of one.
    void generate(const chunk_coord& coord, const land& ground, const util::frustum& view) {
        const auto found = stages.find(coord);
        if ((found != stages.end() && found->second.at != stage::waiting) ||
            jobs_in_flight() >= jobs_in_flight_limit)
            return;
        set_stage(coord, stage::generating);
        ++given.generations;
        pool.submit({coord, true, ground, {}, {}}, generation_priority(coord, view));
    }

    void note_if_settled() {
        if (!crossed_at || waiting() != 0)
            return;
        // Kept for whoever reports them; nobody may be asking.
        if (settlings.size() == most_settlings_kept)
            settlings.erase(settlings.begin());
        settlings.push_back({std::chrono::steady_clock::now() - *crossed_at,
                             std::exchange(crossings_unsettled, 0), range_now.chunk_count()});
        crossed_at.reset();
    }

    std::size_t jobs_in_flight() const {
        return in_stage[index(stage::generating)] + in_stage[index(stage::meshing)];
    }

    // Where a chunk is on its way to a mesh that the frame shows. Every chunk in range is at one stage;
    // out of range only a chunk with a job (queued or running) is kept, generating or meshing, and a
    // queued one only for a neighbour of the range being generated.
    //   waiting:    in range, no mesh yet and no job: it is in to_build, once.
    //   generating: a job generates its cells.
    //   meshing:    a job builds its mesh.
    //   ready:      in range, its mesh is in `ready`, the only one there for it.
    //   built:      in range, its current mesh was handed out, built from `stamps`; an edit's rebuild
    //               of it may wait in `urgent`, which holds nothing else.
    // The chunks generating or meshing, each one job, are the jobs in flight: never above the limit.
    enum class stage : std::uint8_t { waiting, generating, meshing, ready, built };
    struct chunk_state {
        stage at;
        std::array<std::uint64_t, 7> stamps{};
        // With occlusion, the rim that the built mesh's faces were shaded from.
        std::optional<neighbour_rim> rim;
    };
    static constexpr std::size_t index(stage at) { return static_cast<std::size_t>(at); }

    chunk_state& set_stage(const chunk_coord& coord, stage to) {
        const auto [found, added] = stages.try_emplace(coord, chunk_state{to, {}, {}});
        if (!added)
            --in_stage[index(found->second.at)];
        found->second.at = to;
        ++in_stage[index(to)];
        return found->second;
    }

    std::map<chunk_coord, chunk_state>::iterator drop_stage(std::map<chunk_coord, chunk_state>::iterator it) {
        --in_stage[index(it->second.at)];
        return stages.erase(it);
    }

    // The invariant of `stage`, checked after every update in debug builds.
    void check_stages() const {
#ifndef NDEBUG
        std::array<std::size_t, 5> counted{};
        for (const auto& [coord, state] : stages) {
            ++counted[index(state.at)];
            assert(state.at == stage::generating || state.at == stage::meshing ||
                   range_now.contains(*centre_now, coord));
        }
        assert(counted == in_stage);
        assert(jobs_in_flight() <= jobs_in_flight_limit);
        assert(to_build.size() == in_stage[index(stage::waiting)]);
        assert(std::set<chunk_coord>(to_build.begin(), to_build.end()).size() == to_build.size());
        for (const chunk_coord& coord : to_build)
            assert(stages.at(coord).at == stage::waiting);
        assert(ready.size() == in_stage[index(stage::ready)]);
        for (const built_mesh& mesh : ready)
            assert(stages.at(mesh.coord).at == stage::ready);
        for (const built_mesh& mesh : urgent)
            assert(stages.at(mesh.coord).at == stage::built);
#endif
    }

    // Chunks out of view wait behind every chunk in view within this squared distance (in chunks).
    static constexpr std::int64_t out_of_view_penalty = std::int64_t{1} << 32;

    std::optional<chunk_coord> centre_now;
    // The centre and the view the queued jobs' priorities were given for.
    std::optional<std::pair<chunk_coord, util::frustum>> ranked_for;
    view_range range_now{0, -1};
    // The stage of every chunk in range and of every chunk with a job, and how many are at each.
    std::map<chunk_coord, chunk_state> stages;
    std::array<std::size_t, 5> in_stage{};
    // The waiting chunks, roughly in the order they will be handed out.
    std::vector<chunk_coord> to_build;
    // Meshes waiting to be handed out, oldest first: edits' before the others.
    std::deque<built_mesh> urgent;
    std::deque<built_mesh> ready;
    std::vector<chunk_coord> forgotten;
    // The first crossing into another chunk since the range was last whole, and how many followed.
    std::optional<std::chrono::steady_clock::time_point> crossed_at;
    std::size_t crossings_unsettled = 0;
    std::vector<settling> settlings;
    job_counts given;
    bool occlusion;
    worker_pool<job, result> pool;
    // Jobs are handed out once a frame, so the limit bounds how many a worker can do per frame: a
    // crossing in a land of many layers makes over 200 chunks to generate, and one at a view distance
    // of 8 in the natural land some 600 jobs, which at 64 jobs a worker took frames enough to leave
    // the range unsettled for up to a third of a second. The workers take jobs by priority, ranked
    // again when the centre or the view changes, so a deep queue holds back no job wanted now; what
    // is queued for chunks that left the range is cancelled.
    std::size_t jobs_in_flight_limit;
};

} // namespace voxel_grid

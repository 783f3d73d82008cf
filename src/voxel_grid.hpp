#pragma once
// The voxel world: the chunked grid that creates chunks on first touch and caches each chunk's list of
// drawable cubes. Unchanged chunks far away may be dropped; a display is rebuilt after a set. What a
// cell holds (world/cube_template.hpp), the chunks' compact cells (world/data_chunk.hpp) and their
// terrain (world/terrain.hpp), the displays (world/display_chunk.hpp), the walk of a segment through
// the cells (world/ray_walk.hpp), the change journal's entries (world/chunk_change.hpp) and boxes of
// coordinates (world/coord_range.hpp) each have their own header; this one includes them all.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "util/volumes.hpp"
#include "world/chunk_change.hpp"
#include "world/coord_range.hpp"
#include "world/cube_template.hpp"
#include "world/data_chunk.hpp"
#include "world/display_chunk.hpp"
#include "world/land.hpp"
#include "world/ray_walk.hpp"
#include "world/terrain.hpp"
#include "world/view_range.hpp"

namespace voxel_grid {

// The world: defined everywhere, stored as chunks that are created and generated on first touch. A
// chunk changed by set is kept for the rest of the run; an unchanged one may be dropped far from the
// player and generated again. Even the const operations add chunks and cached displays.
class chunked_voxel_grid {
public:
    // Bit flags for trace_ray. Only include_empty changes the result: the start cell is never listed
    // and the walk always goes on to the end cell.
    enum trace_ray_options { include_source = 1, include_empty = 2, include_to_end = 4 };

    chunked_voxel_grid() = default;

    // A place chunks are kept elsewhere (a saved world, a server): fills the chunk and returns true
    // when it keeps one for that place.
    using chunk_source = std::function<bool(const chunk_coord&, data_chunk&)>;
    // Told of every set, with the chunk as it is after it: where it is kept, or who else must know.
    using edit_listener = std::function<void(const chunk_coord&, const data_chunk&)>;

    // Where chunks come from: whenever a chunk comes into being the sources are asked in order, the
    // first that keeps one fills it, and terrain generation fills the rest. With a source, a chunk
    // changed by set may be dropped like any other: the source gives it back.
    std::vector<chunk_source> chunk_sources;
    // Where edits go, in order.
    std::vector<edit_listener> edit_listeners;

    // The land that generation fills chunks with. Chosen before the first chunk comes into being.
    land ground;

    // The cell's kind, as the world keeps it once for all cells of that kind: the reference stays valid,
    // and a later set of the cell shows in a new get, not in it.
    const cube_template& get(const world_coord& coord_world) const {
        const auto [chunk, intra] = from_world_coord(coord_world);
        return get_data_chunk(chunk).get(intra);
    }

    void set(const world_coord& coord_world, const cube_template& cube) {
        const auto [chunk, intra] = from_world_coord(coord_world);
        data_chunk& changed = get_data_chunk(chunk);
        changed.set(intra, cube);
        for (const edit_listener& listener : edit_listeners)
            listener(chunk, changed);
        changed_by_set.insert(chunk);
        display_chunk_cache.erase(chunk);
        change_stamps[chunk] = ++last_change_stamp;
        // A cell on the chunk's border is next to a cell of the neighbour across it.
        const int last = chunk_size - 1;
        const std::uint8_t neighbours =
            static_cast<std::uint8_t>((intra.x == 0) << 0 | (intra.x == last) << 1 | (intra.y == 0) << 2 |
                                      (intra.y == last) << 3 | (intra.z == 0) << 4 | (intra.z == last) << 5);
        record_change({chunk, neighbours, true});
    }

    // Puts cells kept elsewhere (sent by a server) in place of a chunk in memory, as setting every cell
    // would but at once: its display is rebuilt and the change recorded for its neighbours. Edit
    // listeners are not told: the cells come from where they would send them. A chunk not in memory is
    // left alone (the sources give it when it comes into being). Returns whether it was in memory.
    bool replace_chunk(const chunk_coord& coord, const data_chunk& cells) {
        const auto found = chunk_data.find(coord);
        if (found == chunk_data.end())
            return false;
        found->second = cells;
        changed_by_set.insert(coord);
        display_chunk_cache.erase(coord);
        change_stamps[coord] = ++last_change_stamp;
        record_change({coord, 0b111111, true});
        return true;
    }

    // The stored chunk, created and generated first if it does not exist yet.
    const data_chunk& chunk_at(const chunk_coord& coord) const { return get_data_chunk(coord); }

    // Stores a chunk generated elsewhere (on another thread) unless the chunk exists already, in which
    // case the existing one stays: it is the same terrain, or has been changed since. Returns whether
    // the chunk was stored.
    bool adopt(const chunk_coord& coord, data_chunk&& generated) {
        const auto [found, inserted] = chunk_data.try_emplace(coord, std::move(generated));
        if (inserted) {
            if (!chunk_sources.empty()) {
                data_chunk stored;
                if (restore(coord, stored))
                    found->second = std::move(stored);
            }
            note_creation(coord);
        }
        return inserted;
    }

    // The changes made since the last call, oldest first: one entry per creation of a chunk and per
    // set. Meant for one reader. When more than max_recorded_changes piled up unread, the oldest were
    // forgotten and this returns nothing: the reader has to check everything (change_stamp tells).
    std::optional<std::vector<chunk_change>> take_changes() {
        std::optional<std::vector<chunk_change>> taken;
        if (!changes_forgotten)
            taken.emplace().swap(changes);
        changes.clear();
        changes_forgotten = false;
        return taken;
    }
    static constexpr std::size_t max_recorded_changes = 1 << 14;

    // One display per chunk of the cube of (2 range + 1)^3 chunks around the chunk holding the point,
    // in coordinate order (x slowest). A negative range gives none.
    std::vector<display_chunk> get_display_chunks(const world_coord& coord_world, int range) const {
        std::vector<display_chunk> chunks_in_range;
        visit_display_chunks(coord_world, range,
                             [&chunks_in_range](const chunk_coord&, const display_chunk& display) {
                                 chunks_in_range.push_back(display);
                             });
        return chunks_in_range;
    }

    // The same chunks, in the same order, with the same creation and caching as get_display_chunks, but
    // handed to visit(const chunk_coord&, const display_chunk&) by reference instead of copied out.
    template <typename Visit>
    void visit_display_chunks(const world_coord& coord_world, int range, Visit&& visit) const {
        visit_display_chunks(coord_world, view_range::cube(range), std::forward<Visit>(visit));
    }

    // The same for a reach that differs vertically.
    template <typename Visit>
    void visit_display_chunks(const world_coord& coord_world, const view_range& range, Visit&& visit) const {
        const chunk_coord main_chunk_coord = from_world_coord(coord_world).first;
        const std::int64_t across = range.horizontal;
        const std::int64_t up = range.vertical;
        const chunk_coord lowest(detail::add_clamped(main_chunk_coord.x, -across),
                                 detail::add_clamped(main_chunk_coord.y, -up),
                                 detail::add_clamped(main_chunk_coord.z, -across));
        const chunk_coord highest(detail::add_clamped(main_chunk_coord.x, across),
                                  detail::add_clamped(main_chunk_coord.y, up),
                                  detail::add_clamped(main_chunk_coord.z, across));
        for (const chunk_coord& coord : detail::make_coord_range(lowest, highest)) {
            auto cached = display_chunk_cache.find(coord);
            if (cached == display_chunk_cache.end()) {
                display_chunk fresh_display_chunk;
                fresh_display_chunk.cache(coord, get_data_chunk(coord));
                cached = display_chunk_cache.emplace(coord, std::move(fresh_display_chunk)).first;
            }
            visit(coord, static_cast<const display_chunk&>(cached->second));
        }
    }

    // The cells the segment from ray.source to ray.source + ray.direction passes through, nearest
    // first, each with a copy of its template. Steps go from face to face; where the segment passes
    // exactly through an edge or corner, an x step wins over a y step and a y step over a z step.
    std::vector<std::pair<world_coord, cube_template>> trace_ray(const util::Ray& ray, int options) const {
        return walk_ray(*this, ray, (options & include_empty) != 0);
    }

    // Bounded residency: drops, with their cached displays, the chunks lying more than keep_range
    // chunks from centre on some axis that no set has changed; such a chunk regenerates identically
    // when it is touched again. A chunk changed by set is dropped only when a source of stored chunks
    // gives it back; else only its cached display is, which is rebuilt from it when needed. Returns how
    // many chunks were dropped.
    std::size_t drop_unchanged_beyond(const chunk_coord& centre, int keep_range) {
        return drop_unchanged_beyond(centre, view_range::cube(keep_range));
    }

    // The same for a reach that differs vertically.
    std::size_t drop_unchanged_beyond(const chunk_coord& centre, const view_range& keep) {
        return drop_unchanged_beyond(std::vector<chunk_coord>{centre}, keep);
    }

    // The same for several centres (a server's players): a chunk goes when it lies beyond keep from
    // every one of them; with no centre, every chunk that may go goes.
    std::size_t drop_unchanged_beyond(std::vector<chunk_coord> centres, const view_range& keep) {
        // Sorted on x, a chunk is checked only against the centres within reach on x: hundreds of
        // players' centres against thousands of chunks stay cheap.
        std::sort(centres.begin(), centres.end(), [](const chunk_coord& a, const chunk_coord& b) { return a.x < b.x; });
        const auto far = [&centres, &keep](const chunk_coord& c) {
            auto near = std::lower_bound(centres.begin(), centres.end(), std::int64_t{c.x} - keep.horizontal,
                                         [](const chunk_coord& centre, std::int64_t x) { return centre.x < x; });
            for (; near != centres.end() && near->x <= std::int64_t{c.x} + keep.horizontal; ++near)
                if (keep.contains(*near, c))
                    return false;
            return true;
        };
        std::erase_if(display_chunk_cache, [&far](const auto& entry) { return far(entry.first); });
        std::size_t dropped = 0;
        for (auto it = chunk_data.begin(); it != chunk_data.end();) {
            if (far(it->first) && (!chunk_sources.empty() || !changed_by_set.contains(it->first))) {
                change_stamps.erase(it->first);
                it = chunk_data.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        return dropped;
    }

    // Read-only observers of the stored state, for tests and diagnostics: the chunks held in memory now
    // (those within the kept range, those changed by set unless a source of stored chunks keeps them,
    // and those not yet dropped) and their cached displays (only the per-cube frame makes them).
    std::size_t chunk_count() const { return chunk_data.size(); }
    std::size_t cached_display_count() const { return display_chunk_cache.size(); }

    // The stored chunk, or null when it does not exist yet. Never creates one.
    const data_chunk* find_data_chunk(const chunk_coord& coord) const {
        const auto found = chunk_data.find(coord);
        return found == chunk_data.end() ? nullptr : &found->second;
    }

    // Every creation of a chunk and every set in it takes the next value of one grid-wide counter, so
    // whoever derives data from a chunk's cells can tell by a different stamp that they changed. A chunk
    // that does not exist yet has stamp 0. Never creates one.
    std::uint64_t change_stamp(const chunk_coord& coord) const {
        const auto found = change_stamps.find(coord);
        return found == change_stamps.end() ? 0 : found->second;
    }

private:
    // The stored chunk, created and generated on first use.
    data_chunk& get_data_chunk(const chunk_coord& coord) const {
        auto [found, inserted] = chunk_data.try_emplace(coord);
        if (inserted) {
            // Generated in place: a chunk is too large to build on the stack and copy in. Never keep
            // a chunk whose generation did not finish.
            try {
                if (!restore(coord, found->second))
                    found->second.generate(coord, ground);
                note_creation(coord);
            } catch (...) {
                chunk_data.erase(found);
                throw;
            }
        }
        return found->second;
    }

    // Fills chunk from the first source that keeps it; false when none does.
    bool restore(const chunk_coord& coord, data_chunk& chunk) const {
        for (const chunk_source& source : chunk_sources)
            if (source(coord, chunk))
                return true;
        return false;
    }

    void note_creation(const chunk_coord& coord) const {
        change_stamps[coord] = ++last_change_stamp;
        record_change({coord, 0b111111, false});
    }

    void record_change(const chunk_change& change) const {
        if (changes.size() == max_recorded_changes) {
            changes.clear();
            changes_forgotten = true;
        }
        changes.push_back(change);
    }

    mutable std::map<chunk_coord, data_chunk> chunk_data;
    mutable std::map<chunk_coord, display_chunk> display_chunk_cache;
    mutable std::map<chunk_coord, std::uint64_t> change_stamps;
    mutable std::uint64_t last_change_stamp = 0;
    // Chunks that differ from what generation makes: never dropped.
    std::set<chunk_coord> changed_by_set;
    // Not yet taken by take_changes.
    mutable std::vector<chunk_change> changes;
    mutable bool changes_forgotten = false;
};

} // namespace voxel_grid

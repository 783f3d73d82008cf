#pragma once
// The voxel world: what a cell holds (cube_template), 16x16x16 chunks that fill themselves with terrain,
// the chunked grid that creates chunks on first touch and caches each chunk's list of drawable cubes,
// and the walk of a segment through the cells. Unchanged chunks far away may be dropped; a display is
// rebuilt after a set.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "coord.hpp"
#include "simplex.hpp"
#include "util/collisionCheckers.hpp"
#include "util/volumes.hpp"
#include "world/view_range.hpp"

namespace voxel_grid {

// The contents of one cell. A cell is air exactly when its texture name is "empty"; the passability
// flag only matters to bodies moving through the world.
class cube_template {
public:
    std::string textureName;
    bool is_passable;

    cube_template() : textureName("empty"), is_passable(true) {}
    explicit cube_template(std::string textureName)
        : textureName(std::move(textureName)), is_passable(false) {}
    cube_template(std::string textureName, bool can_move_through)
        : textureName(std::move(textureName)), is_passable(can_move_through) {}

    bool operator==(const cube_template&) const = default;

    // Places a unit cube at the centre of the cell; the template's own fields play no part.
    glm::mat4 getModelMatrix(world_coord coord) const {
        return glm::translate(glm::mat4(1.0f), cell_centre(coord));
    }
};

// Every distinct template the world has held, each kept once at an address that never changes (a
// set's nodes stay put): chunks name their kinds by pointer, and a reference that get hands out stays
// valid for the whole run.
inline const cube_template& interned(const cube_template& cube) {
    struct by_name_then_passability {
        bool operator()(const cube_template& a, const cube_template& b) const {
            return std::tie(a.textureName, a.is_passable) < std::tie(b.textureName, b.is_passable);
        }
    };
    static std::mutex guard;
    static std::set<cube_template, by_name_then_passability> all;
    const std::lock_guard<std::mutex> hold(guard);
    return *all.insert(cube).first;
}

// The cells of one chunk, y slowest, then x, then z, kept compact: a table of the distinct kinds the
// chunk holds and one byte per cell naming a row of it (two bytes once a chunk has held more than 256
// kinds). A chunk whose cells are all alike, as most are (all air), has a table of one row and no
// per-cell array at all. A kind once in the table stays there until the table is full; then the rows
// no cell names any more are dropped.
class data_chunk {
public:
    data_chunk() = default;

    // Terrain: one noise sample per column gives its height; only the layer of chunks at chunk y = 0
    // holds anything, and no column rises above 8 cells.
    void generate(const chunk_coord& coord_chunk) {
        if (coord_chunk.y != 0)
            return;
        const world_coord coord_world = to_world_coord(coord_chunk);
        const cube_template white_cube_template("white_cube", false);
        const int height_cap = 8;
        for (int x = 0; x < chunk_size; ++x) {
            for (int z = 0; z < chunk_size; ++z) {
                // One noise unit spans 96 cells.
                const float xf = static_cast<float>((coord_world.x + x) / 96.0);
                const float zf = static_cast<float>((coord_world.z + z) / 96.0);
                double value = util::simplex_noise(1, xf, zf);
                value = 0.7 * value;
                value = 0.2 + value;
                if (value > 1.0)
                    value = 1.0;
                const int h = static_cast<int>(16.0 * value);
                for (int y = 0; y < h && y < height_cap; ++y)
                    set(intra_chunk_coord(x, y, z), white_cube_template);
            }
        }
    }

    // Neither get nor set checks the coordinate: callers pass 0..15 on every axis.
    void set(const intra_chunk_coord& coord, const cube_template& cube) {
        const std::size_t kind = kind_of(cube);
        if (narrow.empty() && wide.empty()) {
            if (kind == 0)
                return; // already what every cell holds
            narrow.assign(cell_count, 0);
        }
        if (wide.empty())
            narrow[index(coord)] = static_cast<std::uint8_t>(kind);
        else
            wide[index(coord)] = static_cast<std::uint16_t>(kind);
    }

    // The cell's kind as the world keeps it (see interned): a later set of the cell does not change
    // what the reference shows, and nothing invalidates it.
    const cube_template& get(const intra_chunk_coord& coord) const {
        const std::size_t i = index(coord);
        if (!narrow.empty())
            return *kinds[narrow[i]];
        if (!wide.empty())
            return *kinds[wide[i]];
        return *kinds.front();
    }

    // The distinct templates the chunk's table holds: at least the ones its cells hold.
    std::size_t kind_count() const { return kinds.size(); }

    // The kind every cell holds, or null when the cells differ (or once did: a chunk that has been
    // filled cell by cell keeps its array).
    const cube_template* sole_kind() const {
        return narrow.empty() && wide.empty() ? kinds.front() : nullptr;
    }

private:
    static constexpr std::size_t cell_count = chunk_size * chunk_size * chunk_size;

    std::size_t index(const intra_chunk_coord& coord) const {
        return static_cast<std::size_t>(chunk_size * coord.x + chunk_size * chunk_size * coord.y + coord.z);
    }

    // The row of the table holding cube, added when missing.
    std::size_t kind_of(const cube_template& cube) {
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
            if (*kinds[kind] == cube)
                return kind;
        // At most 4096 kinds are in use at once, so a two-byte table never needs more than twice that;
        // the bound also keeps this search short.
        if (kinds.size() == (wide.empty() ? std::size_t{256} : 2 * cell_count))
            drop_unused_kinds();
        if (wide.empty() && kinds.size() == 256)
            widen();
        kinds.push_back(&interned(cube));
        return kinds.size() - 1;
    }

    // Renumbers the cells so that only the kinds some cell holds remain, in their old order.
    void drop_unused_kinds() {
        std::vector<std::uint16_t> renumbered(kinds.size(), 0);
        std::vector<bool> used(kinds.size(), false);
        used[0] = narrow.empty() && wide.empty();
        for (const std::uint8_t kind : narrow)
            used[kind] = true;
        for (const std::uint16_t kind : wide)
            used[kind] = true;
        std::vector<const cube_template*> kept;
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
            if (used[kind]) {
                renumbered[kind] = static_cast<std::uint16_t>(kept.size());
                kept.push_back(kinds[kind]);
            }
        kinds = std::move(kept);
        for (std::uint8_t& kind : narrow)
            kind = static_cast<std::uint8_t>(renumbered[kind]);
        for (std::uint16_t& kind : wide)
            kind = renumbered[kind];
    }

    void widen() {
        wide.assign(narrow.begin(), narrow.end());
        if (wide.empty())
            wide.assign(cell_count, 0);
        narrow = {};
    }

    // Row 0 is what a fresh chunk holds everywhere: air.
    std::vector<const cube_template*> kinds{&interned(cube_template())};
    std::vector<std::uint8_t> narrow;
    std::vector<std::uint16_t> wide;
};

// The cubes of one chunk that have to be drawn, keyed by world coordinate so that the renderer needs
// nothing else to place them.
class display_chunk {
public:
    std::map<world_coord, cube_template> renderable_cubes;

    display_chunk() = default;

    bool operator==(const display_chunk&) const = default;

    void cache(const chunk_coord& coord_chunk, const data_chunk& chunk) {
        // The scan runs in the map's own key order, so every insert goes at the end.
        for (int x = 0; x < chunk_size; ++x) {
            for (int y = 0; y < chunk_size; ++y) {
                for (int z = 0; z < chunk_size; ++z) {
                    const intra_chunk_coord cell(x, y, z);
                    if (needs_rendering(chunk, cell))
                        renderable_cubes.emplace_hint(renderable_cubes.end(),
                                                      to_world_coord(coord_chunk, cell), chunk.get(cell));
                }
            }
        }
    }

private:
    // The cell alone decides: hidden cubes are drawn too, so a change never alters a neighbouring
    // chunk's display and chunk borders need no special case.
    static bool needs_rendering(const data_chunk& chunk, const intra_chunk_coord& coord) {
        return chunk.get(coord).textureName != "empty";
    }
};

// A chunk's six face neighbours, in the order the bits of chunk_change::neighbours name them.
inline constexpr std::array<std::array<int, 3>, 6> face_neighbour_offsets = {
    {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};

inline chunk_coord neighbour_chunk(const chunk_coord& chunk, std::size_t face) {
    const auto& offset = face_neighbour_offsets[face];
    return chunk_coord(chunk.x + offset[0], chunk.y + offset[1], chunk.z + offset[2]);
}

// A change to the cells of one chunk, as whoever derives data from cells and their neighbours (the
// meshes) needs to know it: the chunk, and which face neighbours see the change across their border.
struct chunk_change {
    chunk_coord chunk;
    // Bit i set: face neighbour i (see face_neighbour_offsets) has a cell next to a changed one.
    std::uint8_t neighbours = 0;
    // Made by set, rather than by the chunk coming into being.
    bool by_set = false;

    bool operator==(const chunk_change&) const = default;
};

namespace detail {

// Every coordinate of the box between two corners, bounds inclusive, in the coordinates' own order
// (x slowest). Empty when max is below min on any axis.
template <typename Coord> std::vector<Coord> make_coord_range(const Coord& min, const Coord& max) {
    std::vector<Coord> range;
    if (max.x < min.x || max.y < min.y || max.z < min.z)
        return range;
    const auto extent = [](int lo, int hi) { return static_cast<std::size_t>(std::int64_t{hi} - lo + 1); };
    range.reserve(extent(min.x, max.x) * extent(min.y, max.y) * extent(min.z, max.z));
    // 64-bit counters: a bound of INT_MAX must not overflow the loop.
    for (std::int64_t x = min.x; x <= max.x; ++x)
        for (std::int64_t y = min.y; y <= max.y; ++y)
            for (std::int64_t z = min.z; z <= max.z; ++z)
                range.emplace_back(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    return range;
}

// v + d, held in the range of int instead of overflowing.
inline int add_clamped(int v, std::int64_t d) {
    const std::int64_t sum = v + d;
    return static_cast<int>(sum < INT_MIN ? INT_MIN : (sum > INT_MAX ? INT_MAX : sum));
}

} // namespace detail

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
        // Direction of travel on one axis.
        const auto compare = [](int start, int end) { return start > end ? -1 : (start < end ? 1 : 0); };
        // Whether the segment meets the closed box of a cell; touching counts.
        const auto test_hit = [&ray](const world_coord& coord) {
            const util::AABB aabb(cell_centre(coord), 1.0f, 1.0f, 1.0f);
            const auto collision_info = util::findEnterExitFraction(ray, aabb);
            return collision_info.first;
        };

        const world_coord starting_coord = world_coord::fromGlmVec3(ray.source);
        const world_coord end_coord = world_coord::fromGlmVec3(ray.source + ray.direction);

        // At most one step per axis, in the order x, y, z; an axis on which start and end agree gets none.
        std::array<world_coord, 3> advancements{world_coord(0, 0, 0), world_coord(0, 0, 0),
                                                world_coord(0, 0, 0)};
        std::size_t advancement_count = 0;
        if (const int diff = compare(starting_coord.x, end_coord.x); diff != 0)
            advancements[advancement_count++] = world_coord(diff, 0, 0);
        if (const int diff = compare(starting_coord.y, end_coord.y); diff != 0)
            advancements[advancement_count++] = world_coord(0, diff, 0);
        if (const int diff = compare(starting_coord.z, end_coord.z); diff != 0)
            advancements[advancement_count++] = world_coord(0, 0, diff);

        std::vector<std::pair<world_coord, cube_template>> selected_blocks;
        world_coord current_coord = starting_coord;
        while (current_coord != end_coord) {
            const world_coord loop_start = current_coord;
            for (std::size_t i = 0; i < advancement_count; ++i) {
                const world_coord& advancement = advancements[i];
                if (test_hit(current_coord + advancement)) {
                    current_coord += advancement;
                    const cube_template& cube = get(current_coord);
                    if (cube.textureName != "empty" || (options & include_empty) != 0)
                        selected_blocks.emplace_back(current_coord, cube);
                    break;
                }
            }
            // No neighbour meets the segment: it ends short of the end cell (it ended on an edge).
            if (current_coord == loop_start)
                break;
        }
        return selected_blocks;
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
        const auto far = [&centre, &keep](const chunk_coord& c) { return !keep.contains(centre, c); };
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
                    found->second.generate(coord);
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

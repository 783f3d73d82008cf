#pragma once
// The reference frame's display cache: the cubes of one chunk that have to be drawn.

#include <map>

#include "coord.hpp"
#include "world/cube_template.hpp"
#include "world/data_chunk.hpp"

namespace voxel_grid {

// The cubes of one chunk that have to be drawn (the kinds that are drawn at all), keyed by world coordinate so that the renderer needs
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
        return kind_of(chunk.kind_at(coord)).drawn();
    }
};

} // namespace voxel_grid

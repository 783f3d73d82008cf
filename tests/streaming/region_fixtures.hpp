#pragma once
// A world for the region tests: chunks made on demand by a rule (a land, or a flat ground), their coarse
// cells, and what each cell is drawn as at the level its chunk is drawn at; and a mesh's faces placed in
// the world, to compare meshes built over different origins and scales.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "coord.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_cells.hpp"
#include "streaming/region_mesh.hpp"
#include "world/data_chunk.hpp"
#include "world/land.hpp"

namespace region_fixtures {

using namespace voxel_grid;

class lod_world {
public:
    using chunk_rule = std::function<data_chunk(const chunk_coord&)>;
    // The level a chunk is drawn at (0 whole), or none where nothing is drawn (it shows air).
    using level_rule = std::function<std::optional<int>(const chunk_coord&)>;

    lod_world(chunk_rule make, level_rule level_of) : make(std::move(make)), level_of(std::move(level_of)) {}

    static chunk_rule of_land(const land& ground) {
        return [ground](const chunk_coord& at) {
            data_chunk chunk;
            chunk.generate(at, ground);
            return chunk;
        };
    }

    // Solid `kind` up to the world's y = top, air above.
    static chunk_rule flat(int top, kind_id kind) {
        return [top, kind](const chunk_coord& at) {
            data_chunk chunk;
            const int low = to_world_coord(at).y;
            if (low > top)
                return chunk;
            for (int x = 0; x < chunk_size; ++x)
                for (int y = 0; y < chunk_size && low + y <= top; ++y)
                    for (int z = 0; z < chunk_size; ++z)
                        chunk.set_kind(intra_chunk_coord(x, y, z), kind);
            return chunk;
        };
    }

    const data_chunk& cells(const chunk_coord& at) {
        auto found = chunks.find(at);
        if (found == chunks.end())
            found = chunks.emplace(at, make(at)).first;
        return found->second;
    }

    const coarse_cells& coarse(const chunk_coord& at, int level) {
        auto found = coarse_of.find({at, level});
        if (found == coarse_of.end())
            found = coarse_of.emplace(std::pair{at, level}, coarse_cells(cells(at), level)).first;
        return found->second;
    }

    std::optional<int> drawn_level(const chunk_coord& at) const { return level_of(at); }

    // What a chunk is drawn as.
    drawn_chunk drawn_as(const chunk_coord& at) {
        const std::optional<int> level = level_of(at);
        if (!level)
            return {};
        if (*level == 0)
            return {&cells(at), nullptr};
        return {nullptr, &coarse(at, *level)};
    }

    // What the world is drawn as in a cell.
    kind_id shown(const world_coord& cell) {
        const auto [chunk, intra] = from_world_coord(cell);
        return drawn_as(chunk).kind_at(intra);
    }

    // The region's coarse cells from those of its chunks that are drawn.
    region_cells cells_of(const region_place& region) {
        return gather_region_cells(region, [this, &region](const chunk_coord& at) {
            return level_of(at) ? &coarse(at, region.level) : nullptr;
        });
    }

    // What the world shows across each side of the region, and which sides are drawn finer.
    region_surroundings around(const region_place& region) {
        region_surroundings made;
        const int chunks = region_chunks(region.level);
        for (int face = 0; face < cube_mesh::face_count; ++face) {
            made.across[static_cast<std::size_t>(face)] =
                layer_across(region, face, [this](const chunk_coord& at) { return drawn_as(at); });
            // The chunk across the side from the region's first one at that side: a side faces one level.
            const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
            const auto beyond = [chunks](int first, int d) {
                return d < 0 ? first - 1 : d > 0 ? first + chunks : first;
            };
            const std::optional<int> level =
                level_of(chunk_coord(beyond(region.first.x, out[0]), beyond(region.first.y, out[1]),
                                     beyond(region.first.z, out[2])));
            made.finer[static_cast<std::size_t>(face)] = level && *level < region.level;
        }
        return made;
    }

private:
    chunk_rule make;
    level_rule level_of;
    std::map<chunk_coord, data_chunk> chunks;
    std::map<std::pair<chunk_coord, int>, coarse_cells> coarse_of;
};

// A face placed in the world: its texture, the way it looks, and its corners in cells with their
// texture coordinates, in the mesh's order.
using placed_face = std::pair<std::pair<texture_id, int>, std::array<std::array<int, 5>, 4>>;

// The faces of a mesh whose corner (0, 0, 0) lies at `origin`, `scale` cells a unit, sorted.
inline std::vector<placed_face> faces_in_world(const chunk_mesh& mesh, const std::array<int, 3>& origin,
                                               int scale) {
    std::vector<placed_face> placed;
    for (const auto& [texture, faces] : mesh.faces_by_texture)
        for (std::size_t first = 0; first < faces.corners.size(); first += chunk_mesh::vertices_per_face) {
            placed_face& face = placed.emplace_back();
            face.first = {texture, faces.corners[first].face};
            for (std::size_t i = 0; i < 4; ++i) {
                const mesh_corner& c = faces.corners[first + i];
                face.second[i] = {origin[0] + scale * c.x, origin[1] + scale * c.y, origin[2] + scale * c.z,
                                  c.u, c.v};
            }
        }
    std::sort(placed.begin(), placed.end());
    return placed;
}

inline std::array<int, 3> chunk_mesh_origin(const chunk_coord& chunk) {
    const world_coord at = to_world_coord(chunk);
    return {at.x, at.y, at.z};
}

inline std::array<int, 3> region_mesh_origin(const region_place& region) {
    const glm::vec3 at = region.corner_origin();
    return {static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(at.z)};
}

} // namespace region_fixtures

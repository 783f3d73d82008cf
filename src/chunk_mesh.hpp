#pragma once
// The faces of one chunk's cubes that can be seen, as triangle lists grouped by texture, ready to upload
// and draw in one call per texture. A face is left out when the cell it looks out to holds a cube: that
// face could only be seen from inside a solid cell. Vertices are in world space, interleaved as
// x, y, z, u, v, with exactly the positions and texture coordinates of the unit cube moved to the cell.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "coord.hpp"
#include "cube_mesh.hpp"
#include "voxel_grid.hpp"

namespace voxel_grid {

// A chunk and its six face neighbours, as far as they exist. A missing neighbour counts as air, so its
// border faces are kept until it comes into being (its change stamp then tells the renderer to rebuild).
class chunk_neighbourhood {
public:
    chunk_neighbourhood(const chunked_voxel_grid& world, const chunk_coord& centre) : centre(centre) {
        for (std::size_t i = 0; i < offsets.size(); ++i)
            chunks[i] = world.find_data_chunk(neighbour(centre, i));
    }

    // The change stamps of the chunk and its face neighbours: a mesh built from them is current exactly
    // while they stay the same.
    static std::array<std::uint64_t, 7> change_stamps_around(const chunked_voxel_grid& world,
                                                             const chunk_coord& centre) {
        std::array<std::uint64_t, 7> stamps{};
        for (std::size_t i = 0; i < offsets.size(); ++i)
            stamps[i] = world.change_stamp(neighbour(centre, i));
        return stamps;
    }

    bool holds_cube(const world_coord& cell) const {
        const auto [chunk, intra] = from_world_coord(cell);
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (chunk.x == centre.x + offsets[i][0] && chunk.y == centre.y + offsets[i][1] &&
                chunk.z == centre.z + offsets[i][2])
                return chunks[i] != nullptr && chunks[i]->get(intra).textureName != "empty";
        return false;
    }

private:
    // The chunk itself first, then its face neighbours.
    static constexpr std::array<std::array<int, 3>, 7> offsets = {
        {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};

    static chunk_coord neighbour(const chunk_coord& centre, std::size_t i) {
        return chunk_coord(centre.x + offsets[i][0], centre.y + offsets[i][1], centre.z + offsets[i][2]);
    }

    chunk_coord centre;
    std::array<const data_chunk*, 7> chunks{};
};

struct chunk_mesh {
    static constexpr int floats_per_vertex = 5;
    static constexpr int vertices_per_face = cube_mesh::indices_per_face; // two triangles

    // Texture name to interleaved triangle vertices.
    std::map<std::string, std::vector<float>> vertices_by_texture;
};

inline chunk_mesh build_chunk_mesh(const display_chunk& display, const chunk_neighbourhood& neighbourhood) {
    chunk_mesh mesh;
    std::vector<float>* vertices = nullptr;
    const std::string* current_texture = nullptr;
    for (const auto& [cell, cube] : display.renderable_cubes) {
        if (current_texture == nullptr || *current_texture != cube.textureName) {
            current_texture = &cube.textureName;
            vertices = &mesh.vertices_by_texture[cube.textureName];
        }
        // Where the cube's model matrix places it.
        const glm::vec3 centre = cell_centre(cell);
        for (int face = 0; face < cube_mesh::face_count; ++face) {
            const auto& out = cube_mesh::face_neighbour[face];
            if (neighbourhood.holds_cube(world_coord(cell.x + out[0], cell.y + out[1], cell.z + out[2])))
                continue;
            // The face's two triangles, as the cube mesh's indices give them.
            for (int i = face * cube_mesh::indices_per_face; i < (face + 1) * cube_mesh::indices_per_face;
                 ++i) {
                const unsigned int vertex = cube_mesh::indices[static_cast<std::size_t>(i)];
                for (int axis = 0; axis < 3; ++axis)
                    vertices->push_back(centre[axis] + cube_mesh::positions[3 * vertex + axis]);
                vertices->push_back(cube_mesh::texture_coords[2 * vertex]);
                vertices->push_back(cube_mesh::texture_coords[2 * vertex + 1]);
            }
        }
    }
    return mesh;
}

} // namespace voxel_grid

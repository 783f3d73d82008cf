#pragma once
// The faces of one chunk's cubes that can be seen, grouped by texture, ready to upload and draw in one
// call per texture. A face is left out when the cell it looks out to holds a cube: that face could only
// be seen from inside a solid cell. Each face is its four corners, with exactly the positions and texture
// coordinates of the unit cube moved to the cell; every face's two triangles take its corners in the
// same order (face_triangles), as the cube's do. Corners are whole cells from the chunk's origin, a
// byte each, so a face takes 32 bytes where world-space floats took 80; the chunk's matrix moves them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "coord.hpp"
#include "streaming/cube_mesh.hpp"
#include "voxel_grid.hpp"

namespace voxel_grid {

// A chunk and its six face neighbours, as far as they exist, read in place. A missing neighbour counts
// as air, so its border faces are kept until it comes into being (its change stamp then tells the
// renderer to rebuild).
class chunk_neighbourhood {
public:
    chunk_neighbourhood(const chunked_voxel_grid& world, const chunk_coord& centre) : centre(centre) {
        for (std::size_t i = 0; i < chunks.size(); ++i)
            chunks[i] = world.find_data_chunk(member(centre, i));
    }

    // The chunk itself first, then its face neighbours in the order of face_neighbour_offsets; null for
    // one that does not exist.
    chunk_neighbourhood(const chunk_coord& centre, const std::array<const data_chunk*, 7>& chunks)
        : centre(centre), chunks(chunks) {}

    // The change stamps of the chunk and its face neighbours: a mesh built from them is current exactly
    // while they stay the same.
    static std::array<std::uint64_t, 7> change_stamps_around(const chunked_voxel_grid& world,
                                                             const chunk_coord& centre) {
        std::array<std::uint64_t, 7> stamps{};
        for (std::size_t i = 0; i < stamps.size(); ++i)
            stamps[i] = world.change_stamp(member(centre, i));
        return stamps;
    }

    // The chunk or neighbour i (0 the chunk itself).
    static chunk_coord member(const chunk_coord& centre, std::size_t i) {
        return i == 0 ? centre : neighbour_chunk(centre, i - 1);
    }

    const chunk_coord& coord() const { return centre; }
    const data_chunk* chunk() const { return chunks[0]; }

    // Whether a cell of the chunk, or one beside it across a face, holds a cube. Cells further out
    // count as air.
    bool holds_cube(int x, int y, int z) const {
        std::size_t which = 0;
        const auto wrap = [&which](int& v, std::size_t below) {
            if (v < 0) {
                v += chunk_size;
                which = which == 0 ? below : 7; // two axes out: not a face neighbour
            } else if (v >= chunk_size) {
                v -= chunk_size;
                which = which == 0 ? below + 1 : 7;
            }
        };
        wrap(x, 1);
        wrap(y, 3);
        wrap(z, 5);
        if (which == 7 || chunks[which] == nullptr)
            return false;
        return chunks[which]->get(intra_chunk_coord(x, y, z)).textureName != "empty";
    }

private:
    chunk_coord centre{0, 0, 0};
    std::array<const data_chunk*, 7> chunks{};
};

// A chunk and its face neighbours copied out of the world, to build a mesh from on another thread while
// the world goes on changing.
struct copied_neighbourhood {
    chunk_coord centre{0, 0, 0};
    std::array<std::optional<data_chunk>, 7> chunks;

    copied_neighbourhood() = default;
    copied_neighbourhood(const chunked_voxel_grid& world, const chunk_coord& centre) : centre(centre) {
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (const data_chunk* found = world.find_data_chunk(chunk_neighbourhood::member(centre, i)))
                chunks[i] = *found;
    }

    chunk_neighbourhood view() const {
        std::array<const data_chunk*, 7> pointers{};
        for (std::size_t i = 0; i < chunks.size(); ++i)
            pointers[i] = chunks[i] ? &*chunks[i] : nullptr;
        return chunk_neighbourhood(centre, pointers);
    }
};

// The box a chunk's cubes can occupy, lowest corner first: a cell's y names its upper face, so the
// cubes reach one cell below the chunk's origin and stop one cell short of its top.
inline std::pair<glm::vec3, glm::vec3> chunk_box(const chunk_coord& chunk) {
    const world_coord low = to_world_coord(chunk);
    return {glm::vec3(low.x, low.y - 1, low.z),
            glm::vec3(low.x + chunk_size, low.y + chunk_size - 1, low.z + chunk_size)};
}

// One corner of a face as the GPU reads it: its position from the chunk's origin (a cube's corners lie
// on whole cells, from -1 to 16 on every axis) and its texture coordinate (0 or 1), each padded to four
// bytes.
struct mesh_corner {
    std::int8_t x = 0, y = 0, z = 0, unused_position = 0;
    std::uint8_t u = 0, v = 0, unused_texture[2] = {0, 0};

    friend bool operator==(const mesh_corner&, const mesh_corner&) = default;
};
static_assert(sizeof(mesh_corner) == 8);
static_assert(chunk_size + 1 <= std::numeric_limits<std::int8_t>::max(), "a corner's cell fits a byte");

// The faces of a chunk drawn with one texture. Those that look down come first: they can only be seen
// from below their plane, so a frame whose eye is at or above the highest of them leaves them out (they
// would all be culled as back faces, at the cost of transforming their corners, and they are over two in
// five of a terrain chunk's faces). Within each group, faces keep the order of their cubes.
struct texture_faces {
    std::vector<mesh_corner> corners; // four a face
    std::size_t downward_faces = 0;
    // The plane of the highest downward face, in cells above the chunk's origin.
    int highest_downward = std::numeric_limits<int>::min();

    std::size_t face_count() const { return corners.size() / cube_mesh::vertices_per_face; }

    friend bool operator==(const texture_faces&, const texture_faces&) = default;
};

struct chunk_mesh {
    static constexpr int vertices_per_face = cube_mesh::vertices_per_face;
    // The corners of a face, 0 to 3, that its two triangles are drawn from.
    static constexpr std::array<unsigned int, cube_mesh::indices_per_face> face_triangles = {0, 1, 2,
                                                                                             2, 3, 0};
    // The cube mesh's face that looks down.
    static constexpr int downward_face = 5;

    std::map<std::string, texture_faces> faces_by_texture;
};

// The mesh of the neighbourhood's chunk; empty when the chunk does not exist. Cubes go in the order of
// their world coordinates (x, then y, then z), as the chunk's display lists them; each texture's
// downward faces are gathered before its others.
inline chunk_mesh build_chunk_mesh(const chunk_neighbourhood& neighbourhood) {
    chunk_mesh mesh;
    const data_chunk* chunk = neighbourhood.chunk();
    if (chunk == nullptr)
        return mesh;
    if (const cube_template* sole = chunk->sole_kind(); sole != nullptr && sole->textureName == "empty")
        return mesh;
    // The faces other than the downward ones, joined to them at the end.
    std::map<std::string, std::vector<mesh_corner>> others_by_texture;
    texture_faces* faces = nullptr;
    std::vector<mesh_corner>* others = nullptr;
    const std::string* current_texture = nullptr;
    for (int x = 0; x < chunk_size; ++x) {
        for (int y = 0; y < chunk_size; ++y) {
            for (int z = 0; z < chunk_size; ++z) {
                const cube_template& cube = chunk->get(intra_chunk_coord(x, y, z));
                if (cube.textureName == "empty")
                    continue;
                if (current_texture == nullptr || *current_texture != cube.textureName) {
                    current_texture = &cube.textureName;
                    faces = &mesh.faces_by_texture[cube.textureName];
                    others = &others_by_texture[cube.textureName];
                }
                // Where the cube's model matrix places it, from the chunk's origin: whole cells and a half.
                const glm::vec3 centre = cell_centre(world_coord(x, y, z));
                for (int face = 0; face < cube_mesh::face_count; ++face) {
                    const auto& out = cube_mesh::face_neighbour[face];
                    if (neighbourhood.holds_cube(x + out[0], y + out[1], z + out[2]))
                        continue;
                    std::vector<mesh_corner>* corners = others;
                    if (face == chunk_mesh::downward_face) {
                        corners = &faces->corners;
                        ++faces->downward_faces;
                        faces->highest_downward = std::max(faces->highest_downward, y - 1);
                    }
                    // The face's four corners, as the cube mesh gives them.
                    for (int vertex = face * cube_mesh::vertices_per_face;
                         vertex < (face + 1) * cube_mesh::vertices_per_face; ++vertex) {
                        const auto cell = [&](int axis) {
                            return static_cast<std::int8_t>(centre[axis] +
                                                            cube_mesh::positions[3 * vertex + axis]);
                        };
                        mesh_corner& corner = corners->emplace_back();
                        corner.x = cell(0);
                        corner.y = cell(1);
                        corner.z = cell(2);
                        corner.u = static_cast<std::uint8_t>(cube_mesh::texture_coords[2 * vertex]);
                        corner.v = static_cast<std::uint8_t>(cube_mesh::texture_coords[2 * vertex + 1]);
                    }
                }
            }
        }
    }
    for (auto& [texture, corners] : others_by_texture) {
        std::vector<mesh_corner>& all = mesh.faces_by_texture[texture].corners;
        all.insert(all.end(), corners.begin(), corners.end());
    }
    return mesh;
}

// The downward face is the one whose corners all lie on the cube's lower side.
static_assert([] {
    for (int vertex = chunk_mesh::downward_face * cube_mesh::vertices_per_face;
         vertex < (chunk_mesh::downward_face + 1) * cube_mesh::vertices_per_face; ++vertex)
        if (cube_mesh::positions[3 * vertex + 1] != -0.5f)
            return false;
    return true;
}());

// Every face of the cube mesh draws its corners in the order face_triangles gives.
static_assert([] {
    for (std::size_t i = 0; i < cube_mesh::indices.size(); ++i)
        if (cube_mesh::indices[i] != (i / cube_mesh::indices_per_face) * cube_mesh::vertices_per_face +
                                         chunk_mesh::face_triangles[i % cube_mesh::indices_per_face])
            return false;
    return true;
}());

} // namespace voxel_grid

#pragma once
// The faces of one chunk's cubes that can be seen, grouped by texture, ready to upload and draw in one
// call per texture. Each face takes its kind's texture for the way it looks (top, sides, bottom), and a
// face is left out when the cell it looks out to holds an opaque kind (it could only be seen from
// inside that cell) or its own kind (face_hidden_by: inside one body of water or glass). The sides of
// most kinds are shown upright (cube_kind::upright_sides). Each face is its four corners, with exactly the positions and texture
// coordinates of the unit cube moved to the cell; every face's two triangles take its corners in the
// same order (face_triangles), as the cube's do. Corners are whole cells from the chunk's origin, a
// byte each, so a face takes 32 bytes where world-space floats took 80; the chunk's matrix moves them.
// The shaded frame's facts about a corner ride in the bytes the layout pads with, so they cost nothing:
// which way its face looks, how many cells beside it shade it (ambient occlusion), and along which
// diagonal its face is best split.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "coord.hpp"
#include "streaming/chunk_openings.hpp"
#include "streaming/cube_mesh.hpp"
#include "streaming/facing_groups.hpp"
#include "voxel_grid.hpp"

namespace voxel_grid {

// The offsets of the twenty chunks that touch a chunk only along an edge or at a corner.
inline constexpr std::array<std::array<int, 3>, 20> edge_and_corner_offsets = [] {
    std::array<std::array<int, 3>, 20> offsets{};
    std::size_t i = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
                if ((dx != 0) + (dy != 0) + (dz != 0) >= 2)
                    offsets[i++] = {dx, dy, dz};
    return offsets;
}();

// Whether the cells next to a chunk that lie across one of its edges or corners hold opaque cubes: those are
// in the chunks that touch it only along an edge or at a point, and the shading of face corners at the
// chunk's edges looks at them. A few bytes, where copying those twenty chunks would take kilobytes.
struct neighbour_rim {
    // By the neighbour's offset, (dx + 1) * 9 + (dy + 1) * 3 + dz + 1; bit i: the cell at i along the
    // axis on which the neighbour lies level with the chunk (bit 0 for a corner neighbour). The face
    // neighbours' and the chunk's own entries stay empty.
    std::array<std::uint16_t, 27> solid{};

    static constexpr std::size_t slot(int dx, int dy, int dz) {
        return static_cast<std::size_t>((dx + 1) * 9 + (dy + 1) * 3 + dz + 1);
    }

    neighbour_rim() = default;
    neighbour_rim(const chunked_voxel_grid& world, const chunk_coord& centre) {
        for (const auto& [dx, dy, dz] : edge_and_corner_offsets) {
            const data_chunk* chunk =
                world.find_data_chunk(chunk_coord(centre.x + dx, centre.y + dy, centre.z + dz));
            if (chunk == nullptr)
                continue;
            // The neighbour's cells that touch the chunk: its far side on each axis it lies across,
            // every cell along the axis it lies level on.
            const auto across = [](int d, int along) { return d < 0 ? chunk_size - 1 : d > 0 ? 0 : along; };
            const bool corner = dx != 0 && dy != 0 && dz != 0;
            std::uint16_t& bits = solid[slot(dx, dy, dz)];
            for (int i = 0; i < (corner ? 1 : chunk_size); ++i)
                if (kind_of(chunk->kind_at(intra_chunk_coord(across(dx, i), across(dy, i), across(dz, i))))
                        .opaque)
                    bits = static_cast<std::uint16_t>(bits | 1u << i);
        }
    }

    // Whether the cell at (x, y, z) from the chunk's origin, two or three axes outside it, holds an
    // opaque cube.
    bool holds_cube(int x, int y, int z) const {
        const auto side = [](int v) { return v < 0 ? -1 : v >= chunk_size ? 1 : 0; };
        const int dx = side(x), dy = side(y), dz = side(z);
        const int along = dx == 0 ? x : dy == 0 ? y : dz == 0 ? z : 0;
        return (solid[slot(dx, dy, dz)] >> along & 1) != 0;
    }

    friend bool operator==(const neighbour_rim&, const neighbour_rim&) = default;
};

// A chunk and its six face neighbours, as far as they exist, read in place, and the rim of cells across
// its edges and corners. A missing neighbour counts as air, so its border faces are kept until it comes
// into being (its change stamp then tells the renderer to rebuild).
class chunk_neighbourhood {
public:
    chunk_neighbourhood(const chunked_voxel_grid& world, const chunk_coord& centre)
        : centre(centre), rim(world, centre) {
        for (std::size_t i = 0; i < chunks.size(); ++i)
            chunks[i] = world.find_data_chunk(member(centre, i));
    }

    // The chunk itself first, then its face neighbours in the order of face_neighbour_offsets; null for
    // one that does not exist. Cells across edges and corners are as the rim gives them (air without).
    chunk_neighbourhood(const chunk_coord& centre, const std::array<const data_chunk*, 7>& chunks,
                        const neighbour_rim& rim = {})
        : centre(centre), chunks(chunks), rim(rim) {}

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
    const neighbour_rim& edges_and_corners() const { return rim; }

    // Whether a cell of the chunk, or one beside it across a face, edge or corner, holds an opaque cube,
    // which hides the faces against it and shades the corners beside it: x, y and z from -1 to 16.
    bool holds_cube(int x, int y, int z) const {
        const auto out = [](int v) { return v < 0 || v >= chunk_size ? 1 : 0; };
        if (out(x) + out(y) + out(z) > 1)
            return rim.holds_cube(x, y, z);
        return kind_of(kind_beside(x, y, z)).opaque;
    }

    // The kind in a cell of the chunk or of a face neighbour (one axis at most outside it, -1 to 16);
    // air where that neighbour does not exist.
    kind_id kind_beside(int x, int y, int z) const {
        std::size_t which = 0;
        const auto wrap = [&which](int& v, std::size_t below) {
            if (v < 0) {
                v += chunk_size;
                which = below;
            } else if (v >= chunk_size) {
                v -= chunk_size;
                which = below + 1;
            }
        };
        wrap(x, 1);
        wrap(y, 3);
        wrap(z, 5);
        return chunks[which] == nullptr ? empty_kind : chunks[which]->kind_at(intra_chunk_coord(x, y, z));
    }

private:
    chunk_coord centre{0, 0, 0};
    std::array<const data_chunk*, 7> chunks{};
    neighbour_rim rim;
};

// A chunk and its face neighbours copied out of the world, with the rim across its edges and corners,
// to build a mesh from on another thread while the world goes on changing.
struct copied_neighbourhood {
    chunk_coord centre{0, 0, 0};
    std::array<std::optional<data_chunk>, 7> chunks;
    neighbour_rim rim;

    copied_neighbourhood() = default;
    copied_neighbourhood(const chunked_voxel_grid& world, const chunk_coord& centre)
        : centre(centre), rim(world, centre) {
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (const data_chunk* found = world.find_data_chunk(chunk_neighbourhood::member(centre, i)))
                chunks[i] = *found;
    }

    chunk_neighbourhood view() const {
        std::array<const data_chunk*, 7> pointers{};
        for (std::size_t i = 0; i < chunks.size(); ++i)
            pointers[i] = chunks[i] ? &*chunks[i] : nullptr;
        return chunk_neighbourhood(centre, pointers, rim);
    }
};

// The box a chunk's cubes can occupy, lowest corner first: a cell's y names its upper face, so the
// cubes reach one cell below the chunk's origin and stop one cell short of its top.
inline std::pair<glm::vec3, glm::vec3> chunk_box(const chunk_coord& chunk) {
    const world_coord low = to_world_coord(chunk);
    return {glm::vec3(low.x, low.y - 1, low.z),
            glm::vec3(low.x + chunk_size, low.y + chunk_size - 1, low.z + chunk_size)};
}

// How many of the three cells around a face's corner, in the layer the face looks into, shade it: 0
// (open) to 3. The two beside the corner along the face's edges shade it fully together, whatever the
// one diagonal to it holds: the corner then sits in a closed inner angle.
constexpr std::uint8_t corner_occlusion(bool side_a, bool side_b, bool diagonal) {
    return static_cast<std::uint8_t>(side_a && side_b ? 3 : int{side_a} + int{side_b} + int{diagonal});
}

// Whether a face whose corners 0 to 3 are shaded this much is drawn as the triangles 1 2 3 and 3 0 1
// rather than 0 1 2 and 2 3 0: the split runs between the two corners that together are the lighter
// pair, so the light a face interpolates is the same whichever way the shading falls across it, and a
// lone dark corner does not draw a dark stripe along the diagonal.
constexpr bool split_through_corners_1_and_3(const std::array<std::uint8_t, 4>& occlusion) {
    return occlusion[0] + occlusion[2] > occlusion[1] + occlusion[3];
}

// One corner of a face as the GPU reads it: its position from the chunk's origin (a cube's corners lie
// on whole cells, from -1 to 16 on every axis) and its texture coordinate (0 or 1), each padded to four
// bytes, with what the shaded frame needs in the padding.
struct mesh_corner {
    std::int8_t x = 0, y = 0, z = 0;
    std::uint8_t occlusion = 0; // corner_occlusion
    std::uint8_t u = 0, v = 0;
    std::uint8_t face = 0;      // the cube mesh's face it belongs to: which way it looks
    std::uint8_t split_1_3 = 0; // split_through_corners_1_and_3, the same on the face's four corners

    friend bool operator==(const mesh_corner&, const mesh_corner&) = default;
};
static_assert(sizeof(mesh_corner) == 8, "a face stays 32 bytes");
static_assert(chunk_size + 1 <= std::numeric_limits<std::int8_t>::max(), "a corner's cell fits a byte");

// The faces of a chunk drawn with one texture, laid out by the way they look (facing_groups.hpp), each
// direction's faces in the order of their cubes.
struct texture_faces {
    std::vector<mesh_corner> corners; // four a face
    facing_groups facing;

    std::size_t face_count() const { return corners.size() / cube_mesh::vertices_per_face; }

    friend bool operator==(const texture_faces&, const texture_faces&) = default;
};

struct chunk_mesh {
    static constexpr int vertices_per_face = cube_mesh::vertices_per_face;
    // The cells across the chunk's edges and corners that the corners' shading was worked out from.
    neighbour_rim rim;
    // The corners of a face, 0 to 3, that its two triangles are drawn from.
    static constexpr std::array<unsigned int, cube_mesh::indices_per_face> face_triangles = {0, 1, 2,
                                                                                             2, 3, 0};
    // The cube mesh's face that looks down.
    static constexpr int downward_face = 5;

    // By texture number (texture_names): drawn in that order.
    std::map<texture_id, texture_faces> faces_by_texture;
    // Which of the chunk's sides its open cells join (chunk_openings.hpp): all of them until the
    // cells are known.
    side_openings openings = every_side_open;
};

// Which of a kind's textures a face of the cube mesh takes: up and down by their own, the rest by the
// sides'.
constexpr face_side face_side_of(int face) {
    const int up = cube_mesh::face_neighbour[static_cast<std::size_t>(face)][1];
    return up > 0 ? face_side::top : up < 0 ? face_side::bottom : face_side::sides;
}
static_assert(face_side_of(chunk_mesh::downward_face) == face_side::bottom);

// The shading of the four corners of a face of the cube in cell (x, y, z) of the neighbourhood's chunk,
// in the cube mesh's order: from the eight cells around the one the face looks out to.
inline std::array<std::uint8_t, 4> face_occlusion(const chunk_neighbourhood& neighbourhood, int x, int y,
                                                  int z, int face) {
    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
    std::array<std::uint8_t, 4> occlusion{};
    for (int i = 0; i < cube_mesh::vertices_per_face; ++i) {
        const int vertex = face * cube_mesh::vertices_per_face + i;
        // Towards the corner along each axis the face lies in: -1 or +1; 0 on the axis it looks along.
        std::array<int, 3> toward{};
        for (std::size_t axis = 0; axis < 3; ++axis)
            toward[axis] = out[axis] != 0 ? 0 : (cube_mesh::positions[3 * vertex + axis] > 0 ? 1 : -1);
        const std::size_t a = out[0] != 0 ? 1 : 0; // the first axis in the face
        const std::size_t b = out[2] != 0 ? 1 : 2; // the second
        std::array<int, 3> side_a = out, side_b = out, diagonal = out;
        side_a[a] += toward[a];
        side_b[b] += toward[b];
        diagonal[a] += toward[a];
        diagonal[b] += toward[b];
        const auto solid = [&](const std::array<int, 3>& d) {
            return neighbourhood.holds_cube(x + d[0], y + d[1], z + d[2]);
        };
        occlusion[static_cast<std::size_t>(i)] =
            corner_occlusion(solid(side_a), solid(side_b), solid(diagonal));
    }
    return occlusion;
}

// A face's corners, by texture number and by the cube mesh's face it belongs to.
using corners_by_texture_and_face =
    std::array<std::array<std::vector<mesh_corner>, cube_mesh::face_count>, texture_count>;

// Lays each texture's faces out in `mesh` in facing_order, with each group's nearest plane: the layout
// the frame leaves out the faces that look away by, for a full chunk's faces and a coarse one's alike.
inline void lay_out_by_facing(chunk_mesh& mesh, const corners_by_texture_and_face& corners_of) {
    for (std::size_t texture = 0; texture < texture_count; ++texture) {
        const auto& of_texture = corners_of[texture];
        if (std::all_of(of_texture.begin(), of_texture.end(), [](const auto& c) { return c.empty(); }))
            continue;
        texture_faces& faces = mesh.faces_by_texture[static_cast<texture_id>(texture)];
        for (std::size_t i = 0; i < facing_order.size(); ++i) {
            const int face = facing_order[i];
            const std::vector<mesh_corner>& corners = of_texture[static_cast<std::size_t>(face)];
            facing_group& group = faces.facing[i];
            group.first_face = static_cast<std::uint32_t>(faces.face_count());
            group.face_count = static_cast<std::uint32_t>(corners.size() / cube_mesh::vertices_per_face);
            // Every corner of a face lies in its plane; the nearest is the lowest for faces that look
            // towards +, the highest for those towards -.
            group.nearest_plane = facing_sign(face) > 0 ? std::numeric_limits<int>::max()
                                                        : std::numeric_limits<int>::min();
            for (const mesh_corner& corner : corners) {
                const std::array<int, 3> at = {corner.x, corner.y, corner.z};
                const int plane = at[static_cast<std::size_t>(facing_axis(face))];
                group.nearest_plane = facing_sign(face) > 0 ? std::min(group.nearest_plane, plane)
                                                            : std::max(group.nearest_plane, plane);
            }
            faces.corners.insert(faces.corners.end(), corners.begin(), corners.end());
        }
    }
}

// The mesh of the neighbourhood's chunk; empty when the chunk does not exist. Cubes go in the order of
// their world coordinates (x, then y, then z), as the chunk's display lists them, within each
// texture's group of faces that look one way.
// Each corner's ambient occlusion is worked out only when asked for (by a frame that shades): it takes
// half the time of a build, and without it every corner is left unshaded.
inline chunk_mesh build_chunk_mesh(const chunk_neighbourhood& neighbourhood, bool with_occlusion = false) {
    chunk_mesh mesh;
    mesh.rim = neighbourhood.edges_and_corners();
    const data_chunk* chunk = neighbourhood.chunk();
    if (chunk == nullptr)
        return mesh;
    mesh.openings = openings_of(*chunk);
    if (const cube_template* sole = chunk->sole_kind(); sole != nullptr && !kind_of(sole->kind).drawn())
        return mesh;
    // By texture number and face of the cube mesh, joined in facing_order at the end.
    corners_by_texture_and_face corners_of;
    for (int x = 0; x < chunk_size; ++x) {
        for (int y = 0; y < chunk_size; ++y) {
            for (int z = 0; z < chunk_size; ++z) {
                const kind_id kind = chunk->kind_at(intra_chunk_coord(x, y, z));
                if (!kind_of(kind).drawn())
                    continue;
                // Where the cube's model matrix places it, from the chunk's origin: whole cells and a half.
                const glm::vec3 centre = cell_centre(world_coord(x, y, z));
                const std::array<float, 48>& texture_coords = kind_of(kind).upright_sides
                                                                  ? cube_mesh::upright_texture_coords
                                                                  : cube_mesh::texture_coords;
                for (int face = 0; face < cube_mesh::face_count; ++face) {
                    const auto& out = cube_mesh::face_neighbour[face];
                    if (face_hidden_by(kind, neighbourhood.kind_beside(x + out[0], y + out[1], z + out[2])))
                        continue;
                    const texture_id texture = texture_of(kind, face_side_of(face));
                    std::vector<mesh_corner>* corners = &corners_of[texture][static_cast<std::size_t>(face)];
                    const std::array<std::uint8_t, 4> occlusion =
                        with_occlusion ? face_occlusion(neighbourhood, x, y, z, face)
                                       : std::array<std::uint8_t, 4>{};
                    const bool split = split_through_corners_1_and_3(occlusion);
                    // The face's four corners, as the cube mesh gives them.
                    for (int i = 0; i < cube_mesh::vertices_per_face; ++i) {
                        const int vertex = face * cube_mesh::vertices_per_face + i;
                        const auto cell = [&](int axis) {
                            return static_cast<std::int8_t>(centre[axis] +
                                                            cube_mesh::positions[3 * vertex + axis]);
                        };
                        mesh_corner& corner = corners->emplace_back();
                        corner.x = cell(0);
                        corner.y = cell(1);
                        corner.z = cell(2);
                        corner.occlusion = occlusion[static_cast<std::size_t>(i)];
                        corner.u = static_cast<std::uint8_t>(texture_coords[2 * vertex]);
                        corner.v = static_cast<std::uint8_t>(texture_coords[2 * vertex + 1]);
                        corner.face = static_cast<std::uint8_t>(face);
                        corner.split_1_3 = split;
                    }
                }
            }
        }
    }
    lay_out_by_facing(mesh, corners_of);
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

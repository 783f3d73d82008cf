#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "streaming/chunk_mesh.hpp"
#include "../world/test_cubes.hpp"

using namespace voxel_grid;

namespace {

using test_cubes::green_cube;
using test_cubes::red_cube;

using vertex = std::tuple<float, float, float, float, float>;

// The 36 vertices the per-cube frame draws for a cube: the mesh through the cube's model matrix.
std::vector<vertex> drawn_by_model_matrix(const world_coord& cell, int face) {
    // The matrix depends on the cell here and not on a texture, so a default cube serves for cubes
    // of any colour.
    const glm::mat4 model = cube_template().getModelMatrix(cell);
    std::vector<vertex> out;
    // Each face owns six consecutive indices: face 5, the downward one, reads indices 30 to 35.
    for (int n = 6 * face; n < 6 * face + 6; ++n) {
        const unsigned int v = cube_mesh::indices[n];
        const glm::vec4 p = model * glm::vec4(cube_mesh::positions[3 * v], cube_mesh::positions[3 * v + 1],
                                              cube_mesh::positions[3 * v + 2], 1.0f);
        out.emplace_back(p.x, p.y, p.z, cube_mesh::texture_coords[2 * v],
                         cube_mesh::texture_coords[2 * v + 1]);
    }
    return out;
}

// The triangles' vertices of a chunk's faces in world space, six to a face, in the order they are drawn.
std::vector<vertex> vertices_of(const chunk_mesh& mesh, const std::string& texture,
                                const chunk_coord& chunk) {
    const std::vector<mesh_corner>& corners = mesh.faces_by_texture.at(sides_texture_of(texture)).corners;
    const world_coord origin = to_world_coord(chunk);
    std::vector<vertex> out;
    for (std::size_t face = 0; face + chunk_mesh::vertices_per_face <= corners.size();
         face += chunk_mesh::vertices_per_face)
        for (const unsigned int corner : chunk_mesh::face_triangles) {
            const mesh_corner& c = corners[face + corner];
            out.emplace_back(float(origin.x + c.x), float(origin.y + c.y), float(origin.z + c.z), float(c.u),
                             float(c.v));
        }
    return out;
}

// Leaves the occlusion argument of build_chunk_mesh at its default, so these tests look at which
// faces exist and where, not at shading.
chunk_mesh mesh_of(const chunked_voxel_grid& grid, const chunk_coord& chunk) {
    return build_chunk_mesh(chunk_neighbourhood(grid, chunk));
}

std::size_t faces(const chunk_mesh& mesh, const std::string& texture) {
    const auto found = mesh.faces_by_texture.find(sides_texture_of(texture));
    return found == mesh.faces_by_texture.end() ? 0 : found->second.face_count();
}

TEST(chunk_mesh, lone_cube_has_the_six_faces_of_the_cube_mesh_at_its_cell) {
    // Up in the air (chunk layer 1) and at negative cells, where rounding of the centre would show.
    for (const world_coord cell :
         {world_coord(5, 20, 5), world_coord(-7, 30, -12), world_coord(-16, 17, 31)}) {
        SCOPED_TRACE(testing::Message() << cell.x << "," << cell.y << "," << cell.z);
        chunked_voxel_grid grid;
        grid.set(cell, red_cube);
        const chunk_coord chunk = from_world_coord(cell).first;
        const chunk_mesh mesh = mesh_of(grid, chunk);
        ASSERT_EQ(mesh.faces_by_texture.size(), 1u);
        const std::vector<vertex> got = vertices_of(mesh, "red_cube", chunk);
        std::vector<vertex> expected;
        for (const int face : facing_order)
            for (const vertex& v : drawn_by_model_matrix(cell, face))
                expected.push_back(v);
        EXPECT_EQ(got, expected);
        // One face a direction, each in the plane of its cube's side.
        const world_coord origin = to_world_coord(chunk);
        const std::array<int, 3> low = {cell.x - origin.x, cell.y - 1 - origin.y, cell.z - origin.z};
        const facing_groups& facing = mesh.faces_by_texture.at(sides_texture_of("red_cube")).facing;
        for (std::size_t i = 0; i < facing.size(); ++i) {
            const int face = facing_order[i];
            const int axis = facing_axis(face);
            EXPECT_EQ(facing[i],
                      (facing_group{static_cast<std::uint32_t>(i), 1,
                                    low[static_cast<std::size_t>(axis)] + (facing_sign(face) > 0)}))
                << "face " << face;
        }
    }
}

// Each face goes to its kind's texture for the way it looks: the face looking up to the top's, the one
// looking down to the bottom's, the four around to the sides'. Every drawn kind, alone in the air; air
// makes no face at all.
TEST(chunk_mesh, each_face_takes_its_kinds_texture_for_the_way_it_looks) {
    EXPECT_EQ(face_side_of(4), face_side::top);
    EXPECT_EQ(face_side_of(5), face_side::bottom);
    for (const int face : {0, 1, 2, 3})
        EXPECT_EQ(face_side_of(face), face_side::sides) << face;
    const world_coord cell(5, 20, 5);
    const chunk_coord chunk = from_world_coord(cell).first;
    for (kind_id kind = 0; kind < kind_count; ++kind) {
        SCOPED_TRACE(std::string(kind_of(kind).name));
        chunked_voxel_grid grid;
        grid.set(cell, template_of(kind));
        const chunk_mesh mesh = mesh_of(grid, chunk);
        std::array<int, 6> faces_seen{};
        for (const auto& [texture, faces] : mesh.faces_by_texture)
            for (std::size_t c = 0; c < faces.corners.size(); c += chunk_mesh::vertices_per_face) {
                const int face = faces.corners[c].face;
                ++faces_seen[static_cast<std::size_t>(face)];
                EXPECT_EQ(texture, texture_of(kind, face_side_of(face))) << "face " << face;
            }
        const int expected = kind_of(kind).drawn() ? 1 : 0;
        EXPECT_EQ(faces_seen,
                  (std::array<int, 6>{expected, expected, expected, expected, expected, expected}));
    }
}

// Each direction's faces come together in the order of their cubes, with the plane an eye must pass to
// see any of them: the highest of those looking down, the lowest of those looking up.
TEST(chunk_mesh, faces_that_look_one_way_come_together_in_cube_order_with_their_nearest_plane) {
    chunked_voxel_grid grid;
    // In chunk (0, 1, 0), whose origin is at y = 16; the cube at (7, 22, 5) rests on the one below it.
    for (const world_coord cell :
         {world_coord(5, 20, 5), world_coord(6, 25, 5), world_coord(7, 22, 5), world_coord(7, 21, 5)})
        grid.set(cell, red_cube);
    const chunk_mesh mesh = mesh_of(grid, chunk_coord(0, 1, 0));
    const texture_faces& red = mesh.faces_by_texture.at(sides_texture_of("red_cube"));
    const std::vector<vertex> got = vertices_of(mesh, "red_cube", chunk_coord(0, 1, 0));
    struct {
        int face;
        std::vector<world_coord> cubes;
        int nearest_plane;
    } const cases[] = {
        {5,
         {world_coord(5, 20, 5), world_coord(6, 25, 5), world_coord(7, 21, 5)},
         24 - 16}, // the bottom of (6, 25, 5)
        {4,
         {world_coord(5, 20, 5), world_coord(6, 25, 5), world_coord(7, 22, 5)},
         20 - 16}, // the top of (5, 20, 5)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        const std::size_t place = static_cast<std::size_t>(
            std::find(facing_order.begin(), facing_order.end(), c.face) - facing_order.begin());
        const facing_group& group = red.facing[place];
        ASSERT_EQ(group.face_count, c.cubes.size());
        EXPECT_EQ(group.nearest_plane, c.nearest_plane);
        std::vector<vertex> expected;
        for (const world_coord cell : c.cubes)
            for (const vertex& v : drawn_by_model_matrix(cell, c.face))
                expected.push_back(v);
        const auto first = got.begin() + static_cast<std::ptrdiff_t>(group.first_face * 6);
        EXPECT_EQ(std::vector<vertex>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
    }
}

// Each case puts a second cube against a different side of the first, and the face number in the
// case is the side of the first cube that gets covered.
TEST(chunk_mesh, faces_between_two_cubes_are_left_out_on_every_axis) {
    struct {
        std::string name;
        world_coord second; // beside (5, 20, 5)
        int hidden_face_of_first;
    } const cases[] = {
        {"minus_x", {4, 20, 5}, 0}, {"plus_z", {5, 20, 6}, 1}, {"plus_x", {6, 20, 5}, 2},
        {"minus_z", {5, 20, 4}, 3}, {"above", {5, 21, 5}, 4},  {"below", {5, 19, 5}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chunked_voxel_grid grid;
        grid.set(world_coord(5, 20, 5), red_cube);
        grid.set(c.second, green_cube);
        const chunk_mesh mesh = mesh_of(grid, chunk_coord(0, 1, 0));
        // Each cube loses just the face it shares, so both keep five. The two textures keep the
        // counts apart, which one shared colour would merge into ten.
        ASSERT_EQ(faces(mesh, "red_cube"), 5u);
        ASSERT_EQ(faces(mesh, "green_cube"), 5u);
        const std::vector<vertex> red = vertices_of(mesh, "red_cube", chunk_coord(0, 1, 0));
        // The count of five does not tell which face went, so the covered one is searched for by
        // its six vertices in a row.
        const std::vector<vertex> hidden =
            drawn_by_model_matrix(world_coord(5, 20, 5), c.hidden_face_of_first);
        // The hidden face's triangles are gone as a whole.
        EXPECT_EQ(std::search(red.begin(), red.end(), hidden.begin(), hidden.end()), red.end());
    }
}

TEST(chunk_mesh, border_faces_look_into_the_neighbour_chunk_only_when_it_exists) {
    chunked_voxel_grid grid;
    grid.set(world_coord(15, 20, 5), red_cube); // last cell of chunk (0, 1, 0) in x
    // Taken before the neighbour exists, to show below that its creation alone changes the stamps
    // although no cell of chunk (0, 1, 0) is touched.
    const auto before = chunk_neighbourhood::change_stamps_around(grid, chunk_coord(0, 1, 0));
    EXPECT_EQ(grid.find_data_chunk(chunk_coord(1, 1, 0)), nullptr);
    EXPECT_EQ(mesh_of(grid, chunk_coord(0, 1, 0)).faces_by_texture.size(), 1u);
    // With no chunk at (1, 1, 0) the face at the border counts as open, so the cube keeps all six.
    EXPECT_EQ(faces(mesh_of(grid, chunk_coord(0, 1, 0)), "red_cube"), 6u);
    EXPECT_EQ(grid.find_data_chunk(chunk_coord(1, 1, 0)), nullptr); // building never creates a chunk

    grid.set(world_coord(16, 20, 5), red_cube); // creates chunk (1, 1, 0)
    EXPECT_NE(chunk_neighbourhood::change_stamps_around(grid, chunk_coord(0, 1, 0)), before);
    EXPECT_EQ(faces(mesh_of(grid, chunk_coord(0, 1, 0)), "red_cube"), 5u);
    // The face is hidden from the other side too: the cube at x = 16 looks back into chunk (0, 1,
    // 0) and finds the one at x = 15.
    EXPECT_EQ(faces(mesh_of(grid, chunk_coord(1, 1, 0)), "red_cube"), 5u);
}

TEST(chunk_mesh, generated_terrain_keeps_only_faces_open_to_air) {
    chunked_voxel_grid grid;
    // Generate the chunk and its neighbours so the border faces are judged too.
    grid.get_display_chunks(world_coord(0, 0, 0), 1);
    const chunk_mesh mesh = mesh_of(grid, chunk_coord(0, 0, 0));
    ASSERT_EQ(mesh.faces_by_texture.size(), 1u);
    const std::vector<vertex> white = vertices_of(mesh, "white_cube", chunk_coord(0, 0, 0));
    std::size_t open_faces = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z) {
                if (grid.get(world_coord(x, y, z)).kind == empty_kind)
                    continue;
                for (int face = 0; face < 6; ++face) {
                    const auto& out = cube_mesh::face_neighbour[face];
                    const bool open =
                        grid.get(world_coord(x + out[0], y + out[1], z + out[2])).kind == empty_kind;
                    const auto expected = drawn_by_model_matrix(world_coord(x, y, z), face);
                    const bool present = std::search(white.begin(), white.end(), expected.begin(),
                                                     expected.end()) != white.end();
                    ASSERT_EQ(present, open) << x << "," << y << "," << z << " face " << face;
                    open_faces += open;
                }
            }
    EXPECT_EQ(white.size(), open_faces * 6); // six drawn vertices to a face
    EXPECT_GT(open_faces, 0u);
}

} // namespace

namespace {

// Whether the mesh of the cell's chunk holds the face of the cube in the cell that looks this way
// (cube mesh face order), whatever its texture: the face whose corners centre on that side of the cell.
bool has_face(const chunked_voxel_grid& grid, const world_coord& cell, int face) {
    const chunk_coord chunk = from_world_coord(cell).first;
    const world_coord origin = to_world_coord(chunk);
    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
    const glm::vec3 expected = cell_centre(cell) + 0.5f * glm::vec3(out[0], out[1], out[2]);
    for (const auto& [texture, faces] : mesh_of(grid, chunk).faces_by_texture)
        for (std::size_t c = 0; c < faces.corners.size(); c += chunk_mesh::vertices_per_face) {
            if (faces.corners[c].face != face)
                continue;
            glm::vec3 centre(0.0f);
            for (std::size_t i = c; i < c + chunk_mesh::vertices_per_face; ++i)
                centre += glm::vec3(origin.x + faces.corners[i].x, origin.y + faces.corners[i].y,
                                    origin.z + faces.corners[i].z);
            if (centre / 4.0f == expected)
                return true;
        }
    return false;
}

} // namespace

// A face is hidden by an opaque cube beside it and by one of its own kind (inside one body of water or
// glass); against any other kind that lets light through it is drawn. Two cells side by side along x,
// inside one chunk and across a chunk's border.
TEST(chunk_mesh, faces_against_kinds_that_let_light_through) {
    const struct {
        const char* name;
        kind_id first, second; // first at x, second at x + 1
        bool first_shows, second_shows;
    } cases[] = {
        {"water_in_water", water_kind, water_kind, false, false},
        {"glass_against_glass", glass_kind, glass_kind, false, false},
        {"leaves_in_leaves", leaves_kind, leaves_kind, false, false},
        {"water_against_glass", water_kind, glass_kind, true, true},
        {"glass_against_leaves", glass_kind, leaves_kind, true, true},
        {"stone_under_water", stone_kind, water_kind, true, false},
        {"water_against_stone", water_kind, stone_kind, false, true},
        {"sand_behind_glass", sand_kind, glass_kind, true, false},
        {"stone_behind_leaves", stone_kind, leaves_kind, true, false},
        {"two_opaque_kinds", red_kind, green_kind, false, false},
        {"water_against_air", water_kind, empty_kind, true, false},
    };
    for (const int x : {5, 15}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (x == 15 ? " across the border" : ""));
            chunked_voxel_grid grid;
            const world_coord first(x, 20, 5), second(x + 1, 20, 5);
            grid.set(first, template_of(c.first));
            grid.set(second, template_of(c.second));
            EXPECT_EQ(has_face(grid, first, 2), c.first_shows); // looking along +x
            if (kind_of(c.second).drawn()) {
                EXPECT_EQ(has_face(grid, second, 0), c.second_shows); // looking along -x
            }
            // The faces away from the pair always show.
            EXPECT_TRUE(has_face(grid, first, 0));
            EXPECT_TRUE(has_face(grid, first, 4));
        }
    }
}

// The new kinds' sides are drawn upright seen from outside, whichever way they look: v = 1 along the
// top edge, u growing to the right. The first kinds keep the cube mesh's own coordinates (the lone cube
// test above), which turn the picture on the x sides.
TEST(chunk_mesh, sides_of_the_new_kinds_are_upright) {
    for (const kind_id kind : {grass_kind, log_kind, brick_kind, red_kind}) {
        SCOPED_TRACE(std::string(kind_of(kind).name));
        chunked_voxel_grid grid;
        grid.set(world_coord(5, 20, 5), template_of(kind));
        const chunk_mesh mesh = mesh_of(grid, chunk_coord(0, 1, 0));
        const std::vector<mesh_corner>& corners =
            mesh.faces_by_texture.at(texture_of(kind, face_side::sides)).corners;
        int upright = 0, sides = 0;
        for (std::size_t c = 0; c < corners.size(); c += chunk_mesh::vertices_per_face) {
            const int face = corners[c].face;
            if (face_side_of(face) != face_side::sides)
                continue;
            ++sides;
            const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
            // Right, seen from outside, looking back along the face's normal with y up.
            const glm::ivec3 right(out[2], 0, -out[0]);
            bool this_upright = true;
            for (std::size_t i = c; i < c + 4; ++i)
                for (std::size_t j = c; j < c + 4; ++j) {
                    const mesh_corner &a = corners[i], &b = corners[j];
                    const glm::ivec3 step(b.x - a.x, b.y - a.y, b.z - a.z);
                    if (a.v == b.v && b.u > a.u && step != right)
                        this_upright = false;
                    if (a.u == b.u && b.v > a.v && step != glm::ivec3(0, 1, 0))
                        this_upright = false;
                }
            upright += this_upright;
        }
        ASSERT_EQ(sides, 4);
        // The cube mesh's coordinates keep one side upright: z = +0.5.
        EXPECT_EQ(upright, kind_of(kind).upright_sides ? 4 : 1);
    }
}

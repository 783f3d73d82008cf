#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "chunk_fixtures.hpp"
#include "region_fixtures.hpp"
#include "streaming/coarse_mesh.hpp"
#include "streaming/region_mesh.hpp"
#include "world/natural_land.hpp"

using namespace voxel_grid;
using region_fixtures::faces_in_world;
using region_fixtures::lod_world;
using region_fixtures::placed_face;

namespace {

// Where a region lies for chunks anywhere, negative ones too, and how its matrix places its mesh: the
// corners 0 and 16 fall on the lowest and highest corners of its chunks' boxes, and an eye in the
// region's units goes back to where it was.
TEST(region_mesh, a_region_holds_the_chunks_of_its_level_and_its_matrix_spans_them) {
    struct {
        chunk_coord chunk;
        int level;
        chunk_coord first;
    } const cases[] = {
        {{0, 0, 0}, 1, {0, 0, 0}},         {{1, 1, 1}, 1, {0, 0, 0}},        {{2, -1, 3}, 1, {2, -2, 2}},
        {{-1, -1, -1}, 2, {-4, -4, -4}},   {{5, -3, 17}, 2, {4, -4, 16}},    {{7, 8, -9}, 3, {0, 8, -16}},
        {{-17, 2, -33}, 4, {-32, 0, -48}}, {{15, 16, -16}, 4, {0, 16, -16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " chunk " << c.chunk.x << "," << c.chunk.y
                                        << "," << c.chunk.z);
        const region_place region = region_place::holding(c.chunk, c.level);
        EXPECT_EQ(region.level, c.level);
        EXPECT_EQ(region.first, c.first);
        const int chunks = region_chunks(c.level);
        const chunk_coord last(c.first.x + chunks - 1, c.first.y + chunks - 1, c.first.z + chunks - 1);
        const glm::vec4 low = region.model_matrix() * glm::vec4(0, 0, 0, 1);
        const glm::vec4 high = region.model_matrix() * glm::vec4(region_side, region_side, region_side, 1);
        EXPECT_EQ(glm::vec3(low), chunk_box(c.first).first);
        EXPECT_EQ(glm::vec3(high), chunk_box(last).second);
        const glm::vec3 eye(3.5f, -20.25f, 100.0f);
        EXPECT_EQ(glm::vec3(region.model_matrix() * glm::vec4(region.eye_from_origin(eye), 1)), eye);
    }
    region_cells cells(2);
    EXPECT_THROW(cells.place(0, 0, 0, coarse_cells(data_chunk(), 3)), std::invalid_argument);
    EXPECT_THROW(cells.place(0, 4, 0, coarse_cells(data_chunk(), 2)), std::invalid_argument);
    EXPECT_THROW(region_place::holding(chunk_coord(0, 0, 0), 0), std::invalid_argument);
}

// The frame leaves out a texture's faces that look one way when the eye is behind their nearest plane
// (may_face); for a region the planes are in its coarse cells, and so is the eye it is given
// (eye_from_origin). A group left out holds no face the eye could see the front of in the world.
TEST(region_mesh, the_faces_a_region_leaves_out_for_an_eye_look_away_from_it) {
    const land natural{land_kind::natural, 1};
    for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
        SCOPED_TRACE(level);
        lod_world world(lod_world::of_land(natural),
                        [level](const chunk_coord&) { return std::optional<int>(level); });
        const region_place region = region_place::holding(chunk_coord(2, 0, -3), level);
        const chunk_mesh mesh = build_region_mesh(world.cells_of(region), world.around(region));
        const float span = static_cast<float>(region_side * cells_merged(level));
        const glm::vec3 low = region.corner_origin();
        int left_out = 0;
        for (const float fx : {-0.2f, 0.1f, 0.5f, 0.97f, 1.3f})
            for (const float fy : {-0.1f, 0.05f, 0.3f, 1.2f})
                for (const float fz : {-0.4f, 0.25f, 0.6f, 1.1f}) {
                    const glm::vec3 eye = low + span * glm::vec3(fx, fy, fz);
                    for (const auto& [texture, faces] : mesh.faces_by_texture)
                        for (std::size_t i = 0; i < facing_order.size(); ++i) {
                            const facing_group& group = faces.facing[i];
                            if (group.face_count == 0 || may_face(group, i, region.eye_from_origin(eye)))
                                continue;
                            ++left_out;
                            const int face = facing_order[i];
                            const auto axis = static_cast<std::size_t>(facing_axis(face));
                            for (std::uint32_t f = group.first_face; f < group.first_face + group.face_count;
                                 ++f) {
                                const mesh_corner& c = faces.corners[f * chunk_mesh::vertices_per_face];
                                const glm::vec4 at = region.model_matrix() * glm::vec4(c.x, c.y, c.z, 1);
                                // In front of a face is beyond its plane the way it looks.
                                EXPECT_FALSE(facing_sign(face) > 0 ? eye[axis] > at[axis]
                                                                   : eye[axis] < at[axis])
                                    << "face " << face << " of texture " << texture;
                            }
                        }
                }
        EXPECT_GT(left_out, 0);
    }
}

// The world-space faces of the chunk's coarse mesh, closed only against what lies outside the region
// (each chunk drawn at the region's level), less the faces against a coarse cell of the region that
// hides them.
std::vector<placed_face> chunks_less_hidden_faces(lod_world& world, const region_place& region) {
    const int level = region.level, merged = cells_merged(level), chunks = region_chunks(level);
    const region_cells inside = world.cells_of(region);
    const auto in_region = [&](const chunk_coord& at) {
        return at.x >= region.first.x && at.x < region.first.x + chunks && at.y >= region.first.y &&
               at.y < region.first.y + chunks && at.z >= region.first.z && at.z < region.first.z + chunks;
    };
    const std::array<int, 3> region_origin = region_fixtures::region_mesh_origin(region);
    std::vector<placed_face> kept;
    for (int x = 0; x < chunks; ++x)
        for (int y = 0; y < chunks; ++y)
            for (int z = 0; z < chunks; ++z) {
                const chunk_coord at(region.first.x + x, region.first.y + y, region.first.z + z);
                if (!world.drawn_level(at))
                    continue;
                coarse_surroundings around;
                for (int face = 0; face < cube_mesh::face_count; ++face) {
                    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(face)];
                    const chunk_coord next(at.x + out[0], at.y + out[1], at.z + out[2]);
                    if (!in_region(next) && world.drawn_level(next))
                        around.across[static_cast<std::size_t>(face)] =
                            layer_at_side(world.coarse(next, level), opposite_face(face));
                }
                const chunk_mesh mesh = build_coarse_mesh(world.coarse(at, level), around);
                for (const placed_face& face :
                     faces_in_world(mesh, region_fixtures::chunk_mesh_origin(at), 1)) {
                    // The coarse cell the face bounds, in the region: its low corner, less one cell along
                    // the axis the face looks towards + on.
                    const int looks = face.first.second;
                    const auto& out = cube_mesh::face_neighbour[static_cast<std::size_t>(looks)];
                    std::array<int, 3> cell{};
                    for (std::size_t axis = 0; axis < 3; ++axis) {
                        int low = face.second[0][axis];
                        for (const auto& corner : face.second)
                            low = std::min(low, corner[axis]);
                        cell[axis] = (low - region_origin[axis]) / merged - (out[axis] > 0 ? 1 : 0);
                    }
                    const std::array<int, 3> next = {cell[0] + out[0], cell[1] + out[1], cell[2] + out[2]};
                    const bool across_inside = std::all_of(next.begin(), next.end(),
                                                           [](int v) { return v >= 0 && v < region_side; });
                    if (across_inside && face_hidden_by(inside.kind_at(cell[0], cell[1], cell[2]),
                                                        inside.kind_at(next[0], next[1], next[2])))
                        continue;
                    kept.push_back(face);
                }
            }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// A region's mesh is, face for face in the world, the union of its chunks' coarse meshes without the
// faces between them that its cells hide: between two solid coarse cells of neighbouring chunks inside
// it, none; across its sides, what its chunks would draw there. A chunk that is not there counts as air:
// its neighbours' faces against it stay.
TEST(region_mesh, a_regions_faces_are_its_chunks_faces_less_those_hidden_inside_it) {
    const land natural{land_kind::natural, 1};
    struct {
        std::string name;
        lod_world::chunk_rule make;
        int level;
        chunk_coord chunk;                  // a chunk of the region
        std::optional<chunk_coord> missing; // one of its chunks not there
    } const cases[] = {
        {"natural, level 1", lod_world::of_land(natural), 1, {0, 0, 0}, std::nullopt},
        {"natural, level 1 below the sea", lod_world::of_land(natural), 1, {3, -1, -5}, std::nullopt},
        {"natural, level 2", lod_world::of_land(natural), 2, {4, -1, -4}, std::nullopt},
        {"natural, level 2, a chunk missing",
         lod_world::of_land(natural),
         2,
         {4, -1, -4},
         chunk_coord(5, -1, -3)},
        {"natural, level 3", lod_world::of_land(natural), 3, {-8, 0, 8}, std::nullopt},
        {"natural, level 3 under the sea level", lod_world::of_land(natural), 3, {-8, -1, 8}, std::nullopt},
        {"classic, level 2", lod_world::of_land(land{}), 2, {0, 0, 0}, std::nullopt},
        {"classic, level 4", lod_world::of_land(land{}), 4, {0, 0, 0}, std::nullopt},
        {"flat, level 4, ground mid-way", lod_world::flat(100, grass_kind), 4, {0, 0, 0}, std::nullopt},
        {"flat, level 4, a chunk missing",
         lod_world::flat(100, grass_kind),
         4,
         {0, 0, 0},
         chunk_coord(7, 6, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<chunk_coord> missing = c.missing;
        const auto level_of = [level = c.level, missing](const chunk_coord& at) {
            return missing && at == *missing ? std::nullopt : std::optional<int>(level);
        };
        lod_world world(c.make, level_of);
        const region_place region = region_place::holding(c.chunk, c.level);
        const chunk_mesh mesh = build_region_mesh(world.cells_of(region), world.around(region));
        const std::vector<placed_face> faces =
            faces_in_world(mesh, region_fixtures::region_mesh_origin(region), cells_merged(c.level));
        EXPECT_FALSE(faces.empty());
        EXPECT_EQ(faces, chunks_less_hidden_faces(world, region));
    }
}

// How many faces look towards -x on a level-1 region's side against full chunks across it (finer) or
// chunks drawn at level 1 too, flat grounds of each (the finer side's cells along the region, which are
// what it shows, perhaps higher): against finer ground lower than its own the side is
// drawn one coarse cell further down (a skirt), under higher ground not at all, against as high ground
// only its top coarse cell's; against the same level no skirt. The region's top coarse cells always show
// their side to a finer neighbour: what lies over it is not known.
TEST(region_mesh, a_region_closes_its_side_against_finer_ground_with_a_skirt) {
    constexpr int minus_x = 0;
    struct {
        std::string name;
        int region_top, near_top; // the grounds' highest cells, the region's (x >= 32) and the near side's
        int beside_top;           // the near side's in the cells along the region (x = 31)
        int near_level;
        int faces;
    } const cases[] = {
        {"over lower finer ground", 7, 5, 5, 0, 2 * 16},
        {"over lower ground at the same level", 7, 5, 5, 1, 16},
        {"under higher finer ground", 7, 11, 11, 0, 0},
        {"under finer ground high only along it", 7, 5, 11, 0, 0},
        {"beside as high finer ground", 7, 7, 7, 0, 16},
        {"beside as high ground at the same level", 7, 7, 7, 1, 0},
        {"at its top beside finer ground", 40, 40, 40, 0, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int region_top = c.region_top, near_top = c.near_top, beside_top = c.beside_top;
        lod_world world(
            [=](const chunk_coord& at) {
                if (at.x >= 2)
                    return lod_world::flat(region_top, stone_kind)(at);
                const int low = to_world_coord(at).y;
                return chunk_fixtures::chunk_of([=](int x, int y, int) {
                    return low + y <= (at.x == 1 && x == chunk_size - 1 ? beside_top : near_top) ? stone_kind
                                                                                                 : empty_kind;
                });
            },
            [near_level = c.near_level](const chunk_coord& at) {
                return std::optional<int>(at.x >= 2 ? 1 : near_level);
            });
        const region_place region = region_place::holding(chunk_coord(2, 0, 0), 1);
        const chunk_mesh mesh = build_region_mesh(world.cells_of(region), world.around(region));
        int looking = 0;
        for (const auto& [texture, faces] : mesh.faces_by_texture)
            for (std::size_t first = 0; first < faces.corners.size(); first += chunk_mesh::vertices_per_face)
                looking += faces.corners[first].face == minus_x ? 1 : 0;
        EXPECT_EQ(looking, c.faces);
    }
}

// What a worker keeps of a far chunk: its coarse cells at the level it is drawn at, a kind a coarse
// cell, or one kind for all when they are all one, as the air above the land and the ground under it
// are. Made from the cells as they are, so an edit shows.
TEST(region_mesh, a_far_chunk_keeps_its_coarse_cells_and_one_kind_when_they_are_all_one) {
    const std::size_t bare = sizeof(coarse_cells);
    struct {
        std::string name;
        int top; // the ground's highest cell; -1 for air
        int level;
        std::size_t bytes;
    } const cases[] = {
        {"air", -1, 1, bare},
        {"all stone", 15, 2, bare},
        {"ground, level 1", 7, 1, bare + 8 * 8 * 8 * sizeof(kind_id)},
        {"ground, level 3", 7, 3, bare + 2 * 2 * 2 * sizeof(kind_id)},
        {"ground, level 4", 7, 4, bare},
        {"thin ground rounded away, level 2", 0, 2, bare},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const coarse_cells cells(chunk_fixtures::chunk_of(chunk_fixtures::ground_to(c.top)), c.level);
        EXPECT_EQ(cells.bytes(), c.bytes);
        // One kind or many, each coarse cell reads as it was made: stone where the ground fills half of it.
        const int merged = cells.merged();
        for (int x = 0; x < cells.side(); ++x)
            for (int y = 0; y < cells.side(); ++y)
                for (int z = 0; z < cells.side(); ++z)
                    EXPECT_EQ(cells.kind_at(x, y, z),
                              2 * std::clamp(c.top + 1 - y * merged, 0, merged) >= merged ? stone_kind
                                                                                          : empty_kind);
    }
    // A tower built far away, on the flat ground or on nothing: it shows at level 2, and at level 4
    // where nothing else fills the chunk.
    data_chunk on_ground = chunk_fixtures::chunk_of(chunk_fixtures::ground_to(7)), on_nothing;
    for (int y = 0; y < chunk_size; ++y) {
        on_ground.set_kind(intra_chunk_coord(3, y, 9), brick_kind);
        on_nothing.set_kind(intra_chunk_coord(3, y, 9), brick_kind);
    }
    EXPECT_EQ(coarse_cells(on_nothing, 4).kind_at(0, 0, 0), brick_kind);
    const coarse_cells level_2(on_ground, 2);
    EXPECT_EQ(level_2.kind_at(0, 3, 2), brick_kind);
    EXPECT_EQ(level_2.kind_at(1, 3, 2), empty_kind);
    EXPECT_GT(level_2.bytes(), bare);
}

} // namespace

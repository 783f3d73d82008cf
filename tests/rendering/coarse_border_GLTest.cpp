// A chunk drawn whole or coarse next to one drawn from coarser cells, seen from the finer chunk's side
// (where the eye always is: levels grow away from it) at low angles: no pixel where either chunk's land must
// be shows the sky. Where the land must be is where the two chunks cover the screen when each is drawn alone
// with every side closed; drawn side by side, each leaves out the faces the other hides, and a crack between
// them would let the sky through there. The same goes for regions (one mesh for 2^k chunks a side) where
// rings of two levels meet: a region drawn coarser beside the four finer regions (or chunks) along its side.

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "../streaming/chunk_fixtures.hpp"
#include "../streaming/region_fixtures.hpp"
#include "flat_drawing.hpp"
#include "gl_test_context.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_mesh.hpp"
#include "streaming/region_mesh.hpp"
#include "world/natural_land.hpp"
#include "world/natural_relief.hpp"

using namespace voxel_grid;

namespace {

using namespace flat_drawings;

constexpr int width = 320, height = 200;

// The pixels that must be land and show the sky: how many, and the first.
struct sky_pixels {
    int count = 0;
    std::size_t first = 0;

    sky_pixels(const std::vector<bool>& need, const std::vector<bool>& got) {
        for (std::size_t i = 0; i < need.size(); ++i)
            if (need[i] && !got[i] && count++ == 0)
                first = i;
    }
};

struct chunk_pair {
    std::string name;
    chunk_coord near;                 // drawn whole or coarse
    data_chunk near_cells, far_cells; // the far one lies across +x and is drawn coarse
};

std::vector<chunk_pair> pairs() {
    std::vector<chunk_pair> made;
    // Flat grounds whose coarse cells round up and down against the whole chunk's.
    for (const auto& [near_top, far_top] :
         {std::pair{8, 8}, std::pair{5, 9}, std::pair{11, 4}, std::pair{2, 13}})
        made.push_back({"flat " + std::to_string(near_top) + " and " + std::to_string(far_top),
                        chunk_coord(0, 0, 0),
                        chunk_fixtures::chunk_of(chunk_fixtures::ground_to(near_top, stone_kind)),
                        chunk_fixtures::chunk_of(chunk_fixtures::ground_to(far_top, grass_kind))});
    // The natural land's ground at a few places.
    const land natural{land_kind::natural, 1};
    for (const chunk_coord at :
         {chunk_coord(0, 0, 0), chunk_coord(3, 1, -2), chunk_coord(-6, 0, 4), chunk_coord(7, 2, 7)}) {
        chunk_pair pair{"natural " + std::to_string(at.x) + "," + std::to_string(at.y) + "," +
                            std::to_string(at.z),
                        at,
                        {},
                        {}};
        pair.near_cells.generate(at, natural);
        pair.far_cells.generate(chunk_coord(at.x + 1, at.y, at.z), natural);
        made.push_back(std::move(pair));
    }
    return made;
}

class coarse_border_GLTest : public gl_test {};

TEST_F(coarse_border_GLTest, no_sky_shows_where_a_chunk_meets_a_coarser_one) {
    const offscreen_target target(width, height);
    flat_drawing drawing;
    const glm::mat4 projection = glm::perspective(
        glm::radians(70.0f), static_cast<float>(width) / static_cast<float>(height), 0.1f, 999.0f);
    for (const chunk_pair& pair : pairs()) {
        const chunk_coord far(pair.near.x + 1, pair.near.y, pair.near.z);
        // Each alone, every side closed; and side by side, each hiding what the other hides.
        chunked_voxel_grid alone, together;
        alone.adopt(pair.near, data_chunk(pair.near_cells));
        together.adopt(pair.near, data_chunk(pair.near_cells));
        together.adopt(far, data_chunk(pair.far_cells));
        const world_coord origin = to_world_coord(pair.near);
        constexpr int minus_x = 0, plus_x = 2;
        // The near chunk drawn whole (level 0) or coarse, the far one coarser.
        for (int near_level = 0; near_level < coarsest_level; ++near_level)
            for (int level = near_level + 1; level <= coarsest_level; ++level) {
                const coarse_cells far_coarse(pair.far_cells, level);
                coarse_surroundings around;
                std::vector<float> must, drawn;
                add_triangles(build_coarse_mesh(far_coarse), far, must);
                if (near_level == 0) {
                    add_triangles(build_chunk_mesh(chunk_neighbourhood(alone, pair.near)), pair.near, must);
                    add_triangles(build_chunk_mesh(chunk_neighbourhood(together, pair.near)), pair.near,
                                  drawn);
                    around.across[minus_x] = layer_at_side(pair.near_cells, plus_x);
                } else {
                    const coarse_cells near_coarse(pair.near_cells, near_level);
                    add_triangles(build_coarse_mesh(near_coarse), pair.near, must);
                    coarse_surroundings near_around;
                    near_around.across[plus_x] = layer_at_side(far_coarse, minus_x);
                    add_triangles(build_coarse_mesh(near_coarse, near_around), pair.near, drawn);
                    around.across[minus_x] = layer_at_side(near_coarse, plus_x);
                }
                around.finer[minus_x] = true;
                add_triangles(build_coarse_mesh(far_coarse, around), far, drawn);
                // Eyes over the whole chunk and behind it, low over the land, looking across the border
                // along +x and at angles to it, a little down.
                for (const float back : {2.0f, 9.0f, 30.0f})
                    for (const float rise : {0.3f, 2.0f, 6.0f})
                        for (const float turn : {-50.0f, -20.0f, 0.0f, 15.0f, 45.0f}) {
                            const float ground = static_cast<float>(origin.y + chunk_size);
                            const glm::vec3 eye(origin.x + chunk_size - back, ground + rise, origin.z + 8.0f);
                            const float yaw = glm::radians(turn);
                            const glm::vec3 look(std::cos(yaw), -0.25f, std::sin(yaw));
                            const glm::mat4 mvp =
                                projection * glm::lookAt(eye, eye + look, glm::vec3(0, 1, 0));
                            const sky_pixels sky(drawing.covered(must, mvp, target),
                                                 drawing.covered(drawn, mvp, target));
                            EXPECT_EQ(sky.count, 0)
                                << "the first at (" << sky.first % width << ", " << sky.first / width << "), "
                                << pair.name << ", levels " << near_level << " and " << level << ", eye "
                                << back << " back, " << rise << " up, turned " << turn;
                        }
            }
    }
}

// A region drawn at level `near_level` + 1 and, across its -x side, what covers that side one level
// finer: four regions of `near_level`, or four whole chunks at level 0; one layer of them or two (where
// the ground crosses the regions' floor). Nothing else is drawn.
struct region_scene {
    std::string name;
    int near_level;
    std::vector<region_place> far, near;
    std::vector<chunk_coord> near_chunks;
    region_fixtures::lod_world world;
    int border_x, low_z, side_cells; // the plane the levels meet on, and the far regions' z span
    int low_y, high_y;               // the cells the scene spans upwards

    // The highest cell drawn solid at x, z (low_y - 1 for none).
    int ground(int x, int z) {
        for (int y = high_y; y >= low_y; --y)
            if (is_solid(world.shown(world_coord(x, y, z))))
                return y;
        return low_y - 1;
    }
};

// rx, rz: which far region, counted in far regions; ry: the far regions' layers, counted so too.
region_scene make_region_scene(const std::string& name, region_fixtures::lod_world::chunk_rule rule,
                               int near_level, int rx, int rz, const std::vector<int>& ry) {
    const int far_level = near_level + 1;
    const int chunks = region_chunks(far_level), near_chunks = chunks / 2;
    const int low_x = rx * chunks, low_z = rz * chunks;
    const int low_y = ry.front() * chunks, high_y = (ry.back() + 1) * chunks;
    const auto level_of = [=](const chunk_coord& at) -> std::optional<int> {
        if (at.y < low_y || at.y >= high_y || at.z < low_z || at.z >= low_z + chunks)
            return std::nullopt;
        if (at.x >= low_x && at.x < low_x + chunks)
            return far_level;
        if (at.x >= low_x - near_chunks && at.x < low_x)
            return near_level;
        return std::nullopt;
    };
    region_scene scene{name + ", levels " + std::to_string(near_level) + " and " + std::to_string(far_level),
                       near_level,
                       {},
                       {},
                       {},
                       region_fixtures::lod_world(std::move(rule), level_of),
                       low_x * chunk_size,
                       low_z * chunk_size,
                       chunks * chunk_size,
                       low_y * chunk_size - 1,
                       high_y * chunk_size - 1};
    for (const int y : ry) {
        scene.far.push_back({far_level, chunk_coord(low_x, y * chunks, low_z)});
        for (int dy = 0; dy < chunks; dy += near_chunks)
            for (int dz = 0; dz < chunks; dz += near_chunks) {
                const chunk_coord first(low_x - near_chunks, y * chunks + dy, low_z + dz);
                if (near_level == 0)
                    scene.near_chunks.push_back(first);
                else
                    scene.near.push_back({near_level, first});
            }
    }
    return scene;
}

std::vector<region_scene> region_scenes() {
    std::vector<region_scene> made;
    for (int near_level = 0; near_level < coarsest_level; ++near_level) {
        // Flat grounds, mid-way up the regions, that round up and down against each other.
        const int middle = region_chunks(near_level + 1) * chunk_size / 2;
        for (const auto& [near_top, far_top] :
             {std::pair{0, 0}, std::pair{-3, 5}, std::pair{7, -6}, std::pair{-13, 9}}) {
            const int near_at = middle + near_top, far_at = middle + far_top;
            const int border = region_chunks(near_level + 1);
            made.push_back(make_region_scene(
                "flat " + std::to_string(near_at) + " and " + std::to_string(far_at),
                [near_at, far_at, border](const chunk_coord& at) {
                    return at.x < border ? region_fixtures::lod_world::flat(near_at, stone_kind)(at)
                                         : region_fixtures::lod_world::flat(far_at, grass_kind)(at);
                },
                near_level, 1, 0, {0}));
        }
        // The natural land at two places, both layers of regions about its ground at the border.
        const land natural{land_kind::natural, 1};
        const natural_relief relief(1, natural_sea_level);
        for (const auto& [rx, rz] : {std::pair{1, 0}, std::pair{-2, 3}}) {
            const int chunks = region_chunks(near_level + 1);
            const int height =
                relief.height(rx * chunks * chunk_size, (rz * chunks + chunks / 2) * chunk_size);
            const int ry =
                region_place::holding(from_world_coord(world_coord(0, height, 0)).first, near_level + 1)
                    .first.y /
                chunks;
            made.push_back(make_region_scene("natural at " + std::to_string(rx) + "," + std::to_string(rz),
                                             region_fixtures::lod_world::of_land(natural), near_level, rx, rz,
                                             {ry - 1, ry}));
        }
    }
    return made;
}

TEST_F(coarse_border_GLTest, no_sky_shows_where_regions_of_two_levels_meet) {
    const offscreen_target target(width, height);
    flat_drawing drawing;
    const glm::mat4 projection = glm::perspective(
        glm::radians(70.0f), static_cast<float>(width) / static_cast<float>(height), 0.1f, 9999.0f);
    for (region_scene& scene : region_scenes()) {
        SCOPED_TRACE(scene.name);
        // Each piece alone, every side closed; and each beside the others, closed against what they show.
        // Their opaque faces: what hides the sky (opaque_only).
        std::vector<float> must, drawn;
        for (const std::vector<region_place>* regions : {&scene.far, &scene.near})
            for (const region_place& region : *regions) {
                const region_cells cells = scene.world.cells_of(region);
                add_triangles(opaque_only(build_region_mesh(cells)), region, must);
                add_triangles(opaque_only(build_region_mesh(cells, scene.world.around(region))), region,
                              drawn);
            }
        chunked_voxel_grid alone, together;
        for (const chunk_coord& chunk : scene.near_chunks) {
            const chunk_coord beyond(chunk.x + 1, chunk.y, chunk.z);
            alone.adopt(chunk, data_chunk(scene.world.cells(chunk)));
            together.adopt(chunk, data_chunk(scene.world.cells(chunk)));
            together.adopt(beyond, data_chunk(scene.world.cells(beyond)));
        }
        for (const chunk_coord& chunk : scene.near_chunks) {
            add_triangles(opaque_only(build_chunk_mesh(chunk_neighbourhood(alone, chunk))), chunk, must);
            add_triangles(opaque_only(build_chunk_mesh(chunk_neighbourhood(together, chunk))), chunk, drawn);
        }
        ASSERT_FALSE(must.empty());
        // Eyes on the finer side, low over its land, across the border along +x and at angles to it, a
        // little down: over the middle of the far region's side, where the finer pieces meet, and a
        // quarter along it.
        const int near_depth = scene.side_cells / 2;
        for (const int along : {scene.side_cells / 2, scene.side_cells / 4})
            for (const int back : {2, 9, near_depth - 3})
                for (const float rise : {0.3f, 2.0f, 6.0f})
                    for (const float turn : {-50.0f, -20.0f, 0.0f, 15.0f, 45.0f}) {
                        const int x = scene.border_x - back, z = scene.low_z + along;
                        const float ground = static_cast<float>(
                            std::max(scene.ground(x, z), scene.ground(scene.border_x - 1, z)));
                        const glm::vec3 eye(static_cast<float>(x) + 0.5f, ground + rise,
                                            static_cast<float>(z) + 0.5f);
                        const float yaw = glm::radians(turn);
                        const glm::vec3 look(std::cos(yaw), -0.25f, std::sin(yaw));
                        const glm::mat4 mvp = projection * glm::lookAt(eye, eye + look, glm::vec3(0, 1, 0));
                        const sky_pixels sky(drawing.covered(must, mvp, target),
                                             drawing.covered(drawn, mvp, target));
                        EXPECT_EQ(sky.count, 0)
                            << "the first at (" << sky.first % width << ", " << sky.first / width << "), eye "
                            << back << " back, " << along << " along, " << rise << " up, turned " << turn;
                    }
    }
}

} // namespace

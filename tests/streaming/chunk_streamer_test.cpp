// The chunk streamer with worker threads: whatever the world does meanwhile (edits, the centre moving
// away), once nothing waits every chunk in range has been handed the mesh that its cells give now (with
// occlusion, shaded from the cells across its edges and corners as they are); chunks in view come first;
// an edit's meshes are handed out in the update that follows it, with occlusion those of the chunks
// across the edges and corners it lies on too; work queued for chunks that left the range is not done;
// without edits, a chunk's mesh is handed out once while the chunk stays in range, and never rebuilt on
// the frame thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "streaming/chunk_streamer.hpp"
#include "util/camera.hpp"

namespace {

using namespace voxel_grid;
using namespace std::chrono_literals;

// The frustum of a camera at the centre of a chunk, looking along +x.
util::frustum looking_along_x(const chunk_coord& from) {
    util::Camera cam;
    cam.pos = glm::vec3(to_world_coord(from).x + 8.0f, 10.0f, to_world_coord(from).z + 8.0f);
    cam.dir = glm::vec3(1.0f, 0.0f, 0.0f);
    return util::frustum(cam.projectionMatrix() * cam.viewMatrix());
}

struct streamed_world {
    chunked_voxel_grid world;
    chunk_streamer streamer;
    // The last mesh handed out for each chunk, and the order of first hand-outs.
    std::map<chunk_coord, chunk_mesh> handed_out;
    std::vector<chunk_coord> order;
    // The cells' change stamps of each chunk's last mesh, and the meshes handed out again from the same
    // cells for a chunk that was not forgotten since: work and an upload wasted.
    std::map<chunk_coord, std::array<std::uint64_t, 7>> handed_stamps;
    std::size_t handed_again = 0;
    // Meshes with faces that the update built on the calling thread (urgent ones) rather than a worker.
    std::size_t built_on_frame_thread = 0;
    bool occlusion = false;

    explicit streamed_world(std::size_t threads, bool occlusion = false, land ground = {})
        : streamer(threads, occlusion), occlusion(occlusion) {
        world.ground = ground;
    }

    // One frame: an update, then every mesh there is, or as many as the frame has time for.
    void frame(const chunk_coord& centre, const view_range& range,
               std::size_t meshes = std::numeric_limits<std::size_t>::max()) {
        streamer.update(world, centre, range, looking_along_x(centre));
        for (const chunk_coord& gone : streamer.take_forgotten()) {
            handed_out.erase(gone);
            handed_stamps.erase(gone);
        }
        for (; meshes > 0; --meshes) {
            const bool urgent = streamer.next_is_urgent();
            auto mesh = streamer.next_mesh(world);
            if (!mesh)
                break;
            if (urgent && !faces_of(mesh->mesh).empty())
                ++built_on_frame_thread;
            if (!handed_out.contains(mesh->coord))
                order.push_back(mesh->coord);
            const auto [last, first] = handed_stamps.try_emplace(mesh->coord, mesh->stamps);
            if (!first && last->second == mesh->stamps)
                ++handed_again;
            last->second = mesh->stamps;
            handed_out[mesh->coord] = std::move(mesh->mesh);
        }
    }

    bool settle(const chunk_coord& centre, const view_range& range) {
        for (const auto give_up = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < give_up;) {
            frame(centre, range);
            if (streamer.waiting() == 0)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Every chunk in range holds the mesh a build from the world's cells gives now.
    void expect_current(const chunk_coord& centre, const view_range& range) {
        std::size_t checked = 0;
        for (int x = -range.horizontal; x <= range.horizontal; ++x)
            for (int y = -range.vertical; y <= range.vertical; ++y)
                for (int z = -range.horizontal; z <= range.horizontal; ++z) {
                    const chunk_coord c(centre.x + x, centre.y + y, centre.z + z);
                    ASSERT_TRUE(handed_out.contains(c)) << c.x << "," << c.y << "," << c.z;
                    EXPECT_EQ(faces_of(handed_out.at(c)), faces_of(build_now(c)))
                        << c.x << "," << c.y << "," << c.z;
                    ++checked;
                }
        EXPECT_EQ(checked, range.chunk_count());
        EXPECT_EQ(handed_out.size(), range.chunk_count()); // nothing out of range kept
    }

    chunk_mesh build_now(const chunk_coord& c) const {
        return build_chunk_mesh(chunk_neighbourhood(world, c), occlusion);
    }

    // The faces a mesh draws: an entry of a texture with no face left is none.
    static std::map<texture_id, texture_faces> faces_of(const chunk_mesh& mesh) {
        std::map<texture_id, texture_faces> faces;
        for (const auto& [texture, of_texture] : mesh.faces_by_texture)
            if (!of_texture.corners.empty())
                faces.emplace(texture, of_texture);
        return faces;
    }
};

TEST(chunk_streamer, settles_on_current_meshes_through_edits_and_moves) {
    const struct {
        std::size_t threads;
        bool occlusion;
    } cases[] = {{1, false}, {2, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        const std::size_t threads = c.threads;
        SCOPED_TRACE(testing::Message() << threads << " threads, occlusion " << c.occlusion);
        streamed_world s(threads, c.occlusion);
        const view_range range{3, 2};
        std::mt19937 random(threads);
        std::uniform_int_distribution<int> cell(-40, 40), height(-4, 12);
        const cube_template red("red_cube");
        chunk_coord centre(0, 0, 0);
        for (int frame = 0; frame < 60; ++frame) {
            // Edits while the workers build, many on chunk borders; and two moves of the centre.
            for (int i = 0; i < 3; ++i) {
                const world_coord at(cell(random), height(random), cell(random));
                s.world.set(at, i % 2 == 0 ? red : cube_template());
                s.world.set(world_coord(16 * (at.x / 16), at.y, at.z), red);
            }
            // A cube in every chunk of the terrain's layer, while meshes of many are being built.
            if (frame % 20 == 3)
                for (int x = -4; x <= 4; ++x)
                    for (int z = -4; z <= 4; ++z)
                        s.world.set(world_coord(16 * (centre.x + x) + 8, 12, 16 * (centre.z + z) + 8), red);
            if (frame == 20)
                centre = chunk_coord(1, 0, 0);
            if (frame == 40)
                centre = chunk_coord(-2, 0, 3);
            s.frame(centre, range);
        }
        ASSERT_TRUE(s.settle(centre, range));
        s.expect_current(centre, range);
    }
}

TEST(chunk_streamer, chunks_in_view_come_first_nearest_first) {
    streamed_world s(1);
    const chunk_coord centre(0, 0, 0);
    const view_range range{5, 2};
    ASSERT_TRUE(s.settle(centre, range));
    const util::frustum view = looking_along_x(centre);
    std::vector<chunk_coord> terrain; // chunks with cubes, in the order they were handed out
    for (const chunk_coord& c : s.order)
        if (!s.handed_out.at(c).faces_by_texture.empty())
            terrain.push_back(c);
    ASSERT_GT(terrain.size(), 60u); // most of the 121 chunks of the layer the terrain fills
    const auto in_view = [&view](const chunk_coord& c) {
        const auto [low, high] = chunk_box(c);
        return view.may_see(low, high);
    };
    // Mean place in the order of the chunks in view and of those behind; the mean distance of the first
    // and of the second half of the chunks in view.
    double rank_in_view = 0, rank_behind = 0;
    std::vector<int> distances_in_view;
    for (std::size_t i = 0; i < terrain.size(); ++i) {
        if (in_view(terrain[i])) {
            rank_in_view += static_cast<double>(i);
            distances_in_view.push_back(terrain[i].x * terrain[i].x + terrain[i].z * terrain[i].z);
        } else {
            rank_behind += static_cast<double>(i);
        }
    }
    const std::size_t behind = terrain.size() - distances_in_view.size();
    ASSERT_GT(behind, 10u);
    ASSERT_GT(distances_in_view.size(), 10u);
    EXPECT_LT(rank_in_view / static_cast<double>(distances_in_view.size()),
              rank_behind / static_cast<double>(behind));
    const std::size_t half = distances_in_view.size() / 2;
    const auto mean = [](auto from, auto to) {
        return std::accumulate(from, to, 0.0) / static_cast<double>(std::distance(from, to));
    };
    EXPECT_LT(mean(distances_in_view.begin(), distances_in_view.begin() + static_cast<std::ptrdiff_t>(half)),
              mean(distances_in_view.begin() + static_cast<std::ptrdiff_t>(half), distances_in_view.end()));
}

TEST(chunk_streamer, an_edit_is_handed_out_in_the_update_after_it_with_the_neighbour_across_the_border) {
    streamed_world s(2);
    const chunk_coord centre(0, 0, 0);
    const view_range range{2, 2};
    ASSERT_TRUE(s.settle(centre, range));
    // The cube at x = 15 (chunk 0) goes, baring the face of the one at x = 16 (chunk 1).
    s.world.set(world_coord(15, 3, 5), cube_template());
    s.streamer.update(s.world, centre, range, looking_along_x(centre));
    std::set<chunk_coord> handed;
    while (s.streamer.next_is_urgent()) {
        auto mesh = s.streamer.next_mesh(s.world);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->mesh.faces_by_texture,
                  build_chunk_mesh(chunk_neighbourhood(s.world, mesh->coord)).faces_by_texture);
        handed.insert(mesh->coord);
    }
    EXPECT_EQ(handed, (std::set<chunk_coord>{chunk_coord(0, 0, 0), chunk_coord(1, 0, 0)}));
}

// A cell on a chunk's edge or corner is beside cells of the chunks across that edge or corner, whose
// shading it changes: with occlusion their meshes are rebuilt in the update after the edit too; without,
// only the chunk's and its face neighbours', as the faces that show depend on nothing else.
TEST(chunk_streamer, an_edit_on_an_edge_or_corner_rebuilds_the_chunks_across_it_only_with_occlusion) {
    const struct {
        const char* name;
        world_coord cell; // in chunk (0, 0, 0)
        bool occlusion;
        std::set<chunk_coord> rebuilt;
    } cases[] = {
        {"edge", {15, 15, 5}, false, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"edge_shaded", {15, 15, 5}, true, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {"corner", {0, 15, 0}, false, {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"corner_shaded",
         {0, 15, 0},
         true,
         {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 1, 0}, {0, 1, -1}, {-1, 0, -1}, {-1, 1, -1}}},
        {"face_shaded", {15, 7, 5}, true, {{0, 0, 0}, {1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        streamed_world s(2, c.occlusion);
        const chunk_coord centre(0, 0, 0);
        const view_range range{2, 2};
        ASSERT_TRUE(s.settle(centre, range));
        s.world.set(c.cell, cube_template("red_cube"));
        s.streamer.update(s.world, centre, range, looking_along_x(centre));
        std::set<chunk_coord> handed;
        while (s.streamer.next_is_urgent()) {
            auto mesh = s.streamer.next_mesh(s.world);
            ASSERT_TRUE(mesh);
            EXPECT_EQ(streamed_world::faces_of(mesh->mesh),
                      streamed_world::faces_of(s.build_now(mesh->coord)));
            handed.insert(mesh->coord);
        }
        EXPECT_EQ(handed, c.rebuilt);
    }
}

// Meshes built and waiting to be handed out when cubes are placed at chunks' edges and corners, on the
// terrain's top, where they shade top faces in the chunks diagonal to them: those meshes are not handed
// out as they were built, and what settles is shaded from the cells as they are now.
TEST(chunk_streamer, a_mesh_shaded_before_an_edit_across_its_edge_is_built_again) {
    streamed_world s(2, true);
    const chunk_coord centre(0, 0, 0);
    const view_range range{2, 2};
    // Every mesh built, none handed out.
    for (const auto until = std::chrono::steady_clock::now() + 3s;
         std::chrono::steady_clock::now() < until;) {
        s.frame(centre, range, 0);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(s.handed_out.empty());
    // Only in chunks at even x and z, so that the chunks diagonal to them have no edited face
    // neighbour, whose changed cells alone would have their meshes built again.
    std::size_t placed = 0;
    for (int x = -2; x <= 2; x += 2)
        for (int z = -2; z <= 2; z += 2)
            for (int y = chunk_size - 1; y >= 0; --y)
                if (s.world.get(world_coord(16 * x, y, 16 * z)).textureName != "empty") {
                    if (y + 1 < chunk_size) {
                        s.world.set(world_coord(16 * x, y + 1, 16 * z), cube_template("red_cube"));
                        ++placed;
                    }
                    break;
                }
    ASSERT_GT(placed, 5u);
    ASSERT_TRUE(s.settle(centre, range));
    s.expect_current(centre, range);
}

// Walking into the next chunk and on: every mesh with faces is built on a worker, with occlusion too,
// where a mesh built before the chunks across its edges and corners existed would have to be shaded
// again on the frame thread once they came.
TEST(chunk_streamer, without_edits_no_mesh_is_built_on_the_frame_thread) {
    for (const bool occlusion : {false, true}) {
        SCOPED_TRACE(occlusion);
        streamed_world s(2, occlusion);
        const view_range range{3, 2};
        for (int x = 0; x < 3; ++x)
            ASSERT_TRUE(s.settle(chunk_coord(x, 0, 0), range));
        EXPECT_EQ(s.built_on_frame_thread, 0u);
        s.expect_current(chunk_coord(2, 0, 0), range);
    }
}

// One worker, its jobs queued around a centre, then the centre moves far away: what was queued for
// the chunks left behind is dropped, and only the job the worker had started may still add a chunk
// there.
TEST(chunk_streamer, work_queued_for_chunks_that_left_the_range_is_not_done) {
    streamed_world s(1);
    const view_range range{3, 2};
    const chunk_coord old_centre(0, 0, 0), new_centre(100, 0, 0);
    const auto chunks_near_old_centre = [&] {
        std::size_t count = 0;
        const view_range near = range.widened(1);
        for (int x = -near.horizontal; x <= near.horizontal; ++x)
            for (int y = -near.vertical; y <= near.vertical; ++y)
                for (int z = -near.horizontal; z <= near.horizontal; ++z)
                    count += s.world.find_data_chunk(chunk_coord(x, y, z)) != nullptr ? 1 : 0;
        return count;
    };
    s.frame(old_centre, range); // every chunk is missing: the jobs generate the nearest
    s.frame(new_centre, range); // takes in what the worker finished meanwhile
    const std::size_t at_move = chunks_near_old_centre();
    ASSERT_TRUE(s.settle(new_centre, range));
    EXPECT_LE(chunks_near_old_centre(), at_move + 1);
    s.expect_current(new_centre, range);
}

// Meshes that wait to be handed out (a frame takes only two) while the centre goes back and forth
// between two chunks: no chunk that stays in range gets a second mesh of the same cells.
TEST(chunk_streamer, a_chunk_in_range_is_meshed_once_from_the_same_cells) {
    streamed_world s(2);
    const view_range range{3, 2};
    const chunk_coord a(0, 0, 0), b(1, 0, 0);
    s.frame(a, range, 0);
    for (int frame = 0; frame < 400 && s.streamer.waiting() > 0; ++frame) {
        s.frame(frame / 3 % 2 == 0 ? a : b, range, 2);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(s.settle(a, range));
    EXPECT_EQ(s.handed_again, 0u);
    s.expect_current(a, range);
}

// In each land, from the middle of its layers, their top and far above and below them: the chunks
// handed out are exactly those in reach, each with the mesh its cells give; only chunks within the layers
// the land's generation fills are generated on a worker, while those above and below (air, or what
// someone built there) are made on the frame thread without a job; a chunk of air costs no mesh job.
TEST(chunk_streamer, only_the_layers_the_land_fills_cost_generation_jobs) {
    const land natural{land_kind::natural, 5};
    const struct {
        land ground;
        chunk_coord centre;
        view_range range;
        bool any_job;
    } cases[] = {
        {land{}, {0, 0, 0}, {3, 2}, true},
        {natural, {0, 0, 0}, view_range{2, 2}.in_land(land_kind::natural), true},
        {natural,
         {1, layers_of(land_kind::natural).highest, 0},
         view_range{2, 2}.in_land(land_kind::natural),
         true},
        {natural, {0, 40, 0}, view_range{2, 2}.in_land(land_kind::natural), false},
        {natural, {0, -30, 2}, view_range{3, 2}.in_land(land_kind::natural), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << land_name(c.ground.kind) << " around layer " << c.centre.y);
        streamed_world s(2, true, c.ground);
        const layer_band band = layers_of(c.ground.kind);
        // Something built outside the band, in reach: it is meshed like any chunk.
        const int top = c.centre.y + c.range.vertical;
        const int outside = top > band.highest ? top : c.centre.y - c.range.vertical;
        ASSERT_FALSE(band.contains(outside));
        const world_coord built =
            to_world_coord(chunk_coord(c.centre.x + 1, outside, c.centre.z), intra_chunk_coord(3, 4, 5));
        s.world.set(built, cube_template("red_cube"));
        ASSERT_TRUE(s.settle(c.centre, c.range));
        s.expect_current(c.centre, c.range);
        EXPECT_FALSE(s.handed_out.at(from_world_coord(built).first).faces_by_texture.empty());

        std::size_t in_band = 0;
        for (int x = -c.range.horizontal - 1; x <= c.range.horizontal + 1; ++x)
            for (int y = -c.range.vertical - 1; y <= c.range.vertical + 1; ++y)
                for (int z = -c.range.horizontal - 1; z <= c.range.horizontal + 1; ++z) {
                    const chunk_coord chunk(c.centre.x + x, c.centre.y + y, c.centre.z + z);
                    if (band.contains(chunk.y) && s.world.find_data_chunk(chunk) != nullptr)
                        ++in_band;
                }
        // Every chunk of the band in the grid came from one job, and no other job generated anything.
        EXPECT_EQ(s.streamer.jobs_given().generations, in_band);
        if (!c.any_job) {
            EXPECT_EQ(s.streamer.jobs_given().meshes, 1u); // the built chunk's
        }
        EXPECT_GT(s.world.chunk_count(), in_band);
    }
}

// After each crossing into another chunk, one settling is told once every chunk in range has its mesh;
// crossings made before the range was whole again share one. The first placement is no crossing.
TEST(chunk_streamer, tells_how_long_the_range_took_to_be_whole_after_a_crossing) {
    const view_range range = view_range{2, 2}.in_land(land_kind::natural);
    for (const std::size_t threads : {0u, 2u}) {
        SCOPED_TRACE(threads);
        streamed_world s(threads, false, land{land_kind::natural, 1});
        ASSERT_TRUE(s.settle(chunk_coord(0, 0, 0), range));
        EXPECT_TRUE(s.streamer.take_settlings().empty());

        ASSERT_TRUE(s.settle(chunk_coord(1, 0, 0), range));
        auto told = s.streamer.take_settlings();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].crossings, 1u);
        EXPECT_EQ(told[0].chunks, range.chunk_count());
        EXPECT_GT(told[0].took.count(), 0);

        chunk_coord last(1, 0, 0);
        if (threads > 0) {
            s.frame(chunk_coord(2, 0, 0), range, 0);
            last = chunk_coord(2, 1, 0);
            s.frame(last, range, 0);
            ASSERT_TRUE(s.settle(last, range));
            told = s.streamer.take_settlings();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].crossings, 2u);
        }
        // A settled range that does not move tells nothing more.
        s.frame(last, range);
        EXPECT_TRUE(s.streamer.take_settlings().empty());
    }
}

} // namespace

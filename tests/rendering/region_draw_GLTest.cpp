// Region meshes drawn by the batched frame's renderer, plain and shaded: a region covers the pixels its
// chunks' coarse meshes cover, each drawn alone (so the renderer's matrix for it, 2^level cells a unit from
// its corner origin, and its facing groups culled with the eye in its units leave nothing out and add
// nothing), and the shaded frame's fog on a region is the fog a whole chunk gets at the same place of the
// world.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "../streaming/region_fixtures.hpp"
#include "flat_drawing.hpp"
#include "gl_test_context.hpp"
#include "rendering/chunk_renderer.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/texture_table.hpp"
#include "streaming/coarse_mesh.hpp"
#include "streaming/region_mesh.hpp"
#include "voxel_grid.hpp"
#include "world/natural_relief.hpp"

using namespace voxel_grid;
using namespace flat_drawings;

namespace {

constexpr int width = 400, height = 300;
// What the renderer's frames are cleared to: no texture, light or fog makes it.
constexpr rgba clear_colour{255, 0, 255, 255};

class region_draw_GLTest : public gl_test {
protected:
    offscreen_target target{width, height};
    // The fixed GL state and the plain look's program, as the game sets them up.
    cube_scene scene;

    static glm::mat4 projection_view(const glm::vec3& eye, const glm::vec3& at) {
        return glm::perspective(glm::radians(45.0f), static_cast<float>(width) / height, 0.1f, 1000.0f) *
               glm::lookAt(eye, at, glm::vec3(0.0f, 1.0f, 0.0f));
    }

    // A world whose every chunk is the rule's, for the streamer to draw whole.
    static void fill_with(chunked_voxel_grid& world, region_fixtures::lod_world::chunk_rule rule) {
        world.chunk_sources.push_back([rule](const chunk_coord& at, data_chunk& chunk) {
            chunk = rule(at);
            return true;
        });
    }

    // One frame of the renderer, its chunks in the range about `centre` and whatever regions it holds, read
    // back.
    std::vector<rgba> frame(chunk_renderer& renderer, chunked_voxel_grid& world, const world_coord& centre,
                            const view_range& range, const glm::vec3& eye, const glm::vec3& at,
                            const texture_table& textures) {
        glClearColor(clear_colour.r / 255.0f, clear_colour.g / 255.0f, clear_colour.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        initOGLsettings();
        renderer.draw(world, centre, range, projection_view(eye, at), eye, scene.cubeShader, textures);
        return target.pixels();
    }

    // Which pixels the last frame drew a face on: those whose depth it wrote (the sky writes none).
    static std::vector<bool> depth_written() {
        std::vector<float> depth(static_cast<std::size_t>(width * height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        std::vector<bool> written;
        for (const float d : depth)
            written.push_back(d < 1.0f);
        return written;
    }

    // Where a point of the world lands, in pixels from the lower left.
    static std::pair<int, int> pixel_of(const glm::vec3& point, const glm::mat4& to_clip) {
        const glm::vec4 clip = to_clip * glm::vec4(point, 1.0f);
        return {static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * width),
                static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * height)};
    }
};

// A region of the natural land at each level, its opaque faces alone (leaves let what is behind them show,
// which a flat drawing would cover), seen from eyes above, beside and below it in the plain and the shaded
// look, covers exactly the pixels that its chunks' coarse meshes, each closed on every side, cover drawn
// one by one. An eye taken in cells rather than the region's units (eye_from_origin) would leave out
// faces that look at it; a matrix that did not scale would draw the region a sixteenth of its size at
// level 4.
TEST_F(region_draw_GLTest, a_region_covers_the_pixels_its_chunks_coarse_meshes_cover) {
    const land natural{land_kind::natural, 1};
    const natural_relief relief(1, natural_sea_level);
    flat_drawing drawing;
    chunked_voxel_grid air;
    fill_with(air, [](const chunk_coord&) { return data_chunk(); });
    const view_range range{1, 1};
    for (const frame_look look : {frame_look::plain, frame_look::shaded}) {
        const texture_table textures = load_cube_textures(look);
        for (int level = finest_coarse_level; level <= coarsest_level; ++level) {
            const int chunks = region_chunks(level);
            const int side = chunks * chunk_size;
            // The layer of regions that holds the ground at the region's middle.
            const int ground = relief.height(side + side / 2, -side / 2);
            const region_place region =
                region_place::holding(chunk_coord(chunks, from_world_coord(world_coord(0, ground, 0)).first.y, -chunks),
                                      level);
            region_fixtures::lod_world world(region_fixtures::lod_world::of_land(natural),
                                             [level](const chunk_coord&) { return std::optional<int>(level); });
            std::vector<float> reference;
            for (int x = 0; x < chunks; ++x)
                for (int y = 0; y < chunks; ++y)
                    for (int z = 0; z < chunks; ++z) {
                        const chunk_coord chunk(region.first.x + x, region.first.y + y, region.first.z + z);
                        add_triangles(opaque_only(build_coarse_mesh(world.coarse(chunk, level))), chunk, reference);
                    }
            const chunk_mesh mesh = opaque_only(build_region_mesh(world.cells_of(region)));
            const glm::vec3 low = region.corner_origin();
            const glm::vec3 middle = low + glm::vec3(static_cast<float>(side) / 2);
            const float s = static_cast<float>(side);
            for (const glm::vec3& eye : {low + glm::vec3(-0.3f * s, 1.4f * s, -0.2f * s),
                                         low + glm::vec3(1.6f * s, 0.55f * s, 0.4f * s),
                                         low + glm::vec3(0.3f * s, -0.5f * s, 1.7f * s),
                                         low + glm::vec3(0.5f * s, 0.9f * s, -0.9f * s)}) {
                SCOPED_TRACE(testing::Message() << (look == frame_look::shaded ? "shaded" : "plain") << " level "
                                                << level << " eye " << eye.x << "," << eye.y << "," << eye.z);
                chunk_renderer renderer(look);
                renderer.hold_region(region, chunk_mesh(mesh));
                // The streamer's chunks lie far above, in the air.
                frame(renderer, air, world_coord(0, 4000, 0), range, eye, middle, textures);
                const std::vector<bool> drawn = depth_written();
                ASSERT_EQ(renderer.last_frame().regions_drawn, 1u);
                ASSERT_EQ(renderer.last_frame().chunks_drawn, 0u);
                const std::vector<bool> must = drawing.covered(reference, projection_view(eye, middle), target);
                int covered = 0, differ = 0;
                for (std::size_t i = 0; i < must.size(); ++i) {
                    covered += must[i];
                    differ += must[i] != drawn[i];
                }
                EXPECT_GT(covered, width * height / 20);
                EXPECT_EQ(differ, 0) << "of " << covered << " pixels covered";
            }
        }
    }
}

// A level-2 region of flat red ground and the whole chunks of the same ground, in the shaded look with a
// view of 7 chunks (fog from 67 to 112 cells): at points across the region's top, its far corner
// among them, whose distances from the eye run through the fog, the region's pixel is the whole chunks'
// within a few levels. Without the region's scale in the fog, its far corner would be fogged as if it lay
// 16 cells from the region's origin, not 64.
TEST_F(region_draw_GLTest, the_fog_on_a_region_is_the_fog_on_whole_chunks_at_the_same_place) {
    const texture_table textures = load_cube_textures(frame_look::shaded);
    // Solid up to y = 7, two whole coarse layers at level 2, so the region's top is the chunks' top.
    const auto ground = region_fixtures::lod_world::flat(7, red_kind);
    region_fixtures::lod_world world(ground, [](const chunk_coord&) { return std::optional<int>(2); });
    const region_place region{2, chunk_coord(0, 0, 0)};
    chunked_voxel_grid air, whole;
    fill_with(air, [](const chunk_coord&) { return data_chunk(); });
    fill_with(whole, ground);
    const view_range range{7, 1};
    const glm::vec3 eye(2.5f, 60.0f, 2.5f), at(64.0f, 7.0f, 64.0f);

    chunk_renderer far(frame_look::shaded);
    far.hold_region(region, build_region_mesh(world.cells_of(region)));
    const std::vector<rgba> region_frame = frame(far, air, world_coord(0, 4000, 0), range, eye, at, textures);
    ASSERT_EQ(far.last_frame().regions_drawn, 1u);
    chunk_renderer near(frame_look::shaded);
    const std::vector<rgba> chunk_frame = frame(near, whole, world_coord(40, 8, 40), range, eye, at, textures);
    ASSERT_GT(near.last_frame().chunks_drawn, 16u);

    const glm::mat4 to_clip = projection_view(eye, at);
    const shaded_frame::fog_distances fog = shaded_frame::fog_for(range.horizontal, chunk_size);
    int fogged_between = 0;
    for (const auto& [x, z] : {std::pair{33.5f, 33.5f}, std::pair{45.5f, 60.5f}, std::pair{60.5f, 45.5f},
                               std::pair{58.5f, 63.2f}, std::pair{62.5f, 62.5f}, std::pair{63.2f, 63.2f}}) {
        const glm::vec3 point(x, 7.0f, z);
        const auto [px, py] = pixel_of(point, to_clip);
        SCOPED_TRACE(testing::Message() << "at " << x << "," << z << ", pixel " << px << "," << py);
        ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height);
        const rgba from_region = region_frame[static_cast<std::size_t>(py * width + px)];
        const rgba from_chunks = chunk_frame[static_cast<std::size_t>(py * width + px)];
        EXPECT_NE(from_region, clear_colour);
        for (const auto& [a, b] : {std::pair{from_region.r, from_chunks.r}, std::pair{from_region.g, from_chunks.g},
                                   std::pair{from_region.b, from_chunks.b}})
            EXPECT_LE(std::abs(int{a} - int{b}), 3) << testing::PrintToString(from_region) << " against "
                                                    << testing::PrintToString(from_chunks);
        const float from_eye = std::hypot(x - eye.x, z - eye.z);
        fogged_between += from_eye > fog.start + 4.0f && from_eye < fog.end - 4.0f;
    }
    // The test means something only where the fog is neither none nor whole.
    EXPECT_GE(fogged_between, 3);
}

} // namespace

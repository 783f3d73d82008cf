// Kinds that let light through, on the real game, in every frame that draws chunks (the per-cube
// reference frame, the plain and the shaded batched frames), read back: water shows what is under and
// behind it and hides nothing wrongly, glass and water show through each other, the surface of water is
// seen from under it, leaves show through their holes; and, in the meshed frames, each kind's faces
// show their own textures, the sides upright.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../game/app_scene.hpp"

namespace {

using voxel_grid::kind_id;
using voxel_grid::world_coord;
using namespace voxel_grid; // the kinds' numbers

enum class frame_kind { reference, plain, shaded };

std::string name_of(const testing::TestParamInfo<frame_kind>& info) {
    return info.param == frame_kind::reference ? "reference" : info.param == frame_kind::plain ? "plain" : "shaded";
}

using colour = std::array<int, 3>;

int difference(const colour& a, const colour& b) {
    int most = 0;
    for (std::size_t c = 0; c < 3; ++c)
        most = std::max(most, std::abs(a[c] - b[c]));
    return most;
}

class see_through_GLTest : public ::testing::TestWithParam<frame_kind> {
protected:
    app_test::running_game game;
    application& app = game.app;

    see_through_GLTest() {
        // High in the sky, where the five chunk layers drawn hold no terrain.
        app.player.position = glm::vec3(8.5f, 108.0f, 8.5f);
        app.frame = GetParam() == frame_kind::reference ? application::frame_path::each_cube
                                                        : application::frame_path::batched;
        app.batched_frame.set_look(GetParam() == frame_kind::shaded ? frame_look::shaded : frame_look::plain);
    }

    void look_from(const glm::vec3& eye, const glm::vec3& at) {
        app.cam.pos = eye;
        app.cam.dir = glm::normalize(at - eye);
    }

    glm::ivec2 pixel_of(const glm::vec3& point) const {
        const glm::vec4 clip = app.cam.projectionMatrix() * app.cam.viewMatrix() * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * 800.0f), static_cast<int>((ndc.y * 0.5f + 0.5f) * 600.0f)};
    }

    // The frame with these cells put in an empty sky (and taken away again afterwards), read back in a
    // square of `side` pixels around where point lands.
    std::vector<colour> seen_around(std::initializer_list<std::pair<world_coord, kind_id>> cells,
                                    const glm::vec3& point, int side) {
        for (const auto& [cell, kind] : cells)
            app.world.set(cell, template_of(kind));
        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        const glm::ivec2 at = pixel_of(point) - glm::ivec2(side / 2);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side * side * 4));
        glReadBuffer(GL_BACK);
        glReadPixels(at.x, at.y, side, side, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (const auto& [cell, kind] : cells)
            app.world.set(cell, cube_template());
        std::vector<colour> pixels;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
        return pixels;
    }

    // The mean colour of the 3 by 3 pixels around where point lands: the textures are speckled.
    colour seen(std::initializer_list<std::pair<world_coord, kind_id>> cells, const glm::vec3& point) {
        colour sum{0, 0, 0};
        for (const colour& c : seen_around(cells, point, 3))
            for (std::size_t i = 0; i < 3; ++i)
                sum[i] += c[i];
        for (int& s : sum)
            s /= 9;
        return sum;
    }
};

// A cell spans [x, x + 1], [y - 1, y] and [z, z + 1]: cell (5, 111, 8) is centred on (5.5, 110.5, 8.5).
// The eye looks along +x at the cells of the row y = 111, z = 8, from x = 2.5.
const glm::vec3 eye_on_the_row(2.5f, 110.5f, 8.5f);
glm::vec3 near_face_centre(int x) { return glm::vec3(static_cast<float>(x), 110.5f, 8.5f); }

TEST_P(see_through_GLTest, water_over_sand_is_a_mix_of_both) {
    // From above, a little aslant, at the top face of the water on the sand.
    look_from({8.3f, 104.0f, 8.4f}, {8.5f, 101.0f, 8.5f});
    const world_coord sand(8, 100, 8), water(8, 101, 8);
    const glm::vec3 surface(8.5f, 101.0f, 8.5f);
    const colour both = seen({{sand, sand_kind}, {water, water_kind}}, surface);
    const colour sand_alone = seen({{sand, sand_kind}}, surface);
    const colour water_alone = seen({{water, water_kind}}, surface);
    const colour nothing = seen({}, surface);
    // Water over sand is bluer and darker than sand, and not what water over the sky is.
    EXPECT_GT(both[2] - both[0], sand_alone[2] - sand_alone[0] + 40) << "the water is not seen";
    EXPECT_LT(both[0], sand_alone[0] - 40);
    EXPECT_GT(difference(both, water_alone), 12) << "the sand does not show through the water";
    EXPECT_GT(difference(water_alone, nothing), 40) << "water against the sky is not drawn";
}

TEST_P(see_through_GLTest, water_hides_nothing_behind_it_and_an_opaque_cube_hides_it) {
    look_from(eye_on_the_row, near_face_centre(5) + glm::vec3(0.5f, 0.0f, 0.0f));
    const world_coord near(5, 111, 8), far(8, 111, 8);
    const glm::vec3 point = near_face_centre(5);
    // A green cube behind water: both show.
    const colour water_then_green = seen({{near, water_kind}, {far, green_kind}}, point);
    EXPECT_GT(difference(water_then_green, seen({{near, water_kind}}, point)), 20) << "the cube behind is hidden";
    EXPECT_GT(difference(water_then_green, seen({{far, green_kind}}, point)), 20) << "the water is not seen";
    // A green cube in front of water: the water is not seen at all.
    EXPECT_EQ(seen({{near, green_kind}, {far, water_kind}}, point), seen({{near, green_kind}}, point));
    // Across a chunk's border (x = 16): the cube in the farther chunk shows through the water.
    look_from(glm::vec3(12.5f, 110.5f, 8.5f), near_face_centre(15));
    const colour across = seen({{world_coord(15, 111, 8), water_kind}, {world_coord(17, 111, 8), green_kind}},
                               near_face_centre(15));
    EXPECT_GT(difference(across, seen({{world_coord(15, 111, 8), water_kind}}, near_face_centre(15))), 20);
}

TEST_P(see_through_GLTest, glass_and_water_show_through_each_other) {
    look_from(eye_on_the_row, near_face_centre(6));
    const world_coord near(5, 111, 8), far(6, 111, 8);
    // Glass behind water: its frame, near the top edge of its face, shows through the water. Faintly:
    // through two layers of it, the water's near face and its face against the glass, as a cube of
    // water alone shows its far face behind its near one.
    const glm::vec3 glass_frame(6.0f, 110.985f, 8.5f);
    const colour water_then_glass = seen({{near, water_kind}, {far, glass_kind}}, glass_frame);
    EXPECT_GT(difference(water_then_glass, seen({{near, water_kind}}, glass_frame)), 6) << "the glass is hidden";
    EXPECT_GT(difference(water_then_glass, seen({{far, glass_kind}}, glass_frame)), 12) << "the water is not seen";
    // Water behind glass: through the clear pane.
    const glm::vec3 pane = near_face_centre(5);
    const colour glass_then_water = seen({{near, glass_kind}, {far, water_kind}}, pane);
    EXPECT_GT(difference(glass_then_water, seen({{near, glass_kind}}, pane)), 40) << "the water is hidden";
    EXPECT_GT(difference(glass_then_water, seen({{far, water_kind}}, pane)), 6) << "the glass is not seen";
}

TEST_P(see_through_GLTest, the_surface_of_water_is_seen_from_under_it) {
    // A pool one cell deep, y = 111, its surface at y = 111; the eye in it looks up through the top
    // face of its own cell, which it sees from behind.
    std::vector<std::pair<world_coord, kind_id>> pool;
    for (int x = 4; x <= 12; ++x)
        for (int z = 4; z <= 12; ++z)
            pool.emplace_back(world_coord(x, 111, z), water_kind);
    const glm::vec3 surface(8.9f, 111.0f, 8.7f);
    look_from({8.5f, 110.5f, 8.5f}, surface);
    for (const auto& [cell, kind] : pool)
        app.world.set(cell, template_of(kind));
    const colour under = seen({}, surface);
    // The pool lies in one chunk: one draw call in the batched frames, as for any texture of a chunk.
    if (GetParam() != frame_kind::reference) {
        EXPECT_EQ(app.batched_frame.last_frame().draw_calls, 1u);
    }
    for (const auto& [cell, kind] : pool)
        app.world.set(cell, cube_template());
    EXPECT_GT(difference(under, seen({}, surface)), 20);
}

TEST_P(see_through_GLTest, leaves_show_what_is_behind_through_their_holes) {
    look_from(eye_on_the_row, near_face_centre(5) + glm::vec3(0.5f, 0.0f, 0.0f));
    const std::vector<colour> pixels =
        seen_around({{world_coord(5, 111, 8), leaves_kind}, {world_coord(7, 111, 8), red_kind}}, near_face_centre(5), 41);
    const auto count = [&pixels](int channel) {
        return std::count_if(pixels.begin(), pixels.end(), [channel](const colour& c) {
            return c[static_cast<std::size_t>(channel)] > c[static_cast<std::size_t>((channel + 1) % 3)] + 40 &&
                   c[static_cast<std::size_t>(channel)] > c[static_cast<std::size_t>((channel + 2) % 3)] + 40;
        });
    };
    EXPECT_GT(count(0), 20) << "no red shows through the leaves";
    EXPECT_GT(count(1), 400) << "the leaves are not drawn";
}

INSTANTIATE_TEST_SUITE_P(frames, see_through_GLTest,
                         ::testing::Values(frame_kind::reference, frame_kind::plain, frame_kind::shaded), name_of);

// The meshed frames draw each face with its kind's texture for the way it looks, the sides upright.
using meshed_faces_GLTest = see_through_GLTest;

bool green(const colour& c) { return c[1] > c[0] + 30 && c[1] > c[2] + 30; }
bool earthy(const colour& c) { return c[0] > c[1] + 15 && c[0] > c[2] + 30; }
int brightness(const colour& c) { return c[0] + c[1] + c[2]; }

TEST_P(meshed_faces_GLTest, grass_is_green_on_top_and_dirt_with_a_fringe_on_its_four_sides) {
    const world_coord cell(8, 111, 8);
    const glm::vec3 centre(8.5f, 110.5f, 8.5f);
    look_from(centre + glm::vec3(0.3f, 2.5f, 0.2f), centre);
    EXPECT_TRUE(green(seen({{cell, grass_kind}}, centre + glm::vec3(0.0f, 0.5f, 0.0f))));
    for (const glm::vec3 out : {glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0), glm::vec3(0, 0, -1)}) {
        SCOPED_TRACE(testing::Message() << "the side looking along " << out.x << ", " << out.z);
        const glm::vec3 face = centre + 0.5f * out;
        look_from(face + 2.5f * out, face);
        EXPECT_TRUE(green(seen({{cell, grass_kind}}, face + glm::vec3(0.0f, 0.44f, 0.0f)))) << "no fringe at the top";
        EXPECT_TRUE(earthy(seen({{cell, grass_kind}}, face - glm::vec3(0.0f, 0.25f, 0.0f)))) << "no dirt below";
    }
}

TEST_P(meshed_faces_GLTest, a_log_shows_its_rings_on_top_and_its_bark_on_the_sides) {
    const world_coord cell(8, 111, 8);
    const glm::vec3 centre(8.5f, 110.5f, 8.5f);
    look_from(centre + glm::vec3(2.0f, 1.6f, 1.4f), centre);
    const colour top = seen({{cell, log_kind}}, centre + glm::vec3(0.05f, 0.5f, 0.05f));
    const colour side = seen({{cell, log_kind}}, centre + glm::vec3(0.5f, 0.0f, 0.05f));
    EXPECT_GT(brightness(top), brightness(side) + 60);
}

INSTANTIATE_TEST_SUITE_P(frames, meshed_faces_GLTest, ::testing::Values(frame_kind::plain, frame_kind::shaded),
                         name_of);

} // namespace

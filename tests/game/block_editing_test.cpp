// Breaking and placing on a real application: a row of cells in empty sky in front of a camera of known
// pose, and the generated terrain under a camera looking straight down.

#include <string>

#include <gtest/gtest.h>

#include "application.hpp"
#include "game/block_editing.hpp"
#include "x_input.hpp"

namespace {

using voxel_grid::cube_template;
using voxel_grid::world_coord;

class block_editing_GLTest : public ::testing::Test {
protected:
    application app;

    // The eye sits in cell (0, 21, 0) and looks along +x: the 5-unit ray reaches cells x = 1 to 5.
    static constexpr int row_y = 21;
    static constexpr int row_length = 8;

    // One character per cell x = 0, 1, ...: '.' air, 'w' white, 'g' green, '~' water, 'b' bedrock.
    void lay_row(const std::string& row) {
        for (int x = 0; x < row_length; ++x)
            app.world.set(world_coord(x, row_y, 0), row[x] == 'w'   ? app.white_cube_template
                                                    : row[x] == '~' ? voxel_grid::template_of(voxel_grid::water_kind)
                                                    : row[x] == 'b' ? voxel_grid::template_of(voxel_grid::bedrock_kind)
                                                                    : cube_template());
    }
    std::string read_row() const {
        std::string row;
        for (int x = 0; x < row_length; ++x) {
            const std::string& name = app.world.get(world_coord(x, row_y, 0)).textureName;
            row += name == "empty"        ? '.'
                   : name == "white_cube" ? 'w'
                   : name == "green_cube" ? 'g'
                   : name == "water"      ? '~'
                   : name == "bedrock"    ? 'b'
                                          : '?';
        }
        return row;
    }
};

} // namespace

TEST_F(block_editing_GLTest, commands_along_a_row_in_front_of_the_eye) {
    enum command { break_, place };
    const struct {
        const char* name;
        command what;
        std::string before;
        float view_length;
        std::string after;
    } cases[] = {
        {"break_takes_the_first_solid_cell_only", break_, "...ww...", 1.0f, "....w..."},
        {"break_right_next_to_the_eye", break_, ".w......", 1.0f, "........"},
        {"break_never_takes_the_eye_cell", break_, "w.w.....", 1.0f, "w......."},
        {"break_reaches_the_cell_holding_the_ray_end", break_, ".....w..", 1.0f, "........"},
        {"break_does_not_reach_beyond_5_units", break_, "......w.", 1.0f, "......w."},
        {"break_at_the_sky_changes_nothing", break_, "........", 1.0f, "........"},
        {"break_reach_does_not_follow_the_view_vector_length", break_, "......w.", 3.0f, "......w."},
        {"place_before_the_first_solid_cell", place, "...w....", 1.0f, "..gw...."},
        {"place_skips_a_solid_first_cell", place, ".w..w...", 1.0f, ".w.gw..."},
        {"place_needs_air_directly_before_solid", place, ".ww.....", 1.0f, ".ww....."},
        {"place_with_only_a_solid_first_cell_changes_nothing", place, ".w......", 1.0f, ".w......"},
        {"place_ignores_the_eye_cell", place, "w..w....", 1.0f, "w.gw...."},
        {"place_against_the_cell_holding_the_ray_end", place, ".....w..", 1.0f, "....gw.."},
        {"place_does_not_reach_beyond_5_units", place, "......w.", 1.0f, "......w."},
        {"place_at_the_sky_changes_nothing", place, "........", 1.0f, "........"},
        // Under water: the view goes through water as through air, to the first solid cube.
        {"break_looks_through_water", break_, ".~~w....", 1.0f, ".~~....."},
        {"break_of_water_alone_changes_nothing", break_, ".~~~~~~~", 1.0f, ".~~~~~~~"},
        {"break_of_bedrock_is_refused", break_, "..b.....", 1.0f, "..b....."},
        {"place_into_water_before_the_first_solid_cell", place, ".~~w....", 1.0f, ".~gw...."},
        {"place_into_air_before_solid_beyond_water", place, ".~.w....", 1.0f, ".~gw...."},
        {"place_in_water_needs_a_solid_cell_behind", place, ".~~~~~~~", 1.0f, ".~~~~~~~"},
        {"place_into_water_against_bedrock", place, ".~~b....", 1.0f, ".~gb...."},
    };
    app.cube_creation_template = app.green_cube_template;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lay_row(c.before);
        app.cam.pos = glm::vec3(0.5f, 20.5f, 0.5f);
        app.cam.dir = glm::vec3(c.view_length, 0.0f, 0.0f);
        if (c.what == break_)
            break_block(app);
        else
            place_block(app);
        EXPECT_EQ(read_row(), c.after);
    }
}

TEST_F(block_editing_GLTest, looking_down_at_the_terrain) {
    // The terrain column at x = 0, z = 0 holds cells y = 0, 1 and 2.
    app.cam.pos = glm::vec3(0.5f, 5.5f, 0.5f);
    app.cam.dir = glm::vec3(0.0f, -1.0f, 0.0f);
    const world_coord top(0, 2, 0), below(0, 1, 0), above(0, 3, 0);

    break_block(app);
    EXPECT_EQ(app.world.get(top), cube_template());
    EXPECT_EQ(app.world.get(below), app.white_cube_template);

    app.cube_creation_template = app.red_cube_template;
    place_block(app);
    EXPECT_EQ(app.world.get(top), app.red_cube_template);
    EXPECT_EQ(app.world.get(above), cube_template());

    // The placed cube is a copy: choosing another cube later does not change it.
    app.cube_creation_template = app.green_cube_template;
    EXPECT_EQ(app.world.get(top), app.red_cube_template);
}

TEST_F(block_editing_GLTest, placing_into_the_body_places_nothing) {
    // Standing in the sky on a cube in cell (0, 29, 0), whose top face is at y = 29, the player looks
    // straight down: the first air cell before a solid one is (0, 30, 0), where the feet are. A cube
    // there would leave the body no free space to move in ever again, so nothing is placed.
    app.world.set(world_coord(0, 29, 0), app.white_cube_template);
    app.player.position = glm::vec3(0.5f, 29.05f, 0.5f);
    app.cam.pos = app.player.eye_point();
    app.cam.dir = glm::vec3(0.0f, -1.0f, 0.0f);
    place_block(app);
    EXPECT_EQ(app.world.get(world_coord(0, 30, 0)), cube_template());
    EXPECT_TRUE(app.player.is_space_free_query(zib::player::body_box(app.player.position)));

    // With the body two cells aside, the same view places the cube.
    app.player.position = glm::vec3(2.5f, 29.05f, 0.5f);
    place_block(app);
    EXPECT_EQ(app.world.get(world_coord(0, 30, 0)), app.white_cube_template);
}

// The application's input under a real X server: real pointer motion turns the view, real buttons
// click once per press, held or tapped between two steps, real keys move the player, choose the cube
// to place and quit, and the real wheel's notches reach the step.

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "application.hpp"
#include "game/held_moves.hpp"
#include "zib/body_step.hpp"
#include "world/fixed_step.hpp"
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "x_input.hpp"

namespace {

// Drives a real application through its window with input sent to the X server, then checks what
// one or more physics steps made of it. The path is the same throughout: an input object sends a
// key, button, wheel or pointer event, buffer swaps bring it into GLFW, app.update reads it, and
// the test looks at the camera, the player, the chosen cube or the click counters. The order
// matters: a step run before the swaps have delivered an event would not see it, so the tests wait
// for arrival first. The fixture builds a new application for each test, so nothing chosen or
// moved in one carries over to the next.
class input_GLTest : public ::testing::Test {
protected:
    application app;
    x_input::fake_input input;

    // Starts with the cursor at the centre, so that a test's first step does not turn the view by
    // wherever the pointer happened to be.
    void SetUp() override { app.window.centre_mouse(); }

    Window x_window() const { return glfwGetX11Window(app.window.glfw_handle()); }

    // Window events arrive only with a buffer swap; swap until the X server's input has reached GLFW.
    template <typename Arrived> void gather_events(Arrived arrived) {
        // One swap comes before the first look, so that the condition is not judged on what GLFW
        // knew before the input was sent. Up to 50 more follow, which bounds the wait when an
        // event never arrives.
        app.window.swap_buffers();
        for (int frame = 0; frame < 50 && !arrived(); ++frame)
            app.window.swap_buffers();
        // A fatal assertion leaves just this helper: the calling test is marked as failed but
        // carries on with its next line.
        ASSERT_TRUE(arrived());
    }
    void gather_key(int glfw_key, int state) {
        gather_events([&] { return glfwGetKey(app.window.glfw_handle(), glfw_key) == state; });
    }
    // Asks GLFW for the button's state, which can use up a short tap. It suits buttons that are
    // held or already let go; the tap test counts events through a callback instead.
    void gather_button(int glfw_button, int state) {
        gather_events([&] { return glfwGetMouseButton(app.window.glfw_handle(), glfw_button) == state; });
    }

    // The clicks each button's handler has had since count_clicks.
    int left_clicks = 0, right_clicks = 0;
    // Zeroes both counters and installs handlers that replace whatever a click did before, so
    // clicks change no cubes here. The handlers capture the fixture, which owns the application
    // and so outlives their use.
    void count_clicks() {
        left_clicks = right_clicks = 0;
        app.on_left_click_fn = [this](application&) { ++left_clicks; };
        app.on_right_click_fn = [this](application&) { ++right_clicks; };
    }
    // Returns a reference, not a value: a test binds it once and sees the count grow as later
    // steps run.
    const int& clicks_of(int glfw_button) const {
        return glfw_button == GLFW_MOUSE_BUTTON_LEFT ? left_clicks : right_clicks;
    }
    static int other_than(int glfw_button) {
        return glfw_button == GLFW_MOUSE_BUTTON_LEFT ? GLFW_MOUSE_BUTTON_RIGHT : GLFW_MOUSE_BUTTON_LEFT;
    }
};

// Pairs each button as it is sent to the X server with the code GLFW reports for it, so that one
// loop covers both.
const struct {
    const char* name;
    x_input::mouse_button x_button;
    int glfw_button;
} both_buttons[] = {{"left", x_input::mouse_button::left, GLFW_MOUSE_BUTTON_LEFT},
                    {"right", x_input::mouse_button::right, GLFW_MOUSE_BUTTON_RIGHT}};

} // namespace

TEST_F(input_GLTest, cursor_offset_turns_the_view_one_degree_per_whole_ten_pixels) {
    // Offsets are divided by ten and cut towards zero: 25 gives 2 degrees and -25 gives -2, not
    // -3. Window y grows downwards, so 15 pixels down pitches by -1 and 42 up by 4.
    const struct {
        const char* name;
        int dx, dy;
        float yaw, pitch;
    } cases[] = {
        {"short_of_ten_turns_nothing", 9, -9, 0.0f, 0.0f}, {"right_25_yaws_2", 25, 0, 2.0f, 0.0f},
        {"left_25_yaws_minus_2", -25, 0, -2.0f, 0.0f},     {"down_15_pitches_minus_1", 0, 15, 0.0f, -1.0f},
        {"up_right_diagonal", 31, -42, 3.0f, 4.0f},
    };
    const glm::vec3 start_dir = app.cam.dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.cam.dir = start_dir;
        // The expected view comes from the camera's own rotations, yaw before pitch. The
        // comparison below is exact, so a different order or rounding would show in the diagonal
        // case.
        util::Camera expected = app.cam;
        expected.rotateYaw(c.yaw);
        expected.rotatePitch(c.pitch);

        app.window.centre_mouse();
        // The window's centre is (400, 300), so the case's offset is the distance the step should
        // measure.
        input.move_to(x_window(), 400 + c.dx, 300 + c.dy);
        app.window.swap_buffers();
        app.update(physics_step);
        EXPECT_EQ(app.cam.dir, expected.dir);
        EXPECT_EQ(app.player.view_vector, app.cam.dir);

        // The step put the cursor back at the centre; later steps before the next swap see no motion.
        EXPECT_EQ(input.pointer(x_window()), glm::ivec2(400, 300));
        app.update(physics_step);
        EXPECT_EQ(app.cam.dir, expected.dir);
    }
}

TEST_F(input_GLTest, held_button_clicks_once_per_press) {
    for (const auto& c : both_buttons) {
        SCOPED_TRACE(c.name);
        count_clicks();
        const int& clicks = clicks_of(c.glfw_button);
        const int& other_clicks = clicks_of(other_than(c.glfw_button));

        x_input::held button(input, c.x_button);
        gather_button(c.glfw_button, GLFW_PRESS);
        // No swap happens between these steps, so all five see the same pressed button. A click
        // per step instead of per press would count 5.
        for (int step = 0; step < 5; ++step)
            app.update(physics_step);
        EXPECT_EQ(clicks, 1);
        // A new frame with the button still down must not count as a new press either.
        app.window.swap_buffers();
        app.update(physics_step);
        EXPECT_EQ(clicks, 1);

        button.release();
        gather_button(c.glfw_button, GLFW_RELEASE);
        // This step lets the application notice the release; without it the second press could
        // pass for the first one still held.
        app.update(physics_step);
        EXPECT_EQ(clicks, 1);

        x_input::held again(input, c.x_button);
        gather_button(c.glfw_button, GLFW_PRESS);
        app.update(physics_step);
        app.update(physics_step);
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(other_clicks, 0);
        again.release();
        gather_button(c.glfw_button, GLFW_RELEASE);
        app.update(physics_step);
    }
}

TEST_F(input_GLTest, button_pressed_and_released_between_two_steps_clicks_once) {
    // Which button events GLFW has taken in, counted without polling the buttons, as a poll would
    // consume the tap before the step does.
    static int presses = 0, releases = 0;
    // GLFW takes a plain function pointer, so the lambda cannot capture anything; that is why the
    // counters are static. They outlast each round and are reset before each tap.
    glfwSetMouseButtonCallback(app.window.glfw_handle(), [](GLFWwindow*, int, int action, int) {
        ++(action == GLFW_PRESS ? presses : releases);
    });
    for (const auto& c : both_buttons) {
        SCOPED_TRACE(c.name);
        count_clicks();
        const int& clicks = clicks_of(c.glfw_button);
        const int& other_clicks = clicks_of(other_than(c.glfw_button));
        // A step with no button down, so that the tap starts from a released state.
        app.update(physics_step);

        presses = releases = 0;
        input.button(c.x_button, true);
        input.button(c.x_button, false);
        // The release is sent last, so once it is counted the press has arrived too, and the
        // button is already up when the step runs. The click must therefore come from the
        // remembered press, not from the current state.
        gather_events([] { return releases == 1; });
        EXPECT_EQ(presses, 1);
        app.update(physics_step);
        EXPECT_EQ(clicks, 1);
        // The remembered press must be used up by the first step: neither a step in the same frame
        // nor one after a swap may click again.
        app.update(physics_step);
        app.window.swap_buffers();
        app.update(physics_step);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(other_clicks, 0);
    }
    glfwSetMouseButtonCallback(app.window.glfw_handle(), nullptr);
}

// When several number keys are down in one step, the lowest wins: 2 with 3 gives green, and all
// three give red.
TEST_F(input_GLTest, number_keys_choose_the_cube_to_place_lowest_first) {
    const voxel_grid::cube_template red("red_cube"), green("green_cube"), white("white_cube");
    const struct {
        const char* name;
        std::vector<KeySym> keys;
        voxel_grid::cube_template expected;
    } cases[] = {
        {"1_red", {XK_1}, red},
        {"2_green", {XK_2}, green},
        {"3_white", {XK_3}, white},
        {"1_and_3_red", {XK_1, XK_3}, red},
        {"2_and_3_green", {XK_2, XK_3}, green},
        {"1_and_2_red", {XK_1, XK_2}, red},
        {"all_three_red", {XK_1, XK_2, XK_3}, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no key chooses, so that each case has to make a change. White is the starting
        // choice, and the case for key 3 would otherwise pass without the key being read.
        app.cube_creation_template = voxel_grid::cube_template("none chosen");
        {
            std::vector<std::unique_ptr<x_input::held>> keys;
            for (const KeySym key : c.keys)
                keys.push_back(std::make_unique<x_input::held>(input, key));
            // Waiting for the last key is enough, as events arrive in the order sent. Digit codes
            // run in sequence in both sets: XK_3 - XK_0 is 3, which gives GLFW_KEY_3.
            gather_key(GLFW_KEY_0 + static_cast<int>(c.keys.back() - XK_0), GLFW_PRESS);
            app.update(physics_step);
            EXPECT_EQ(app.cube_creation_template, c.expected);
        }
        // The choice stays after the keys are released.
        gather_key(GLFW_KEY_0 + static_cast<int>(c.keys.back() - XK_0), GLFW_RELEASE);
        app.update(physics_step);
        EXPECT_EQ(app.cube_creation_template, c.expected);
        EXPECT_FALSE(app.cube_creation_template.is_passable);
    }
}

// The wheel's notches add up over the frames between two steps; the next step takes them all, once.
TEST_F(input_GLTest, wheel_notches_between_two_steps_add_up_and_are_taken_once) {
    const auto palette = voxel_grid::palette_of(voxel_grid::land_kind::natural);
    // White is at index 2 of the natural palette and a negative notch moves right. Two down give 2
    // + 2 = 4, two down and one up give 2 + 2 - 1 = 3, and three up give -1, which wraps to the
    // last kind. The classic case sums to one notch up, not zero, so a land that did take notice
    // would show it.
    const struct {
        const char* name;
        voxel_grid::land_kind land;
        std::vector<int> notches; // each sent, then gathered by a frame of its own
        voxel_grid::kind_id expected;
    } cases[] = {
        {"two_down_in_two_frames", voxel_grid::land_kind::natural, {-1, -1}, palette[4]},
        {"down_and_back_up", voxel_grid::land_kind::natural, {-2, 1}, palette[3]},
        {"up_past_the_first", voxel_grid::land_kind::natural, {1, 1, 1}, palette[palette.size() - 1]},
        {"the_classic_land_takes_no_notice", voxel_grid::land_kind::classic, {-1, 2}, voxel_grid::white_kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.world.ground.kind = c.land;
        app.cube_creation_template = voxel_grid::template_of(voxel_grid::white_kind);
        for (const int n : c.notches) {
            input.wheel(n);
            // Events come in order: once a key sent after the notches has arrived, so have they.
            x_input::held marker(input, XK_F12);
            gather_key(GLFW_KEY_F12, GLFW_PRESS);
            marker.release();
            gather_key(GLFW_KEY_F12, GLFW_RELEASE);
        }
        app.update(physics_step);
        EXPECT_EQ(app.cube_creation_template.kind, c.expected);
        // A second step after another frame finds no notches left; if the sum were kept, the
        // choice would move on again.
        app.window.swap_buffers();
        app.update(physics_step);
        EXPECT_EQ(app.cube_creation_template.kind, c.expected);
    }
}

TEST_F(input_GLTest, movement_keys_walk_relative_to_the_view) {
    // Walking ignores the view's tilt: forward is its horizontal part, brought back to unit
    // length.
    const glm::vec3 forward = glm::normalize(glm::vec3(app.cam.dir.x, 0.0f, app.cam.dir.z));
    const glm::vec3 right = glm::cross(app.cam.dir, glm::vec3(0.0f, 1.0f, 0.0f));
    const struct {
        const char* name;
        KeySym key;
        int glfw_key;
        glm::vec3 expected_direction;
    } cases[] = {
        {"w_forward", XK_w, GLFW_KEY_W, forward},
        {"s_backward", XK_s, GLFW_KEY_S, -forward},
        {"a_left", XK_a, GLFW_KEY_A, -right},
        {"d_right", XK_d, GLFW_KEY_D, right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Standing still on the ground; the space query says the world is empty.
        app.player.is_space_free_query = [](const util::AABB& box) { return box.min.y >= 50.0f; };
        // Each case starts again from the same place and at rest, so the distance below is that of
        // a single step. The query treats boxes from y = 50 upwards as free, which makes a floor
        // at the player's feet.
        app.player.position = glm::vec3(0.0f, 50.0f, 0.0f);
        app.player.velocity = glm::vec3(0.0f);
        app.player.grounded = true;
        {
            x_input::held key(input, c.key);
            gather_key(c.glfw_key, GLFW_PRESS);
            app.update(physics_step);
        }
        gather_key(c.glfw_key, GLFW_RELEASE);
        const glm::vec3 moved = app.player.position - glm::vec3(0.0f, 50.0f, 0.0f);
        // Full speed, 8 units a second, is reached in the first step; physics_step is in
        // milliseconds, hence the division. The length includes y, so sinking or rising would fail
        // as well.
        EXPECT_NEAR(glm::length(moved), 8.0f * physics_step / 1000, 1e-5f);
        // The dot product of two unit vectors is 1 when they point the same way, so this checks
        // direction apart from distance.
        EXPECT_NEAR(glm::dot(glm::normalize(moved), glm::normalize(c.expected_direction)), 1.0f, 1e-5f);
    }
}

// What a joined game sends for a step (the keys held, as held_moves reads them) run through the one body
// step the server and the replay use gives the body that application::update gave, to the bit.
TEST_F(input_GLTest, held_keys_step_the_body_as_the_shared_body_step_does) {
    const struct {
        const char* name;
        std::vector<std::pair<KeySym, int>> keys;
        std::uint8_t moves;
    } cases[] = {
        {"w", {{XK_w, GLFW_KEY_W}}, zib::move_forward},
        {"w and a", {{XK_w, GLFW_KEY_W}, {XK_a, GLFW_KEY_A}}, zib::move_forward | zib::move_left},
        {"s and d", {{XK_s, GLFW_KEY_S}, {XK_d, GLFW_KEY_D}}, zib::move_backward | zib::move_right},
        {"w and space", {{XK_w, GLFW_KEY_W}, {XK_space, GLFW_KEY_SPACE}}, zib::move_forward | zib::move_jump},
        {"every move", {{XK_w, GLFW_KEY_W}, {XK_s, GLFW_KEY_S}, {XK_a, GLFW_KEY_A}, {XK_d, GLFW_KEY_D}, {XK_space, GLFW_KEY_SPACE}},
         zib::all_moves},
        {"none", {}, 0},
    };
    // A view turned and tilted, so that every component of the moves counts.
    app.cam.dir = glm::normalize(glm::vec3(0.3f, -0.4f, -0.8f));
    const auto floor_at_50 = [](const util::AABB& box) { return box.min.y >= 50.0f; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool on_ground : {true, false}) {
            SCOPED_TRACE(on_ground ? "on the ground" : "in the air");
            app.player.is_space_free_query = floor_at_50;
            app.player.position = glm::vec3(1.0f, on_ground ? 50.0f : 52.0f, -2.0f);
            app.player.velocity = glm::vec3(0.5f, on_ground ? 0.0f : 1.0f, -0.25f);
            app.player.grounded = on_ground;
            // The copy is taken before the keys go down. Waiting for them swaps buffers but runs
            // no step, so both bodies still start out equal.
            zib::player twin = app.player;
            std::vector<std::unique_ptr<x_input::held>> keys;
            for (const auto& [keysym, glfw_key] : c.keys) {
                keys.push_back(std::make_unique<x_input::held>(input, keysym));
                gather_key(glfw_key, GLFW_PRESS);
            }
            // Checks the key reading by itself first, so that a wrong set of moves is not mistaken
            // for a difference in the physics.
            ASSERT_EQ(held_moves(app.window.glfw_handle()), c.moves);
            for (int step = 0; step < 8; ++step) {
                app.update(physics_step);
                // Must come after app.update, which copies the camera's direction into
                // view_vector. Run first, the twin's opening step would use the view from before
                // the test turned it.
                zib::step_body(twin, app.player.view_vector, held_moves(app.window.glfw_handle()));
                // Exact comparison at every step, stopping at the first difference, since even a
                // rounding error would grow over later steps.
                ASSERT_EQ(twin.position, app.player.position) << "step " << step;
                ASSERT_EQ(twin.velocity, app.player.velocity) << "step " << step;
                ASSERT_EQ(twin.grounded, app.player.grounded) << "step " << step;
            }
            // Releases every key, then waits for each one, so that none is still down when the
            // next case compares its moves.
            keys.clear();
            for (const auto& [keysym, glfw_key] : c.keys)
                gather_key(glfw_key, GLFW_RELEASE);
        }
    }
}

TEST_F(input_GLTest, space_jumps) {
    app.player.is_space_free_query = [](const util::AABB& box) { return box.min.y >= 50.0f; };
    app.player.position = glm::vec3(0.0f, 50.0f, 0.0f);
    app.player.grounded = true;
    x_input::held space(input, XK_space);
    gather_key(GLFW_KEY_SPACE, GLFW_PRESS);
    app.update(physics_step);
    // One step is enough to leave the floor: the player is no longer grounded and is already above
    // its starting height.
    EXPECT_FALSE(app.player.grounded);
    EXPECT_GT(app.player.position.y, 50.0f);
}

TEST_F(input_GLTest, escape_stops_the_run_and_the_step_still_moves) {
    app.player.is_space_free_query = [](const util::AABB& box) { return box.min.y >= 50.0f; };
    app.player.position = glm::vec3(0.0f, 50.0f, 0.0f);
    app.player.grounded = true;
    EXPECT_TRUE(app.run);
    x_input::held w(input, XK_w);
    x_input::held escape(input, XK_Escape);
    // W was sent before Escape, so it has arrived as well and both are down for the same step.
    gather_key(GLFW_KEY_ESCAPE, GLFW_PRESS);
    app.update(physics_step);
    EXPECT_FALSE(app.run);
    // The starting view has a sideways part, about -0.55 in x, so walking forward must change x.
    // Escape ends the run without cutting its own step short.
    EXPECT_NE(app.player.position.x, 0.0f);
    // Nothing sets it back.
    escape.release();
    gather_key(GLFW_KEY_ESCAPE, GLFW_RELEASE);
    app.update(physics_step);
    EXPECT_FALSE(app.run);
}

TEST_F(input_GLTest, starts_at_the_documented_state) {
    EXPECT_TRUE(app.run);
    EXPECT_FALSE(app.leftMouseDown);
    EXPECT_FALSE(app.rightMouseDown);
    EXPECT_EQ(app.player.position, glm::vec3(0.0f, 50.0f, 0.0f));
    EXPECT_EQ(app.cam.pos, glm::vec3(10.0f, 1.7f, -15.0f));
    // The camera starts at (10, 1.7, -15) and looks level towards x = 0, z = 0: (-10, 0, 15)
    // divided by its length, about 18.03, gives these values.
    EXPECT_NEAR(app.cam.dir.x, -0.5547002f, 1e-6f);
    EXPECT_EQ(app.cam.dir.y, 0.0f);
    EXPECT_NEAR(app.cam.dir.z, 0.8320503f, 1e-6f);
    EXPECT_EQ(app.cube_creation_template, voxel_grid::cube_template("white_cube"));
    EXPECT_EQ(app.red_cube_template, voxel_grid::cube_template("red_cube", false));
    EXPECT_EQ(app.green_cube_template, voxel_grid::cube_template("green_cube", false));
    // The installed space query reads the world: the terrain column at x = 0, z = 0 is three cells high.
    EXPECT_FALSE(app.player.is_space_free_query(util::AABB(0.5f, 1.5f, 0.5f, 0.5f, 0.5f, 0.5f)));
    // A height of 5.5 clears the three-cell column, while 1.5 in the check above falls inside it.
    EXPECT_TRUE(app.player.is_space_free_query(util::AABB(0.5f, 5.5f, 0.5f, 0.5f, 0.5f, 0.5f)));
    // Clicks do nothing until handlers are installed.
    app.on_left_click_fn(app);
    // There is nothing to compare afterwards: the check is that both handlers can be called from
    // the start.
    app.on_right_click_fn(app);
}

// The chat's line with real X keys: while it is open, W, A, S, D and Space held go into the line and
// never move the body (nor reach what a joined game sends: the keyboard is taken), and Escape closes it
// without quitting, also at the steps while it is still held; once it is closed the same keys move the
// body again, and Enter hands over the line typed.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application.hpp"
#include "game/chat_typing.hpp"
#include "world/fixed_step.hpp"

#include "x_input.hpp"

namespace {

class chat_typing_GLTest : public ::testing::Test {
protected:
    application app;
    x_input::fake_input input;
    chat_typing chat{app, 256};

    void SetUp() override {
        app.window.centre_mouse();
        app.window.swap_buffers();
        app.player.is_space_free_query = [](const util::AABB& box) { return box.min.y >= 50.0f; };
        app.player.position = glm::vec3(1.0f, 50.0f, -2.0f);
        app.player.velocity = glm::vec3(0.0f);
        app.player.grounded = true;
    }

    // Window events arrive only with a buffer swap; swap until the X server's input has reached GLFW.
    template <typename Arrived> void gather(Arrived arrived) {
        app.window.swap_buffers();
        for (int frame = 0; frame < 50 && !arrived(); ++frame)
            app.window.swap_buffers();
        ASSERT_TRUE(arrived());
    }
    void gather_key(int glfw_key, int state) {
        gather([&] { return glfwGetKey(app.window.glfw_handle(), glfw_key) == state; });
    }
    void tap(KeySym key, int glfw_key) {
        input.key(key, true);
        gather_key(glfw_key, GLFW_PRESS);
        input.key(key, false);
        gather_key(glfw_key, GLFW_RELEASE);
    }

    // One step as the game's loop runs it: the chat first, then the application.
    std::vector<std::string> step() {
        std::vector<std::string> said = chat.before_step(app);
        app.update(physics_step);
        return said;
    }
};

TEST_F(chat_typing_GLTest, keys_typed_into_the_open_line_never_move_the_body_and_escape_does_not_quit) {
    tap(XK_t, GLFW_KEY_T);
    EXPECT_TRUE(step().empty());
    ASSERT_TRUE(chat.line().is_open());
    const glm::vec3 start = app.player.position;
    const struct {
        KeySym key;
        int glfw_key;
    } moving_keys[] = {{XK_w, GLFW_KEY_W}, {XK_a, GLFW_KEY_A}, {XK_s, GLFW_KEY_S}, {XK_d, GLFW_KEY_D},
                       {XK_space, GLFW_KEY_SPACE}};
    for (const auto& k : moving_keys) {
        const x_input::held key(input, k.key);
        gather_key(k.glfw_key, GLFW_PRESS);
        for (int i = 0; i < 8; ++i)
            step();
        EXPECT_TRUE(app.keyboard_taken);
    }
    EXPECT_EQ(app.player.position, start) << "a key typed into the line moved the body";
    EXPECT_EQ(chat.line().text(), "wasd ");

    {
        const x_input::held escape(input, XK_Escape);
        gather_key(GLFW_KEY_ESCAPE, GLFW_PRESS);
        for (int i = 0; i < 4; ++i)
            step();
        EXPECT_FALSE(chat.line().is_open());
        EXPECT_TRUE(app.run) << "the Escape that closed the line quit the game";
    }
    gather_key(GLFW_KEY_ESCAPE, GLFW_RELEASE);
    step();
    EXPECT_TRUE(app.run);
    EXPECT_FALSE(app.keyboard_taken);

    // Closed, the same key moves the body, as without the chat.
    {
        const x_input::held w(input, XK_w);
        gather_key(GLFW_KEY_W, GLFW_PRESS);
        for (int i = 0; i < 8; ++i)
            step();
    }
    EXPECT_NE(app.player.position, start);

    // Enter hands over the line typed.
    gather_key(GLFW_KEY_W, GLFW_RELEASE);
    tap(XK_t, GLFW_KEY_T);
    tap(XK_h, GLFW_KEY_H);
    tap(XK_i, GLFW_KEY_I);
    tap(XK_Return, GLFW_KEY_ENTER);
    EXPECT_EQ(step(), (std::vector<std::string>{"hi"}));
    EXPECT_FALSE(chat.line().is_open());
    // A closed line leaves Escape to quit, as before.
    {
        const x_input::held escape(input, XK_Escape);
        gather_key(GLFW_KEY_ESCAPE, GLFW_PRESS);
        step();
    }
    EXPECT_FALSE(app.run);
}

} // namespace

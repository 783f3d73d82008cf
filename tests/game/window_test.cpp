// The window under a real X server: its context and framebuffer, the quit flag, and relative mouse
// input measured from the centre with real pointer motion, seen only after a buffer swap.

#include <string>

#include <gtest/gtest.h>

#include "util/glfw_window.hpp"
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "x_input.hpp"

namespace {

class window_GLTest : public ::testing::Test {
protected:
    util::glfw_window window;
    x_input::fake_input input;

    Window x_window() const { return glfwGetX11Window(window.glfw_handle()); }

    GLint default_framebuffer(GLenum attachment, GLenum parameter) const {
        GLint value = -1;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, parameter, &value);
        return value;
    }
};

} // namespace

TEST_F(window_GLTest, opens_800_by_600_titled_zib_v3) {
    int width = 0, height = 0;
    glfwGetWindowSize(window.glfw_handle(), &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(window.size, glm::ivec2(800, 600));

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(input.get(), x_window(), &name));
    EXPECT_EQ(std::string(name), "ZIB V3");
    XFree(name);
}

TEST_F(window_GLTest, context_is_3_3_core_with_the_requested_framebuffer) {
    EXPECT_EQ(glfwGetCurrentContext(), window.glfw_handle());
    EXPECT_GE(epoxy_gl_version(), 33);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

    const struct {
        const char* name;
        GLenum attachment;
        GLenum parameter;
        GLint bits;
    } cases[] = {
        {"red", GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, 8},
        {"green", GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, 8},
        {"blue", GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, 8},
        {"alpha", GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, 8},
        {"depth", GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, 24},
        {"stencil", GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(default_framebuffer(c.attachment, c.parameter), c.bits);
    }
}

TEST_F(window_GLTest, exit_request_is_kept) {
    EXPECT_FALSE(window.exit_requested());
    window.request_exit();
    EXPECT_TRUE(window.exit_requested());
    window.swap_buffers();
    window.centre_mouse();
    EXPECT_TRUE(window.exit_requested());
}

TEST_F(window_GLTest, centre_mouse_puts_the_real_cursor_at_the_centre) {
    input.move_to(x_window(), 10, 20);
    window.centre_mouse();
    EXPECT_EQ(window.mouse, glm::ivec2(400, 300));
    EXPECT_EQ(input.pointer(x_window()), glm::ivec2(400, 300));
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(0, 0));
}

TEST_F(window_GLTest, motion_shows_only_after_the_next_swap) {
    window.centre_mouse();
    input.move_to(x_window(), 425, 290);
    // Gathered events change only at a buffer swap.
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(0, 0));
    window.swap_buffers();
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(25, -10));
    // Reading it does not re-centre.
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(25, -10));
    window.centre_mouse();
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(0, 0));
    window.swap_buffers();
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(0, 0));
}

// The cursor goes to the centre of the window as it is now, larger or smaller than it was made: at the
// old centre it would sit off-centre, or outside a smaller window, where clicks reach the window below.
TEST_F(window_GLTest, resizing_keeps_the_creation_size_and_centres_on_the_size_now) {
    const struct {
        glm::ivec2 resized_to;
        glm::ivec2 centre;
    } cases[] = {{{1000, 700}, {500, 350}}, {{300, 200}, {150, 100}}, {{800, 600}, {400, 300}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resized to " << c.resized_to.x << "x" << c.resized_to.y);
        glfwSetWindowSize(window.glfw_handle(), c.resized_to.x, c.resized_to.y);
        glm::ivec2 now{0, 0};
        for (int frame = 0; frame < 100 && now != c.resized_to; ++frame) {
            window.swap_buffers();
            glfwGetWindowSize(window.glfw_handle(), &now.x, &now.y);
        }
        ASSERT_EQ(now, c.resized_to) << "the X server did not resize the window";
        EXPECT_EQ(window.size, glm::ivec2(800, 600));
        input.move_to(x_window(), 5, 5);
        window.centre_mouse();
        EXPECT_EQ(window.mouse, c.centre);
        EXPECT_EQ(input.pointer(x_window()), c.centre);
        EXPECT_EQ(window.mouse_delta(), glm::ivec2(0, 0));
    }
}

TEST_F(window_GLTest, close_request_from_the_window_manager_is_seen_after_a_swap) {
    EXPECT_TRUE(window.is_open());
    window.centre_mouse();
    input.request_close(x_window());
    EXPECT_TRUE(window.is_open());
    window.swap_buffers();
    EXPECT_FALSE(window.is_open());

    // The closed window is left alone: no motion is read and the cursor is not warped any more.
    input.move_to(x_window(), 100, 100);
    window.swap_buffers();
    EXPECT_EQ(window.mouse_delta(), glm::ivec2(0, 0));
    window.centre_mouse();
    EXPECT_EQ(input.pointer(x_window()), glm::ivec2(100, 100));
}

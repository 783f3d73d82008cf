#pragma once
// Test support for code that needs OpenGL: gl_test_context keeps a hidden GLFW window with a current
// OpenGL 3.3 (or newer) core context alive for its own lifetime; gl_test is a GoogleTest fixture that
// opens one per test; offscreen_target is a colour + depth framebuffer to draw into and read back;
// get_integer reads one integer of GL state.
// GL objects a test creates must die before the context: keep them local to the test body.

#include <array>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#ifndef GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_NONE
#endif
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

// What kind of window and context to open.
struct gl_test_options {
    int width = 64;
    int height = 64;
    bool debug_context = false;
};

class gl_test_context {
public:
    explicit gl_test_context(gl_test_options opts = {}) {
        init_glfw_for_the_process();
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, opts.debug_context ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(opts.width, opts.height, "gl test", nullptr, nullptr);
        if (window == nullptr)
            throw std::runtime_error("no OpenGL 3.3 core window: " + last_glfw_error());
        glfwMakeContextCurrent(window);
        if (epoxy_gl_version() < 33) {
            const std::string version = std::to_string(epoxy_gl_version());
            glfwDestroyWindow(window);
            throw std::runtime_error("OpenGL 3.3 needed, the context offers " + version);
        }
    }

    ~gl_test_context() {
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
    }

    gl_test_context(const gl_test_context&) = delete;
    gl_test_context& operator=(const gl_test_context&) = delete;

    GLFWwindow* handle() const { return window; }

private:
    // GLFW is initialised once and left so until the process ends, for two reasons. Closing the last
    // X connection makes the X server reset, and a window opened during the reset fails. And
    // glfwTerminate unloads the GL driver, whose shader compiler leaves a few allocations behind that
    // the leak checker can then no longer attribute to the driver. Initialising again is harmless,
    // should another part of a test have terminated GLFW meanwhile.
    static void init_glfw_for_the_process() {
        if (glfwInit() != GLFW_TRUE)
            throw std::runtime_error("glfwInit failed: " + last_glfw_error());
    }

    static std::string last_glfw_error() {
        const char* description = nullptr;
        glfwGetError(&description);
        return description != nullptr ? description : "no description";
    }

    GLFWwindow* window = nullptr;
};

// One fresh context per test. As a base-class member it outlives every member of a derived fixture.
class gl_test : public ::testing::Test {
protected:
    gl_test_context context;
};

inline GLint get_integer(GLenum what) {
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

// One pixel as read back: 8 bits per channel.
struct rgba {
    unsigned char r = 0, g = 0, b = 0, a = 0;
    bool operator==(const rgba&) const = default;
    friend void PrintTo(const rgba& p, std::ostream* os) {
        *os << "rgba(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
    }
};
static_assert(sizeof(rgba) == 4, "read back as packed GL_RGBA / GL_UNSIGNED_BYTE");

// A framebuffer with an RGBA8 colour and a 24-bit depth buffer, bound for drawing and reading while
// it lives, with the viewport covering it. Row 0 of a read-back is the bottom row.
class offscreen_target {
public:
    offscreen_target(int width, int height) : w(width), h(height) {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(2, renderbuffers.data());
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("offscreen framebuffer incomplete");
        glViewport(0, 0, w, h);
    }
    ~offscreen_target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, renderbuffers.data());
        glDeleteFramebuffers(1, &framebuffer);
    }
    offscreen_target(const offscreen_target&) = delete;
    offscreen_target& operator=(const offscreen_target&) = delete;

    int width() const { return w; }
    int height() const { return h; }

    rgba pixel(int x, int y) const {
        rgba p;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
        return p;
    }

    std::vector<rgba> pixels() const {
        std::vector<rgba> all(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        return all;
    }

private:
    int w;
    int h;
    GLuint framebuffer = 0;
    std::array<GLuint, 2> renderbuffers{};
};

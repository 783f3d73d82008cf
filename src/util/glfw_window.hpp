#pragma once
// The program's one window: owns the initialised GLFW library, the 800x600 "ZIB V3" window with its
// OpenGL 3.3 core context, and relative mouse input kept by warping the cursor back to the centre of
// the window as it is now. Mouse buttons are sticky: a button pressed and released again between two
// polls still reads as pressed at the next one, so a quick tap between two simulation steps is not lost.
// Keys are not: a sticky movement key would walk one more step after its release. The wheel's turns
// add up until a step takes them, so none is lost however many frames pass between two steps.
// Window events are gathered only in swap_buffers, right after the buffer swap; nowhere else.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/vec2.hpp>

namespace util {

class glfw_window {
public:
    // The size the window is made with; resizing leaves it alone.
    glm::ivec2 size{800, 600};
    std::string title{"ZIB V3"};
    // Where this object last put the cursor, in window pixels with y downwards.
    glm::ivec2 mouse{0, 0};
    // Cleared by request_exit; nothing sets it back.
    bool run = true;

    glfw_window() {
        // GLFW's own description of a failure goes to standard error, so the cause is visible.
        glfwSetErrorCallback(report_glfw_error);
        if (glfwInit() == GLFW_FALSE)
            throw std::runtime_error("glfwInit failed");

        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_RED_BITS, 8);
        glfwWindowHint(GLFW_GREEN_BITS, 8);
        glfwWindowHint(GLFW_BLUE_BITS, 8);
        glfwWindowHint(GLFW_ALPHA_BITS, 8);
        glfwWindowHint(GLFW_DEPTH_BITS, 24);
        glfwWindowHint(GLFW_STENCIL_BITS, 8);
        handle = glfwCreateWindow(size.x, size.y, title.c_str(), nullptr, nullptr);
        if (handle == nullptr) {
            glfwTerminate();
            throw std::runtime_error("glfwOpenWindow failed");
        }
        glfwMakeContextCurrent(handle);

        // libepoxy resolves entry points on first use; what can fail is getting a context too old for them.
        if (epoxy_gl_version() < 33) {
            glfwTerminate();
            throw std::runtime_error("glload::LoadFunctions failed");
        }
        glfwSetWindowTitle(handle, title.c_str());
        glfwSetInputMode(handle, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);
        // The user pointer is the application's, so the callback finds this object in a list of its own.
        live().push_back(this);
        glfwSetScrollCallback(handle, on_scroll);
        cursor = read_cursor();
    }

    // Terminating GLFW closes the window and destroys its context: the last GLFW call of the program.
    ~glfw_window() {
        auto& all = live();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
        glfwTerminate();
    }

    glfw_window(const glfw_window&) = delete;
    glfw_window& operator=(const glfw_window&) = delete;

    // The cursor's offset from where this object last put it, as of the last event gathering. After
    // centre_mouse it is (0, 0) until the next buffer swap gathers new motion.
    glm::ivec2 mouse_delta() const { return cursor - mouse; }

    // On the window's size now, not the one it was made with: after the window was made smaller, a
    // cursor at the old centre would sit outside it and clicks would go to the window below.
    void centre_mouse() {
        glm::ivec2 now{0, 0};
        glfwGetWindowSize(handle, &now.x, &now.y);
        mouse = now / 2;
        cursor = mouse;
        // A window whose close was requested is not touched any more.
        if (is_open())
            glfwSetCursorPos(handle, mouse.x, mouse.y);
    }

    bool exit_requested() const { return !run; }
    void request_exit() { run = false; }

    // False once the user asked the window manager to close the window.
    bool is_open() const { return glfwWindowShouldClose(handle) == GLFW_FALSE; }

    // Presents the frame, then gathers the window events that arrived since the last swap: keys,
    // buttons, cursor motion, resizes and close requests change only here.
    void swap_buffers() {
        glfwSwapBuffers(handle);
        glfwPollEvents();
        cursor = is_open() ? read_cursor() : mouse;
    }

    // The wheel's whole notches since the last take, positive when turned away from the user (up); a
    // touchpad's part of a notch waits for the rest.
    int take_wheel_notches() {
        const double whole = std::trunc(wheel);
        wheel -= whole;
        return static_cast<int>(whole);
    }

    // For polling keys and buttons, and for registering the window-size callback.
    GLFWwindow* glfw_handle() const { return handle; }

private:
    GLFWwindow* handle = nullptr;
    // The cursor position as of the last event gathering (or the last centring).
    glm::ivec2 cursor{0, 0};
    // Notches turned and not yet taken; kept within max_wheel so that a game that never takes them
    // neither overflows an int nor loses the fraction to rounding.
    double wheel = 0;
    static constexpr double max_wheel = 1000;

    static std::vector<glfw_window*>& live() {
        static std::vector<glfw_window*> all;
        return all;
    }

    // Called while swap_buffers gathers events, on the frame thread.
    static void on_scroll(GLFWwindow* scrolled, double /*x*/, double y) {
        for (glfw_window* window : live())
            if (window->handle == scrolled && std::isfinite(y))
                window->wheel = std::clamp(window->wheel + y, -max_wheel, max_wheel);
    }

    glm::ivec2 read_cursor() const {
        double x = 0;
        double y = 0;
        glfwGetCursorPos(handle, &x, &y);
        return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
    }

    static void report_glfw_error(int code, const char* description) {
        std::cerr << "GLFW error " << code << ": " << description << '\n';
    }
};

} // namespace util

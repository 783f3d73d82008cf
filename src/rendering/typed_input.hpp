#pragma once
// What the user types into a window, as events in the order typed: each character GLFW's character
// callback reports (after the keyboard layout, dead keys and compose), and the editing keys Enter,
// Escape and Backspace (held Backspace repeats). GLFW reports them while it gathers the window's events
// (util::glfw_window::swap_buffers); they wait here until the game takes them, once a step, so nothing
// typed between two steps is lost however many frames or steps pass. Polled keys (glfwGetKey) are
// untouched: whoever takes the typing decides whether the same keys still move the player.
//
// The window's user pointer belongs to the application, so the callbacks find their queue in a list
// of the live queues kept here (GLFW calls them on the thread that gathers events, the frame thread).
// The callbacks installed before are still called, and put back when the queue goes.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_NONE
#endif
#include <GLFW/glfw3.h>

enum class typed_key { character, enter, escape, backspace };

struct typed_event {
    typed_key key = typed_key::character;
    // The Unicode character, for typed_key::character only.
    char32_t character = 0;
    bool operator==(const typed_event&) const = default;
};

class typed_input {
public:
    // Far more than anyone types between two steps; past it, events are counted and dropped, so a
    // game that stops taking them cannot grow the queue without end.
    static constexpr std::size_t max_waiting = 1024;

    // Must not outlive the window (declare it after the window that owns it).
    explicit typed_input(GLFWwindow* window) : window(window) {
        if (window == nullptr)
            throw std::invalid_argument("typed_input needs a window");
        if (find(window) != nullptr)
            throw std::logic_error("a window has one typed_input at a time");
        live().push_back(this);
        previous_character = glfwSetCharCallback(window, on_character);
        previous_key = glfwSetKeyCallback(window, on_key);
    }

    ~typed_input() {
        glfwSetCharCallback(window, previous_character);
        glfwSetKeyCallback(window, previous_key);
        auto& all = live();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    typed_input(const typed_input&) = delete;
    typed_input& operator=(const typed_input&) = delete;

    // Everything typed since the last take, oldest first.
    std::vector<typed_event> take() { return std::exchange(waiting, {}); }

    std::size_t waiting_events() const { return waiting.size(); }

    // Events dropped because max_waiting were waiting.
    std::size_t dropped() const { return dropped_count; }

private:
    static std::vector<typed_input*>& live() {
        static std::vector<typed_input*> all;
        return all;
    }

    static typed_input* find(GLFWwindow* window) {
        for (typed_input* input : live())
            if (input->window == window)
                return input;
        return nullptr;
    }

    void push(typed_event event) {
        if (waiting.size() >= max_waiting) {
            ++dropped_count;
            return;
        }
        waiting.push_back(event);
    }

    static void on_character(GLFWwindow* window, unsigned int codepoint) {
        if (typed_input* input = find(window)) {
            input->push({typed_key::character, static_cast<char32_t>(codepoint)});
            if (input->previous_character != nullptr)
                input->previous_character(window, codepoint);
        }
    }

    static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
        typed_input* input = find(window);
        if (input == nullptr)
            return;
        const bool pressed = action == GLFW_PRESS;
        if ((key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) && pressed)
            input->push({typed_key::enter});
        else if (key == GLFW_KEY_ESCAPE && pressed)
            input->push({typed_key::escape});
        else if (key == GLFW_KEY_BACKSPACE && (pressed || action == GLFW_REPEAT))
            input->push({typed_key::backspace});
        if (input->previous_key != nullptr)
            input->previous_key(window, key, scancode, action, mods);
    }

    GLFWwindow* window;
    GLFWcharfun previous_character = nullptr;
    GLFWkeyfun previous_key = nullptr;
    std::vector<typed_event> waiting;
    std::size_t dropped_count = 0;
};

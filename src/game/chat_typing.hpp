#pragma once
// The keyboard while the chat's line is open: each step, the typed events go to the line (chat_prompt)
// before the application reads the keys, and while it is open the keys are the line's, so W, A, S, D and
// Space typed into it never move the body. Escape closes the line; the press that closed it keeps the
// keys taken until it is released, or the same press would quit the game at this step.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "application.hpp"
#include "game/chat_prompt.hpp"
#include "rendering/typed_input.hpp"

class chat_typing {
public:
    // Must not outlive the application's window.
    chat_typing(application& app, std::size_t max_bytes) : typing(app.window.glfw_handle()), prompt(max_bytes) {}

    // Before the step's update: the lines Enter sent, oldest first; the keys taken or given back.
    std::vector<std::string> before_step(application& app) {
        std::vector<std::string> said;
        for (const typed_event& e : typing.take()) {
            const bool was_open = prompt.is_open();
            if (std::optional<std::string> line = prompt.take(e))
                said.push_back(std::move(*line));
            if (was_open && !prompt.is_open() && e.key == typed_key::escape)
                escape_closed = true;
        }
        if (escape_closed && glfwGetKey(app.window.glfw_handle(), GLFW_KEY_ESCAPE) != GLFW_PRESS)
            escape_closed = false;
        app.keyboard_taken = prompt.is_open() || escape_closed;
        return said;
    }

    const chat_prompt& line() const { return prompt; }

private:
    typed_input typing;
    chat_prompt prompt;
    bool escape_closed = false;
};

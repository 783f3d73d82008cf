#pragma once
// Escape in a game started from the menu: it asks for the pause menu instead of quitting. Added after
// every feature that takes the keyboard (the chat's line), so an Escape that closes the line stays the
// line's. While Escape is held the keyboard is taken for the step, so application::keyboard_input never
// sees it and the game does not end; a press pauses once, and the press that resumed play (or one held
// through it) must be let go before the next one pauses again.

#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "application.hpp"
#include "game/game_feature.hpp"

class pause_key : public game_feature {
public:
    void before_step(application& app) override {
        if (!escape_down(app)) {
            armed = true;
            return;
        }
        if (app.keyboard_taken)
            return;
        app.keyboard_taken = true;
        taken = true;
        if (armed) {
            armed = false;
            asked = true;
        }
    }

    // The keyboard is given back after the step that Escape took it for.
    void after_step(application& app) override {
        if (taken)
            app.keyboard_taken = false;
        taken = false;
    }

    // True once after each press that asks for the pause menu.
    bool take_pause_asked() { return std::exchange(asked, false); }

    // Whether Escape, pressed anew while the pause menu shows, asks to play on: a press already held
    // when the menu opened does not count until it is let go.
    bool resume_asked(const application& app) {
        if (!escape_down(app)) {
            released_in_pause = true;
            return false;
        }
        if (!released_in_pause)
            return false;
        released_in_pause = false;
        return true;
    }

    void pause(application&) override {
        released_in_pause = false;
        asked = false;
    }
    // The press that resumed is still held: it must be let go before it pauses again.
    void resume(application&) override {
        armed = false;
        asked = false;
    }

private:
    static bool escape_down(const application& app) {
        return glfwGetKey(app.window.glfw_handle(), GLFW_KEY_ESCAPE) == GLFW_PRESS;
    }

    bool armed = true;
    bool taken = false;
    bool asked = false;
    bool released_in_pause = false;
};

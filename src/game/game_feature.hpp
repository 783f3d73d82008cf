#pragma once
// What an option of the game adds to it: a feature hooks into the steps of the game loop, and the
// loop calls each hook of every feature in the order the features were added. A hook a feature does
// not need stays empty, so the loop has no question to ask per option.

#include <algorithm>
#include <concepts>
#include <memory>
#include <utility>
#include <vector>

#include "application.hpp"

class game_feature {
public:
    virtual ~game_feature() = default;

    // Once, after the start-up lines and right before the first frame.
    virtual void begin(application&) {}
    // At the start of every frame, before its simulation steps.
    virtual void begin_frame(application&) {}
    // Around each simulation step.
    virtual void before_step(application&) {}
    virtual void after_step(application&) {}
    // Once a frame, after its steps (none, one or several).
    virtual void after_steps(application&) {}
    // Before the frame is drawn, the camera is at the body's eye; a feature may place it elsewhere.
    // unstepped_ms is the time not yet simulated.
    virtual void place_camera(application&, float /*unstepped_ms*/) {}
    // Over the finished world, before the swap.
    virtual void draw_overlay(const application&) {}
    // After the swap, which gathered the window events.
    virtual void after_frame(application&) {}
    // When play stops for the pause menu (the menu's Escape), and when it goes on again. While paused,
    // the frames go on and begin_frame is called, but no step of the player's input is run.
    virtual void pause(application&) {}
    virtual void resume(application&) {}
    // When the game ends by the usual way out of the loop, under the shutdown deadline: the exit
    // status the feature asks for (0, or 1 after a failure it has reported).
    virtual int quit(application&) { return 0; }
    // When the process is about to end at once, without unwinding (the display was lost): keep
    // whatever must outlive the process, quickly. Nothing may be drawn or asked of the window.
    virtual void abandon(application&) {}
};

// The features of one game, in the order they were added; destroyed in reverse order.
class game_features {
public:
    template <std::derived_from<game_feature> F, typename... Args> F& add(Args&&... args) {
        auto feature = std::make_unique<F>(std::forward<Args>(args)...);
        F& added = *feature;
        features.push_back(std::move(feature));
        return added;
    }

    void begin(application& app) { each(&game_feature::begin, app); }
    void begin_frame(application& app) { each(&game_feature::begin_frame, app); }
    void before_step(application& app) { each(&game_feature::before_step, app); }
    void after_step(application& app) { each(&game_feature::after_step, app); }
    void after_steps(application& app) { each(&game_feature::after_steps, app); }
    void after_frame(application& app) { each(&game_feature::after_frame, app); }
    void abandon(application& app) { each(&game_feature::abandon, app); }
    void pause(application& app) { each(&game_feature::pause, app); }
    void resume(application& app) { each(&game_feature::resume, app); }

    void place_camera(application& app, float unstepped_ms) {
        for (const auto& feature : features)
            feature->place_camera(app, unstepped_ms);
    }

    void draw_overlay(const application& app) {
        for (const auto& feature : features)
            feature->draw_overlay(app);
    }

    // Every feature quits, even after another one failed; the worst status wins.
    int quit(application& app) {
        int status = 0;
        for (const auto& feature : features)
            status = std::max(status, feature->quit(app));
        return status;
    }

private:
    std::vector<std::unique_ptr<game_feature>> features;

    void each(void (game_feature::*hook)(application&), application& app) {
        for (const auto& feature : features)
            (feature.get()->*hook)(app);
    }
};

#pragma once
// The game's --connect: a world kept by a server. The game runs the same loop as alone; the link to the
// server is one more chunk source of the world and one more listener of the player's edits. The player's
// own moves and clicks act at once, as alone, and each step goes to the server as the keys held and the
// view, which the server runs through its own physics; its answers correct them (the link undoes a
// refused edit; where the server's body differs, the body goes where the server has it and the steps
// since are replayed, and the camera follows over a moment instead of jumping). Other players are drawn as bodies where they were a moment ago, moving
// smoothly at any frame rate, each with its name over its head. A connection that ends ends the game: one line on standard error and
// status 1.

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "application.hpp"
#include "client/game_link.hpp"
#include "game/game_feature.hpp"
#include "game/held_moves.hpp"
#include "rendering/body_renderer.hpp"
#include "rendering/name_labels.hpp"

class joined_world : public game_feature {
public:
    using clock = client::clock;

    // Call after the GL context exists (the bodies' shader is built here); link outlives the feature.
    joined_world(application& app, client::game_link& link, const glm::vec3& start) : link(link) {
        app.player.position = start;
        app.player.velocity = glm::vec3(0.0f);
        app.player.grounded = false; // as the server starts it: falling until the first step finds ground
        app.flying_allowed = link.welcome().flying_allowed;
        app.player.flying = false;
        app.request_listeners.push_back(
            [&link](const edit_request& request) { link.edit_made(request.cell, request.cube); });
    }

    void begin_frame(application& app) override {
        const auto now = clock::now();
        link.pump(now);
        link.reconcile(app.player, now);
        if (!link.open() && !lost) {
            lost = true;
            std::cerr << "zib: " << link.failure().value_or("the connection to the server ended")
                      << std::endl;
            app.run = false;
        }
    }

    // The step just taken: application::update moved the body by these keys along player.view_vector,
    // flying or not. No keys while the keyboard is taken (the chat's typed line): the server moves the
    // body as the game did.
    void after_step(application& app) override {
        const std::uint8_t keys = app.keyboard_taken ? std::uint8_t{0} : held_moves(app.window.glfw_handle());
        link.stepped(app.player, static_cast<std::uint8_t>(keys | (app.player.flying ? zib::move_fly : 0)));
    }

    void place_camera(application& app, float) override { app.cam.pos += link.view_offset(clock::now()); }

    // The bodies, then their names over the frame with the bodies in its depth.
    void draw_overlay(const application& app) override {
        bodies.clear();
        named.clear();
        const std::vector<client::shown_player> others = link.players_at(clock::now());
        for (const client::shown_player& other : others) {
            bodies.push_back({other.position, other.id});
            named.push_back({other.position, other.name});
        }
        if (bodies.empty())
            return;
        const glm::mat4 projection_view = app.cam.projectionMatrix() * app.cam.viewMatrix();
        drawer.draw(projection_view, bodies);
        names.draw(projection_view, named);
        named.clear(); // its names are views into others
    }

    int quit(application&) override {
        if (lost)
            return 1;
        link.leave();
        return 0;
    }

    void abandon(application&) override { link.leave(); }

private:
    client::game_link& link;
    body_renderer drawer;
    name_labels names;
    std::vector<body_to_draw> bodies;
    std::vector<named_body> named;
    bool lost = false;
};

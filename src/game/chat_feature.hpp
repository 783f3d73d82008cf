#pragma once
// The chat of a joined game: T opens a line at the bottom of the window, Enter says it to everyone on
// the server, Escape forgets it (chat_typing.hpp: while it is open the keys are the line's). The lines
// that come (said, joins, leaves, the server's own) stay on screen for 10 seconds, the newest few, and
// the last 50 show while the line is open (chat_log.hpp). Tab held shows the players on the server with
// their round trips: asked for when Tab goes down and once a second while it stays down.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/vec4.hpp>

#include "application.hpp"
#include "client/game_link.hpp"
#include "game/chat_log.hpp"
#include "game/chat_typing.hpp"
#include "game/game_feature.hpp"
#include "net/protocol.hpp"
#include "rendering/chat_overlay.hpp"

class chat_feature : public game_feature {
public:
    using clock = std::chrono::steady_clock;
    static constexpr auto list_asked_every = std::chrono::seconds(1);

    // Call after the GL context exists; link outlives the feature. `recent` lines show for 10 s.
    chat_feature(application& app, client::game_link& link, std::size_t recent)
        : link(link), typing(app, net::max_chat_bytes), log(recent) {}

    // After the joined world's pump: the lines that came with it.
    void begin_frame(application& app) override {
        const auto now = clock::now();
        for (const net::chat_line& line : link.take_chat())
            log.add(line, now);
        const bool tab = glfwGetKey(app.window.glfw_handle(), GLFW_KEY_TAB) == GLFW_PRESS;
        if (tab && (!tab_held || now - list_asked >= list_asked_every)) {
            link.ask_player_list();
            list_asked = now;
        }
        tab_held = tab;
    }

    void before_step(application& app) override {
        for (const std::string& line : typing.before_step(app))
            link.say(line);
    }

    void draw_overlay(const application&) override {
        const auto now = clock::now();
        shown.clear();
        for (const chat_entry* entry : log.shown(now, typing.line().is_open()))
            shown.push_back({entry->text, colour_of(entry->source)});
        rows.clear();
        trips.clear();
        if (tab_held && link.players_listed()) {
            const std::vector<net::listed_player>& players = link.players_listed()->players;
            trips.reserve(players.size());
            for (const net::listed_player& p : players)
                trips.push_back(p.round_trip_ms < 0 ? "..." : std::to_string(p.round_trip_ms) + " ms");
            for (std::size_t i = 0; i < players.size(); ++i)
                rows.push_back({players[i].name, trips[i]});
        }
        overlay.draw(shown, typing.line().is_open() ? &typing.line().text() : nullptr, tab_held, rows);
    }

private:
    static glm::vec4 colour_of(net::chat_source source) {
        switch (source) {
        case net::chat_source::player: return {1.0f, 1.0f, 1.0f, 1.0f};
        case net::chat_source::server: return {1.0f, 0.85f, 0.3f, 1.0f};
        case net::chat_source::joined:
        case net::chat_source::left: return {0.75f, 0.85f, 1.0f, 1.0f};
        }
        return {1.0f, 1.0f, 1.0f, 1.0f};
    }

    client::game_link& link;
    chat_typing typing;
    chat_log log;
    chat_overlay overlay;
    bool tab_held = false;
    clock::time_point list_asked{};
    // A frame's views of the log and the list, kept to reuse their memory.
    std::vector<chat_text> shown;
    std::vector<std::string> trips;
    std::vector<player_row> rows;
};

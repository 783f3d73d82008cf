#pragma once
// The other players, drawn a little in the past: updates come at 30 Hz at most and unevenly, frames
// come at any rate, so each player is shown where it was `delay` ago, between the two updates around that
// moment. When updates stop (the player stands still, nothing is sent) it is held at the last one.
// Bounded by what a server can have: at most max_players bodies, each with at most max_samples updates.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "client/shown_player.hpp"
#include "net/protocol.hpp"

namespace client {

class remote_players {
public:
    using clock = std::chrono::steady_clock;

    // A server shows a player at most the others it has, max_players - 1; one more is left for a body
    // that comes while the one whose place it took is still shown, in case the two messages cross.
    static constexpr std::size_t max_players = net::max_players;
    // More would only come from a clock standing still (or a server sending far faster than it does,
    // 15 times a second): a second's worth at 30 Hz and some. The oldest go: the shown one is the
    // newest that is `delay` old.
    static constexpr std::size_t max_samples = 64;

    explicit remote_players(clock::duration delay = std::chrono::milliseconds(100)) : delay(delay) {}

    // An update about a player, as it arrived at `now`. False, and nothing kept, for a new player past
    // max_players: only a server breaking the protocol sends it.
    bool update(std::uint32_t id, const std::string& name, const glm::vec3& position, const glm::vec3& view,
                clock::time_point now) {
        if (players.size() >= max_players && !players.contains(id))
            return false;
        player& p = players[id];
        p.name = name;
        if (!p.samples.empty() && now < p.samples.back().at)
            now = p.samples.back().at; // a clock read out of order must not reorder the samples
        p.samples.push_back({now, position, view});
        // Only the samples still needed to show `delay` ago: the last one at or before it and the later.
        const clock::time_point shown = now - delay;
        while (p.samples.size() > 2 && p.samples[1].at <= shown)
            p.samples.pop_front();
        while (p.samples.size() > max_samples)
            p.samples.pop_front();
        return true;
    }

    void remove(std::uint32_t id) { players.erase(id); }

    std::vector<shown_player> at(clock::time_point now) const {
        const clock::time_point shown = now - delay;
        std::vector<shown_player> out;
        out.reserve(players.size());
        for (const auto& [id, p] : players) {
            const sample* before = &p.samples.front();
            const sample* after = before;
            for (const sample& s : p.samples) {
                if (s.at <= shown)
                    before = after = &s;
                else {
                    after = &s;
                    break;
                }
            }
            if (before == after || shown <= before->at) {
                out.push_back({id, p.name, before->position, before->view});
                continue;
            }
            const float t = std::chrono::duration<float>(shown - before->at).count() /
                            std::chrono::duration<float>(after->at - before->at).count();
            glm::vec3 view = before->view + (after->view - before->view) * t;
            view = glm::length(view) > 1e-3f ? glm::normalize(view) : after->view;
            out.push_back({id, p.name, before->position + (after->position - before->position) * t, view});
        }
        return out;
    }

    std::size_t size() const { return players.size(); }

private:
    struct sample {
        clock::time_point at;
        glm::vec3 position;
        glm::vec3 view;
    };
    struct player {
        std::string name;
        std::deque<sample> samples;
    };
    clock::duration delay;
    std::map<std::uint32_t, player> players;
};

} // namespace client

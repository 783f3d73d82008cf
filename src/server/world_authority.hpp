#pragma once
// The world's authority, with no socket in it: the players who joined and their bodies, the world with
// its changed chunks kept by the world file, and the players' kept places. It is told what happened (a
// player joined, sent a message, left; a step passed) and answers with what to send to whom, so that the
// rules of the world can be driven and checked without a connection; connection_hub.hpp carries its
// answers to the peers. A player's body is moved by the server's own physics from the inputs its game
// sends (move_check.hpp), the game told the server's body where its claim differs; its edits are checked
// against the click rules (edit_rules.hpp) from that body's eye, and accepted edits go to the
// world file and to every player whose range holds them. Each player's place goes to the world file too
// (player_places.hpp): at leave, and once a second while it moves, so a server killed outright loses at
// most about a second of anyone's walk. A body is shown only to the players whose range
// holds its chunk (relay_grid.hpp finds them): one leaving a player's range is taken away from its view
// with player_left, one coming in is sent at once. Each player's range is agreed at its join: the view
// distance its game asked for, up to the server's most.
//
// Players are named by the caller's key (the hub's connection id); a key's messages keep the order in
// which they are answered, and players are gone through in the order of their keys.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "net/protocol.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/on_demand_world.hpp"
#include "server/edit_rules.hpp"
#include "server/move_check.hpp"
#include "server/player_places.hpp"
#include "server/relay_grid.hpp"
#include "server/server_log.hpp"
#include "world/fixed_step.hpp"
#include "voxel_grid.hpp"
#include "zib/player.hpp"

namespace server {

class world_authority {
public:
    using clock = std::chrono::steady_clock;
    using player_key = std::uint64_t;

    // One frame for one player; a frame sent to many is encoded once and shared.
    struct delivery {
        player_key to;
        std::shared_ptr<const std::vector<std::uint8_t>> frame;
    };
    // A line a player's fault causes, for the bounded log of what peers cause (log_limiter.hpp).
    struct note {
        player_key about;
        std::string_view kind;
        std::string text;
    };
    // What one event asks for, in order.
    struct outputs {
        std::vector<delivery> sends;
        std::vector<note> notes;
    };

    // Opens the world (throws world_save::world_file_error) with its places; a world that keeps none takes
    // in an old places file beside it once (throws net::file_error for a line of it that is no place). A
    // player is sent the changes and bodies of the chunks within its granted range of its chunk, on each
    // axis: the view distance it asked for, at most `max_range` (1 to net::max_view_distance).
    world_authority(const std::filesystem::path& world_file, int max_range)
        : max_range(std::clamp(max_range, 1, net::max_view_distance)), saved(world_file),
          places(saved.take_places()) {
        if (places.empty())
            import_places_file(places_path(world_file));
        world.chunk_sources.push_back([this](const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
            try {
                return saved.restore_chunk(coord, chunk);
            } catch (const world_save::world_file_error& e) {
                log_line("server", std::string(e.what()) + " Its terrain is used instead.");
                return false;
            }
        });
        world.edit_listeners.push_back(
            [this](const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
                saved.save_chunk(coord, chunk);
            });
    }

    // Where a player of this name comes in: its kept place, or the spawn.
    glm::vec3 place_of(const std::string& name) const { return places.find(name).value_or(spawn_point()); }

    // The player comes in at `place`, asking for the range `view_distance`: its welcome with the range
    // granted and the changed chunks around it now, the players around it and it to them at the next step.
    outputs join(player_key key, std::string name, const glm::vec3& place, clock::time_point now,
                 int view_distance = net::kept_view_distance) {
        outputs out;
        player& p = players.try_emplace(key).first->second;
        p.key = key;
        p.name = std::move(name);
        p.player_id = ++last_player_id;
        p.body.emplace(world, place, now);
        p.range = std::clamp(view_distance, 1, max_range);
        send(out, p, net::welcome{p.player_id, p.body->position(), p.range});
        send_chunks_in_range(out, p);
        const auto free_slot = std::find(by_slot.begin(), by_slot.end(), nullptr);
        p.slot = static_cast<std::size_t>(free_slot - by_slot.begin());
        if (free_slot == by_slot.end())
            by_slot.push_back(&p);
        else
            *free_slot = &p;
        p.moved = true;
        return out;
    }

    // A message from a player who joined: an input or an edit. Others are not the world's (the caller
    // answers them, or refuses them: a game never sends its own state) and are ignored here.
    outputs receive(player_key key, const net::message& m, clock::time_point now) {
        outputs out;
        const auto found = players.find(key);
        if (found == players.end())
            return out;
        player& p = found->second;
        if (const auto* input = std::get_if<net::player_input>(&m))
            moved_by(out, p, *input, now);
        else if (const auto* e = std::get_if<net::edit_request>(&m))
            edit(out, p, *e);
        return out;
    }

    // The player leaves the others' view; its place is kept.
    outputs leave(player_key key) {
        outputs out;
        const auto found = players.find(key);
        if (found == players.end())
            return out;
        player& p = found->second;
        if (places.keep(p.name, p.body->position()))
            saved.save_places({{p.name, p.body->position()}});
        centres_moved = true;
        for (auto& [id, other] : players)
            if (&other != &p && other.shows(p)) {
                send(out, other, net::player_left{p.player_id});
                other.show(p, false);
            }
        by_slot[p.slot] = nullptr;
        players.erase(found);
        return out;
    }

    // The 30 Hz step. A player whose chunk changed is shown at once the bodies that came into its range,
    // told of those that left it, and taken from the view of those it left. Bodies that moved are sent
    // to the players whose range holds them at every other step, to half of the players at each step
    // (by slot): each player then gets its news 15 times a second, in one write that holds every body
    // that moved around it, and a step pays the writes of half of the players. The games show bodies
    // 100 ms late, between two states, so 66 ms between states moves them as smoothly. First the bodies
    // whose inputs lag too far behind the clock are stepped without moves (move_check.hpp).
    outputs step(clock::time_point now = clock::now()) {
        outputs out;
        ++steps_taken;
        for (player* p : by_slot)
            if (p)
                catch_up(out, *p, now);
        if (steps_taken % place_saving_steps == 0)
            save_moved_places();
        if (std::exchange(centres_moved, false))
            keep_chunks_near_players();
        relay_grid<player> near(widest_range());
        for (player* p : by_slot)
            if (p && p->centre) {
                near.add(*p->centre, p);
                if (std::exchange(p->moved, false)) {
                    p->moved_step = steps_taken;
                    p->state_frame = std::make_shared<const std::vector<std::uint8_t>>(
                        net::encode_frame(net::other_player{p->player_id, p->name, p->body->position(), p->view}));
                }
            }
        for (player* p : by_slot) {
            if (!p || !p->centre || p->relayed_centre == p->centre)
                continue;
            if (!p->relayed_centre)
                p->relayed_step = steps_taken; // just joined: what is around it is shown below, as it is now
            // As a viewer: what its range holds now.
            near.each_around(*p->centre, [&](player& body) {
                if (&body != p && !p->shows(body) && in_range(*p, *body.centre)) {
                    send(out, *p, net::other_player{body.player_id, body.name, body.body->position(), body.view});
                    p->show(body, true);
                }
            });
            for (std::size_t slot = 0; slot < p->shown.size(); ++slot)
                if (p->shown[slot] && by_slot[slot] && !in_range(*p, *by_slot[slot]->centre))
                    hide(out, *p, *by_slot[slot]);
            // As a body: the viewers it left were around where it was.
            if (p->relayed_centre)
                near.each_around(*p->relayed_centre, [&](player& viewer) {
                    if (viewer.shows(*p) && !in_range(viewer, *p->centre))
                        hide(out, viewer, *p);
                });
            p->relayed_centre = p->centre;
        }
        for (player* viewer : by_slot) {
            if (!viewer || !viewer->centre || (viewer->slot + steps_taken) % 2 != 0)
                continue;
            near.each_around(*viewer->centre, [&](player& body) {
                if (&body != viewer && body.moved_step > viewer->relayed_step && in_range(*viewer, *body.centre)) {
                    out.sends.push_back({viewer->key, body.state_frame});
                    viewer->show(body, true);
                }
            });
            viewer->relayed_step = steps_taken;
        }
        return out;
    }

    // The world written, with the places, once every player has left. The world writer's failure, if any.
    std::optional<std::string> close() {
        saved.flush();
        return saved.failure();
    }

    // How many chunks the grid held after the players' ranges last changed: for tests and diagnostics,
    // from any thread.
    std::size_t chunks_held() const { return chunks_held_count.load(std::memory_order_relaxed); }

    // Where the server has a player's body now: for tests and diagnostics, on the loop's thread.
    std::optional<net::player_state> body_of(player_key key) const {
        const auto found = players.find(key);
        if (found == players.end())
            return std::nullopt;
        return found->second.body->state();
    }

private:
    struct player {
        player_key key = 0;
        std::string name;
        std::uint32_t player_id = 0;
        int range = 1; // granted at the join
        std::optional<simulated_body> body; // from the join on
        glm::vec3 view{0.0f, 0.0f, -1.0f};
        bool moved = false;
        std::optional<voxel_grid::chunk_coord> centre;
        std::set<voxel_grid::chunk_coord> chunks_sent;
        // The body's place among the players (an index into `by_slot`), and which of those bodies this
        // player is shown now, by that index: a flag per body, looked up for every pair of near players
        // at each step.
        std::size_t slot = 0;
        std::vector<bool> shown;
        // The centre the relays were last worked out for: where the body was at the last step.
        std::optional<voxel_grid::chunk_coord> relayed_centre;
        // As a body: the step it last moved at, and its state then, encoded once for every viewer.
        std::uint64_t moved_step = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> state_frame;
        // As a viewer: the step it was last sent the bodies that moved around it.
        std::uint64_t relayed_step = 0;
        // The place last sent to the world file; none before the first.
        std::optional<glm::vec3> place_saved;

        bool shows(const player& body) const { return body.slot < shown.size() && shown[body.slot]; }
        void show(const player& body, bool on) {
            if (body.slot >= shown.size())
                shown.resize(body.slot + 1, false);
            shown[body.slot] = on;
        }
    };

    static void send(outputs& out, const player& to, const net::message& m) {
        out.sends.push_back({to.key, std::make_shared<const std::vector<std::uint8_t>>(net::encode_frame(m))});
    }

    // On the ground at the world's middle (terrain never rises above 8 cells): the lowest whole height
    // from 16 down where the body still fits; above what players built there, if they built that high.
    glm::vec3 spawn_point() const {
        glm::vec3 feet(0.5f, 16.0f, 0.5f);
        for (int i = 0; i < 4096 && !body_fits(world, feet); ++i)
            feet.y += 1.0f;
        while (feet.y > 0.0f && body_fits(world, feet - glm::vec3(0.0f, 1.0f, 0.0f)))
            feet.y -= 1.0f;
        return feet;
    }

    // One input run through the body; the game hears the server's body when its claim differs or the
    // input was not run. Only a body that went somewhere (or turned) is shown to the others again.
    void moved_by(outputs& out, player& p, const net::player_input& input, clock::time_point now) {
        const glm::vec3 before = p.body->position();
        switch (p.body->take(input, now)) {
        case simulated_body::outcome::ignored:
            return;
        case simulated_body::outcome::matched:
            break;
        case simulated_body::outcome::differs:
        case simulated_body::outcome::dropped:
            send(out, p, p.body->state());
            break;
        }
        p.moved = p.moved || input.view != p.view || p.body->position() != before;
        p.view = input.view;
        send_chunks_in_range(out, p);
    }

    void catch_up(outputs& out, player& p, clock::time_point now) {
        const glm::vec3 before = p.body->position();
        if (!p.body->catch_up(now))
            return;
        send(out, p, p.body->state());
        p.moved = p.moved || p.body->position() != before;
        send_chunks_in_range(out, p);
    }

    static voxel_grid::chunk_coord chunk_of(const glm::vec3& position) {
        return voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(position)).first;
    }

    bool in_range(const player& p, const voxel_grid::chunk_coord& chunk) const {
        return p.centre && voxel_grid::view_range::cube(p.range).contains(*p.centre, chunk);
    }

    // The changed chunks (those the world file keeps) around the player not sent yet; called when the
    // player's chunk changes. Chunks that left the range are forgotten, to be sent again on return. One
    // query of the file finds them.
    void send_chunks_in_range(outputs& out, player& p) {
        const voxel_grid::chunk_coord centre = chunk_of(p.body->position());
        if (p.centre && *p.centre == centre)
            return;
        p.centre = centre;
        std::erase_if(p.chunks_sent, [&](const voxel_grid::chunk_coord& chunk) { return !in_range(p, chunk); });
        centres_moved = true;
        const auto corner = [&](std::int64_t towards) {
            const auto held = [&](int v) {
                return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} + towards,
                                                                 world_save::min_chunk_coordinate,
                                                                 world_save::max_chunk_coordinate));
            };
            return voxel_grid::chunk_coord(held(centre.x), held(centre.y), held(centre.z));
        };
        std::vector<voxel_grid::chunk_coord> kept;
        try {
            kept = saved.chunks_in(corner(-p.range), corner(p.range));
        } catch (const world_save::world_file_error& e) {
            log_line("server", e.what());
        }
        for (const voxel_grid::chunk_coord& chunk : kept) {
            if (p.chunks_sent.contains(chunk))
                continue;
            p.chunks_sent.insert(chunk);
            send(out, p, net::chunk_data{chunk, world_save::cells_of(world.chunk_at(chunk))});
        }
    }

    // The widest range granted to a player here now: the relay grid's buckets are as wide, so that every
    // viewer whose range holds a chunk is found around it.
    int widest_range() const {
        int widest = 1;
        for (const auto& [id, p] : players)
            widest = std::max(widest, p.range);
        return widest;
    }

    // The grid holds only the chunks near some player: the rest are in the world file (or on their way
    // to it) or are terrain, and come back when a player does. Every player's are kept as far as the
    // widest range: a little more than a narrow range needs, for one pass over the chunks.
    void keep_chunks_near_players() {
        std::vector<voxel_grid::chunk_coord> centres;
        for (const auto& [id, other] : players)
            if (other.centre)
                centres.push_back(*other.centre);
        world.drop_unchanged_beyond(centres, voxel_grid::view_range::cube(widest_range()).widened(chunk_margin));
        chunks_held_count.store(world.chunk_count(), std::memory_order_relaxed);
    }

    void edit(outputs& out, player& p, const net::edit_request& e) {
        std::vector<glm::vec3> bodies;
        for (const auto& [id, other] : players)
            bodies.push_back(other.body->position());
        // The server's body after the inputs before this edit: the game clicked from the same place.
        const glm::vec3 eye = p.body->eye_point();
        if (const auto why = edit_refusal(world, eye, e.cell, e.cube, bodies)) {
            out.notes.push_back({p.key, "refused edits",
                                 "edit refused: " + *why + " (" + std::to_string(e.cell.x) + " " +
                                     std::to_string(e.cell.y) + " " + std::to_string(e.cell.z) + ", " +
                                     e.cube.textureName + ")"});
            return send(out, p, net::edit_result{e.request_id, false, e.cell, world.get(e.cell)});
        }
        world.set(e.cell, e.cube);
        send(out, p, net::edit_result{e.request_id, true, e.cell, e.cube});
        const voxel_grid::chunk_coord chunk = voxel_grid::from_world_coord(e.cell).first;
        for (auto& [id, other] : players)
            if (&other != &p && in_range(other, chunk)) {
                other.chunks_sent.insert(chunk); // the terrain and this edit make the chunk as kept
                send(out, other, net::edit_result{0, true, e.cell, e.cube});
            }
    }

    // The body leaves the viewer's view; the player has not left the server.
    static void hide(outputs& out, player& viewer, const player& body) {
        send(out, viewer, net::player_left{body.player_id});
        viewer.show(body, false);
    }

    // The places of the players who moved since their place was last sent, in one batch for the writer.
    void save_moved_places() {
        world_save::place_map moved;
        for (auto& [key, p] : players)
            if (p.place_saved != p.body->position() && places.keep(p.name, p.body->position())) {
                moved.insert_or_assign(p.name, p.body->position());
                p.place_saved = p.body->position();
            }
        if (!moved.empty())
            saved.save_places(std::move(moved));
    }

    // An old places file goes into the world file, which keeps the places from then on; the file is left
    // as it was, and no longer read once the world keeps a place.
    void import_places_file(const std::filesystem::path& file) {
        const std::optional<world_save::place_map> old = read_places_file(file);
        if (!old || old->empty())
            return;
        for (const auto& [name, place] : *old)
            places.keep(name, place);
        const std::size_t taken = saved.save_places(places.all());
        log_line("server", "took the places of " + std::to_string(taken) + " players from " + file.string() +
                               " into the world file, which keeps them from now on; " + file.string() +
                               " is left as it was and no longer used");
    }

    // Chunks kept beyond a player's range, so that a player walking back and forth over a range's edge
    // does not have them read again at every step.
    static constexpr int chunk_margin = 2;
    // A second of steps: how often the places of the players who moved go to the world file.
    static constexpr std::uint64_t place_saving_steps = static_cast<std::uint64_t>(1000.0f / physics_step + 0.5f);

    int max_range;
    world_save::on_demand_world saved;
    voxel_grid::chunked_voxel_grid world; // after saved, which its source and listener use
    player_places places;
    // The players who joined, by key: a player's place in memory stays while it plays, for by_slot and
    // the step's relay grid.
    std::map<player_key, player> players;
    // The players by their slot; a slot whose player left is empty until the next joins.
    std::vector<player*> by_slot;
    // Whether a player's chunk changed (or one left) since the grid last let go of far chunks.
    bool centres_moved = false;
    std::uint64_t steps_taken = 0;
    std::uint32_t last_player_id = 0;
    std::atomic<std::size_t> chunks_held_count{0};
};

} // namespace server

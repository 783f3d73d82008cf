#pragma once
// The world's authority, with no socket in it: the players who joined and their bodies, the world with
// its changed chunks kept by the world file, and the players' kept places. It is told what happened (a
// player joined, sent a message, left; a step passed) and answers with what to send to whom, so that the
// rules of the world can be driven and checked without a connection; connection_hub.hpp carries its
// answers to the peers. A player's body is moved by the server's own physics from the inputs its game
// sends (move_check.hpp), the game told the server's body where its claim differs; its edits are checked
// against the rule of an edit (world/edit_rule.hpp) from that body's eye, and accepted edits go to the
// world file and to every player whose range holds them. Each player's place goes to the world file too
// (player_places.hpp): at leave, and once a second while it moves, so a server killed outright loses at
// most about a second of anyone's walk. A body is shown only to the players whose range
// holds its chunk (relay_grid.hpp finds them): one leaving a player's range is taken away from its view
// with player_left, one coming in is sent at once. Each player's range is agreed at its join: the view
// distance its game asked for, up to the server's most.
//
// Nothing here waits on the disk. Which chunks the world file keeps is known in memory; their cells are
// read on the world writer's thread and come back through poll(), which the caller runs once a pass. A
// joining player is welcomed once the chunks around its body are in memory; a player's messages wait,
// in order, while the chunks around its body (and those the message names) are read, and go on once they
// are in; the stored chunks of a player's range are sent as each read comes back.
//
// Players are named by the caller's key (the hub's connection id); a key's messages keep the order in
// which they are answered, and players are gone through in the order of their keys.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
#include "server/chat_relay.hpp"
#include "server/move_check.hpp"
#include "server/player_places.hpp"
#include "server/relay_grid.hpp"
#include "server/server_log.hpp"
#include "world/fixed_step.hpp"
#include "voxel_grid.hpp"
#include "world/edit_rule.hpp"
#include "world/spawn_search.hpp"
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
    // A player to cut, with the reason it is told.
    struct cut {
        player_key who;
        std::string reason;
    };
    // What one event asks for, in order: the sends, then the notes, then the cuts.
    struct outputs {
        std::vector<delivery> sends;
        std::vector<note> notes;
        std::vector<cut> cuts;
    };

    // The messages a player's held messages may reach while the chunks around it are read: 512 is over
    // 8 s of a game's messages and over 4 s at the most a connection may send; a read waits at most for
    // one commit, which takes well under a second. A player past it is cut.
    static constexpr std::size_t max_held_messages = 512;

    // Opens the world (throws world_save::world_file_error) with its places; a world that keeps none takes
    // in an old places file beside it once (throws net::file_error for a line of it that is no place). A
    // player is sent the changes and bodies of the chunks within its granted range of its chunk, on each
    // axis: the view distance it asked for, at most `max_range` (1 to net::max_view_distance); in a land
    // of many layers up and down at least as far as the land's relief (see reach). A new world is made of
    // land.fresh; an existing one keeps its own, unless it contradicts what land insists on (refused with
    // world_save::world_file_error). Bodies fly where their games ask only with
    // `allow_flying`.
    world_authority(const std::filesystem::path& world_file, int max_range,
                    const voxel_grid::land_choice& land = {}, bool allow_flying = false)
        : max_range(std::clamp(max_range, 1, net::max_view_distance)), allow_flying(allow_flying),
          saved(world_file, land), places(saved.take_places()) {
        // Before any chunk comes into being.
        world.ground = saved.land();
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
        // The natural land's spawn is the open ground nearest its middle, found once now (the classic
        // land's is its middle). Joining players are spread over the columns around it within its column
        // of chunks, asked for at any join: that column's stored chunks are read now, before anyone
        // plays, and stay in memory.
        if (world.ground.kind == voxel_grid::land_kind::natural)
            if (const auto ground = voxel_grid::find_open_ground(world, 0, 0, voxel_grid::natural_top_cell,
                                                                 voxel_grid::natural_bottom_cell,
                                                                 voxel_grid::natural_spawn_radius))
                spawn_centre = {ground->x, ground->z};
        const voxel_grid::chunk_coord middle = spawn_chunk();
        for (const voxel_grid::chunk_coord& chunk :
             saved.chunks_in({middle.x, int(world_save::min_chunk_coordinate), middle.z},
                             {middle.x, int(world_save::max_chunk_coordinate), middle.z}))
            spawn_column.insert(chunk);
        for (const voxel_grid::chunk_coord& chunk : spawn_column)
            world.chunk_at(chunk);
    }

    // The world's land, which every game joining it generates its unchanged chunks in.
    const voxel_grid::land& land() const { return saved.land(); }

    // Where a player of this name comes in: its kept place, or the free spot nearest the spawn.
    glm::vec3 place_of(const std::string& name) const { return places.find(name).value_or(free_spawn()); }

    // The player comes in at `place`, asking for the range `view_distance`: its welcome with the range
    // granted and the changed chunks around it now, the players around it and it to them at the next step.
    outputs join(player_key key, std::string name, const glm::vec3& place, clock::time_point now,
                 int view_distance = net::kept_view_distance) {
        outputs out;
        player& p = players.try_emplace(key).first->second;
        p.key = key;
        p.name = std::move(name);
        p.player_id = ++last_player_id;
        p.body.emplace(world, place, now, allow_flying);
        p.range = std::clamp(view_distance, 1, max_range);
        if (chunks_around_ready(p, p.body->position()))
            welcome(out, p);
        else
            centres_moved = true; // the chunks read for it stay until it is welcomed
        return out;
    }

    // A message from a player who joined (see handle). One that needs chunks still being read waits for
    // them, and every later one behind it; past max_held_messages waiting, the player is cut.
    outputs receive(player_key key, const net::message& m, clock::time_point now) {
        outputs out;
        const auto found = players.find(key);
        if (found == players.end())
            return out;
        player& p = found->second;
        if (p.held.empty() && p.welcomed && chunks_ready_for(p, m)) {
            handle(out, p, m, now);
        } else if (p.held.size() < max_held_messages) {
            p.held.push_back({m, now});
        } else if (!std::exchange(p.cut, true)) {
            out.cuts.push_back({key, "too many messages while its chunks were read"});
        }
        return out;
    }

    // What came back from the world file since the last call: the chunks read go into the world, are
    // sent to the players whose range was waiting for them, and the players they held go on: the joining
    // are welcomed, the held messages handled in order. Never waits; the caller runs it once a pass.
    outputs poll() {
        outputs out;
        const std::vector<voxel_grid::chunk_coord> read = saved.take_reads();
        for (const voxel_grid::chunk_coord& chunk : read)
            if (!world.find_data_chunk(chunk))
                world.chunk_at(chunk);
        saved.forget_answered_reads();
        for (auto& [key, p] : players) {
            if (p.welcomed && p.held.empty() && (read.empty() || p.chunks_awaited.empty()))
                continue;
            for (const voxel_grid::chunk_coord& chunk : read)
                if (p.chunks_awaited.erase(chunk) && in_range(p, chunk))
                    send_chunk(out, p, chunk);
            if (!p.welcomed && chunks_around_ready(p, p.body->position()))
                welcome(out, p);
            while (p.welcomed && !p.held.empty() && chunks_ready_for(p, p.held.front().m)) {
                const held_message next = std::move(p.held.front());
                p.held.pop_front();
                handle(out, p, next.m, next.at);
            }
        }
        return out;
    }

private:
    struct player;
    // A message from a player who joined, the chunks it needs in memory: an input or an edit. Others are
    // not the world's (the caller answers them, or refuses them: a game never sends its own state) and are
    // ignored here.
    void handle(outputs& out, player& p, const net::message& m, clock::time_point now) {
        if (const auto* input = std::get_if<net::player_input>(&m))
            moved_by(out, p, *input, now);
        else if (const auto* e = std::get_if<net::edit_request>(&m))
            edit(out, p, *e);
        else if (const auto* line = std::get_if<net::chat_say>(&m))
            relay(out, chat.said(p.key, p.name, line->text, now), p);
    }

    // What the chat's rules made of a line: to every player who was welcomed, the notice to the
    // sender, and the log's line.
    void relay(outputs& out, const chat_relay::heard& heard, const player& from) {
        if (heard.to_everyone)
            to_everyone(out, heard.to_everyone);
        if (heard.to_sender)
            out.sends.push_back({from.key, heard.to_sender});
        if (!heard.logged.empty())
            log_line(from.name, heard.logged);
        if (heard.dropped)
            out.notes.push_back({from.key, "chat lines dropped: said too fast",
                                 "chat lines dropped: said faster than the chat's rate"});
    }

    void to_everyone(outputs& out, const chat_relay::frame& frame) {
        for (const player* p : by_slot)
            if (p)
                out.sends.push_back({p->key, frame});
    }

public:

    // The server's own line to every player (the console's "say"), and to its log.
    outputs say_from_server(std::string_view text) {
        outputs out;
        if (const chat_relay::frame frame = chat_relay::from_server(text)) {
            to_everyone(out, frame);
            log_line("server", "says: " + chat_relay::server_text(text));
        }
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
        if (p.welcomed) {
            by_slot[p.slot] = nullptr;
            to_everyone(out, chat_relay::left_line(p.name));
        }
        chat.left(key);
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

    // The accounts the world file held at open: handed over once, to whoever keeps them from then on.
    world_save::account_map take_accounts() { return saved.take_accounts(); }

    // Adds claimed accounts to the world file, returning once they are on the disk or why they could not
    // be. Any thread may call it (the login desk's does): it waits for the world writer, so never the loop.
    std::optional<std::string> add_accounts(world_save::account_map accounts) {
        return saved.add_accounts(std::move(accounts));
    }

    // The banned names the world file held at open, handed over once to the ban list (ban_list.hpp);
    // and changes to them, for the world file, which writes them on its own thread as it does places.
    world_save::ban_map take_bans() { return saved.take_bans(); }
    void save_bans(world_save::ban_changes changes) { saved.save_bans(std::move(changes)); }

    // The world written, with the places, once every player has left. The world writer's failure, if any.
    std::optional<std::string> close() {
        saved.flush();
        return saved.failure();
    }

    // How many chunks the grid held after the players' ranges last changed: for tests and diagnostics,
    // from any thread.
    std::size_t chunks_held() const { return chunks_held_count.load(std::memory_order_relaxed); }

    // How many times a chunk's read was waited for on the caller's thread: none while every chunk the
    // world needs was read ahead. For tests and diagnostics.
    std::uint64_t reads_waited_for() const { return saved.reads_waited_for(); }

    // For tests: every commit of the world file takes `delay` longer (world_writer::slow_commits_by).
    void slow_commits_by(std::chrono::milliseconds delay) { saved.slow_commits_by(delay); }

    // Where the server has a player's body now: for tests and diagnostics, on the loop's thread.
    std::optional<net::player_state> body_of(player_key key) const {
        const auto found = players.find(key);
        if (found == players.end())
            return std::nullopt;
        return found->second.body->state();
    }

private:
    // A message that came while the chunks it needs were read, with when it came.
    struct held_message {
        net::message m;
        clock::time_point at;
    };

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
        // The stored chunks of its range being read, sent when they come.
        std::set<voxel_grid::chunk_coord> chunks_awaited;
        // Sent the welcome, once the chunks around its body were in memory; in the others' view from then.
        bool welcomed = false;
        // The chunk around which every chunk was last found in memory.
        std::optional<voxel_grid::chunk_coord> ready_around;
        // Its messages that wait for chunks, in the order they came; whether it was cut for too many.
        std::deque<held_message> held;
        bool cut = false;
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

    // The welcome with the range granted and the chunks of its range in memory; the players around it
    // and it to them at the next step.
    void welcome(outputs& out, player& p) {
        p.welcomed = true;
        send(out, p, net::welcome{p.player_id, p.body->position(), p.range, land(),
                                  static_cast<std::uint32_t>(voxel_grid::generator_version(land().kind)),
                                  allow_flying});
        send_chunks_in_range(out, p);
        const auto free_slot = std::find(by_slot.begin(), by_slot.end(), nullptr);
        p.slot = static_cast<std::size_t>(free_slot - by_slot.begin());
        if (free_slot == by_slot.end())
            by_slot.push_back(&p);
        else
            *free_slot = &p;
        p.moved = true;
        to_everyone(out, chat_relay::joined_line(p.name)); // itself too: the game shows its own join
    }

    // Whether the chunk is in memory or comes without the disk (terrain, or a copy held in memory); if
    // not, its read is asked for.
    bool chunk_ready(const voxel_grid::chunk_coord& chunk) {
        if (world.find_data_chunk(chunk) || saved.can_restore_now(chunk))
            return true;
        saved.read_later(chunk);
        return false;
    }

    // Whether the chunks a body at `position` may touch are in memory (or come without the disk): its
    // chunk and the 26 around it, which hold everything within reach of a body and a step's move from
    // it. Asks for the reads of those that are not.
    bool chunks_around_ready(const glm::vec3& position) {
        if (!world_save::is_storable_place(position))
            return true; // no chunk is touched for it: the move check refuses it first
        const voxel_grid::chunk_coord centre = chunk_of(position);
        bool ready = true;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const voxel_grid::chunk_coord chunk(centre.x + dx, centre.y + dy, centre.z + dz);
                    ready = (!world_save::is_storable(chunk) || chunk_ready(chunk)) && ready;
                }
        return ready;
    }

    // The same for a player, remembered while the chunk is its centre: the stored chunks of a centre's
    // range are put in memory when it becomes the centre (send_chunks_in_range) and stay there
    // (keep_chunks_near_players), so most messages are let through by one comparison.
    bool chunks_around_ready(player& p, const glm::vec3& position) {
        if (!world_save::is_storable_place(position))
            return true;
        const voxel_grid::chunk_coord chunk = chunk_of(position);
        if (p.centre && *p.centre == chunk && p.ready_around == chunk)
            return true;
        const bool ready = chunks_around_ready(position);
        if (ready)
            p.ready_around = chunk;
        return ready;
    }

    // Whether the chunks handling the message touches are in memory: those around the body, those
    // around where a state says it is, and an edit's cell.
    bool chunks_ready_for(player& p, const net::message& m) {
        bool ready = chunks_around_ready(p, p.body->position());
        if (const auto* e = std::get_if<net::edit_request>(&m))
            ready = chunk_ready(voxel_grid::from_world_coord(e->cell).first) && ready;
        return ready;
    }

    void send_chunk(outputs& out, player& p, const voxel_grid::chunk_coord& chunk) {
        p.chunks_sent.insert(chunk);
        send(out, p, net::chunk_data{chunk, world_save::cells_of(world.chunk_at(chunk))});
    }

    // A column's spot for a joining body. In the classic land on the ground of the column (terrain
    // never rises above 8 cells): the lowest whole height from 16 down where the body still fits; above
    // what players built there, if they built that high. In the natural land on its open ground, if it
    // has any (world/spawn_search.hpp).
    std::optional<glm::vec3> spawn_spot(int x, int z) const {
        if (world.ground.kind == voxel_grid::land_kind::natural) {
            const auto ground = voxel_grid::ground_of_column(world, x, z, voxel_grid::natural_top_cell,
                                                             voxel_grid::natural_bottom_cell);
            return ground ? std::optional<glm::vec3>(voxel_grid::feet_on(*ground)) : std::nullopt;
        }
        glm::vec3 feet(static_cast<float>(x) + 0.5f, 16.0f, static_cast<float>(z) + 0.5f);
        for (int i = 0; i < 4096 && !body_fits(world, feet); ++i)
            feet.y += 1.0f;
        while (feet.y > 0.0f && body_fits(world, feet - glm::vec3(0.0f, 1.0f, 0.0f)))
            feet.y -= 1.0f;
        return feet;
    }

    // How far from the spawn's column a joining body may be spread, on each axis, within the spawn's
    // column of chunks (whose cells are in memory).
    static constexpr int spread_radius = voxel_grid::chunk_size - 1;

    // The spot nearest the spawn where the body fits and overlaps no body present; the spawn's own
    // spot when every one near is taken.
    glm::vec3 free_spawn() const {
        std::vector<util::AABB> bodies;
        for (const auto& [key, p] : players)
            bodies.push_back(zib::player::body_box(p.body->position()));
        const auto overlaps = [](const util::AABB& a, const util::AABB& b) {
            return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
                   a.min.z < b.max.z && b.min.z < a.max.z;
        };
        const voxel_grid::chunk_coord middle = spawn_chunk();
        std::optional<glm::vec3> first;
        for (const auto& [dx, dz] : voxel_grid::columns_outwards(spread_radius)) {
            const int x = spawn_centre.first + dx, z = spawn_centre.second + dz;
            const voxel_grid::chunk_coord chunk = chunk_of(glm::vec3(static_cast<float>(x), 0.0f, static_cast<float>(z)));
            if (chunk.x != middle.x || chunk.z != middle.z)
                continue;
            const std::optional<glm::vec3> spot = spawn_spot(x, z);
            if (!spot || !body_fits(world, *spot))
                continue;
            if (!first)
                first = spot;
            const util::AABB box = zib::player::body_box(*spot);
            if (std::none_of(bodies.begin(), bodies.end(), [&](const util::AABB& b) { return overlaps(box, b); }))
                return *spot;
        }
        return first.value_or(glm::vec3(static_cast<float>(spawn_centre.first) + 0.5f,
                                        static_cast<float>(voxel_grid::natural_top_cell + 1),
                                        static_cast<float>(spawn_centre.second) + 0.5f));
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

    // A body whose messages wait for chunks being read waits with them: it is stepped only where the
    // server has the cells it may touch, and its held inputs come first.
    void catch_up(outputs& out, player& p, clock::time_point now) {
        if (!p.held.empty() || !chunks_around_ready(p, p.body->position()))
            return;
        const glm::vec3 before = p.body->position();
        if (!p.body->catch_up(now))
            return;
        send(out, p, p.body->state());
        p.moved = p.moved || p.body->position() != before;
        send_chunks_in_range(out, p);
    }

    // The chunk at height 0 of the spawn's column of chunks.
    voxel_grid::chunk_coord spawn_chunk() const {
        return chunk_of(glm::vec3(static_cast<float>(spawn_centre.first), 0.0f, static_cast<float>(spawn_centre.second)));
    }

    static voxel_grid::chunk_coord chunk_of(const glm::vec3& position) {
        return voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(position)).first;
    }

    bool in_range(const player& p, const voxel_grid::chunk_coord& chunk) const {
        return p.centre && reach(p.range).contains(*p.centre, chunk);
    }

    // The chunks around a player's chunk that a granted range covers: as far on every axis, and in a
    // land of many layers up and down as far as the game draws it there (view_range::in_land), so that
    // every chunk the game draws gets its changes and shows its bodies.
    voxel_grid::view_range reach(int range) const {
        return voxel_grid::view_range::cube(range).in_land(world.ground.kind);
    }

    // The changed chunks (those the world file keeps) around the player not sent yet; called when the
    // player's chunk changes. Chunks that left the range are forgotten, to be sent again on return. Those
    // in memory go now, the others once read (poll).
    void send_chunks_in_range(outputs& out, player& p) {
        const voxel_grid::chunk_coord centre = chunk_of(p.body->position());
        if (p.centre && *p.centre == centre)
            return;
        p.centre = centre;
        std::erase_if(p.chunks_sent, [&](const voxel_grid::chunk_coord& chunk) { return !in_range(p, chunk); });
        std::erase_if(p.chunks_awaited, [&](const voxel_grid::chunk_coord& chunk) { return !in_range(p, chunk); });
        centres_moved = true;
        const voxel_grid::view_range covered = reach(p.range);
        const auto corner = [&](int sign) {
            const auto held = [&](int v, int by) {
                return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} + std::int64_t{sign} * by,
                                                                 world_save::min_chunk_coordinate,
                                                                 world_save::max_chunk_coordinate));
            };
            return voxel_grid::chunk_coord(held(centre.x, covered.horizontal), held(centre.y, covered.vertical),
                                           held(centre.z, covered.horizontal));
        };
        for (const voxel_grid::chunk_coord& chunk : saved.chunks_in(corner(-1), corner(1))) {
            if (p.chunks_sent.contains(chunk) || p.chunks_awaited.contains(chunk))
                continue;
            if (chunk_ready(chunk))
                send_chunk(out, p, chunk);
            else
                p.chunks_awaited.insert(chunk);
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
        std::vector<voxel_grid::chunk_coord> centres(spawn_column.begin(), spawn_column.end());
        for (const auto& [id, other] : players)
            if (other.centre)
                centres.push_back(*other.centre);
            else if (world_save::is_storable_place(other.body->position()))
                centres.push_back(chunk_of(other.body->position())); // joining: its chunks are being read
        world.drop_unchanged_beyond(centres, reach(widest_range()).widened(chunk_margin));
        chunks_held_count.store(world.chunk_count(), std::memory_order_relaxed);
    }

    void edit(outputs& out, player& p, const net::edit_request& e) {
        std::vector<glm::vec3> bodies;
        for (const auto& [id, other] : players)
            bodies.push_back(other.body->position());
        // The server's body after the inputs before this edit: the game clicked from the same place.
        const glm::vec3 eye = p.body->eye_point();
        if (const auto why = voxel_grid::edit_refusal(world, eye, e.cell, e.cube, bodies)) {
            out.notes.push_back({p.key, "refused edits",
                                 "edit refused: " + *why + " (" + std::to_string(e.cell.x) + " " +
                                     std::to_string(e.cell.y) + " " + std::to_string(e.cell.z) + ", " +
                                     e.cube.textureName + ")"});
            return send(out, p, net::edit_result{e.request_id, false, e.cell, world.get(e.cell)});
        }
        world.set(e.cell, e.cube);
        send(out, p, net::edit_result{e.request_id, true, e.cell, e.cube});
        const voxel_grid::chunk_coord chunk = voxel_grid::from_world_coord(e.cell).first;
        if (chunk.x == spawn_chunk().x && chunk.z == spawn_chunk().z)
            spawn_column.insert(chunk);
        for (auto& [id, other] : players)
            if (&other != &p && in_range(other, chunk)) {
                if (other.chunks_awaited.erase(chunk)) // read for it meanwhile: the whole chunk, as kept
                    send_chunk(out, other, chunk);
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
    bool allow_flying;
    world_save::on_demand_world saved;
    voxel_grid::chunked_voxel_grid world; // after saved, which its source and listener use
    player_places places;
    chat_relay chat;
    // The players who joined, by key: a player's place in memory stays while it plays, for by_slot and
    // the step's relay grid.
    std::map<player_key, player> players;
    // The players by their slot; a slot whose player left is empty until the next joins.
    std::vector<player*> by_slot;
    // The spawn's column (x, z): the world's middle, or the natural land's open ground nearest it.
    std::pair<int, int> spawn_centre{0, 0};
    // The stored chunks of the spawn's column of chunks (see the constructor), kept in memory.
    std::set<voxel_grid::chunk_coord> spawn_column;
    // Whether a player's chunk changed (or one left) since the grid last let go of far chunks.
    bool centres_moved = false;
    std::uint64_t steps_taken = 0;
    std::uint32_t last_player_id = 0;
    std::atomic<std::size_t> chunks_held_count{0};
};

} // namespace server

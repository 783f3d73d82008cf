#pragma once
// The game's (or a bot's) whole side of a joined world over one session: the grid becomes a view of the
// server's world (the chunks it sends, the edits it relays, the own edits it refuses undone), each step of
// the own body goes to the server as a numbered input, which the server runs through its own physics,
// the body reconciled with the server's where they differ (body_sync.hpp), and the other players are
// kept for drawing. Everything runs on the caller's thread; pump() never blocks.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "client/body_sync.hpp"
#include "client/own_edits.hpp"
#include "client/remote_chunks.hpp"
#include "client/remote_players.hpp"
#include "client/server_session.hpp"
#include "client/shown_player.hpp"
#include "net/protocol.hpp"
#include "saving/chunk_blob.hpp"
#include "voxel_grid.hpp"
#include "zib/player.hpp"

namespace client {

class game_link {
public:
    game_link(server_session session, voxel_grid::chunked_voxel_grid& world)
        : session(std::move(session)), world(world), chunks(std::make_shared<remote_chunks>()) {
        // The server's land, before the grid generates anything: the chunks it sends none of are
        // generated here as the server generates them.
        world.ground = this->session.welcome().ground;
        // Shared with the grid's source, which may outlive the link: the world keeps the last view of
        // the server's chunks it had.
        world.chunk_sources.insert(
            world.chunk_sources.begin(),
            [kept = chunks](const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
                return kept->fill(coord, chunk);
            });
        chunks->centre_on(chunk_of(this->session.welcome().position));
        chunks->keep_for_range(this->session.welcome().view_distance);
    }

    // The grid's source holds the kept chunks, not the link: a link may move.
    game_link(game_link&&) = default;
    game_link(const game_link&) = delete;
    game_link& operator=(const game_link&) = delete;

    void pump(clock::time_point now) {
        for (net::message& m : session.pump()) {
            if (!session.open())
                break; // the server broke the protocol in an earlier message
            std::visit([&](auto& body) { apply(body, now); }, m);
        }
    }

    void edit_made(const voxel_grid::world_coord& cell, const voxel_grid::cube_template& cube) {
        keep_chunk_of(cell);
        session.send(edits.made(cell, cube));
    }

    // After each step of the own body (zib::step_body with these moves and the body's view): the step
    // goes to the server, and is kept to be replayed.
    void stepped(const zib::player& body, std::uint8_t moves) {
        const net::player_input input = sync.sent(body, moves);
        chunks->centre_on(chunk_of(input.position));
        session.send(input);
    }

    // The body put where the server has it, with the steps since replayed, when the server said it
    // differs; true then. Call after pump, before the next step.
    bool reconcile(zib::player& body) { return reconcile(body, clock::now()); }
    bool reconcile(zib::player& body, clock::time_point now) { return sync.reconcile(body, now); }
    // How often the body was pulled back since the link began.
    std::size_t pull_backs() const { return sync.pull_backs(); }

    glm::vec3 view_offset(clock::time_point now) const { return sync.view_offset(now); }

    std::vector<shown_player> players_at(clock::time_point now) const { return others.at(now); }

    bool open() const { return session.open(); }
    std::optional<std::string> failure() const { return session.failure(); }
    void leave() { session.leave(); }

    const net::welcome& welcome() const { return session.welcome(); }
    // Own edits the server has not answered yet.
    std::size_t edits_waiting() const { return edits.unanswered(); }
    // Chunks kept as the server has them (sent, or edited since).
    std::size_t chunks_kept() const { return chunks->size(); }

private:
    // A chunk the server sent: kept, and put in place at once if the grid holds it (so it is remeshed),
    // with the own edits still waiting shown over it.
    void apply(net::chunk_data& m, clock::time_point) {
        voxel_grid::data_chunk cells;
        world_save::fill_chunk(m.cells, cells);
        for (const own_edits::request& q : edits.waiting_in(m.coord))
            cells.set(voxel_grid::from_world_coord(q.cell).second, q.cube);
        chunks->keep(m.coord, cells);
        world.replace_chunk(m.coord, cells);
    }

    // Another player's edit (id 0) or the answer to an own one: the cell as the server now has it.
    void apply(net::edit_result& m, clock::time_point) {
        if (!edits.settles(m))
            return;
        const auto [chunk, intra] = voxel_grid::from_world_coord(m.cell);
        if (world.find_data_chunk(chunk) == nullptr) {
            // Not made in the grid for this (edits anywhere would fill it): the kept chunk changes, and
            // the grid takes it from there when it needs it.
            voxel_grid::data_chunk cells;
            if (!chunks->fill(chunk, cells))
                cells.generate(chunk, world.ground);
            cells.set(intra, m.cube);
            chunks->keep(chunk, cells);
            return;
        }
        if (world.get(m.cell) != m.cube)
            world.set(m.cell, m.cube);
        keep_chunk_of(m.cell);
    }

    void apply(net::player_state& m, clock::time_point) { sync.corrected(m); }

    void apply(net::other_player& m, clock::time_point now) {
        if (!others.update(m.player_id, m.name, m.position, m.view, now))
            session.broke_protocol("more than " + std::to_string(remote_players::max_players) +
                                   " other players at once");
    }

    void apply(net::player_left& m, clock::time_point) { others.remove(m.player_id); }

    // The rest (a refusal ends the session, which tells why) needs nothing here.
    template <typename Other> void apply(Other&, clock::time_point) {}

    // A position within what the protocol carries (net::max_position): its cell is an int.
    static voxel_grid::chunk_coord chunk_of(const glm::vec3& position) {
        return voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(position)).first;
    }

    // An edited chunk must come back edited after the grid dropped it.
    void keep_chunk_of(const voxel_grid::world_coord& cell) {
        const voxel_grid::chunk_coord chunk = voxel_grid::from_world_coord(cell).first;
        chunks->keep(chunk, world.chunk_at(chunk));
    }

    server_session session;
    voxel_grid::chunked_voxel_grid& world;
    std::shared_ptr<remote_chunks> chunks;
    own_edits edits;
    body_sync sync;
    remote_players others;
};

} // namespace client

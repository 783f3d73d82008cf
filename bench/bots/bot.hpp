#pragma once
// One headless bot: a game_link over its own session, its own world and its own body, stepped at 30 Hz
// with the game's fixed step and physics (zib::step_body, as the game and the server step a body), each
// step sent as the game sends it and reconciled with the server's answers. It walks (outward in a straight line while spreading, then
// turning now and then), jumps now and then and whenever a wall stops it, and edits at a set rate by the
// game's click rules along a view tilted to the ground ahead: every other edit breaks the first solid
// cell within reach, the others fill the first air cell before a solid one. Its world's edit listener
// tells the journal what arrives.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "client/game_link.hpp"
#include "edit_journal.hpp"
#include "voxel_grid.hpp"
#include "world/fixed_step.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace bots {

// What the bots do: stand while the others join, walk out while spreading, play while measured.
enum class mode { waiting, spreading, playing };

struct behaviour {
    double edits_per_second = 0.5;
    // Walking outward from the spawn before measuring; zero: the bots stay clustered.
    std::chrono::duration<double> spread{0.0};
};

class bot {
public:
    // The world and the body are built first: the link adds its chunk source to the world.
    bot(int index, client::server_session session, edit_journal& journal, const behaviour& how,
        clock::time_point now)
        : index(index), journal(journal), how(how), random(static_cast<unsigned>(index) * 7919u + 17u),
          world(std::make_unique<voxel_grid::chunked_voxel_grid>()) {
        spawn = session.welcome().position;
        body.position = spawn;
        body.grounded = false; // as the server starts it
        body.is_space_free_query = [w = world.get()](const util::AABB& box) {
            return voxel_grid::is_space_free(*w, box);
        };
        world->edit_listeners.push_back(
            [this](const voxel_grid::chunk_coord& chunk, const voxel_grid::data_chunk& cells) {
                // A chunk may have come into being just now, restored with others' edits in it (by
                // the body's step or by the link reading a cell): told first, so this set does not
                // count them.
                took_whole_chunks();
                this->journal.changed(this->index, chunk, cells, clock::now());
            });
        link = std::make_unique<client::game_link>(std::move(session), *world);
        // Spread over the directions by the golden angle; out for the longest walk times the square root
        // of a uniform number, so the bots end evenly over a disc rather than crowded at its middle.
        yaw = static_cast<float>(index) * 2.39996323f;
        spread_for = std::chrono::duration_cast<clock::duration>(how.spread * std::sqrt(uniform()));
        last_pump = now;
        // Steps and edits at a phase of their own, so the bots do not all send at once.
        steps.temporal_accumulator = static_cast<float>(uniform()) * physics_step;
        edit_phase = uniform();
    }

    bot(const bot&) = delete;
    bot& operator=(const bot&) = delete;

    // Reads what arrived, then takes the steps the time since the last pump holds.
    void pump(clock::time_point now, mode m) {
        if (m != doing) {
            doing = m;
            spread_until = now + spread_for;
            if (how.edits_per_second > 0)
                next_edit = now + std::chrono::duration_cast<clock::duration>(
                                      std::chrono::duration<double>(edit_phase / how.edits_per_second));
        }
        link->pump(now);
        link->reconcile(body, now);
        took_whole_chunks();
        // Standing while the others join, sending a step only every 2 s, which keeps the server from
        // cutting a silent player: inputs every step from hundreds of bots would slow the joins the server
        // answers on the same loop. The server steps a silent body on itself; one standing stays.
        if (doing != mode::waiting) {
            steps.advance(now - last_pump, [&](float dt) { step(now, dt); });
        } else if (now >= next_standing_report) {
            zib::step_body(body, view(), 0);
            link->stepped(body, 0);
            next_standing_report = now + std::chrono::seconds(2);
        }
        last_pump = now;
        if (now >= next_trim) {
            // Only the chunks around the body matter to it; the link's source gives back what it kept.
            world->drop_unchanged_beyond(
                voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(body.position)).first, 2);
            next_trim = now + std::chrono::seconds(1);
        }
    }

    bool open() const { return link->open(); }
    std::optional<std::string> failure() const { return link->failure(); }
    void leave() { link->leave(); }
    // How far the body is from where it joined, horizontally.
    float distance_walked_out() const {
        return std::hypot(body.position.x - spawn.x, body.position.z - spawn.z);
    }

private:
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

    // A chunk that came into being, or was replaced whole by one from the server (the one change that
    // names all six neighbours: a set names at most three), is told to the journal.
    void took_whole_chunks() {
        const auto changes = world->take_changes();
        if (!changes)
            return;
        for (const voxel_grid::chunk_change& change : *changes)
            if (!change.by_set || change.neighbours == 0b111111)
                if (const voxel_grid::data_chunk* cells = world->find_data_chunk(change.chunk))
                    journal.took_whole(index, change.chunk, *cells);
    }

    // Tilted down so the click ray, 5 units from the eye, meets the ground two to three cells ahead.
    glm::vec3 view() const {
        constexpr float pitch = 0.6f;
        return {std::cos(yaw) * std::cos(pitch), -std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
    }

    void step(clock::time_point now, float dt) {
        const bool walking = doing == mode::playing || (doing == mode::spreading && now < spread_until);
        std::uint8_t moves = std::exchange(jump_next, false) ? zib::move_jump : 0;
        if (doing == mode::playing) {
            if (now >= next_turn) {
                yaw = static_cast<float>(uniform() * 2.0 * 3.14159265358979);
                next_turn = now + std::chrono::milliseconds(1000 + static_cast<int>(uniform() * 2000));
            }
            if (uniform() < 1.0 / 90.0) // about one jump in three seconds
                moves |= zib::move_jump;
        }
        if (walking)
            moves |= zib::move_forward;
        const glm::vec3 before = body.position;
        zib::step_body(body, view(), moves, dt);
        // Stopped by a wall: jump onto it next step.
        jump_next = walking && body.grounded &&
                    glm::distance(before, body.position) < 0.5f * body.walk_speed * dt / 1000.0f;
        link->stepped(body, moves);
        if (doing == mode::playing && how.edits_per_second > 0 && now >= next_edit) {
            edit(now);
            next_edit += std::chrono::duration_cast<clock::duration>(
                std::chrono::duration<double>(1.0 / how.edits_per_second));
        }
    }

    // The game's click rules on the view ray (game/block_editing.hpp): break the first solid cell within
    // reach, or fill the air cell right before the first solid one unless the body reaches into it.
    void edit(clock::time_point now) {
        const glm::vec3 eye = body.eye_point();
        const bool place = (edits_made++ % 2) == 1;
        const auto cells = world->trace_ray(util::Ray{eye, glm::normalize(view()) * 5.0f},
                                            voxel_grid::chunked_voxel_grid::include_empty);
        const auto is_air = [](const voxel_grid::cube_template& cube) { return cube.textureName == "empty"; };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (is_air(cells[i].second))
                continue;
            if (!place)
                return made(cells[i].first, voxel_grid::cube_template(), now);
            if (i > 0 &&
                !voxel_grid::box_reaches_cell(zib::player::body_box(body.position), cells[i - 1].first))
                made(cells[i - 1].first, voxel_grid::cube_template("green_cube"), now);
            return;
        }
    }

    void made(const voxel_grid::world_coord& cell, const voxel_grid::cube_template& cube,
              clock::time_point now) {
        journal.made(index, *world, cell, cube, now);
        link->edit_made(cell, cube);
    }

    int index;
    edit_journal& journal;
    const behaviour& how;
    std::mt19937 random;
    std::unique_ptr<voxel_grid::chunked_voxel_grid> world;
    zib::player body;
    glm::vec3 spawn{0.0f};
    std::unique_ptr<client::game_link> link;
    step_accumulator steps;
    float yaw = 0.0f;
    bool jump_next = false;
    mode doing = mode::waiting;
    clock::duration spread_for{};
    double edit_phase = 0;
    clock::time_point last_pump, spread_until, next_turn, next_edit, next_trim, next_standing_report;
    unsigned edits_made = 0;
};

} // namespace bots

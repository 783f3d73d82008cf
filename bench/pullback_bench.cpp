// How often an honest player is pulled back by the server: a zib-server on 127.0.0.1, a relay between
// it and the player that holds every piece of bytes for a delay and a jitter each way, and one player
// of the game's own client code (game_link, its body stepped with zib::step_body in its own grid at the
// game's fixed step, reconciled on every correction) walking and jumping for SECONDS: forward, turning
// every one to three seconds, jumping about once in three seconds and whenever a wall stops it. Prints
// the pull backs (corrections that moved the body) and their rate per minute.
//
//   pullback_bench SECONDS DELAY_MS JITTER_MS [SEED]

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "../tests/client/relay.hpp"
#include "../tests/net/temp_folder.hpp"
#include "../tests/server/server_process.hpp"
#include "client/game_link.hpp"
#include "client/server_session.hpp"
#include "voxel_grid.hpp"
#include "world/fixed_step.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: pullback_bench SECONDS DELAY_MS JITTER_MS [SEED]\n";
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto play = std::chrono::duration<double>(std::atof(argv[1]));
    const auto delay = std::chrono::milliseconds(std::atoi(argv[2]));
    const auto jitter = std::chrono::milliseconds(std::atoi(argv[3]));
    std::mt19937 random(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u);
    const auto uniform = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };

    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    if (server.port == 0) {
        std::cerr << "pullback_bench: the server did not start\n" << server.read_log();
        return 1;
    }
    relay network(server.port, delay, jitter);
    voxel_grid::chunked_voxel_grid grid;
    client::game_link link(client::server_session::join({"127.0.0.1", network.port()}, "walker", "walker's secret",
                                                        dir.path / "pins", clock::now() + std::chrono::seconds(20)),
                           grid);
    zib::player body;
    body.position = link.welcome().position;
    body.grounded = false;
    body.is_space_free_query = [&grid](const util::AABB& box) { return voxel_grid::is_space_free(grid, box); };

    float yaw = 0.0f;
    bool jump_next = false;
    step_accumulator steps;
    auto last = clock::now(), next_turn = last;
    const auto end = last + std::chrono::duration_cast<clock::duration>(play);
    std::size_t steps_taken = 0;
    while (clock::now() < end && link.open()) {
        const auto now = clock::now();
        link.pump(now);
        link.reconcile(body, now);
        steps.advance(now - last, [&](float dt) {
            if (now >= next_turn) {
                yaw = static_cast<float>(uniform() * 6.283185307179586);
                next_turn = now + std::chrono::milliseconds(1000 + static_cast<int>(uniform() * 2000));
            }
            std::uint8_t moves = zib::move_forward;
            if (std::exchange(jump_next, false) || uniform() < 1.0 / 90.0)
                moves |= zib::move_jump;
            const glm::vec3 before = body.position;
            zib::step_body(body, {std::cos(yaw), 0.0f, std::sin(yaw)}, moves, dt);
            jump_next = body.grounded && glm::distance(before, body.position) < 0.5f * body.walk_speed * dt / 1000.0f;
            link.stepped(body, moves);
            ++steps_taken;
        });
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(4)); // a frame of 250 per second at most
    }
    if (!link.open()) {
        std::cerr << "pullback_bench: " << link.failure().value_or("the link ended") << "\n";
        return 1;
    }
    const double minutes = static_cast<double>(steps_taken) * physics_step / 60000.0;
    std::cout << "steps " << steps_taken << " pull_backs " << link.pull_backs() << " per_minute "
              << static_cast<double>(link.pull_backs()) / minutes << "\n";
    link.leave();
    return 0;
}

// Flying against the real zib-server on 127.0.0.1: with --allow-flying the welcome says so and a game
// that holds Space while flying takes its body up; without it the welcome says no and the same inputs
// leave the body no higher than a jump.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "body_probe.hpp"
#include "server_process.hpp"
#include "test_client.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

using namespace std::chrono_literals;

TEST(ServerFlying, OnlyAServerThatAllowsFlyingLetsABodyFlyAndItsWelcomeSaysWhich) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "--allow-flying" : "no option");
        temp_folder dir;
        server_process server((dir.path / "world.zib").string(),
                              allowed ? std::vector<std::string>{"--allow-flying"} : std::vector<std::string>{});
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client c(server.port, dir.path / "pins");
        const auto answer = c.join("ann", "ann's password");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(answer)) << c.what_came();
        const net::welcome welcome = std::get<net::welcome>(answer);
        EXPECT_EQ(welcome.flying_allowed, allowed);
        std::uint32_t sequence = 0;
        const auto rest = settled_body(c, sequence);
        ASSERT_TRUE(rest) << c.what_came();
        // A second of flying up, an input a step, as a game sends them (claims below the floor: answered).
        for (int i = 0; i < 30; ++i) {
            c.send(net::player_input{++sequence, zib::move_fly | zib::move_jump, {1.0f, 0.0f, 0.0f},
                                     {0.0f, -5.0f, 0.0f}, glm::vec3(0.0f), false});
            std::this_thread::sleep_for(33ms);
        }
        const auto up = server_body(c, ++sequence);
        ASSERT_TRUE(up) << c.what_came();
        const zib::player physics;
        const float apex = physics.jump_start_speed * physics.jump_start_speed / (2.0f * physics.gravity);
        if (allowed)
            EXPECT_GT(up->position.y, rest->position.y + 5.0f) << "the body did not fly";
        else
            EXPECT_LE(up->position.y, rest->position.y + apex + 0.01f) << "the body flew";
        EXPECT_EQ(server.stop(), 0) << server.read_log();
    }
}

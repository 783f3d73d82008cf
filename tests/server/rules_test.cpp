// The server's rules against the real zib-server on 127.0.0.1. Hostile clients, as a table: each is
// refused or cut with its reason (in the refusal and in the log), or has its edit refused with the
// cell's true content, while a well-behaved player stays connected and served throughout. Bodies that
// move as no body can are corrected; logins meet the server's options and its limit on failures.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "net/tcp_socket.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

struct hostile_case {
    std::string name;
    // Does its harm and returns the refusal it got, or nothing.
    std::function<std::optional<net::refusal>(test_client&)> act;
    net::refusal_reason reason;
    std::string text; // in the refusal and the log
};

std::optional<net::refusal> refusal_of(const std::variant<net::welcome, net::refusal, std::monostate>& answer) {
    if (const auto* r = std::get_if<net::refusal>(&answer))
        return *r;
    return std::nullopt;
}

// A frame's header announcing `length` bytes, and what follows it.
std::vector<std::uint8_t> raw_frame(std::uint32_t length, std::vector<std::uint8_t> rest) {
    for (int i = 3; i >= 0; --i)
        rest.insert(rest.begin(), static_cast<std::uint8_t>(length >> (8 * i)));
    return rest;
}

std::optional<net::refusal> after_hello(test_client& c, const std::vector<std::uint8_t>& bytes) {
    c.send(net::hello{});
    if (!c.wait_for<net::hello>())
        return std::nullopt;
    c.send_bytes(bytes);
    return c.wait_for<net::refusal>();
}

// The edit's answer for a player who joined as `name`: refused, with the cell as the world has it.
void expect_edit_refused(test_client& c, const std::string& name, const std::function<voxel_grid::world_coord(glm::vec3)>& cell_for) {
    const auto joined = c.join(name, "password of " + name);
    ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
    const voxel_grid::world_coord cell = cell_for(std::get<net::welcome>(joined).position);
    voxel_grid::chunked_voxel_grid terrain;
    c.send(net::edit_request{41, cell, voxel_grid::cube_template("green_cube", false)});
    const auto answer = c.wait_for<net::edit_result>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (net::edit_result{41, false, cell, terrain.get(cell)}));
    EXPECT_TRUE(c.open());
}

TEST(ServerAgainstHostileClients, EachIsRefusedWithItsReasonWhileAnotherPlays) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client good(server.port, dir.path / "pins-good");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(good.join("good", "good's password")));
    {
        test_client owner(server.port, dir.path / "pins-owner");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(owner.join("owner", "the owner's password")));
        owner.send(net::leave{});
        ASSERT_TRUE(server.log_shows("owner (127.0.0.1) left"));
    }

    const std::vector<hostile_case> cases{
        {"wrong password", [](test_client& c) { return refusal_of(c.join("owner", "a guess")); },
         net::refusal_reason::wrong_password, "wrong password for owner"},
        {"name in use", [](test_client& c) { return refusal_of(c.join("good", "good's password")); },
         net::refusal_reason::name_in_use, "the name good is playing already"},
        {"another protocol",
         [](test_client& c) {
             c.send(net::hello{net::protocol_version + 1, 1});
             return c.wait_for<net::refusal>();
         },
         net::refusal_reason::version_mismatch, "the server speaks protocol 1, the game 2"},
        {"another terrain",
         [](test_client& c) {
             c.send(net::hello{net::protocol_version, 99});
             return c.wait_for<net::refusal>();
         },
         net::refusal_reason::version_mismatch, "terrain generator is version 1, the game's 99"},
        {"an oversized frame",
         [](test_client& c) { return after_hello(c, raw_frame(net::max_frame_payload + 1, {6})); },
         net::refusal_reason::bad_message, "more than the"},
        {"garbage bytes",
         [](test_client& c) { return after_hello(c, raw_frame(5, {0xee, 1, 2, 3, 4})); },
         net::refusal_reason::bad_message, "message type 238 is unknown"},
        {"a flood of edits",
         [](test_client& c) -> std::optional<net::refusal> {
             if (!std::holds_alternative<net::welcome>(c.join("flooder", "flooder's password")))
                 return std::nullopt;
             // In one write: sent one by one, the later ones could reach a connection the server has
             // already cut, and the client's own send would fail before it reads the refusal.
             std::vector<std::uint8_t> flood;
             for (std::uint32_t i = 0; i < 60; ++i) {
                 const auto frame = net::encode_frame(net::edit_request{i, {1000, 5, 1000}, voxel_grid::cube_template()});
                 flood.insert(flood.end(), frame.begin(), frame.end());
             }
             c.send_bytes(flood);
             return c.wait_for<net::refusal>();
         },
         net::refusal_reason::bad_message, "too many edits per second"},
    };
    std::uint32_t probe = 100;
    const auto good_is_served = [&] {
        good.send(net::edit_request{++probe, {500, 5, 500}, voxel_grid::cube_template()});
        const auto answer = good.wait_for<net::edit_result>();
        return answer && answer->request_id == probe && !answer->applied;
    };
    for (const hostile_case& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        test_client c(server.port, dir.path / "pins-hostile");
        const auto refused = hostile.act(c);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->reason, hostile.reason);
        EXPECT_NE(refused->text.find(hostile.text), std::string::npos) << refused->text;
        EXPECT_TRUE(c.closed_within(5s));
        EXPECT_TRUE(server.log_shows("refused: " + refused->text));
        EXPECT_TRUE(good_is_served());
    }

    {
        SCOPED_TRACE("an edit out of reach");
        test_client c(server.port, dir.path / "pins-hostile");
        // On top of the terrain 12 or more cells away: a placement the other rules allow.
        expect_edit_refused(c, "reacher", [](glm::vec3) {
            voxel_grid::chunked_voxel_grid terrain;
            for (int x = -40; x <= 40; ++x)
                for (int z = -40; z <= 40; ++z)
                    for (int y = 9; y > 0 && std::max(std::abs(x), std::abs(z)) >= 12; --y)
                        if (!terrain.get({x, y - 1, z}).is_passable)
                            return voxel_grid::world_coord(x, y, z);
            ADD_FAILURE() << "no terrain found";
            return voxel_grid::world_coord(12, 1, 0);
        });
        EXPECT_TRUE(good_is_served());
    }
    {
        SCOPED_TRACE("an edit into a body");
        test_client c(server.port, dir.path / "pins-hostile");
        // The air cell the feet stand in, on the solid cell below: placeable but for the body.
        expect_edit_refused(c, "builder", [](glm::vec3 feet) {
            return voxel_grid::world_coord::fromGlmVec3(feet);
        });
        EXPECT_TRUE(good_is_served());
    }
    {
        SCOPED_TRACE("a stalled handshake");
        net::unique_fd stalled = net::tcp_connect("127.0.0.1", server.port);
        EXPECT_TRUE(server.log_shows("the TLS handshake did not finish in time"));
        EXPECT_TRUE(good_is_served());
    }
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

namespace {

// Reported states: a move no body could make, or a body inside solid cells, is answered with the last
// accepted state; a walking step is accepted and becomes the place corrections return to.
TEST(ServerChecksBodies, ImpossibleStatesAreCorrectedToTheLastAcceptedOne) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client c(server.port, dir.path / "pins");
    const auto joined = c.join("walker", "walker's password");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
    const glm::vec3 spawn = std::get<net::welcome>(joined).position;

    const auto correction_for = [&c](std::uint32_t sequence, glm::vec3 position) {
        c.send(net::player_state{sequence, position, glm::vec3(0.0f), true});
        return c.wait_for<net::player_state>(2s);
    };
    const glm::vec3 far = spawn + glm::vec3(40.0f, 0.0f, 0.0f);
    const auto teleport = correction_for(1, far);
    ASSERT_TRUE(teleport);
    EXPECT_EQ(*teleport, (net::player_state{1, spawn, glm::vec3(0.0f), false}));
    // Into the solid cell under the spawn (the spawn is the lowest place the body fits), after long
    // enough for a fall that deep.
    std::this_thread::sleep_for(1s);
    const auto sunk = correction_for(2, spawn - glm::vec3(0.0f, 1.0f, 0.0f));
    ASSERT_TRUE(sunk);
    EXPECT_EQ(sunk->position, spawn);

    const glm::vec3 step = spawn + glm::vec3(0.0f, 0.0f, 0.3f);
    EXPECT_FALSE(correction_for(3, step)) << "a walking step was corrected";
    const auto back = correction_for(4, far);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->position, step);
    EXPECT_TRUE(c.open());
    EXPECT_EQ(server.stop(), 0);
}

// The server's own rules for logins: with --no-new-players a name without an account is refused, with
// --max-players a full server refuses the next, five failed logins a minute close the address's door
// even to the right password, and a player comes back where they left.
TEST(ServerLogins, NewNamesFullServerFailedLoginsAndKeptPlaces) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    const glm::vec3 moved_by(0.0f, 0.0f, 0.4f);
    glm::vec3 left_at{0.0f};
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client friend_(server.port, dir.path / "pins");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(friend_.join("friend", "friend's password")));
        test_client owner(server.port, dir.path / "pins");
        const auto joined = owner.join("owner", "owner's password");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
        left_at = std::get<net::welcome>(joined).position + moved_by;
        owner.send(net::player_state{1, left_at, glm::vec3(0.0f), true});
        owner.send(net::leave{});
        ASSERT_TRUE(server.log_shows("owner (127.0.0.1) left"));
        EXPECT_EQ(server.stop(), 0);
    }
    server_process server(world, {"--no-new-players", "--max-players", "1"});
    ASSERT_NE(server.port, 0) << server.read_log();
    const auto join = [&](const std::string& name, const std::string& password) {
        test_client c(server.port, dir.path / "pins");
        return c.join(name, password);
    };
    test_client owner(server.port, dir.path / "pins");
    const auto back = owner.join("owner", "owner's password");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(back));
    EXPECT_EQ(std::get<net::welcome>(back).position, left_at);

    const auto full = refusal_of(join("friend", "friend's password"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->reason, net::refusal_reason::server_full);

    owner.send(net::leave{});
    ASSERT_TRUE(server.log_shows("owner (127.0.0.1) left"));
    const auto stranger = refusal_of(join("stranger", "a password"));
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->text, "this server takes no new players");
    // The stranger counts as the first failed login.
    for (int i = 0; i < 4; ++i) {
        const auto wrong = refusal_of(join("friend", "a guess"));
        ASSERT_TRUE(wrong);
        EXPECT_EQ(wrong->reason, net::refusal_reason::wrong_password);
    }
    const auto shut = refusal_of(join("friend", "friend's password"));
    ASSERT_TRUE(shut);
    EXPECT_EQ(shut->text, "too many failed logins from this address; wait a minute");
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

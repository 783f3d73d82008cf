// The server's rules against the real zib-server on 127.0.0.1. Hostile clients, as a table: each is
// refused or cut with its reason (in the refusal and in the log), or has its edit refused with the
// cell's true content, while a well-behaved player stays connected and served throughout. Bodies that
// move as no body can are corrected; logins meet the server's options and its limit on failures.

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "world/edit_rule.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"
#include "body_probe.hpp"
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
    ASSERT_TRUE(answer) << c.what_came();
    EXPECT_EQ(*answer, (net::edit_result{41, false, cell, terrain.get(cell)}));
    EXPECT_TRUE(c.open());
}

// The distance from the eye to the nearest point of a cell, which spans [x, x + 1], [y - 1, y] and
// [z, z + 1].
double reach_to(const glm::vec3& eye, const voxel_grid::world_coord& cell) {
    const auto gap = [](double p, double low) { return std::max({low - p, 0.0, p - (low + 1.0)}); };
    return std::hypot(gap(eye.x, cell.x), gap(eye.y, cell.y - 1.0), gap(eye.z, cell.z));
}

// The solid cells of the terrain around a body standing at `feet` nearest to the 5.5 units an edit
// reaches (5 and the slack for the eye's motion) from either side: the farthest within and the nearest
// beyond, each within a tenth of a unit of the edge.
std::pair<voxel_grid::world_coord, voxel_grid::world_coord> solid_cells_at_the_edge_of_reach(const glm::vec3& feet) {
    static const zib::player body;
    const glm::vec3 eye = feet + glm::vec3(0.0f, body.eye_height, 0.0f);
    voxel_grid::chunked_voxel_grid terrain;
    std::optional<voxel_grid::world_coord> within, beyond;
    const auto base = voxel_grid::world_coord::fromGlmVec3(eye);
    for (int dx = -7; dx <= 7; ++dx)
        for (int dy = -7; dy <= 7; ++dy)
            for (int dz = -7; dz <= 7; ++dz) {
                const voxel_grid::world_coord cell(base.x + dx, base.y + dy, base.z + dz);
                const double d = reach_to(eye, cell);
                if (std::abs(d - 5.5) < 1e-3 || std::abs(d - 5.5) > 0.1 || terrain.get(cell).is_passable)
                    continue; // on the edge itself a float's rounding decides
                auto& best = d < 5.5 ? within : beyond;
                if (!best || std::abs(d - 5.5) < std::abs(reach_to(eye, *best) - 5.5))
                    best = cell;
            }
    if (!within || !beyond) {
        ADD_FAILURE() << "no solid cell within a tenth of a unit of the reach's edge";
        return {{0, 0, 0}, {0, 0, 0}};
    }
    return {*within, *beyond};
}

// Hello, then a login of a game that generates these lands: the refusal, or none.
std::optional<net::refusal> logged_in_knowing(test_client& c, std::vector<net::land_generator> lands) {
    c.send(net::hello{});
    if (!c.wait_for<net::hello>())
        return std::nullopt;
    c.send(net::login{"lander", "lander's password", net::kept_view_distance, std::move(lands)});
    return c.wait_for<net::refusal>();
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
         net::refusal_reason::version_mismatch,
         "the server speaks protocol " + std::to_string(net::protocol_version) + ", the game " +
             std::to_string(net::protocol_version + 1)},
        {"another generator of the world's land",
         [](test_client& c) {
             return logged_in_knowing(c, {{voxel_grid::land_kind::natural, 1}, {voxel_grid::land_kind::classic, 99}});
         },
         net::refusal_reason::version_mismatch,
         "the server's classic land comes from generator version 1, the game's from version 99"},
        {"a game without the world's land",
         [](test_client& c) { return logged_in_knowing(c, {{voxel_grid::land_kind::natural, 1}}); },
         net::refusal_reason::unknown_land, "the server's world is the classic land, which the game does not generate"},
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
    const auto good_is_served = [&]() -> testing::AssertionResult {
        good.send(net::edit_request{++probe, {500, 5, 500}, voxel_grid::cube_template()});
        for (;;) {
            const auto answer = good.wait_for<net::edit_result>();
            if (answer && answer->request_id == 0)
                continue; // another player's edit near the spawn, relayed
            if (answer && answer->request_id == probe && !answer->applied)
                return testing::AssertionSuccess();
            return testing::AssertionFailure() << "the good player's edit " << probe << " was not answered: "
                                               << good.what_came() << "\n" << server.read_log();
        }
    };
    for (const hostile_case& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        test_client c(server.port, dir.path / "pins-hostile");
        const auto refused = hostile.act(c);
        ASSERT_TRUE(refused) << c.what_came();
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
        SCOPED_TRACE("breaks at the edge of reach");
        test_client c(server.port, dir.path / "pins-hostile");
        const auto joined = c.join("edger", "password of edger");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
        const auto [within, beyond] = solid_cells_at_the_edge_of_reach(std::get<net::welcome>(joined).position);
        voxel_grid::chunked_voxel_grid terrain;
        c.send(net::edit_request{51, within, voxel_grid::cube_template()});
        const auto taken = c.wait_for<net::edit_result>();
        ASSERT_TRUE(taken) << c.what_came() << "\n" << server.read_log();
        EXPECT_EQ(*taken, (net::edit_result{51, true, within, voxel_grid::cube_template()})) << server.read_log();
        c.send(net::edit_request{52, beyond, voxel_grid::cube_template()});
        const auto refused = c.wait_for<net::edit_result>();
        ASSERT_TRUE(refused) << c.what_came() << "\n" << server.read_log();
        EXPECT_EQ(*refused, (net::edit_result{52, false, beyond, terrain.get(beyond)}));
        // Not looked for in the log: the good player's refused probes have used the few lines of refused
        // edits the log writes in full in 10 s, so this one is counted.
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

// The click rules' bounds, each just inside and just past: the reach to the nearest point of a cell
// along each axis (a cell spans [y - 1, y] in y), and a placement beside the body's box on each side.
TEST(EditRules, ReachAndBodiesAreBoundedFromBothSides) {
    voxel_grid::chunked_voxel_grid world;
    // High in the sky, where the terrain leaves only air: a solid cell to break or to build on.
    const voxel_grid::world_coord solid(0, 100, 0), air(1, 100, 0);
    const voxel_grid::cube_template stone("white_cube", false), empty;
    world.set(solid, stone);
    const struct {
        const char* name;
        glm::vec3 eye;
        bool taken;
    } reaches[] = {
        // The solid cell spans x [0, 1], y [99, 100], z [0, 1]; 5.5 units are the reach and its slack.
        {"along +x within", {6.49f, 99.5f, 0.5f}, true},   {"along +x beyond", {6.51f, 99.5f, 0.5f}, false},
        {"along -x within", {-5.49f, 99.5f, 0.5f}, true},  {"along -x beyond", {-5.51f, 99.5f, 0.5f}, false},
        {"above within", {0.5f, 105.49f, 0.5f}, true},     {"above beyond", {0.5f, 105.51f, 0.5f}, false},
        {"below within", {0.5f, 93.51f, 0.5f}, true},      {"below beyond", {0.5f, 93.49f, 0.5f}, false},
        {"along +z within", {0.5f, 99.5f, 6.49f}, true},   {"along +z beyond", {0.5f, 99.5f, 6.51f}, false},
        {"diagonal within", {4.88f, 99.5f, 4.88f}, true},  {"diagonal beyond", {4.9f, 99.5f, 4.9f}, false},
    };
    for (const auto& r : reaches) {
        SCOPED_TRACE(r.name);
        const auto why = voxel_grid::edit_refusal(world, r.eye, solid, empty, {});
        EXPECT_EQ(why, r.taken ? std::nullopt : std::optional<std::string>("the cell is out of reach"));
    }
    // The air cell spans x [1, 2], y [99, 100], z [0, 1]. A body is 0.8 wide and 1.72 high from its feet.
    const glm::vec3 eye(1.5f, 101.0f, 0.5f);
    const struct {
        const char* name;
        glm::vec3 feet;
        bool taken;
    } bodies[] = {
        {"beside it, short of x = 1", {0.59f, 99.0f, 0.5f}, true},
        {"into it past x = 1", {0.61f, 99.0f, 0.5f}, false},
        {"beside it beyond x = 2", {2.41f, 99.0f, 0.5f}, true},
        {"into it short of x = 2", {2.39f, 99.0f, 0.5f}, false},
        {"beside it beyond z = 1", {1.5f, 99.0f, 1.41f}, true},
        {"into it short of z = 1", {1.5f, 99.0f, 1.39f}, false},
        {"on top of it", {1.5f, 100.01f, 0.5f}, true},
        {"sunk into its top", {1.5f, 99.99f, 0.5f}, false},
        {"under it, the head below y = 99", {1.5f, 97.27f, 0.5f}, true},
        {"under it, the head into it", {1.5f, 97.29f, 0.5f}, false},
    };
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.name);
        const auto why = voxel_grid::edit_refusal(world, eye, air, stone, {glm::vec3(1.5f, 200.0f, 0.5f), b.feet});
        EXPECT_EQ(why, b.taken ? std::nullopt : std::optional<std::string>("a player's body is in the cell"));
    }
}

// The server moves bodies itself: a game's own state is refused as a message out of turn, an input's
// claim that differs from the server's result is answered with the server's body, and an honest one is
// not answered.
TEST(ServerMovesBodies, AStateIsCutALyingClaimIsAnsweredAndAnHonestOneIsNot) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client c(server.port, dir.path / "pins");
    const auto joined = c.join("walker", "walker's password");
    ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
    const glm::vec3 spawn = std::get<net::welcome>(joined).position;

    // Forty cells along x in one step: the server's body took one step of falling from the spawn.
    c.send(net::player_input{1, 0, {1.0f, 0.0f, 0.0f}, spawn + glm::vec3(40.0f, 0.0f, 0.0f), glm::vec3(0.0f), true});
    const auto answer = c.wait_for<net::player_state>(2s);
    ASSERT_TRUE(answer) << c.what_came();
    zib::player body;
    voxel_grid::chunked_voxel_grid terrain;
    body.is_space_free_query = [&terrain](const util::AABB& box) { return voxel_grid::is_space_free(terrain, box); };
    body.position = spawn;
    body.grounded = false;
    zib::step_body(body, {1.0f, 0.0f, 0.0f}, 0);
    EXPECT_EQ(*answer, (net::player_state{1, body.position, body.velocity, body.grounded}));

    // The next step, claimed as the physics gives it: no answer.
    zib::step_body(body, {1.0f, 0.0f, 0.0f}, zib::move_forward);
    c.send(net::player_input{2, zib::move_forward, {1.0f, 0.0f, 0.0f}, body.position, body.velocity, body.grounded});
    EXPECT_FALSE(c.wait_for<net::player_state>(300ms)) << "an honest step was answered";

    c.send(net::player_state{3, spawn + glm::vec3(40.0f, 0.0f, 0.0f), glm::vec3(0.0f), true});
    const auto cut = c.wait_for<net::refusal>(2s);
    ASSERT_TRUE(cut) << c.what_came();
    EXPECT_EQ(cut->reason, net::refusal_reason::bad_message);
    EXPECT_EQ(cut->text, "a message out of turn (type 6)");
    EXPECT_EQ(server.stop(), 0);
}

// The server's own rules for logins: with --no-new-players a name without an account is refused, with
// --max-players a full server refuses the next, five failed logins a minute close the address's door
// even to the right password, and a player comes back where they left.
TEST(ServerLogins, NewNamesFullServerFailedLoginsAndKeptPlaces) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    glm::vec3 left_at{0.0f};
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client friend_(server.port, dir.path / "pins");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(friend_.join("friend", "friend's password")));
        test_client owner(server.port, dir.path / "pins");
        const auto joined = owner.join("owner", "owner's password");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
        std::uint32_t sequence = 0;
        const auto rested = settled_body(owner, sequence); // fallen from the spawn's height to the ground
        ASSERT_TRUE(rested) << owner.what_came();
        left_at = rested->position;
        ASSERT_NE(left_at, std::get<net::welcome>(joined).position);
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
    // The stranger counts as the first failed login; after four the right password still joins, after
    // the fifth it does not.
    const auto wrong_guesses = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const auto wrong = refusal_of(join("friend", "a guess"));
            ASSERT_TRUE(wrong);
            EXPECT_EQ(wrong->reason, net::refusal_reason::wrong_password);
        }
    };
    wrong_guesses(3);
    {
        test_client friend_(server.port, dir.path / "pins");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(friend_.join("friend", "friend's password")))
            << "refused after four failed logins\n" << server.read_log();
        friend_.send(net::leave{});
        ASSERT_TRUE(server.log_shows("friend (127.0.0.1) left"));
    }
    wrong_guesses(1);
    const auto shut = refusal_of(join("friend", "friend's password"));
    ASSERT_TRUE(shut);
    EXPECT_EQ(shut->text, "too many failed logins from this address; wait a minute");
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

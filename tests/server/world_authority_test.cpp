// The world's authority driven with no socket and a clock of the test's own: players join and see each
// other, their bodies move by the server's own physics from their inputs whatever they claim, their
// edits are checked, accepted edits reach the players around, and a player who leaves is taken from the
// others' view with its place kept. Chunks of the world file are read without holding anything up: a
// player waits for the chunks around it with its messages in order, the chunks of a range are sent as
// they are read, and a commit that takes half a second leaves the step's time alone.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "authority_outputs.hpp"
#include "net/frame_reader.hpp"
#include "saving/world_file.hpp"
#include "server/step_stats.hpp"
#include "server/world_authority.hpp"
#include "world/fixed_step.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace {

using namespace std::chrono_literals;
using server::world_authority;

// A solid terrain cell near the feet, within reach of the eye.
voxel_grid::world_coord solid_cell_near(const glm::vec3& feet) {
    voxel_grid::chunked_voxel_grid terrain;
    const auto base = voxel_grid::world_coord::fromGlmVec3(feet);
    for (int dy = 0; dy <= 3; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (!terrain.get({base.x + dx, base.y - dy, base.z}).is_passable)
                return {base.x + dx, base.y - dy, base.z};
    ADD_FAILURE() << "no solid cell under the spawn";
    return base;
}

class WorldAuthority : public ::testing::Test {
protected:
    static constexpr world_authority::player_key alice = 1, bob = 2;

    // Alice at the spawn, bob beside her (not inside her body), each shown the other by the first step.
    void SetUp() override {
        const auto welcome_of = [&](world_authority::player_key key, const char* name) {
            const auto out = world.join(key, name, world.place_of(name), now);
            const auto welcomes = to<net::welcome>(key, out);
            EXPECT_EQ(welcomes.size(), 1u);
            EXPECT_TRUE(std::holds_alternative<net::welcome>(sent(out).at(0).second)) << "the welcome comes first";
            return welcomes.empty() ? net::welcome{} : welcomes.front();
        };
        const net::welcome a = welcome_of(alice, "alice"), b = welcome_of(bob, "bob");
        alice_id = a.player_id;
        bob_id = b.player_id;
        spawn = a.position;
        bob_spawn = b.position;
        ASSERT_NE(alice_id, bob_id);
        EXPECT_NE(bob_spawn, spawn);
        const auto first = world.step();
        ASSERT_EQ(to<net::other_player>(alice, first).size(), 1u);
        EXPECT_EQ(to<net::other_player>(alice, first).front().player_id, bob_id);
        ASSERT_EQ(to<net::other_player>(bob, first).size(), 1u);
        EXPECT_EQ(to<net::other_player>(bob, first).front().player_id, alice_id);
    }

    temp_folder dir;
    world_authority world{dir.path / "world.zib", 4};
    world_authority::clock::time_point now = world_authority::clock::now();
    std::uint32_t alice_id = 0, bob_id = 0;
    glm::vec3 spawn{0.0f}, bob_spawn{0.0f};
};

TEST_F(WorldAuthority, AnEditWithinReachIsTakenAndTheOtherIsTold) {
    const voxel_grid::world_coord cell = solid_cell_near(spawn);
    const auto out = world.receive(alice, net::edit_request{7, cell, voxel_grid::cube_template()}, now);
    EXPECT_TRUE(out.notes.empty());
    EXPECT_EQ(to<net::edit_result>(alice, out),
              (std::vector<net::edit_result>{{7, true, cell, voxel_grid::cube_template()}}));
    EXPECT_EQ(to<net::edit_result>(bob, out), (std::vector<net::edit_result>{{0, true, cell, voxel_grid::cube_template()}}));
    // Broken now: breaking it again is refused.
    const auto again = world.receive(bob, net::edit_request{8, cell, voxel_grid::cube_template()}, now);
    EXPECT_EQ(to<net::edit_result>(bob, again),
              (std::vector<net::edit_result>{{8, false, cell, voxel_grid::cube_template()}}));
    EXPECT_TRUE(to<net::edit_result>(alice, again).empty());
}

TEST_F(WorldAuthority, AnEditOutOfReachIsRefusedWithItsReasonAndNobodyElseHearsOfIt) {
    const voxel_grid::world_coord near = solid_cell_near(spawn);
    const voxel_grid::world_coord far{near.x + 40, near.y, near.z};
    voxel_grid::chunked_voxel_grid terrain;
    const auto out = world.receive(alice, net::edit_request{9, far, voxel_grid::cube_template()}, now);
    EXPECT_EQ(to<net::edit_result>(alice, out), (std::vector<net::edit_result>{{9, false, far, terrain.get(far)}}));
    EXPECT_TRUE(to<net::edit_result>(bob, out).empty());
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0].about, alice);
    EXPECT_EQ(out.notes[0].kind, "refused edits");
    EXPECT_EQ(out.notes[0].text.rfind("edit refused: the cell is out of reach (", 0), 0u) << out.notes[0].text;
}

// What a hostile client once got stored by name (an invisible solid "empty", a walk-through green cube,
// a made-up kind) is no kind: the edit is refused with its reason, the cell stays and nobody else hears.
// (Over the network such a cube has no number at all; the rule refuses it wherever it comes from.) Every
// kind a player may place is taken into the same kind of cell, and digging stays an edit to air.
TEST_F(WorldAuthority, AnEditOfNoKindOrOfAKindNoPlayerPlacesIsRefusedWithItsReason) {
    // The air on top of the ground two cells beside the spawn, where both bodies stand: out of them,
    // within reach.
    const voxel_grid::world_coord column = voxel_grid::world_coord::fromGlmVec3(spawn + glm::vec3(2.0f, 0.0f, 0.0f));
    voxel_grid::chunked_voxel_grid terrain;
    voxel_grid::world_coord air{column.x, column.y + 2, column.z};
    while (terrain.get({air.x, air.y - 1, air.z}).is_passable)
        --air.y;
    ASSERT_TRUE(terrain.get(air).is_passable);
    const struct {
        const char* name;
        voxel_grid::cube_template cube;
        const char* reason;
    } refused[] = {
        {"a solid empty", voxel_grid::cube_template("empty", false), "no kind of cube is a solid empty"},
        {"a walk-through green cube", voxel_grid::cube_template("green_cube", true),
         "no kind of cube is a passable green_cube"},
        {"a made-up kind", voxel_grid::cube_template("zzz_no_such_texture", false),
         "no kind of cube is a solid zzz_no_such_texture"},
    };
    std::uint32_t id = 20;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const auto out = world.receive(alice, net::edit_request{++id, air, r.cube}, now);
        ASSERT_EQ(out.notes.size(), 1u);
        EXPECT_EQ(out.notes[0].text.rfind(std::string("edit refused: ") + r.reason + " (", 0), 0u) << out.notes[0].text;
        // Refused with the cell as it stays: air.
        EXPECT_EQ(to<net::edit_result>(alice, out),
                  (std::vector<net::edit_result>{{id, false, air, voxel_grid::cube_template()}}));
        EXPECT_TRUE(to<net::edit_result>(bob, out).empty());
    }
    for (const voxel_grid::cube_kind& kind : voxel_grid::cube_kinds) {
        if (kind.name == "empty")
            continue;
        SCOPED_TRACE(std::string(kind.name));
        const voxel_grid::cube_template cube = voxel_grid::template_of(*voxel_grid::kind_named(kind.name));
        const auto out = world.receive(alice, net::edit_request{++id, air, cube}, now);
        if (kind.placeable) {
            EXPECT_TRUE(out.notes.empty()) << out.notes.front().text;
            EXPECT_EQ(to<net::edit_result>(alice, out), (std::vector<net::edit_result>{{id, true, air, cube}}));
            const auto dug = world.receive(alice, net::edit_request{++id, air, voxel_grid::cube_template()}, now);
            EXPECT_EQ(to<net::edit_result>(alice, dug),
                      (std::vector<net::edit_result>{{id, true, air, voxel_grid::cube_template()}}));
        } else {
            ASSERT_EQ(out.notes.size(), 1u);
            EXPECT_NE(out.notes[0].text.find("cannot be placed"), std::string::npos) << out.notes[0].text;
        }
    }
}

TEST_F(WorldAuthority, AnHonestWalkIsNeverAnsweredAndTheOthersSeeIt) {
    honest_body game(spawn);
    std::optional<net::other_player> seen;
    for (int i = 1; i <= 30; ++i) {
        const auto t = now + std::chrono::microseconds(static_cast<long>(i * physics_step * 1000));
        EXPECT_TRUE(to<net::player_state>(alice, world.receive(alice, game.step(zib::move_forward), t)).empty())
            << "step " << i;
        for (const net::other_player& o : to<net::other_player>(bob, world.step(t)))
            seen = o;
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->player_id, alice_id);
    EXPECT_EQ(seen->position, game.body.position);
    EXPECT_GT(game.body.position.x - spawn.x, 3.0f) << "the walk went nowhere";
}

TEST_F(WorldAuthority, APlayerWhoLeavesIsTakenFromTheOthersViewAndItsPlaceIsKept) {
    honest_body game(bob_spawn);
    for (int i = 1; i <= 3; ++i)
        world.receive(bob, game.step(zib::move_forward), now + 40ms * i);
    const glm::vec3 step = game.body.position;
    ASSERT_NE(step, bob_spawn);
    const auto out = world.leave(bob);
    EXPECT_EQ(to<net::player_left>(alice, out), (std::vector<net::player_left>{{bob_id}}));
    // And the chat's line of it, to everyone still there.
    EXPECT_EQ(to<net::chat_line>(alice, out), (std::vector<net::chat_line>{{net::chat_source::left, "bob", ""}}));
    EXPECT_EQ(sent(out).size(), 2u);
    EXPECT_EQ(world.place_of("bob"), step);
    // Gone from the world: nothing more goes to it or about it.
    EXPECT_TRUE(world.receive(bob, net::player_input{}, now + 200ms).sends.empty());
    for (int i = 0; i < 2; ++i)
        for (const auto& [who, m] : sent(world.step()))
            EXPECT_NE(who, bob);
}

// A hostile game tries what moved bodies where no body could while the server checked only where the
// reported states ended: states (which a game no longer sends; the hub refuses them) and inputs whose
// claims lie. The server's body, which the others are shown and which the edits are checked from, goes
// only where its own physics takes it.
class HostileMoves : public WorldAuthority {
protected:
    static world_authority::clock::duration steps(double n) {
        return std::chrono::duration_cast<world_authority::clock::duration>(
            std::chrono::duration<double, std::milli>(n * physics_step));
    }
    glm::vec3 body() const {
        const auto state = world.body_of(alice);
        EXPECT_TRUE(state);
        return state ? state->position : glm::vec3(0.0f);
    }
    // One step of the server at `t`; where bob is shown alice, kept.
    void step_at(world_authority::clock::time_point t) {
        for (const net::other_player& o : to<net::other_player>(bob, world.step(t)))
            if (o.player_id == alice_id)
                shown.push_back(o.position);
    }
    // A cheat's input: the moves, and a claim of its own choosing.
    net::player_input lie(std::uint8_t moves, const glm::vec3& claimed) {
        return net::player_input{++sequence, moves, {1.0f, 0.0f, 0.0f}, claimed, glm::vec3(0.0f), true};
    }
    std::vector<glm::vec3> shown;
    std::uint32_t sequence = 0;
};

TEST_F(HostileMoves, NoClaimTakesABodyThroughAWallOneCubeThick) {
    // A wall right before alice, along x, up to two cubes above her feet, built up from the ground.
    const voxel_grid::world_coord feet = voxel_grid::world_coord::fromGlmVec3(spawn);
    const voxel_grid::world_coord low{feet.x + 1, feet.y, feet.z}, high{feet.x + 1, feet.y + 1, feet.z};
    voxel_grid::chunked_voxel_grid terrain;
    int ground = low.y;
    while (ground > 0 && terrain.get({low.x, ground - 1, low.z}).is_passable)
        --ground;
    std::vector<voxel_grid::world_coord> wall;
    for (int y = ground; y <= high.y; ++y)
        wall.push_back({low.x, y, low.z});
    std::uint32_t id = 0;
    for (const voxel_grid::world_coord& cell : wall) {
        const auto out = world.receive(alice, net::edit_request{++id, cell, voxel_grid::cube_template("white_cube")}, now);
        const auto result = to<net::edit_result>(alice, out);
        ASSERT_EQ(result.size(), 1u);
        ASSERT_TRUE(result[0].applied || !result[0].cube.is_passable)
            << "no wall at " << cell.x << " " << cell.y << " " << cell.z;
    }
    // Beyond it, where a body fits.
    glm::vec3 beyond = spawn + glm::vec3(2.5f, 0.0f, 0.0f);
    for (const float dy : {0.0f, -1.0f, 1.0f, -2.0f})
        if (server::body_fits(terrain, spawn + glm::vec3(2.5f, dy, 0.0f))) {
            beyond = spawn + glm::vec3(2.5f, dy, 0.0f);
            break;
        }
    std::vector<net::player_state> answers;
    for (int i = 1; i <= 60; ++i) {
        const auto t = now + steps(i);
        world.receive(alice, net::player_state{static_cast<std::uint32_t>(i), beyond, glm::vec3(0.0f), true}, t);
        for (const net::player_state& s : to<net::player_state>(alice, world.receive(alice, lie(zib::move_forward, beyond), t)))
            answers.push_back(s);
        step_at(t);
    }
    const float wall_face = static_cast<float>(low.x);
    ASSERT_FALSE(answers.empty()) << "the lie was never answered";
    for (const net::player_state& s : answers)
        EXPECT_LE(s.position.x + 0.4f, wall_face) << "answered beyond the wall";
    for (const glm::vec3& p : shown)
        EXPECT_LE(p.x + 0.4f, wall_face) << "shown beyond the wall";
    EXPECT_LE(body().x + 0.4f, wall_face);
    EXPECT_GT(body().x, spawn.x) << "the body did not even walk up to the wall";
}

TEST_F(HostileMoves, ABodyRisesOnlyAsHighAsAJumpAndComesDownWhenItsGameFallsSilent) {
    // Two seconds of claims climbing 1.3 cells a step, with the jump held; then silence.
    glm::vec3 claimed = spawn;
    for (int i = 1; i <= 60; ++i) {
        const auto t = now + steps(i);
        claimed.y = std::min(claimed.y + 1.3f, spawn.y + 40.0f);
        world.receive(alice, net::player_state{static_cast<std::uint32_t>(i), claimed, glm::vec3(0.0f), false}, t);
        world.receive(alice, lie(zib::move_jump, claimed), t);
        step_at(t);
    }
    static const zib::player physics;
    const float apex = physics.jump_start_speed * physics.jump_start_speed / (2.0f * physics.gravity);
    EXPECT_LE(body().y, spawn.y + apex + 0.01f);
    for (const glm::vec3& p : shown)
        EXPECT_LE(p.y, spawn.y + apex + 0.01f) << "shown above a jump's height";
    // Landed (a step at a time), one more jump, then nothing from the game: the server steps the body
    // down itself.
    int i = 60;
    while (!world.body_of(alice)->grounded) {
        world.receive(alice, lie(0, spawn), now + steps(++i));
        ASSERT_LT(i, 200) << "never landed";
    }
    const glm::vec3 ground = body();
    const auto last = now + steps(++i);
    world.receive(alice, lie(zib::move_jump, spawn + glm::vec3(0.0f, 5.0f, 0.0f)), last);
    ASSERT_GT(body().y, ground.y) << "the jump was not taken";
    for (int j = 1; j <= 60; ++j)
        step_at(last + steps(j));
    EXPECT_NEAR(body().y, ground.y, 0.05f) << "left hovering by a silent game";
    EXPECT_TRUE(world.body_of(alice)->grounded);
}

TEST_F(HostileMoves, ASilentBodyIsSteppedOnOnlyOnceItLagsMoreThanTheBurst) {
    int i = 0;
    while (!world.body_of(alice)->grounded) { // lands on the spawn's ground, a step at a time
        world.receive(alice, lie(0, spawn), now + steps(++i));
        ASSERT_LT(i, 200) << "never landed";
    }
    const float ground = body().y;
    const auto start = now + steps(++i);
    world.receive(alice, lie(zib::move_jump, spawn), start); // jumps
    const int ran = 1; // the body is one step ahead of the clock at `start`
    const float up = body().y;
    ASSERT_GT(up, ground);
    const auto inside = start + steps(server::input_burst_steps + ran - 0.5);
    const auto out = world.step(inside);
    EXPECT_EQ(body().y, up) << "stepped on within the burst";
    EXPECT_TRUE(to<net::player_state>(alice, out).empty());
    const auto past = world.step(start + steps(server::input_burst_steps + ran + 1.5));
    EXPECT_NE(body().y, up) << "not stepped on past the burst";
    const auto told = to<net::player_state>(alice, past);
    ASSERT_EQ(told.size(), 1u) << "the game was not told";
    EXPECT_EQ(told[0].sequence, sequence);
    EXPECT_EQ(told[0].position, body());
}

// A game whose window takes a second to open sends its first input a second after its welcome: the body
// waited where it came in, so the first step of an honest game matches and is not answered.
TEST_F(HostileMoves, ABodyWaitsForItsGamesFirstInputSoAGameSlowToStartIsNotPulledBack) {
    const glm::vec3 came_in = body();
    for (int i = 1; i <= 30; ++i)
        EXPECT_TRUE(to<net::player_state>(alice, world.step(now + steps(i))).empty()) << "step " << i;
    EXPECT_EQ(body(), came_in);
    honest_body game(came_in);
    const auto first = world.receive(alice, game.step(zib::move_forward), now + steps(31));
    EXPECT_TRUE(to<net::player_state>(alice, first).empty()) << "the first step was pulled back";
}

TEST_F(HostileMoves, InputsSentFasterThanTimeAllowsGainNoSpeed) {
    // 37 times as many inputs as steps, over one second, each claiming an honest step's walk further.
    honest_body game(spawn);
    int answered = 0;
    for (int i = 1; i <= 37 * 30; ++i) {
        const auto t = now + steps(i / 37.0);
        net::player_input input = game.step(zib::move_forward);
        world.receive(alice, net::player_state{input.sequence, input.position, input.velocity, input.grounded}, t);
        answered += static_cast<int>(to<net::player_state>(alice, world.receive(alice, input, t)).size());
        if (i % 37 == 0)
            step_at(t);
    }
    static const zib::player physics;
    // A second of walking, and the burst the clock allows ahead of it.
    const float most = physics.walk_speed * (1.0f + server::input_burst_steps * physics_step / 1000.0f);
    EXPECT_LE(glm::distance(body(), spawn), most);
    for (const glm::vec3& p : shown)
        EXPECT_LE(glm::distance(p, spawn), most) << "shown faster than walking";
    EXPECT_GT(glm::distance(body(), spawn), 4.0f) << "the walk went nowhere";
    EXPECT_GT(answered, 37 * 30 / 2) << "inputs beyond the clock were not answered";
}

TEST_F(HostileMoves, ABurstOfInputsIsRunUpToItsBoundAndNotOneMore) {
    honest_body game(spawn);
    const auto t = now + steps(1);
    // The first input starts the count; the burst's worth more at the same instant are run.
    for (int i = 1; i <= server::input_burst_steps; ++i)
        EXPECT_TRUE(to<net::player_state>(alice, world.receive(alice, game.step(zib::move_forward), t)).empty())
            << "input " << i << " was not run";
    const glm::vec3 run = body();
    EXPECT_EQ(run, game.body.position);
    const net::player_input one_more = game.step(zib::move_forward);
    const auto answer = to<net::player_state>(alice, world.receive(alice, one_more, t));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].sequence, one_more.sequence);
    EXPECT_EQ(answer[0].position, run) << "an input beyond the burst moved the body";
}

TEST_F(HostileMoves, TwentySecondsOfInputsWithoutStatesLeaveNoRoomForAJump) {
    // The game stands and sends only inputs for 20 s, then claims a leap of 220 cells.
    honest_body game(spawn);
    for (int i = 1; i <= 20 * 30; ++i) {
        const auto t = now + steps(i);
        world.receive(alice, game.step(0), t);
        if (i % 30 == 0)
            step_at(t);
    }
    const auto t = now + steps(20 * 30 + 1);
    const glm::vec3 leap = spawn + glm::vec3(220.0f, 0.0f, 0.0f);
    sequence = game.sequence;
    world.receive(alice, net::player_state{game.sequence + 1, leap, glm::vec3(0.0f), true}, t);
    const auto answer = to<net::player_state>(alice, world.receive(alice, lie(zib::move_forward, leap), t));
    ASSERT_EQ(answer.size(), 1u);
    // Where standing left it (on the ground, which lies a little below the spawn's feet) and one step on.
    EXPECT_LT(glm::distance(answer[0].position, spawn), 2.0f);
    EXPECT_LT(glm::distance(body(), spawn), 2.0f);
    world.leave(alice);
    EXPECT_LT(glm::distance(world.place_of("alice"), spawn), 2.0f) << "the leap was kept as the place";
}

TEST_F(HostileMoves, AClaimIsAnsweredWithTheServersBodyBeyondTheToleranceAndNotWithin) {
    honest_body game(spawn);
    const glm::vec3 off{1.0f, 0.0f, 0.0f};
    const struct {
        const char* name;
        float by;
        bool answered;
    } cases[] = {{"exact", 0.0f, false},
                 {"just within", 0.9f * server::claim_tolerance, false},
                 {"just beyond", 2.0f * server::claim_tolerance, true},
                 {"five cells away", 5.0f, true}};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::player_input input = game.step(0);
        const glm::vec3 truth = input.position;
        input.position += off * c.by;
        const auto answer = to<net::player_state>(alice, world.receive(alice, input, now + steps(++i)));
        EXPECT_EQ(body(), truth) << "the claim moved the body";
        ASSERT_EQ(answer.size(), c.answered ? 1u : 0u);
        if (c.answered)
            EXPECT_EQ(answer[0], (net::player_state{input.sequence, truth, game.body.velocity, game.body.grounded}));
    }
}

// Each player is kept the range it was granted: the view distance it asked for, up to the server's most.
class GrantedRanges : public ::testing::Test {
protected:
    static constexpr int most = 8;
    // Six chunks out on x: within a range of 8 from the spawn's chunk, beyond one of 4.
    static constexpr float six_chunks = 6.0f * 16.0f;

    net::welcome join(world_authority::player_key key, const std::string& name, const glm::vec3& place,
                      int asked) {
        const auto welcomes = to<net::welcome>(key, world.join(key, name, place, now, asked));
        EXPECT_EQ(welcomes.size(), 1u);
        return welcomes.empty() ? net::welcome{} : welcomes.front();
    }

    temp_folder dir;
    world_authority world{dir.path / "world.zib", most};
    world_authority::clock::time_point now = world_authority::clock::now();
};

TEST_F(GrantedRanges, TheWelcomeGrantsWhatWasAskedUpToTheMost) {
    const struct {
        int asked, granted;
    } cases[] = {{1, 1}, {4, 4}, {most, most}, {most + 1, most}, {net::max_view_distance, most}};
    world_authority::player_key key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("asked " + std::to_string(c.asked));
        ++key;
        EXPECT_EQ(join(key, "p" + std::to_string(key), world.place_of("p"), c.asked).view_distance, c.granted);
    }
}

TEST_F(GrantedRanges, AnEditAndABodySixChunksAwayReachOnlyThePlayerGrantedEight) {
    static constexpr world_authority::player_key editor = 1, granted_8 = 2, granted_4 = 3, at_the_edge = 4;
    const glm::vec3 spawn = world.place_of("editor");
    const glm::vec3 away = spawn + glm::vec3(six_chunks, 0.0f, 0.0f);
    join(editor, "editor", spawn, 4);
    ASSERT_EQ(join(granted_8, "far", away, 8).view_distance, 8);
    ASSERT_EQ(join(granted_4, "near-sighted", away, 4).view_distance, 4);
    // Eight chunks the other way: at the edge of its range, two buckets of 4 chunks from the editor's.
    ASSERT_EQ(join(at_the_edge, "edge", spawn - glm::vec3(8.0f * 16.0f, 0.0f, 0.0f), 8).view_distance, 8);

    // The bodies: the editor is shown to the ones granted 8; the two far ones see each other.
    const auto shown = world.step();
    const auto ids = [&](world_authority::player_key key) {
        std::vector<std::uint32_t> found;
        for (const net::other_player& o : to<net::other_player>(key, shown))
            found.push_back(o.player_id);
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(ids(granted_8), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(ids(granted_4), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(ids(at_the_edge), (std::vector<std::uint32_t>{1}));
    // Granted only 4, the editor sees neither.
    EXPECT_TRUE(ids(editor).empty());

    const voxel_grid::world_coord cell = solid_cell_near(spawn);
    const auto out = world.receive(editor, net::edit_request{5, cell, voxel_grid::cube_template()}, now);
    ASSERT_EQ(to<net::edit_result>(editor, out).size(), 1u);
    ASSERT_TRUE(to<net::edit_result>(editor, out).front().applied);
    EXPECT_EQ(to<net::edit_result>(granted_8, out),
              (std::vector<net::edit_result>{{0, true, cell, voxel_grid::cube_template()}}));
    EXPECT_TRUE(to<net::edit_result>(granted_4, out).empty()) << "an edit beyond a range of 4 reached it";
}

// A world file keeping a copy of each of the chunks: its terrain with a green cube at the marker, high in
// the chunk (in the air above the terrain for the chunks at the ground).
const voxel_grid::intra_chunk_coord marker(3, 15, 5);
void store_chunks(const std::filesystem::path& file, const std::vector<voxel_grid::chunk_coord>& chunks) {
    world_save::world_file stored(file);
    world_save::world_batch batch;
    for (const voxel_grid::chunk_coord& chunk : chunks) {
        voxel_grid::data_chunk cells;
        cells.generate(chunk);
        cells.set(marker, voxel_grid::cube_template("green_cube", false));
        batch.chunks.emplace(chunk, world_save::encode_chunk_blob(cells));
    }
    stored.write(batch);
}

// The chunks from `low` to `high`, bounds inclusive.
std::vector<voxel_grid::chunk_coord> box(const voxel_grid::chunk_coord& low, const voxel_grid::chunk_coord& high) {
    std::vector<voxel_grid::chunk_coord> chunks;
    for (int x = low.x; x <= high.x; ++x)
        for (int y = low.y; y <= high.y; ++y)
            for (int z = low.z; z <= high.z; ++z)
                chunks.emplace_back(x, y, z);
    return chunks;
}

// What the polls sent, in order, until `done` holds for it, for at most 5 s.
template <typename Done>
std::vector<std::pair<world_authority::player_key, net::message>> poll_until(world_authority& world, Done done,
                                                                             const char* waiting_for) {
    std::vector<std::pair<world_authority::player_key, net::message>> got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done(got)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no " << waiting_for << " within 5 s; " << got.size() << " messages came";
            break;
        }
        for (auto& m : sent(world.poll()))
            got.push_back(std::move(m));
        std::this_thread::sleep_for(1ms);
    }
    return got;
}

// A world whose chunks around a place twelve chunks out on x are all stored, and one more within a range
// of 4 from the spawn's chunk but not next to it.
class StoredChunks : public ::testing::Test {
protected:
    static constexpr world_authority::player_key alice = 1, bob = 2;
    static inline const voxel_grid::chunk_coord far_chunk{12, 0, 0}, in_range_of_spawn{3, 0, 0};

    StoredChunks() {
        std::vector<voxel_grid::chunk_coord> chunks = box({11, -1, -1}, {13, 1, 1});
        chunks.push_back(in_range_of_spawn);
        store_chunks(dir.path / "world.zib", chunks);
    }

    // Where alice comes in: on the ground of the far chunk (some columns of the terrain hold no cube).
    glm::vec3 far_place() {
        voxel_grid::chunked_voxel_grid terrain;
        for (int x = 2; x < 14; ++x)
            for (int z = 2; z < 14; ++z) {
                glm::vec3 feet(far_chunk.x * 16 + x + 0.5f, 16.0f, z + 0.5f);
                while (feet.y > 0.0f && server::body_fits(terrain, feet - glm::vec3(0.0f, 1.0f, 0.0f)))
                    feet.y -= 1.0f;
                if (feet.y >= 3.0f)
                    return feet;
            }
        ADD_FAILURE() << "no ground in the far chunk";
        return {};
    }

    static bool has_marker(const net::chunk_data& chunk) {
        voxel_grid::data_chunk cells;
        world_save::fill_chunk(chunk.cells, cells);
        return cells.get(marker).textureName == "green_cube";
    }

    temp_folder dir;
    world_authority::clock::time_point now = world_authority::clock::now();
};

TEST_F(StoredChunks, AJoinAndTheMessagesAfterItWaitForTheChunksAroundTheBodyThenGoOnInOrder) {
    world_authority world{dir.path / "world.zib", 4};
    const glm::vec3 spawn = world.place_of("bob");
    ASSERT_EQ(to<net::welcome>(bob, world.join(bob, "bob", spawn, now)).size(), 1u) << "nothing stored near the spawn";

    const glm::vec3 place = far_place();
    EXPECT_TRUE(world.join(alice, "alice", place, now).sends.empty()) << "welcomed before its chunks were read";
    // An input claiming a leap no body can make (answered with the server's body), an edit, another such
    // input: held in this order.
    const voxel_grid::world_coord cell = solid_cell_near(place);
    const glm::vec3 view(1.0f, 0.0f, 0.0f);
    for (const net::message& m :
         {net::message(net::player_input{1, 0, view, place + glm::vec3(0.0f, 40.0f, 0.0f), glm::vec3(0.0f), false}),
          net::message(net::edit_request{7, cell, voxel_grid::cube_template()}),
          net::message(net::player_input{2, 0, view, place + glm::vec3(40.0f, 0.0f, 0.0f), glm::vec3(0.0f), false})})
        EXPECT_TRUE(world.receive(alice, m, now + 100ms).sends.empty()) << "handled before its chunks were read";
    // Another player's messages are not held.
    const auto edited = world.receive(bob, net::edit_request{8, solid_cell_near(spawn), voxel_grid::cube_template()}, now);
    EXPECT_EQ(to<net::edit_result>(bob, edited).size(), 1u);

    const auto got = poll_until(
        world,
        [](const auto& messages) {
            return std::any_of(messages.begin(), messages.end(), [](const auto& m) {
                const auto* s = std::get_if<net::player_state>(&m.second);
                return s && s->sequence == 2;
            });
        },
        "answer to the second leap");
    std::vector<std::string> order;
    std::size_t chunks = 0;
    for (const auto& [who, m] : got) {
        if (who != alice)
            continue;
        if (std::holds_alternative<net::welcome>(m))
            order.push_back("welcome");
        else if (const auto* chunk = std::get_if<net::chunk_data>(&m)) {
            ++chunks;
            EXPECT_TRUE(has_marker(*chunk)) << "a stored chunk came without its cells";
        } else if (const auto* s = std::get_if<net::player_state>(&m))
            order.push_back("state " + std::to_string(s->sequence));
        else if (const auto* e = std::get_if<net::edit_result>(&m))
            order.push_back("edit " + std::to_string(e->request_id));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"welcome", "state 1", "edit 7", "state 2"}));
    EXPECT_EQ(chunks, 27u) << "the stored chunks within its range";
    EXPECT_EQ(world.reads_waited_for(), 0u);
}

TEST_F(StoredChunks, TheStoredChunksOfARangeAreSentAsTheyAreRead) {
    world_authority world{dir.path / "world.zib", 4};
    const auto welcomed = world.join(bob, "bob", world.place_of("bob"), now);
    ASSERT_EQ(to<net::welcome>(bob, welcomed).size(), 1u);
    EXPECT_TRUE(to<net::chunk_data>(bob, welcomed).empty()) << "sent before it was read";
    const auto got = poll_until(
        world, [](const auto& messages) { return !messages.empty(); }, "chunk");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, bob);
    const auto* chunk = std::get_if<net::chunk_data>(&got[0].second);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->coord, in_range_of_spawn);
    EXPECT_TRUE(has_marker(*chunk));
    // In memory now: the next player at the spawn is sent it with its welcome.
    const auto second = world.join(alice, "alice", world.place_of("alice"), now);
    ASSERT_EQ(to<net::chunk_data>(alice, second).size(), 1u);
    EXPECT_EQ(to<net::chunk_data>(alice, second).front().coord, in_range_of_spawn);
    EXPECT_EQ(world.reads_waited_for(), 0u);
}

// A chunk edited and let go from memory while its saved copy still waits for the writer, then found
// again: once the copy is written and forgotten, a message touching the chunk does not wait for the disk.
TEST_F(StoredChunks, AChunkWhoseSavedCopyIsStillInMemoryIsTakenBeforeTheWriterLetsItGo) {
    world_authority world{dir.path / "world.zib", 4};
    const glm::vec3 place = far_place();
    const auto welcomed = [](world_authority::player_key key) {
        return [key](const auto& messages) {
            return std::any_of(messages.begin(), messages.end(), [key](const auto& m) {
                return m.first == key && std::holds_alternative<net::welcome>(m.second);
            });
        };
    };
    world.join(alice, "alice", place, now);
    poll_until(world, welcomed(alice), "welcome for alice");
    const voxel_grid::world_coord cell = solid_cell_near(place);
    ASSERT_TRUE(to<net::edit_result>(alice, world.receive(alice, net::edit_request{1, cell, voxel_grid::cube_template()}, now)).at(0).applied);
    // Alone, alice leaves: the next step lets every chunk go, the edited one too, whose copy waits.
    world.leave(alice);
    world.step();
    ASSERT_EQ(world.chunks_held(), 0u);
    world.join(bob, "bob", place, now);
    poll_until(world, welcomed(bob), "welcome for bob");
    world.close(); // the copy written, and forgotten by the world file
    const std::uint64_t waited = world.reads_waited_for();
    const auto edited = world.receive(bob, net::edit_request{2, cell, voxel_grid::cube_template()}, now + 100ms);
    EXPECT_EQ(to<net::edit_result>(bob, edited).size(), 1u);
    EXPECT_EQ(world.reads_waited_for(), waited) << "a read waited for on the loop";
}

TEST_F(StoredChunks, APlayerHoldingMoreMessagesThanTheBoundIsCutOnce) {
    world_authority world{dir.path / "world.zib", 4};
    world.join(alice, "alice", far_place(), now);
    for (std::size_t i = 0; i < world_authority::max_held_messages; ++i)
        ASSERT_TRUE(world.receive(alice, net::player_input{}, now).cuts.empty()) << "cut at " << i + 1 << " held";
    const auto over = world.receive(alice, net::player_input{}, now);
    ASSERT_EQ(over.cuts.size(), 1u);
    EXPECT_EQ(over.cuts[0].who, alice);
    EXPECT_EQ(over.cuts[0].reason, "too many messages while its chunks were read");
    EXPECT_TRUE(world.receive(alice, net::player_input{}, now).cuts.empty()) << "cut twice";
}

// Players walking into stored chunks while every commit of the world file takes half a second: the loop's
// passes (messages, the reads that came back, the 30 Hz step) are timed as the server's loop times them.
// A pass that waited for a read behind a commit would take up to 500 ms.
TEST(SlowCommits, PlayersWalkingIntoStoredChunksDuringAHalfSecondCommitDoNotSlowTheStep) {
    temp_folder dir;
    // The ground layer's chunks below the walks, from the spawn 14 chunks out on x.
    store_chunks(dir.path / "world.zib", box({-1, -1, -1}, {14, -1, 4}));
    // A range of 1: the chunks around each body, the least a player is sent, so that the passes time the
    // reads and the waiting, not the sending of chunks (a test build with sanitizers is slow at that).
    world_authority world{dir.path / "world.zib", 1};
    world.slow_commits_by(500ms);
    const std::uint64_t read_at_start = world.reads_waited_for(); // the spawn's column
    const world_authority::player_key editor = 100;
    const auto start = world_authority::clock::now();
    const glm::vec3 spawn = world.place_of("editor");
    world.join(editor, "editor", spawn, start);
    // The cells the editor breaks, one every 100 ms: each edit is saved, so a commit is always under way.
    std::vector<voxel_grid::world_coord> breakable;
    {
        voxel_grid::chunked_voxel_grid terrain;
        const auto feet = voxel_grid::world_coord::fromGlmVec3(spawn);
        for (int dx = -2; dx <= 2; ++dx)
            for (int dz = -2; dz <= 2; ++dz)
                for (int dy = 1; dy <= 3; ++dy)
                    if (!terrain.get({feet.x + dx, feet.y - dy, feet.z + dz}).is_passable)
                        breakable.emplace_back(feet.x + dx, feet.y - dy, feet.z + dz);
    }
    ASSERT_GE(breakable.size(), 30u);
    // Eight walkers, each in its own row of chunks, starting a cell or two before a chunk's border and
    // walking out along x by the server's physics (jumping over the terraces), an input a step: each
    // crosses into chunks whose neighbours are stored and must be read.
    constexpr int walkers = 8;
    for (int i = 0; i < walkers; ++i)
        world.join(static_cast<world_authority::player_key>(i + 1), "walker-" + std::to_string(i),
                   glm::vec3(15.0f - 2.0f * static_cast<float>(i % 2), 12.0f, 0.5f + 8.0f * static_cast<float>(i)),
                   start);
    server::step_stats stats(std::chrono::hours(1), start);
    std::size_t chunks_sent = 0;
    std::uint32_t sequence = 0;
    auto next_step = start;
    constexpr int passes = 300; // 10 ms apart: 3 s, six commits
    for (int pass = 0; pass < passes; ++pass) {
        std::this_thread::sleep_until(start + pass * 10ms);
        const auto began = world_authority::clock::now();
        world_authority::outputs out;
        const auto keep = [&](world_authority::outputs more) {
            for (auto& d : more.sends)
                out.sends.push_back(std::move(d));
        };
        const bool stepping = began >= next_step;
        if (stepping) {
            ++sequence;
            for (int i = 0; i < walkers; ++i)
                keep(world.receive(static_cast<world_authority::player_key>(i + 1),
                                   net::player_input{sequence, net::player_input::forward | net::player_input::jump,
                                                     {1.0f, 0.0f, 0.0f}},
                                   began));
        }
        if (pass % 10 == 0 && pass / 10 < static_cast<int>(breakable.size()))
            keep(world.receive(editor, net::edit_request{static_cast<std::uint32_t>(pass), breakable[pass / 10],
                                                         voxel_grid::cube_template()},
                               began));
        keep(world.poll());
        if (stepping) {
            keep(world.step());
            next_step += 33ms;
        }
        stats.pass(began, world_authority::clock::now(), stepping);
        chunks_sent += to<net::chunk_data>(1, out).size();
    }
    const server::stats_interval figures = stats.take(world_authority::clock::now(), walkers + 1);
    const double p99 = server::nearest_rank(figures.step_pass_ms, 0.99);
    EXPECT_LT(p99, 100.0) << "step pass p99 " << p99 << " ms; step passes: " << figures.step_pass_ms.size()
                          << ", the longest pass " << figures.longest_pass_ms << " ms";
    // The first walker crossed into the next chunk along x, whose stored neighbours below were read and
    // sent to it as it went, after the nine around its start.
    EXPECT_GE(chunks_sent, 10u);
    EXPECT_EQ(world.reads_waited_for(), read_at_start);
}

} // namespace

namespace {

// A granted range reaches up and down as far as the game draws it in the world's land: in a land of
// many layers at least its relief (view_range::in_land), so that what the game draws far above or below
// it comes with its changes; in the classic land as far as across. The stored chunks just within the
// reach on each side are sent, those one layer further, or one chunk further across, are not.
TEST(LandReach, TheStoredChunksSentReachAsFarUpAndDownAsTheGameDrawsInTheLand) {
    for (const voxel_grid::land_kind kind : {voxel_grid::land_kind::classic, voxel_grid::land_kind::natural}) {
        SCOPED_TRACE(voxel_grid::land_name(kind));
        temp_folder dir;
        const std::filesystem::path file = dir.path / "world.zib";
        voxel_grid::land_choice choice;
        choice.fresh = {kind, 3};
        constexpr int granted = 4;
        const voxel_grid::view_range reach = voxel_grid::view_range::cube(granted).in_land(kind);
        if (kind == voxel_grid::land_kind::natural)
            ASSERT_GT(reach.vertical, granted + 1);
        voxel_grid::chunk_coord centre{0, 0, 0};
        glm::vec3 spawn{0.0f};
        {
            const world_authority first(file, granted, choice);
            spawn = first.place_of("p");
            centre = voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(spawn)).first;
        }
        const auto at = [&](int dx, int dy) { return voxel_grid::chunk_coord(centre.x + dx, centre.y + dy, centre.z); };
        const std::vector<voxel_grid::chunk_coord> sent_ones{at(1, reach.vertical), at(-1, -reach.vertical),
                                                             at(granted, granted), at(0, granted + 1)};
        const std::vector<voxel_grid::chunk_coord> kept_back{at(0, reach.vertical + 1), at(0, -reach.vertical - 1),
                                                             at(granted + 1, 0)};
        {
            world_save::world_file stored(file, world_save::world_file::reading::everything, choice);
            world_save::world_batch batch;
            for (const auto& list : {sent_ones, kept_back})
                for (const voxel_grid::chunk_coord& chunk : list) {
                    voxel_grid::data_chunk cells;
                    cells.generate(chunk, choice.fresh);
                    cells.set(marker, voxel_grid::cube_template("green_cube", false));
                    batch.chunks.emplace(chunk, world_save::encode_chunk_blob(cells));
                }
            stored.write(batch);
        }
        world_authority world(file, granted, choice);
        std::set<voxel_grid::chunk_coord> got;
        const auto take = [&](const world_authority::outputs& out) {
            for (const net::chunk_data& chunk : to<net::chunk_data>(1, out))
                got.insert(chunk.coord);
        };
        take(world.join(1, "p", spawn, world_authority::clock::now(), granted));
        std::set<voxel_grid::chunk_coord> expected(sent_ones.begin(), sent_ones.end());
        if (kind == voxel_grid::land_kind::classic)
            expected.erase(at(0, granted + 1)); // beyond 4 layers up
        for (const auto deadline = std::chrono::steady_clock::now() + 5s;
             got.size() < expected.size() && std::chrono::steady_clock::now() < deadline;) {
            take(world.poll());
            std::this_thread::sleep_for(1ms);
        }
        for (int i = 0; i < 50; ++i) { // and nothing more comes
            take(world.poll());
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(got, expected);
    }
}

} // namespace

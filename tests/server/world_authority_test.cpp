// The world's authority driven with no socket and a clock of the test's own: players join and see each
// other, their moves and edits are checked, accepted edits reach the players around, and a player who
// leaves is taken from the others' view with its place kept.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "net/frame_reader.hpp"
#include "server/world_authority.hpp"
#include "zib/player.hpp"

namespace {

using namespace std::chrono_literals;
using server::world_authority;

// What an event sent, decoded: each message with the key of the player it went to, in order.
std::vector<std::pair<world_authority::player_key, net::message>> sent(const world_authority::outputs& out) {
    std::vector<std::pair<world_authority::player_key, net::message>> messages;
    for (const world_authority::delivery& d : out.sends) {
        net::frame_reader reader;
        reader.feed(*d.frame);
        std::optional<net::message> m = reader.next();
        EXPECT_TRUE(m) << "a delivery held no whole message";
        if (m)
            messages.emplace_back(d.to, std::move(*m));
        EXPECT_FALSE(reader.next()) << "a delivery held more than one message";
    }
    return messages;
}

// The messages of one kind that went to one player.
template <typename M>
std::vector<M> to(world_authority::player_key key, const world_authority::outputs& out) {
    std::vector<M> found;
    for (auto& [who, m] : sent(out))
        if (who == key && std::holds_alternative<M>(m))
            found.push_back(std::get<M>(m));
    return found;
}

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

    // Both at the spawn, each shown the other by the first step.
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
        ASSERT_NE(alice_id, bob_id);
        EXPECT_EQ(b.position, spawn);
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
    glm::vec3 spawn{0.0f};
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

TEST_F(WorldAuthority, AMoveNoBodyCouldMakeIsCorrectedAndAWalkingStepIsNot) {
    const auto jump = world.receive(alice, net::player_state{1, spawn + glm::vec3(40.0f, 0.0f, 0.0f), glm::vec3(0.0f), true},
                                    now + 100ms);
    EXPECT_EQ(to<net::player_state>(alice, jump),
              (std::vector<net::player_state>{{1, spawn, glm::vec3(0.0f), false}}));
    const glm::vec3 step = spawn + glm::vec3(0.0f, 0.0f, 0.3f);
    const auto walk = world.receive(alice, net::player_state{2, step, glm::vec3(0.0f), true}, now + 200ms);
    EXPECT_TRUE(walk.sends.empty());
    // The others see the step at the next steps that relay to them.
    std::vector<net::other_player> seen;
    for (int i = 0; i < 2; ++i)
        for (const net::other_player& o : to<net::other_player>(bob, world.step()))
            seen.push_back(o);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].player_id, alice_id);
    EXPECT_EQ(seen[0].position, step);
}

TEST_F(WorldAuthority, APlayerWhoLeavesIsTakenFromTheOthersViewAndItsPlaceIsKept) {
    const glm::vec3 step = spawn + glm::vec3(0.0f, 0.0f, 0.3f);
    world.receive(bob, net::player_state{1, step, glm::vec3(0.0f), true}, now + 100ms);
    const auto out = world.leave(bob);
    EXPECT_EQ(to<net::player_left>(alice, out), (std::vector<net::player_left>{{bob_id}}));
    EXPECT_EQ(sent(out).size(), 1u);
    EXPECT_EQ(world.place_of("bob"), step);
    // Gone from the world: nothing more goes to it or about it.
    EXPECT_TRUE(world.receive(bob, net::player_input{}, now + 200ms).sends.empty());
    for (int i = 0; i < 2; ++i)
        for (const auto& [who, m] : sent(world.step()))
            EXPECT_NE(who, bob);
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

} // namespace

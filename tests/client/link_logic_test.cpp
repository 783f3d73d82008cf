// The link's logic without a server: other players drawn between their updates, the own body put where
// the server had it with the steps since replayed, the camera's pull back fading, own edits that leave a cell to the last answer
// for it, and the bounds on what a server can make the game keep.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/body_sync.hpp"
#include "client/own_edits.hpp"
#include "client/remote_chunks.hpp"
#include "client/remote_players.hpp"
#include "net/protocol.hpp"
#include "zib/body_step.hpp"
#include "zib/player.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
const clock_type::time_point t0{};

// In time order: an update arriving (x given) or a look at what is shown (x expected).
struct player_event {
    int at_ms;
    bool update;
    float x;
};

TEST(RemotePlayers, ShownAHundredMillisecondsLateBetweenUpdatesAndHeldAfterTheLast) {
    // clang-format off
    const std::vector<player_event> events = {
        {0, true, 0.0f},   {50, false, 0.0f},    // before any update is 100 ms old: the first one
        {100, true, 10.0f}, {150, false, 5.0f},  // half way between 0 ms and 100 ms
        {200, true, 20.0f}, {200, false, 10.0f}, // exactly the update of 100 ms ago
        {250, false, 15.0f},                     //
        {260, true, 26.0f},                      // updates come unevenly
        {330, false, 23.0f},                     // 230 ms: half way between 200 ms and 260 ms
        {360, false, 26.0f}, {1000, false, 26.0f}, {5000, false, 26.0f}, // no more updates: held
    };
    // clang-format on
    client::remote_players players;
    for (const player_event& e : events) {
        SCOPED_TRACE(e.at_ms);
        const auto now = t0 + std::chrono::milliseconds(e.at_ms);
        if (e.update) {
            players.update(7, "alice", {e.x, 5.0f, -e.x}, {0.0f, 0.0f, -1.0f}, now);
            continue;
        }
        const auto shown = players.at(now);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].id, 7u);
        EXPECT_EQ(shown[0].name, "alice");
        EXPECT_NEAR(shown[0].position.x, e.x, 1e-4f);
        EXPECT_NEAR(shown[0].position.y, 5.0f, 1e-4f);
        EXPECT_NEAR(shown[0].position.z, -e.x, 1e-4f);
    }
}

TEST(RemotePlayers, ViewsTurnBetweenUpdatesAndPlayersWhoLeftAreGone) {
    client::remote_players players;
    players.update(1, "alice", {0, 0, 0}, {1.0f, 0.0f, 0.0f}, t0);
    players.update(2, "bob", {3, 3, 3}, {0.0f, 0.0f, -1.0f}, t0);
    players.update(1, "alice", {0, 0, 0}, {0.0f, 0.0f, 1.0f}, t0 + 100ms);
    const auto shown = players.at(t0 + 150ms);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].view.x, std::sqrt(0.5f), 1e-4f); // a unit vector half way round
    EXPECT_NEAR(shown[0].view.z, std::sqrt(0.5f), 1e-4f);
    players.remove(1);
    const auto after = players.at(t0 + 200ms);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "bob");
    // The server takes a body away when it leaves the range and sends it again when it comes back: it
    // shows at once where it came back, not on its way from where it went.
    players.update(1, "alice", {50, 0, 0}, {1.0f, 0.0f, 0.0f}, t0 + 300ms);
    const auto back = players.at(t0 + 310ms);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].position, glm::vec3(50, 0, 0));
}

TEST(RemotePlayers, AServerShowsAtMostMaxPlayersOthers) {
    constexpr auto most = client::remote_players::max_players;
    client::remote_players players;
    for (std::uint32_t id = 1; id <= most; ++id)
        ASSERT_TRUE(players.update(id, "p", {0, 0, 0}, {0, 0, -1}, t0)) << id;
    EXPECT_EQ(players.size(), most);
    // Past the bound: refused and not shown. A player already shown still moves.
    EXPECT_FALSE(players.update(most + 1, "late", {1, 0, 0}, {0, 0, -1}, t0));
    EXPECT_EQ(players.at(t0).size(), most);
    EXPECT_TRUE(players.update(1, "p", {2, 0, 0}, {0, 0, -1}, t0 + 10ms));
    // One who left makes room.
    players.remove(2);
    EXPECT_TRUE(players.update(most + 1, "late", {1, 0, 0}, {0, 0, -1}, t0 + 10ms));
    EXPECT_EQ(players.size(), most);
}

TEST(RemotePlayers, UpdatesPiledUpWithinTheDelayKeepOnlyTheNewestMaxSamples) {
    // A clock standing still: every update is newer than the moment shown, so all would be kept, and the
    // oldest kept is the one shown. Updates are numbered by x.
    constexpr auto most = client::remote_players::max_samples;
    for (const std::size_t updates : {most, most + 1, 3 * most}) {
        SCOPED_TRACE(updates);
        client::remote_players players;
        for (std::size_t i = 0; i < updates; ++i)
            players.update(1, "p", {static_cast<float>(i), 0, 0}, {0, 0, -1}, t0);
        const auto shown = players.at(t0);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].position.x, static_cast<float>(updates - most));
    }
}

// The cell of a chunk that tells its place along x: a red cube there, air everywhere else.
voxel_grid::intra_chunk_coord place_mark(int x) { return {x % 16, x / 16 % 16, x / 256 % 16}; }

// Chunks in a row along x from the origin, each with a cell naming its place.
void keep_row(client::remote_chunks& chunks, int from, int to) {
    for (int x = from; x < to; ++x) {
        voxel_grid::data_chunk cells;
        cells.set(place_mark(x), voxel_grid::cube_template("red_cube", false));
        chunks.keep({x, 0, 0}, cells);
    }
}

TEST(RemoteChunks, PastMaxChunksTheFarthestFromThePlayerAreLetGo) {
    constexpr int most = static_cast<int>(client::remote_chunks::max_chunks);
    constexpr int kept = static_cast<int>(client::remote_chunks::kept_after_letting_go);
    {
        client::remote_chunks chunks;
        keep_row(chunks, 0, most);
        EXPECT_EQ(chunks.size(), client::remote_chunks::max_chunks);
        keep_row(chunks, 7, 8); // a chunk sent again takes no room
        EXPECT_EQ(chunks.size(), client::remote_chunks::max_chunks);
        EXPECT_TRUE(chunks.holds({most - 1, 0, 0}));
    }
    // One more, with the player at either end of the row: what is left is the nearest, as it was kept.
    struct case_t {
        int player_x;
        int first_kept;
    };
    for (const case_t c : {case_t{0, 0}, case_t{most, most + 1 - kept}}) {
        SCOPED_TRACE(c.player_x);
        client::remote_chunks chunks;
        chunks.centre_on({c.player_x, 0, 0});
        keep_row(chunks, 0, most + 1);
        EXPECT_EQ(chunks.size(), client::remote_chunks::kept_after_letting_go);
        EXPECT_FALSE(chunks.holds({c.first_kept - 1, 0, 0}));
        EXPECT_TRUE(chunks.holds({c.first_kept, 0, 0}));
        EXPECT_TRUE(chunks.holds({c.first_kept + kept - 1, 0, 0}));
        EXPECT_FALSE(chunks.holds({c.first_kept + kept, 0, 0}));
        voxel_grid::data_chunk got;
        ASSERT_TRUE(chunks.fill({c.first_kept, 0, 0}, got));
        EXPECT_EQ(got.get(place_mark(c.first_kept)).textureName, "red_cube");
    }
}

TEST(RemoteChunks, WhatIsLeftHoldsTheGrantedRangeAndAMarginOnEveryAxis) {
    // The box within one more than the range of the player is never let go, however many far chunks come
    // before, among and after its own: at the range of 4 every link starts with, and at a range of 8
    // granted at the welcome, whose box (19 x 19 x 19) is more than the fixed bound holds.
    for (const int range : {4, 8}) {
        SCOPED_TRACE(range);
        client::remote_chunks chunks;
        if (range != 4)
            chunks.keep_for_range(range);
        chunks.centre_on({100, -50, 7});
        // Far on one axis at a time, in turn: each axis counts.
        int far = 0;
        const auto keep_far = [&] {
            const int away = 1000 + far / 3;
            const int axis = far++ % 3;
            chunks.keep({100 - (axis == 0 ? away : 0), -50 + (axis == 1 ? away : 0), 7 - (axis == 2 ? away : 0)},
                        voxel_grid::data_chunk{});
        };
        const int margin = range + 1;
        for (int i = 0; i < 1000; ++i)
            keep_far();
        for (int dx = -margin; dx <= margin; ++dx)
            for (int dy = -margin; dy <= margin; ++dy)
                for (int dz = -margin; dz <= margin; ++dz) {
                    chunks.keep({100 + dx, -50 + dy, 7 + dz}, voxel_grid::data_chunk{});
                    keep_far();
                }
        for (int i = 0; i < 3000; ++i)
            keep_far();
        EXPECT_LE(chunks.size(), client::remote_chunks::most_for(range));
        for (int dx = -margin; dx <= margin; ++dx)
            for (int dy = -margin; dy <= margin; ++dy)
                for (int dz = -margin; dz <= margin; ++dz)
                    ASSERT_TRUE(chunks.holds({100 + dx, -50 + dy, 7 + dz})) << dx << " " << dy << " " << dz;
    }
}

// A body in open air, high up, stepped as the game steps it: every box is free.
zib::player open_air_body(const glm::vec3& feet = {0.0f, 500.0f, 0.0f}) {
    zib::player body;
    body.position = feet;
    body.grounded = false;
    return body;
}

const glm::vec3 east{1.0f, 0.0f, 0.0f}, north{0.0f, 0.0f, -1.0f};

// The moves and views of a few steps, walking and turning.
struct move_and_view {
    std::uint8_t moves;
    glm::vec3 view;
};
const move_and_view walk[] = {{zib::move_forward, east},
                              {zib::move_forward | zib::move_left, east},
                              {zib::move_right, north},
                              {zib::move_forward | zib::move_jump, north},
                              {0, north}};

TEST(BodySync, ACorrectionPutsTheBodyWhereTheServerHadItAndReplaysTheStepsSentSince) {
    const struct {
        const char* name;
        std::uint32_t answered; // the input the server answers
    } cases[] = {{"the first", 1}, {"one in the middle", 3}, {"the last", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client::body_sync sync;
        zib::player body = open_air_body();
        for (const move_and_view& m : walk) {
            zib::step_body(body, m.view, m.moves);
            const net::player_input sent = sync.sent(body, m.moves);
            EXPECT_EQ(sent.position, body.position);
            EXPECT_EQ(sent.view, m.view);
        }
        // The server had the body elsewhere after that input (another's edit stood in the way).
        const net::player_state server{c.answered, {3.0f, 490.0f, -1.0f}, {1.0f, -2.0f, 0.0f}, false};
        zib::player expected = open_air_body();
        expected.position = server.position;
        expected.velocity = server.velocity;
        expected.grounded = server.grounded;
        for (std::uint32_t i = c.answered; i < std::size(walk); ++i)
            zib::step_body(expected, walk[i].view, walk[i].moves);
        const glm::vec3 predicted = body.position;
        sync.corrected(server);
        ASSERT_TRUE(sync.reconcile(body, t0));
        EXPECT_EQ(body.position, expected.position);
        EXPECT_EQ(body.velocity, expected.velocity);
        EXPECT_EQ(body.grounded, expected.grounded);
        EXPECT_EQ(sync.view_offset(t0), predicted - expected.position) << "the camera stays where it was";
        EXPECT_EQ(sync.pull_backs(), 1u);
        EXPECT_FALSE(sync.reconcile(body, t0)) << "a correction applied twice";
    }
}

TEST(BodySync, OlderAnswersAndAnswersToInputsNeverSentAreIgnoredAndARepeatIsNoPullBack) {
    client::body_sync sync;
    zib::player body = open_air_body();
    for (const move_and_view& m : walk) {
        zib::step_body(body, m.view, m.moves);
        sync.sent(body, m.moves);
    }
    const net::player_state at_3{3, {3.0f, 490.0f, -1.0f}, glm::vec3(0.0f), false};
    sync.corrected(net::player_state{2, {9.0f, 9.0f, 9.0f}, glm::vec3(0.0f), false});
    sync.corrected(at_3); // the later answer wins over the earlier one not yet applied
    ASSERT_TRUE(sync.reconcile(body, t0));
    const zib::player replayed = body;
    EXPECT_EQ(sync.pull_backs(), 1u);
    // Older than the one applied, or for an input never sent: nothing to do.
    sync.corrected(net::player_state{2, {9.0f, 9.0f, 9.0f}, glm::vec3(0.0f), false});
    sync.corrected(net::player_state{6, {9.0f, 9.0f, 9.0f}, glm::vec3(0.0f), false});
    EXPECT_FALSE(sync.reconcile(body, t0));
    // The server's body after input 4, as the replay from 3 made it: applied, and no pull back.
    zib::player at_4 = open_air_body(at_3.position);
    zib::step_body(at_4, walk[3].view, walk[3].moves);
    sync.corrected(net::player_state{4, at_4.position, at_4.velocity, at_4.grounded});
    ASSERT_TRUE(sync.reconcile(body, t0));
    EXPECT_EQ(body.position, replayed.position);
    EXPECT_EQ(sync.pull_backs(), 1u);
}

TEST(BodySync, OnlyTheLastInputsAreKeptForReplay) {
    client::body_sync sync;
    zib::player body = open_air_body();
    const std::size_t sent = client::body_sync::kept_inputs + 30;
    for (std::size_t i = 0; i < sent; ++i) {
        zib::step_body(body, east, zib::move_forward);
        sync.sent(body, zib::move_forward);
    }
    // An answer older than what is kept: the body goes there and the kept inputs are replayed, no more.
    const net::player_state old{10, {0.0f, 500.0f, 0.0f}, glm::vec3(0.0f), false};
    zib::player expected = open_air_body(old.position);
    for (std::size_t i = 0; i < client::body_sync::kept_inputs; ++i)
        zib::step_body(expected, east, zib::move_forward);
    sync.corrected(old);
    ASSERT_TRUE(sync.reconcile(body, t0));
    EXPECT_EQ(body.position, expected.position);
}

TEST(BodySync, ThePullBackStartsAtTheJumpAndFadesToNothingWithin150Milliseconds) {
    client::body_sync sync;
    zib::player body = open_air_body({4.0f, 10.0f, 0.0f});
    sync.sent(body, 0);
    sync.corrected(net::player_state{1, {1.0f, 10.0f, 2.0f}, glm::vec3(0.0f), true});
    EXPECT_EQ(sync.view_offset(t0), glm::vec3(0.0f));
    const auto at = t0 + 1s;
    ASSERT_TRUE(sync.reconcile(body, at));
    EXPECT_EQ(sync.view_offset(at), glm::vec3(3.0f, 0.0f, -2.0f)); // the camera stays where it was
    float last = 3.0f;
    for (const auto after : {25ms, 50ms, 75ms, 100ms, 125ms}) {
        const glm::vec3 o = sync.view_offset(at + after);
        EXPECT_LT(o.x, last) << after.count();
        EXPECT_GT(o.x, 0.0f) << after.count();
        EXPECT_NEAR(o.z, -o.x * 2.0f / 3.0f, 1e-5f); // towards the body along the same line
        last = o.x;
    }
    // No jump at the end either: nearly nothing is left just before it.
    EXPECT_LT(glm::length(sync.view_offset(at + 145ms)), 0.05f * glm::length(glm::vec3(3.0f, 0.0f, -2.0f)));
    EXPECT_EQ(sync.view_offset(at + 150ms), glm::vec3(0.0f));
    EXPECT_EQ(sync.view_offset(at + 10s), glm::vec3(0.0f));
}

TEST(BodySync, InputsAreKeptWithinWhatTheServerDecodes) {
    client::body_sync sync;
    zib::player body;
    body.position = {1e10f, -1e10f, NAN};
    body.velocity = {5000.0f, -5000.0f, 1.0f};
    const struct {
        const char* name;
        glm::vec3 view, sent;
    } views[] = {{"a unit view", north, north},
                 {"just long enough", {0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}},
                 {"too short", {0.49f, 0.0f, 0.0f}, north},
                 {"none yet", glm::vec3(0.0f), north},
                 {"a component past 2", {2.01f, 0.0f, 0.0f}, north}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        body.view_vector = v.view;
        const auto s = sync.sent(body, 0xff);
        EXPECT_EQ(s.position, glm::vec3(net::max_position, -net::max_position, 0.0f));
        EXPECT_EQ(s.velocity, glm::vec3(net::max_speed, -net::max_speed, 1.0f));
        EXPECT_EQ(s.moves, net::player_input::all_moves);
        EXPECT_EQ(s.view, v.sent);
        EXPECT_NO_THROW(net::encode_frame(s));
    }
}

TEST(OwnEdits, ACellIsLeftToTheLastAnswerForIt) {
    const voxel_grid::world_coord cell(3, 4, 5), other(3, 4, 6);
    const voxel_grid::cube_template stone("white_cube", false), air;
    client::own_edits edits;
    const auto place = edits.made(cell, stone);
    const auto dig = edits.made(cell, air);
    const auto elsewhere = edits.made(other, stone);
    EXPECT_NE(place.request_id, dig.request_id);
    EXPECT_EQ(edits.waiting_in(voxel_grid::from_world_coord(cell).first).size(), 3u);

    // Another player's edit the server took before ours: ours will answer for the cell.
    EXPECT_FALSE(edits.settles(net::edit_result{0, true, cell, stone}));
    // The place is answered while the dig waits: showing it would flash the cube back.
    EXPECT_FALSE(edits.settles(net::edit_result{place.request_id, true, cell, stone}));
    EXPECT_TRUE(edits.settles(net::edit_result{dig.request_id, true, cell, air}));
    // A refusal is shown: the cell as the server has it.
    EXPECT_TRUE(edits.settles(net::edit_result{elsewhere.request_id, false, other, air}));
    EXPECT_EQ(edits.unanswered(), 0u);
    EXPECT_TRUE(edits.settles(net::edit_result{0, true, cell, stone}));
}

} // namespace

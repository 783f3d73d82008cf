// The link's logic without a server: other players drawn between their updates, the own body put back
// once per refused path, the camera's pull back fading, own edits that leave a cell to the last answer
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

// In time order: a step sending the body at x, an answer from the server (a refusal of `sequence`,
// putting the body at x), or the game taking the correction (the x expected, or none).
struct sync_event {
    enum { step, answer, take } kind;
    std::uint32_t sequence;
    std::optional<float> x;
};

TEST(BodySync, ARefusedPathIsPutBackOnceDespiteTheStatesStillInFlight) {
    // clang-format off
    const std::vector<sync_event> events = {
        {sync_event::step, 1, 1.0f},   {sync_event::step, 2, 2.0f},   {sync_event::step, 3, 3.0f},
        {sync_event::answer, 2, 1.0f}, // the server refused 2: back to 1
        {sync_event::step, 4, 4.0f},   // the game stepped on before taking it
        {sync_event::answer, 3, 1.0f}, // 3 and 4 were sent from the refused path: refused too, stale
        {sync_event::take, 0, 1.0f},   {sync_event::take, 0, std::nullopt},
        {sync_event::answer, 4, 1.0f}, {sync_event::take, 0, std::nullopt},
        {sync_event::step, 5, 1.5f},   // from the corrected place, and refused again: a new correction
        {sync_event::answer, 5, 1.2f}, {sync_event::take, 0, 1.2f},
        {sync_event::answer, 9, 7.0f}, {sync_event::take, 0, std::nullopt}, // never sent: ignored
    };
    // clang-format on
    client::body_sync sync;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const sync_event& e = events[i];
        SCOPED_TRACE(i);
        switch (e.kind) {
        case sync_event::step: {
            const net::player_state sent = sync.sent({*e.x, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true);
            EXPECT_EQ(sent.sequence, e.sequence);
            EXPECT_EQ(sent.position.x, *e.x);
            break;
        }
        case sync_event::answer:
            sync.corrected(net::player_state{e.sequence, {*e.x, 0.0f, 0.0f}, glm::vec3(0.0f), true});
            break;
        case sync_event::take: {
            const auto put = sync.take_correction(t0);
            ASSERT_EQ(put.has_value(), e.x.has_value());
            if (put) {
                EXPECT_EQ(put->x, *e.x);
            }
            break;
        }
        }
    }
}

TEST(BodySync, ThePullBackStartsAtTheJumpAndFadesToNothingWithin150Milliseconds) {
    client::body_sync sync;
    sync.sent({4.0f, 10.0f, 0.0f}, glm::vec3(0.0f), true);
    sync.corrected(net::player_state{1, {1.0f, 10.0f, 2.0f}, glm::vec3(0.0f), true});
    EXPECT_EQ(sync.view_offset(t0), glm::vec3(0.0f));
    const auto at = t0 + 1s;
    ASSERT_TRUE(sync.take_correction(at));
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

TEST(BodySync, StatesAreKeptWithinWhatTheServerDecodes) {
    client::body_sync sync;
    const auto s = sync.sent({1e10f, -1e10f, NAN}, {5000.0f, -5000.0f, 1.0f}, false);
    EXPECT_EQ(s.position, glm::vec3(net::max_position, -net::max_position, 0.0f));
    EXPECT_EQ(s.velocity, glm::vec3(net::max_speed, -net::max_speed, 1.0f));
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

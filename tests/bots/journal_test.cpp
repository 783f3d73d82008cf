// The bots' edit journal, which the measured edit latency comes from: an arrival counts once per edit
// and receiving bot, only when the receiver's world shows the edit's cube at its cell, never for the
// sender's own world, not when the chunk came whole, and not before measuring starts.

#include <chrono>

#include <gtest/gtest.h>

#include "edit_journal.hpp"
#include "voxel_grid.hpp"

using namespace std::chrono_literals;

namespace {

struct journal_fixture : ::testing::Test {
    const voxel_grid::world_coord cell{-17, 5, 40};
    const voxel_grid::chunk_coord chunk = voxel_grid::from_world_coord(cell).first;
    const voxel_grid::cube_template green{"green_cube"};
    const bots::clock::time_point t0 = bots::clock::time_point{} + 1h;
    bots::edit_journal journal;
    voxel_grid::chunked_voxel_grid world; // one receiver's view

    journal_fixture() { journal.measuring = true; }
};

TEST_F(journal_fixture, EachOtherBotCountsOnceWhenItsWorldShowsTheCube) {
    journal.sent(1, cell, green, t0);
    journal.changed(2, chunk, world.chunk_at(chunk), t0 + 5ms); // not there yet
    world.set(cell, green);
    journal.changed(1, chunk, world.chunk_at(chunk), t0 + 6ms); // the sender's own world
    journal.changed(2, chunk, world.chunk_at(chunk), t0 + 20ms);
    journal.changed(2, chunk, world.chunk_at(chunk), t0 + 30ms); // again, for another cell of the chunk
    journal.changed(3, chunk, world.chunk_at(chunk), t0 + 45ms);
    EXPECT_EQ(journal.latencies_ms, (std::vector<double>{20.0, 45.0}));
    EXPECT_EQ(journal.edits_sent, 1u);
    EXPECT_EQ(journal.edits_seen, 1u);
}

// A receiver that got the chunk whole (it came into range after the edit) saw no relayed edit: a later
// edit elsewhere in the chunk must not make one of it.
TEST_F(journal_fixture, AChunkTakenWholeIsNoArrival) {
    journal.sent(1, cell, green, t0);
    world.set(cell, green);
    journal.took_whole(2, chunk, world.chunk_at(chunk));
    journal.changed(2, chunk, world.chunk_at(chunk), t0 + 4s);
    journal.took_whole(3, chunk, voxel_grid::chunked_voxel_grid().chunk_at(chunk)); // without the edit
    journal.changed(3, chunk, world.chunk_at(chunk), t0 + 5s);
    EXPECT_EQ(journal.latencies_ms, (std::vector<double>{5000.0}));
}

TEST_F(journal_fixture, NothingBeforeMeasuringAndNothingForgotten) {
    journal.measuring = false;
    journal.sent(1, cell, green, t0);
    journal.measuring = true;
    world.set(cell, green);
    journal.changed(2, chunk, world.chunk_at(chunk), t0 + 1ms);
    journal.sent(1, cell, green, t0 + 1s);
    journal.forget_old(t0 + 1s + bots::edit_journal::forget_after + 1ms);
    journal.changed(2, chunk, world.chunk_at(chunk), t0 + 40s);
    EXPECT_TRUE(journal.latencies_ms.empty());
    EXPECT_EQ(journal.edits_sent, 1u);
    EXPECT_EQ(journal.edits_seen, 0u);
}

} // namespace

// Edits the server refuses, in the bots' journal: the bots' worlds here tell the journal of every set, as a
// bot's world does (bench/bots/bot.hpp), and the bots make their edits through it. A refused edit is never
// relayed, so no later change of a bot's world may be taken for its arrival: counted, such changes made
// the multi-second slowest edits of the clustered bots (docs/server-load.md).

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "edit_journal.hpp"
#include "voxel_grid.hpp"

using namespace std::chrono_literals;

namespace {

struct own_edit_fixture : ::testing::Test {
    const voxel_grid::world_coord cell{3, 6, -9};
    const voxel_grid::chunk_coord chunk = voxel_grid::from_world_coord(cell).first;
    const bots::clock::time_point t0 = bots::clock::time_point{} + 1h;
    bots::clock::time_point now = t0;
    bots::edit_journal journal;
    // The bots' worlds, by index, each telling the journal of its sets as a bot's world does.
    std::vector<std::unique_ptr<voxel_grid::chunked_voxel_grid>> worlds;

    own_edit_fixture() {
        journal.measuring = true;
        for (int index = 0; index < 3; ++index) {
            auto& world = *worlds.emplace_back(std::make_unique<voxel_grid::chunked_voxel_grid>());
            world.edit_listeners.push_back(
                [this, index](const voxel_grid::chunk_coord& c, const voxel_grid::data_chunk& cells) {
                    journal.changed(index, c, cells, now);
                });
        }
    }
};

TEST_F(own_edit_fixture, AnOwnEditOfACellIsNoArrivalOfAnotherBotsEarlierEdit) {
    struct edit_case {
        const char* what;
        voxel_grid::cube_template cube;
    };
    const std::vector<edit_case> cases{{"a placement", voxel_grid::cube_template("green_cube")},
                                       {"a break", voxel_grid::cube_template()}};
    for (const edit_case& e : cases) {
        SCOPED_TRACE(e.what);
        journal.latencies_ms.clear();
        journal.edits_seen = 0;
        // Solid where a break is to be made, in every world, before measuring.
        journal.measuring = false;
        for (auto& world : worlds)
            world->set(cell, voxel_grid::cube_template("white_cube"));
        journal.measuring = true;

        // Bot 0's edit, refused by the server: no world but its own shows it, and the server's answer
        // puts the cell back there.
        now = t0;
        journal.made(0, *worlds[0], cell, e.cube, now);
        ASSERT_EQ(worlds[0]->get(cell), e.cube);
        worlds[0]->set(cell, voxel_grid::cube_template("white_cube"));
        // Seconds later bot 1 makes the same edit of the cell itself: shown in its world at once.
        now = t0 + 5s;
        journal.made(1, *worlds[1], cell, e.cube, now);
        EXPECT_EQ(worlds[1]->get(cell), e.cube);
        EXPECT_TRUE(journal.latencies_ms.empty()) << "bot 1's own edit counted as bot 0's arriving after "
                                                  << journal.latencies_ms.front() << " ms";
        EXPECT_EQ(journal.edits_seen, 0u);
        // The server takes bot 1's and relays it: bot 2's world takes it 12 ms later, one sample.
        now = t0 + 5s + 12ms;
        worlds[2]->set(cell, e.cube);
        EXPECT_EQ(journal.latencies_ms, (std::vector<double>{12.0}));
        EXPECT_EQ(journal.edits_seen, 1u);
    }
}

// Two bots make the same edit of a cell, the second before its world showed the first: the server takes
// the first and refuses the second (the cell is that already). A bot that showed the first must not count
// the second when its world next changes in the chunk: no relayed edit came, and the sample would be as
// old as the second edit.
TEST_F(own_edit_fixture, AnEditOfACellToWhatItShowsAlreadyIsNoArrivalAtTheBotsThatShowIt) {
    const voxel_grid::cube_template green("green_cube");
    journal.made(0, *worlds[0], cell, green, t0);
    now = t0 + 10ms;
    worlds[2]->set(cell, green); // relayed
    now = t0 + 20ms;
    journal.made(1, *worlds[1], cell, green, now); // its world had not shown bot 0's yet
    now = t0 + 3s;
    worlds[2]->set({cell.x + 1, cell.y, cell.z}, voxel_grid::cube_template("white_cube")); // another cell
    EXPECT_EQ(journal.latencies_ms, (std::vector<double>{10.0}));
    EXPECT_EQ(journal.edits_seen, 1u);
}

} // namespace

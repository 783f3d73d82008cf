// The real zib-server on a temporary world, on 127.0.0.1 only: a player claims a name and places a cube
// within reach, another player sees it, the server stops on SIGTERM with status 0 and the world file
// holds the cube; a new server on that file sends the changed chunk to a player who joins.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "free_cells.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "test_client.hpp"
#include "voxel_grid.hpp"

namespace {

// Three scopes run in turn on one world file: a server with two players, a direct read of the
// file, then a second server. Each scope ends before the next begins, so the file is opened by one
// owner at a time.
TEST(ServerSession, AnEditReachesOthersIsSavedAndIsSentFromTheFileAgain) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    const voxel_grid::cube_template cube("green_cube", false);
    // Set in the first scope, once alice's position is known, and declared out here because the
    // two later scopes look up the same cell.
    voxel_grid::world_coord cell(0, 0, 0);
    {
        server_process server(world);
        // A port of 0 means the server did not start, so the test stops here with the log instead
        // of going on to connect.
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client a(server.port, dir.path / "pins-a");
        const auto joined_a = a.join("alice", "alice's secret");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(joined_a));
        // Bob has to be in before the edit is sent, since what he waits for below is the live
        // relay of it.
        test_client b(server.port, dir.path / "pins-b");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(b.join("bob", "bob's secret")));
        EXPECT_TRUE(server.log_shows("alice (127.0.0.1) joined (claimed the name)"));

        cell = free_cell_beside(std::get<net::welcome>(joined_a).position);
        a.send(net::edit_request{7, cell, cube});
        const auto answer = a.wait_for<net::edit_result>();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (net::edit_result{7, true, cell, cube}));
        const auto seen = b.wait_for<net::edit_result>();
        ASSERT_TRUE(seen);
        // The request id tells an answer from a relay: alice gets her own 7 back, while bob, who
        // asked for nothing, gets 0 with the same cell and cube.
        EXPECT_EQ(*seen, (net::edit_result{0, true, cell, cube}));

        a.send(net::leave{});
        EXPECT_TRUE(server.log_shows("alice (127.0.0.1) left"));
        EXPECT_EQ(server.stop(), 0) << server.read_log();
        // Both passwords contain "secret" and neither name does, so one search covers both; after
        // the stop the log spans the whole run.
        EXPECT_EQ(server.read_log().find("secret"), std::string::npos) << "a password reached the log";
    }
    {
        world_save::world_file file(world);
        const auto contents = file.take_contents();
        // Splits the cell into its chunk and its place inside it; chunks are 16 cells wide, so x =
        // 37 gives chunk 2, place 5.
        const auto [chunk, intra] = voxel_grid::from_world_coord(cell);
        const auto blob = contents.chunks.find(chunk);
        ASSERT_NE(blob, contents.chunks.end());
        voxel_grid::data_chunk kept;
        // Decoding a blob yields the same form that chunk_data carries in its cells, which is why
        // fill_chunk also serves the network check below.
        world_save::fill_chunk(world_save::decode_chunk_blob(blob->second), kept);
        EXPECT_EQ(kept.get(intra), cube);
    }
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client c(server.port, dir.path / "pins-c");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(c.join("carol", "carol's secret")));
        // Alice's edit is the only one made in this world, so the first chunk_data to arrive must
        // be for its chunk.
        const auto sent = c.wait_for<net::chunk_data>();
        ASSERT_TRUE(sent);
        const auto [chunk, intra] = voxel_grid::from_world_coord(cell);
        EXPECT_EQ(sent->coord, chunk);
        voxel_grid::data_chunk received;
        world_save::fill_chunk(sent->cells, received);
        EXPECT_EQ(received.get(intra), cube);
        EXPECT_EQ(server.stop(), 0);
    }
}

// Each option's range at both ends: the server starts with the value just inside it and refuses the
// one just past it with the usage and status 2, before it opens the world.
TEST(ServerOptions, EachRangeTakesItsEndsAndRefusesJustPastThem) {
    const struct {
        std::vector<std::string> options;
        bool starts;
    } cases[] = {
        {{"--max-players", "1"}, true},           {{"--max-players", "0"}, false},
        {{"--max-players", "1000"}, true},        {{"--max-players", "1001"}, false},
        {{"--idle-timeout", "1"}, true},          {{"--idle-timeout", "0"}, false},
        {{"--idle-timeout", "3600"}, true},       {{"--idle-timeout", "3601"}, false},
        {{"--stats", "1"}, true},                 {{"--stats", "0"}, false},
        {{"--stats", "3600"}, true},              {{"--stats", "3601"}, false},
        {{"--max-unsent", "65536"}, true},        {{"--max-unsent", "65535"}, false},
        {{"--max-unsent", "1073741824"}, true},   {{"--max-unsent", "1073741825"}, false},
        {{"--port", "65536"}, false},             {{"--port", "-1"}, false},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        // A file of its own for each case, so the existence check below cannot see one left by an
        // earlier case; substr(2) drops the dashes: "--max-players" with "0" gives
        // world-max-players-0.zib.
        const auto world = dir.path / ("world-" + c.options[0].substr(2) + "-" + c.options[1] + ".zib");
        server_process server(world.string(), c.options);
        if (c.starts) {
            EXPECT_NE(server.port, 0) << server.read_log();
            EXPECT_EQ(server.stop(), 0) << server.read_log();
        } else {
            EXPECT_EQ(server.port, 0) << server.read_log();
            // Port 0 alone would also fit some other failed start; status 2 ties it to the refused
            // option.
            EXPECT_EQ(server.exit_status(), 2) << server.read_log();
            EXPECT_FALSE(std::filesystem::exists(world)) << "the world was opened";
        }
    }
}

} // namespace

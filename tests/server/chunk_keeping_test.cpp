// The server's memory follows its players: once the only player near a changed chunk has gone and the
// only one left is far from it, the server holds only the chunks around that one, and the player who
// comes back is sent the chunk again, read from the file.
// The server runs in this process, on a thread of its own, so that what it holds can be counted.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_writer.hpp"
#include "server/game_server.hpp"
#include "body_probe.hpp"
#include "test_client.hpp"

namespace {

const voxel_grid::chunk_coord marked_chunk(1, 0, 0);
const voxel_grid::intra_chunk_coord marked_cell(0, 15, 0);

// A world file holding one changed chunk beside the spawn, its top corner cell made a marker.
void make_world(const std::filesystem::path& file) {
    voxel_grid::data_chunk chunk;
    chunk.generate(marked_chunk);
    chunk.set(marked_cell, voxel_grid::cube_template("red_cube", false));
    world_save::world_batch batch;
    batch.chunks.emplace(marked_chunk, world_save::encode_chunk_blob(chunk));
    world_save::world_writer writer(world_save::world_file{file});
    writer.submit(std::move(batch));
}

// The marked chunk among the chunks sent since the last look, holding the marker.
::testing::AssertionResult marked_chunk_arrives(test_client& c) {
    std::vector<net::chunk_data> sent;
    for (const net::message& m : std::exchange(c.skipped, {}))
        if (const auto* chunk = std::get_if<net::chunk_data>(&m))
            sent.push_back(*chunk);
    const auto marked = [](const net::chunk_data& chunk) { return chunk.coord == marked_chunk; };
    while (std::none_of(sent.begin(), sent.end(), marked)) {
        const auto next = c.wait_for<net::chunk_data>();
        if (!next)
            return ::testing::AssertionFailure() << "the marked chunk was not sent";
        sent.push_back(*next);
    }
    {
        voxel_grid::data_chunk received;
        world_save::fill_chunk(std::find_if(sent.begin(), sent.end(), marked)->cells, received);
        if (received.get(marked_cell).textureName != "red_cube")
            return ::testing::AssertionFailure() << "the chunk came without its marker";
    }
    return ::testing::AssertionSuccess();
}

TEST(ServerChunkKeeping, ChunksFarFromEveryPlayerLeaveMemoryAndComeBackFromTheFile) {
    temp_folder dir;
    server::server_options options;
    options.world = dir.path / "world.zib";
    options.bind = "127.0.0.1";
    options.port = 0;
    make_world(options.world);
    // Bob was last 20 chunks along x, high above the terrain: past the view range and its margin many
    // times. He joins there.
    keep_places(options.world.string(), {{"bob", glm::vec3(20 * 16 + 8.5f, 40.0f, 0.5f)}});

    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    server::game_server game(options);
    std::thread serving([&] { game.run(stop[0]); });

    {
        test_client a(game.port(), dir.path / "pins");
        const auto joined = a.join("alice", "alice's secret");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
        EXPECT_TRUE(marked_chunk_arrives(a));

        std::uint32_t sequence = 0;
        ASSERT_TRUE(settled_body(a, sequence)); // the server has stepped a while: what it holds is counted
        const std::size_t near_spawn = game.chunks_held();
        a.send(net::leave{});

        test_client b(game.port(), dir.path / "pins");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(b.join("bob", "bob's secret")));
        // Fallen to the ground there, and a step later: only the chunks around his body may stay.
        sequence = 0;
        ASSERT_TRUE(settled_body(b, sequence));
        EXPECT_LE(game.chunks_held(), 7u) << "near the spawn it held " << near_spawn;
        EXPECT_GE(game.chunks_held(), 1u);

        test_client back(game.port(), dir.path / "pins");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(back.join("alice", "alice's secret")));
        EXPECT_TRUE(marked_chunk_arrives(back)) << "on coming back";
        back.send(net::leave{});
        b.send(net::leave{});
    }
    const char byte = 1;
    ASSERT_EQ(::write(stop[1], &byte, 1), 1);
    serving.join();
    ::close(stop[0]);
    ::close(stop[1]);
}

} // namespace

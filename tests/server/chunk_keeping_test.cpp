// The server's memory follows its players: a player who walks far from a changed chunk leaves the server
// holding only the chunks around it, and on coming back is sent the chunk again, read from the file.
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
#include "glide_step.hpp"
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

// A body gliding in steps a body could make, paced under the server's message limit; then a leap no
// body can make, whose correction comes back once every state before it was handled, and says where the
// server holds the body: where it glided, when every step was accepted.
struct glider {
    test_client& client;
    glm::vec3 at;
    std::uint32_t sequence = 0;

    void to(const glm::vec3& target) {
        while (at != target) {
            at = glide_step(at, target);
            client.send(net::player_state{++sequence, at, glm::vec3(0.0f), false});
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        client.send(net::player_state{++sequence, at + glm::vec3(0.0f, 100.0f, 0.0f), glm::vec3(0.0f), false});
        const auto corrected = client.wait_for<net::player_state>();
        ASSERT_TRUE(corrected);
        EXPECT_EQ(corrected->sequence, sequence) << "an earlier step was corrected";
        EXPECT_EQ(corrected->position, at);
    }
};

TEST(ServerChunkKeeping, ChunksFarFromEveryPlayerLeaveMemoryAndComeBackFromTheFile) {
    temp_folder dir;
    server::server_options options;
    options.world = dir.path / "world.zib";
    options.bind = "127.0.0.1";
    options.port = 0;
    make_world(options.world);

    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    server::game_server game(options);
    std::thread serving([&] { game.run(stop[0]); });

    {
        test_client a(game.port(), dir.path / "pins");
        const auto joined = a.join("alice", "alice's secret");
        ASSERT_TRUE(std::holds_alternative<net::welcome>(joined));
        EXPECT_TRUE(marked_chunk_arrives(a));

        // Up above the terrain, then 20 chunks along x: past the view range and its margin many times.
        glider body{a, std::get<net::welcome>(joined).position};
        const float high = 40.0f;
        body.to({body.at.x, high, body.at.z});
        const std::size_t near_spawn = game.chunks_held();
        body.to({20 * 16 + 8.5f, high, body.at.z});
        // The walk passed through 21 columns of chunks; only those around the body may stay.
        EXPECT_LE(game.chunks_held(), 7u) << "near the spawn it held " << near_spawn;
        EXPECT_GE(game.chunks_held(), 1u);

        body.to({0.5f, high, 0.5f});
        EXPECT_TRUE(marked_chunk_arrives(a)) << "on coming back";
        a.send(net::leave{});
    }
    const char byte = 1;
    ASSERT_EQ(::write(stop[1], &byte, 1), 1);
    serving.join();
    ::close(stop[0]);
    ::close(stop[1]);
}

} // namespace

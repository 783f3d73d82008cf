// Three players through a relay that holds every piece of bytes about 100 ms, with jitter, editing the
// same few cells at random: once the edits have settled, each player's grid holds on every edited cell
// what the server kept in its world file. And a connection cut in the middle of a message: the link
// says it failed, and using it afterwards is harmless.

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "../server/server_process.hpp"
#include "client/game_link.hpp"
#include "relay.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"

namespace {

using namespace std::chrono_literals;

client::game_link join(std::uint16_t port, const std::string& name, const temp_folder& dir,
                       voxel_grid::chunked_voxel_grid& grid) {
    return client::game_link(client::server_session::join({"127.0.0.1", port}, name, name + "'s secret",
                                                          dir.path / ("pins-" + name),
                                                          client::clock::now() + 20s),
                             grid);
}

// The cells around the spawn the players fight over: beside the body, from a cell below the feet to
// one above, all within reach.
std::vector<voxel_grid::world_coord> contested_cells(const glm::vec3& feet) {
    std::vector<voxel_grid::world_coord> cells;
    const voxel_grid::world_coord at = voxel_grid::world_coord::fromGlmVec3(feet);
    for (int dx = 2; dx <= 3; ++dx)
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                cells.emplace_back(at.x + dx, at.y + dy, at.z + dz);
    return cells;
}

TEST(RelayedLinks, RandomEditsThroughADelayingNetworkEndAsTheServerKeptThem) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    std::vector<voxel_grid::world_coord> cells;
    std::vector<voxel_grid::chunked_voxel_grid> grids(3);
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        relay network(server.port, 80ms, 40ms);
        std::vector<client::game_link> links;
        for (int i = 0; i < 3; ++i)
            links.push_back(join(network.port(), "player" + std::to_string(i), dir, grids[i]));
        cells = contested_cells(links[0].welcome().position);

        const std::vector<voxel_grid::cube_template> kinds{
            {"stone", false}, {"red_cube", false}, {"green_cube", false}};
        std::mt19937 random(2026);
        // About four edits a second each, within the server's limit on edits; 30 Hz pumping.
        const auto start = client::clock::now();
        int edits = 0;
        for (int step = 0; client::clock::now() - start < 4s; ++step) {
            for (std::size_t i = 0; i < links.size(); ++i) {
                links[i].pump(client::clock::now());
                if ((step + static_cast<int>(i) * 3) % 8 != 0)
                    continue;
                const auto cell =
                    cells[std::uniform_int_distribution<std::size_t>(0, cells.size() - 1)(random)];
                const voxel_grid::cube_template cube = grids[i].get(cell).is_passable
                                                           ? kinds[random() % kinds.size()]
                                                           : voxel_grid::cube_template();
                grids[i].set(cell, cube);
                links[i].edit_made(cell, cube);
                ++edits;
            }
            std::this_thread::sleep_for(33ms);
        }
        // Settled: every answer in, then long enough for the last relayed edits of the others.
        const auto give_up = client::clock::now() + 20s;
        const auto answered = [&] {
            for (const client::game_link& l : links)
                if (l.edits_waiting() != 0)
                    return false;
            return true;
        };
        while (!answered() && client::clock::now() < give_up) {
            for (client::game_link& l : links)
                l.pump(client::clock::now());
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(answered());
        for (const auto settle = client::clock::now() + 1s; client::clock::now() < settle;) {
            for (client::game_link& l : links)
                l.pump(client::clock::now());
            std::this_thread::sleep_for(10ms);
        }
        for (client::game_link& l : links) {
            EXPECT_FALSE(l.failure()) << *l.failure();
            l.leave();
        }
        EXPECT_GT(edits, 30);
        ASSERT_EQ(server.stop(), 0) << server.read_log();
    }
    // The server's word: its world file, terrain where it kept no chunk.
    world_save::world_file file(world);
    const auto contents = file.take_contents();
    std::map<voxel_grid::chunk_coord, voxel_grid::data_chunk> kept;
    for (const auto& [coord, blob] : contents.chunks)
        world_save::fill_chunk(world_save::decode_chunk_blob(blob), kept[coord]);
    voxel_grid::chunked_voxel_grid terrain;
    int changed = 0;
    for (const voxel_grid::world_coord& cell : cells) {
        const auto [chunk, intra] = voxel_grid::from_world_coord(cell);
        const auto found = kept.find(chunk);
        const voxel_grid::cube_template& truth =
            found != kept.end() ? found->second.get(intra) : terrain.get(cell);
        changed += truth != terrain.get(cell);
        for (std::size_t i = 0; i < grids.size(); ++i)
            EXPECT_EQ(grids[i].get(cell), truth)
                << "player " << i << " at " << cell.x << "," << cell.y << "," << cell.z;
    }
    EXPECT_GT(changed, 0) << "no edit was taken";
}

TEST(RelayedLinks, AConnectionCutInTheMiddleOfAMessageIsAFailureNotACrash) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    relay network(server.port, 10ms, 10ms);
    voxel_grid::chunked_voxel_grid grid_a, grid_b;
    client::game_link a = join(network.port(), "alice", dir, grid_a);
    client::game_link b = join(server.port, "bob", dir, grid_b); // direct

    // Bob's moves are relayed to Alice; the next piece of them is cut half way.
    network.cut_next();
    zib::player body;
    body.position = b.welcome().position;
    const auto give_up = client::clock::now() + 10s;
    while (a.open() && client::clock::now() < give_up) {
        body.position.y += 0.05f;
        b.stepped(body, {0.0f, 0.0f, -1.0f});
        b.pump(client::clock::now());
        a.pump(client::clock::now());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(network.has_cut());
    EXPECT_FALSE(a.open());
    ASSERT_TRUE(a.failure());
    EXPECT_EQ(a.failure()->rfind("the connection to the server was lost", 0), 0u) << *a.failure();
    // Harmless afterwards: nothing sent, nothing read, no throw.
    a.edit_made({1, 1, 1}, voxel_grid::cube_template("stone", false));
    a.stepped(body, {0.0f, 0.0f, -1.0f});
    a.pump(client::clock::now());
    a.leave();
    EXPECT_TRUE(b.open());
    EXPECT_TRUE(server.log_shows("alice (127.0.0.1) left (connection closed)") ||
                server.log_shows("alice (127.0.0.1) connection lost"));
}

} // namespace

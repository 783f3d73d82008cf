// Three players through a relay that holds every piece of bytes about 100 ms, with jitter, editing the
// same few cells at random: once the edits have settled, each player's grid holds on every edited cell
// what the server kept in its world file; the same while the relay cuts their connections in the middle
// of messages and each cut player joins again. And a connection cut in the middle of a message: the
// link says it failed, and using it afterwards is harmless.

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "../server/server_process.hpp"
#include "client/game_link.hpp"
#include "world/space_query.hpp"
#include "zib/body_step.hpp"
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
std::vector<voxel_grid::world_coord> contested_cells(const glm::vec3& feet, int first_dz = -1) {
    std::vector<voxel_grid::world_coord> cells;
    const voxel_grid::world_coord at = voxel_grid::world_coord::fromGlmVec3(feet);
    for (int dx = 2; dx <= 3; ++dx)
        for (int dz = first_dz; dz <= first_dz + 2; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                cells.emplace_back(at.x + dx, at.y + dy, at.z + dz);
    return cells;
}

const std::vector<voxel_grid::cube_template> kinds{{"white_cube", false}, {"red_cube", false}, {"green_cube", false}};

// A cube for the cell where the grid shows air, air where it shows a cube.
voxel_grid::cube_template other_than(const voxel_grid::cube_template& shown, std::mt19937& random) {
    return shown.is_passable ? kinds[random() % kinds.size()] : voxel_grid::cube_template();
}

// Where a link stands, for a test that waited for it in vain.
std::string state_of(const client::game_link& link) {
    return (link.open() ? "open, " : "closed (" + link.failure().value_or("") + "), ") +
           std::to_string(link.edits_waiting()) + " edits unanswered";
}

// Pumps until `settled` holds (or 20 s passed), then a second more for the others' last relayed edits;
// `state` says where the links stood when they did not settle.
void settle(const std::function<void()>& pump_all, const std::function<bool()>& settled,
            const std::function<std::string()>& state) {
    const auto give_up = client::clock::now() + 20s;
    while (!settled() && client::clock::now() < give_up) {
        pump_all();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(settled()) << "not settled within 20 s: " << state();
    for (const auto until = client::clock::now() + 1s; client::clock::now() < until;) {
        pump_all();
        std::this_thread::sleep_for(10ms);
    }
}

// The server's word on the cells: its world file, terrain where it kept no chunk.
std::vector<voxel_grid::cube_template> as_kept(const std::string& world,
                                               const std::vector<voxel_grid::world_coord>& cells) {
    world_save::world_file file(world);
    const auto contents = file.take_contents();
    std::map<voxel_grid::chunk_coord, voxel_grid::data_chunk> kept;
    for (const auto& [coord, blob] : contents.chunks)
        world_save::fill_chunk(world_save::decode_chunk_blob(blob), kept[coord]);
    voxel_grid::chunked_voxel_grid terrain;
    std::vector<voxel_grid::cube_template> out;
    for (const voxel_grid::world_coord& cell : cells) {
        const auto [chunk, intra] = voxel_grid::from_world_coord(cell);
        const auto found = kept.find(chunk);
        out.push_back(found != kept.end() ? found->second.get(intra) : terrain.get(cell));
    }
    return out;
}

int changed_from_terrain(const std::vector<voxel_grid::world_coord>& cells,
                         const std::vector<voxel_grid::cube_template>& kept) {
    voxel_grid::chunked_voxel_grid terrain;
    int changed = 0;
    for (std::size_t c = 0; c < cells.size(); ++c)
        changed += kept[c] != terrain.get(cells[c]);
    return changed;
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
                const voxel_grid::cube_template cube = other_than(grids[i].get(cell), random);
                grids[i].set(cell, cube);
                links[i].edit_made(cell, cube);
                ++edits;
            }
            std::this_thread::sleep_for(33ms);
        }
        // Settled: every answer in, then long enough for the last relayed edits of the others.
        ASSERT_NO_FATAL_FAILURE(settle(
            [&] {
                for (client::game_link& l : links)
                    l.pump(client::clock::now());
            },
            [&] {
                for (const client::game_link& l : links)
                    if (l.edits_waiting() != 0)
                        return false;
                return true;
            },
            [&] {
                std::string text;
                for (const client::game_link& l : links)
                    text += state_of(l) + "; ";
                return text;
            }));
        for (client::game_link& l : links) {
            EXPECT_FALSE(l.failure()) << *l.failure();
            l.leave();
        }
        EXPECT_GT(edits, 30);
        ASSERT_EQ(server.stop(), 0) << server.read_log();
    }
    const std::vector<voxel_grid::cube_template> kept = as_kept(world, cells);
    for (std::size_t c = 0; c < cells.size(); ++c)
        for (std::size_t i = 0; i < grids.size(); ++i)
            EXPECT_EQ(grids[i].get(cells[c]), kept[c])
                << "player " << i << " at " << cells[c].x << "," << cells[c].y << "," << cells[c].z;
    EXPECT_GT(changed_from_terrain(cells, kept), 0) << "no edit was taken";
}

// A player whose connection the relay may cut: a game whose connection ends exits, so the player
// comes back as a game started again, a new link on a new grid under the same name.
struct restarting_player {
    std::string name;
    std::unique_ptr<voxel_grid::chunked_voxel_grid> grid;
    std::optional<client::game_link> link;
    // A cell no one else edits: what the server last answered there, and what was asked for since. An
    // edit whose answer a cut lost may have been taken or not; one answered must still be there.
    voxel_grid::world_coord own{0, 0, 0};
    voxel_grid::cube_template answered;
    std::vector<voxel_grid::cube_template> asked_since;
    voxel_grid::cube_template terrain;
    bool own_changed = false; // an answer there left other than the terrain
    int cuts = 0, failed_joins = 0;

    void start(std::uint16_t port, const temp_folder& dir) {
        link.reset();
        grid = std::make_unique<voxel_grid::chunked_voxel_grid>();
        // A cut may fall on the join itself; a player tries again.
        for (const auto give_up = client::clock::now() + 60s;;) {
            try {
                link.emplace(join(port, name, dir, *grid));
                return;
            } catch (const client::session_error&) {
                ++failed_joins;
                if (client::clock::now() > give_up)
                    throw;
            }
        }
    }

    void pump() {
        link->pump(client::clock::now());
        if (link->open() && link->edits_waiting() == 0) {
            answered = grid->get(own);
            asked_since.clear();
            own_changed = own_changed || answered != terrain;
        }
    }

    void edit(const voxel_grid::world_coord& cell, const voxel_grid::cube_template& cube) {
        grid->set(cell, cube);
        link->edit_made(cell, cube);
        if (cell == own)
            asked_since.push_back(cube);
    }
};

TEST(RelayedLinks, ConnectionsCutInTheMiddleOfMessagesJoinAgainAndEndAsTheServerKeptThem) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    std::vector<voxel_grid::world_coord> cells;
    std::vector<restarting_player> players(3);
    int cuts = 0, edits = 0;
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        relay network(server.port, 80ms, 40ms);
        for (std::size_t i = 0; i < players.size(); ++i) {
            players[i].name = "player" + std::to_string(i);
            players[i].start(network.port(), dir);
        }
        // All in the spawn's chunk, the only one the edits change: a player joining again has the
        // server's word on all of them once it holds one chunk.
        const glm::vec3 feet = players[0].link->welcome().position;
        cells = contested_cells(feet, 0);
        const voxel_grid::world_coord at = voxel_grid::world_coord::fromGlmVec3(feet);
        for (std::size_t i = 0; i < players.size(); ++i) {
            players[i].own = {at.x + 1, at.y - 1, at.z + static_cast<int>(i)};
            players[i].terrain = players[i].answered = players[i].grid->get(players[i].own);
            cells.push_back(players[i].own);
        }
        for (const voxel_grid::world_coord& cell : cells)
            ASSERT_EQ(voxel_grid::from_world_coord(cell).first, voxel_grid::from_world_coord(cells[0]).first);

        // A cut player's link says so; it comes back where the server has what it answered.
        const auto keep_up = [&](restarting_player& p) {
            p.pump();
            if (p.link->open())
                return;
            ++p.cuts;
            ASSERT_TRUE(p.link->failure());
            EXPECT_EQ(p.link->failure()->rfind("the connection to the server was lost", 0), 0u) << *p.link->failure();
            std::vector<voxel_grid::cube_template> possible = p.asked_since;
            possible.push_back(p.answered);
            p.start(network.port(), dir);
            const auto give_up = client::clock::now() + 20s;
            while (p.link->open() && p.link->chunks_kept() == 0 && client::clock::now() < give_up) {
                p.link->pump(client::clock::now());
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_EQ(p.link->chunks_kept(), 1u) << p.name << " holds no chunk 20 s after joining again: "
                                                  << state_of(*p.link);
            EXPECT_NE(std::find(possible.begin(), possible.end(), p.grid->get(p.own)), possible.end())
                << p.name << " lost an edit the server had answered";
            p.answered = p.grid->get(p.own);
            p.asked_since.clear();
        };

        // Six seconds of 30 Hz steps besides the joins again, about four edits a second each; a cut
        // asked for every half second to second and a bit, either way.
        std::mt19937 random(2027);
        int next_cut = 30;
        for (int step = 0; step < 180; ++step) {
            if (step == next_cut) {
                network.cut_next(random() % 2 == 0 ? relay::toward::client : relay::toward::server);
                next_cut += 15 + static_cast<int>(random() % 21);
            }
            for (std::size_t i = 0; i < players.size(); ++i) {
                restarting_player& p = players[i];
                ASSERT_NO_FATAL_FAILURE(keep_up(p));
                if ((step + static_cast<int>(i) * 3) % 8 != 0)
                    continue;
                // A quarter of the edits on the player's own cell.
                const auto cell = random() % 4 == 0
                                      ? p.own
                                      : cells[std::uniform_int_distribution<std::size_t>(0, 11)(random)];
                p.edit(cell, other_than(p.grid->get(cell), random));
                ++edits;
            }
            std::this_thread::sleep_for(33ms);
        }
        network.stop_cutting();
        ASSERT_NO_FATAL_FAILURE(settle(
            [&] {
                for (restarting_player& p : players)
                    keep_up(p);
            },
            [&] {
                for (const restarting_player& p : players)
                    if (!p.link->open() || p.link->edits_waiting() != 0)
                        return false;
                return true;
            },
            [&] {
                std::string text;
                for (const restarting_player& p : players)
                    text += p.name + ": " + state_of(*p.link) + "; ";
                return text;
            }));
        cuts = network.cuts();
        std::cout << cuts << " cuts, " << edits << " edits\n";
        for (restarting_player& p : players) {
            EXPECT_TRUE(p.link->open()) << p.name << ": " << p.link->failure().value_or("");
            p.link->leave();
        }
        ASSERT_EQ(server.stop(), 0) << server.read_log();
        // The server saw each cut connection end.
        int ends = 0;
        std::istringstream log(server.read_log());
        for (std::string line; std::getline(log, line);)
            ends += line.find(" left (connection closed)") != std::string::npos ||
                    line.find(" connection lost") != std::string::npos ||
                    line.find(" closed before joining") != std::string::npos;
        EXPECT_GE(ends, cuts) << server.read_log();
    }
    // Each cut ended a link, which said so, or a join under way.
    int players_cut = 0;
    for (const restarting_player& p : players)
        players_cut += p.cuts + p.failed_joins;
    EXPECT_GE(cuts, 4);
    EXPECT_GE(players_cut, cuts) << "a cut link did not say it failed";
    EXPECT_GT(edits, 40);
    const std::vector<voxel_grid::cube_template> kept = as_kept(world, cells);
    for (std::size_t c = 0; c < cells.size(); ++c)
        for (const restarting_player& p : players)
            EXPECT_EQ(p.grid->get(cells[c]), kept[c])
                << p.name << " at " << cells[c].x << "," << cells[c].y << "," << cells[c].z;
    EXPECT_GT(changed_from_terrain(cells, kept), 0) << "no edit was taken";
    EXPECT_TRUE(std::any_of(players.begin(), players.end(), [](const auto& p) { return p.own_changed; }))
        << "no own cell was changed";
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
    body.grounded = false;
    body.is_space_free_query = [&grid_b](const util::AABB& box) { return voxel_grid::is_space_free(grid_b, box); };
    const auto give_up = client::clock::now() + 10s;
    while (a.open() && client::clock::now() < give_up) {
        zib::step_body(body, {0.0f, 0.0f, -1.0f}, zib::move_jump); // jumping on the spot
        b.stepped(body, zib::move_jump);
        b.pump(client::clock::now());
        a.pump(client::clock::now());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(network.has_cut());
    EXPECT_FALSE(a.open());
    ASSERT_TRUE(a.failure());
    EXPECT_EQ(a.failure()->rfind("the connection to the server was lost", 0), 0u) << *a.failure();
    // Harmless afterwards: nothing sent, nothing read, no throw.
    a.edit_made({1, 1, 1}, voxel_grid::cube_template("white_cube", false));
    a.stepped(body, 0);
    a.pump(client::clock::now());
    a.leave();
    EXPECT_TRUE(b.open());
    EXPECT_TRUE(server.log_shows("alice (127.0.0.1) left (connection closed)") ||
                server.log_shows("alice (127.0.0.1) connection lost"));
}

} // namespace

// A link to a server that sends what no zib-server does, in messages that decode well: more other players
// than a server can have end the link with a line saying so (as many are shown and the link goes on);
// edits anywhere are kept without making the grid hold their chunks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "client/game_link.hpp"
#include "scripted_server.hpp"

namespace {

using namespace std::chrono_literals;

const net::welcome greeting{1, {0.5f, 40.0f, 0.5f}};

client::game_link join(const scripted_server& server, const temp_folder& dir,
                       voxel_grid::chunked_voxel_grid& grid) {
    return client::game_link(client::server_session::join({"127.0.0.1", server.port()}, "alice", "secret",
                                                          dir.path / "pins", client::clock::now() + 20s),
                             grid);
}

// Pumps the link until `done`, for 10 s at most; a failure tells where the link stood.
testing::AssertionResult pump_until(client::game_link& link, const std::function<bool()>& done) {
    const auto give_up = client::clock::now() + 10s;
    for (;;) {
        link.pump(client::clock::now());
        if (done())
            return testing::AssertionSuccess();
        if (client::clock::now() > give_up)
            break;
        std::this_thread::sleep_for(2ms);
    }
    return testing::AssertionFailure() << "not within 10 s: the link " << (link.open() ? "open" : "closed")
                                       << (link.failure() ? " (" + *link.failure() + ")" : std::string())
                                       << ", " << link.players_at(client::clock::now()).size()
                                       << " players shown, " << link.chunks_kept() << " chunks kept";
}

// Ends what the server sends: kept once all before it was taken.
const net::edit_result last_word{0, true, {3, 3, 3}, voxel_grid::cube_template("white_cube", false)};

TEST(GameLink, MoreOtherPlayersThanAServerCanHaveEndTheLink) {
    constexpr auto most = client::remote_players::max_players;
    for (const std::size_t others : {most, most + 1}) {
        SCOPED_TRACE(others);
        std::vector<net::message> script;
        for (std::uint32_t id = 2; id < 2 + others; ++id)
            script.push_back(
                net::other_player{id, "p" + std::to_string(id), {1.0f, 40.0f, 1.0f}, {0, 0, -1}});
        script.push_back(last_word);
        const scripted_server server(greeting, script);
        temp_folder dir;
        voxel_grid::chunked_voxel_grid grid;
        client::game_link link = join(server, dir, grid);
        if (others == most) {
            EXPECT_TRUE(pump_until(link, [&] { return link.chunks_kept() > 0; }));
            EXPECT_TRUE(link.open());
        } else {
            EXPECT_TRUE(pump_until(link, [&] { return !link.open(); }));
            EXPECT_EQ(link.failure().value_or(""), "the server broke the protocol: more than " +
                                                       std::to_string(most) + " other players at once");
            EXPECT_EQ(link.chunks_kept(), 0u); // nothing after the fault is taken
        }
        EXPECT_EQ(link.players_at(client::clock::now()).size(), most);
        link.leave();
    }
}

TEST(GameLink, EditsFarFromThePlayerAreKeptWithoutFillingTheGrid) {
    // Edits in chunks the grid does not hold, one each, then a player to tell they were all taken.
    constexpr int far_edits = 300;
    const voxel_grid::cube_template stone("white_cube", false);
    const auto cell = [](int i) { return voxel_grid::world_coord(voxel_grid::chunk_size * (100 + i), 0, 0); };
    std::vector<net::message> script;
    for (int i = 0; i < far_edits; ++i)
        script.push_back(net::edit_result{0, true, cell(i), stone});
    script.push_back(net::other_player{2, "bob", {1.0f, 40.0f, 1.0f}, {0, 0, -1}});
    const scripted_server server(greeting, script);
    temp_folder dir;
    voxel_grid::chunked_voxel_grid grid;
    client::game_link link = join(server, dir, grid);
    ASSERT_TRUE(pump_until(link, [&] { return link.players_at(client::clock::now()).size() == 1; }));
    EXPECT_EQ(grid.chunk_count(), 0u);
    EXPECT_EQ(link.chunks_kept(), static_cast<std::size_t>(far_edits));
    // Where the grid comes to need one, it holds the edit, in the terrain of its place.
    const voxel_grid::chunked_voxel_grid terrain;
    for (const int i : {0, far_edits - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(grid.get(cell(i)), stone);
        const voxel_grid::world_coord next = cell(i) + voxel_grid::world_coord(1, 0, 0);
        EXPECT_EQ(grid.get(next), terrain.get(next));
    }
    EXPECT_TRUE(link.open());
    link.leave();
}

} // namespace

namespace {

// A server that names a generator for its land other than this game's, which a zib-server would have
// refused at the login: the join ends, naming both, rather than showing another land. The same land with
// the game's own generator joins, and the grid takes the land.
TEST(GameLink, AWelcomeOfAnotherGeneratorEndsTheJoin) {
    const voxel_grid::land natural{voxel_grid::land_kind::natural, 77};
    const auto ours = static_cast<std::uint32_t>(voxel_grid::generator_version(natural.kind));
    {
        const scripted_server server(net::welcome{1, {0.5f, 40.0f, 0.5f}, 4, natural, ours + 1}, {});
        temp_folder dir;
        try {
            client::server_session::join({"127.0.0.1", server.port()}, "alice", "secret", dir.path / "pins",
                                         client::clock::now() + 20s);
            ADD_FAILURE() << "joined";
        } catch (const client::session_error& e) {
            EXPECT_NE(std::string(e.what()).find("keeps the natural land of generator version " +
                                                 std::to_string(ours + 1) + ", this game's is version " +
                                                 std::to_string(ours)),
                      std::string::npos)
                << e.what();
        }
    }
    const scripted_server server(net::welcome{1, {0.5f, 40.0f, 0.5f}, 4, natural, ours}, {});
    temp_folder dir;
    voxel_grid::chunked_voxel_grid grid;
    const client::game_link link = join(server, dir, grid);
    EXPECT_EQ(grid.ground, natural);
}

} // namespace

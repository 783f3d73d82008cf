// How the real zib-server ends, and how it meets players that end: SIGINT and SIGTERM tell every
// player, keep their places and write the world; a server killed outright still leaves an intact file
// holding the edits it confirmed; a player whose process is killed, or who falls silent with its socket
// open, is dropped, the others are told, and its place is kept for its return.

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/sqlite_handle.hpp"
#include "saving/world_file.hpp"
#include "server/world_authority.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "body_probe.hpp"
#include "test_client.hpp"
#include "zib/body_step.hpp"
#include "joined_client.hpp"

using namespace std::chrono_literals;

namespace {

// Where the server puts the next player to join while one stands at the spawn: the free spot beside
// it, as a world of the same terrain has it.
glm::vec3 spot_beside(const glm::vec3& spawn) {
    temp_folder scratch;
    server::world_authority model(scratch.path / "model.zib", 1);
    model.join(1, "first", spawn, server::world_authority::clock::now());
    return model.place_of("next");
}

// The few steps a player walks from where it came to rest below the spawn: along +z.
const glm::vec3 walk_view(0.0f, 0.0f, 1.0f);

// The cell as the world file keeps it, or nothing when its chunk was never saved.
std::optional<voxel_grid::cube_template> kept_cell(const std::string& world, const voxel_grid::world_coord& cell) {
    world_save::world_file file(world);
    const auto contents = file.take_contents();
    const auto [chunk, intra] = voxel_grid::from_world_coord(cell);
    const auto blob = contents.chunks.find(chunk);
    if (blob == contents.chunks.end())
        return std::nullopt;
    voxel_grid::data_chunk kept;
    world_save::fill_chunk(world_save::decode_chunk_blob(blob->second), kept);
    return kept.get(intra);
}

std::string integrity_of(const std::string& world) {
    const world_save::sqlite_connection db = world_save::open_connection(world, SQLITE_OPEN_READWRITE);
    const world_save::sqlite_statement check = world_save::prepare(db.get(), "PRAGMA integrity_check");
    std::string result;
    while (world_save::step(check.get()))
        result += reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    return result;
}

// Both stop signals end the server the same way: each player is told, the places are kept, the world
// is written, and the status is 0.
TEST(ServerStops, OnSigintOrSigtermPlayersAreToldPlacesKeptAndTheWorldWritten) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        temp_folder dir;
        const std::string world = (dir.path / "world.zib").string();
        glm::vec3 spawn{0.0f}, bob_spawn{0.0f};
        voxel_grid::world_coord cell(0, 0, 0);
        {
            server_process server(world);
            ASSERT_NE(server.port, 0) << server.read_log();
            test_client alice(server.port, dir.path / "pins");
            spawn = joined(alice, "alice").position;
            test_client bob(server.port, dir.path / "pins");
            bob_spawn = joined(bob, "bob").position;
            served_player builder(alice, spawn);
            ASSERT_TRUE(builder.edit_goes_through());
            cell = builder.where();
            std::uint32_t sequence = 0;
            ASSERT_TRUE(walk_from_rest(alice, sequence, zib::move_forward, walk_view)) << alice.what_came();
            ASSERT_NE(seen_at(bob, "alice", rest_after_walk(spawn, zib::move_forward, walk_view)), 0u);

            EXPECT_EQ(server.stop(signal), 0) << server.read_log();
            for (test_client* player : {&alice, &bob}) {
                const auto told = refusal_for(*player);
                ASSERT_TRUE(told);
                EXPECT_EQ(*told, (net::refusal{net::refusal_reason::shutting_down, "the server is stopping"}));
            }
            EXPECT_TRUE(server.log_shows("stopped, world saved"));
        }
        EXPECT_EQ(kept_cell(world, cell), voxel_grid::cube_template("green_cube", false));
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        test_client alice(server.port, dir.path / "pins");
        EXPECT_EQ(joined(alice, "alice").position, rest_after_walk(spawn, zib::move_forward, walk_view));
        test_client bob(server.port, dir.path / "pins");
        EXPECT_EQ(joined(bob, "bob").position, rest_after_walk(bob_spawn, 0, walk_view, 0)) << "not where he came to rest";
        EXPECT_EQ(server.stop(), 0);
    }
}

// Killed with no chance to save anything, 1.5 s after its last confirmed edit: the file is intact and
// holds every confirmed edit, and the player sees the connection end instead of waiting for ever.
TEST(ServerKilled, TheFileIsIntactAndHoldsTheConfirmedEdits) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    server_process server(world);
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client alice(server.port, dir.path / "pins");
    const glm::vec3 spawn = joined(alice, "alice").position;
    // A cube placed beside the spawn, then the terrain under it dug out.
    const voxel_grid::world_coord placed = free_cell_beside(spawn);
    const voxel_grid::world_coord dug(placed.x, placed.y - 1, placed.z);
    const voxel_grid::cube_template green("green_cube", false);
    alice.send(net::edit_request{1, placed, green});
    EXPECT_EQ(alice.wait_for<net::edit_result>(), (net::edit_result{1, true, placed, green}));
    alice.send(net::edit_request{2, dug, voxel_grid::cube_template()});
    EXPECT_EQ(alice.wait_for<net::edit_result>(), (net::edit_result{2, true, dug, voxel_grid::cube_template()}));

    std::this_thread::sleep_for(1500ms);
    server.kill_now();
    EXPECT_TRUE(alice.closed_within(5s));

    EXPECT_EQ(integrity_of(world), "ok");
    EXPECT_EQ(kept_cell(world, placed), green);
    EXPECT_EQ(kept_cell(world, dug), voxel_grid::cube_template());
}

// A player in a child process of its own: it joins as `name`, steps from the spawn and waits to be
// killed. Nothing of the test runs in the child but the player.
class forked_player {
public:
    forked_player(std::uint16_t port, const std::filesystem::path& pins, const std::string& name) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            try {
                test_client c(port, pins);
                const auto answer = c.join(name, "password of " + name);
                std::uint32_t sequence = 0;
                if (std::holds_alternative<net::welcome>(answer) &&
                    walk_from_rest(c, sequence, zib::move_forward, walk_view)) {
                    const char ready = 1;
                    if (::write(fds[1], &ready, 1) == 1)
                        for (;;)
                            ::pause();
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(fds[1]);
        ready_fd = fds[0];
    }
    ~forked_player() {
        kill();
        if (ready_fd >= 0)
            ::close(ready_fd);
    }
    forked_player(const forked_player&) = delete;
    forked_player& operator=(const forked_player&) = delete;

    // Whether it joined and sent its step within 30 s; `meanwhile` is called every 200 ms of the wait.
    bool ready(const std::function<void()>& meanwhile) {
        char byte = 0;
        for (int i = 0; i < 150 && pid > 0; ++i) {
            pollfd p{ready_fd, POLLIN, 0};
            if (::poll(&p, 1, 200) == 1)
                return ::read(ready_fd, &byte, 1) == 1;
            meanwhile();
        }
        return false;
    }

    void kill() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int ready_fd = -1;
};

// A player that vanishes, killed (its system closes the socket) or silent with the socket left open
// (only the server's idle limit ends it), is dropped: the other player is told within the limit, plays
// on, and the vanished one comes back where it stood.
TEST(ServerDropsVanishedPlayers, TheOthersAreToldAndItsPlaceIsKept) {
    struct vanishing {
        std::string name;
        // Joins as the name, walks a few steps once at rest, and returns once they were sent; then vanishes.
        std::function<void(std::uint16_t port, const std::filesystem::path& pins)> join_then_vanish;
        std::string logged; // the server's line for its end
    };
    std::unique_ptr<test_client> bob;
    std::unique_ptr<forked_player> killed;
    std::unique_ptr<test_client> silent;
    const std::vector<vanishing> cases{
        {"killed",
         [&](std::uint16_t port, const std::filesystem::path& pins) {
             killed = std::make_unique<forked_player>(port, pins, "killed");
             ASSERT_TRUE(killed->ready([&] { keep_talking(*bob); }));
         },
         "killed (127.0.0.1) "},
        {"silent",
         [&](std::uint16_t port, const std::filesystem::path& pins) {
             silent = std::make_unique<test_client>(port, pins);
             joined(*silent, "silent");
             std::uint32_t sequence = 0;
             ASSERT_TRUE(walk_from_rest(*silent, sequence, zib::move_forward, walk_view));
         },
         "silent (127.0.0.1) refused: no message for 8 s"},
    };

    temp_folder dir;
    // Bob says nothing while another player's password is hashed: on a busy machine that takes seconds.
    server_process server((dir.path / "world.zib").string(), {"--idle-timeout", "8"});
    ASSERT_NE(server.port, 0) << server.read_log();
    bob = std::make_unique<test_client>(server.port, dir.path / "pins");
    const glm::vec3 spawn = joined(*bob, "bob").position;
    for (const vanishing& v : cases) {
        SCOPED_TRACE(v.name);
        keep_talking(*bob);
        v.join_then_vanish(server.port, dir.path / "pins");
        // It came in beside bob (whose body stands on the spawn).
        const glm::vec3 rest = rest_after_walk(spot_beside(spawn), zib::move_forward, walk_view);
        const std::uint32_t id = seen_at(*bob, v.name, rest);
        ASSERT_NE(id, 0u);
        if (v.name == "killed")
            killed->kill();
        std::optional<net::player_left> gone;
        const auto give_up = std::chrono::steady_clock::now() + 15s;
        while (!gone && std::chrono::steady_clock::now() < give_up) {
            keep_talking(*bob);
            gone = bob->wait_for<net::player_left>(200ms);
        }
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->player_id, id);
        EXPECT_TRUE(server.log_shows(v.logged));
        EXPECT_TRUE(bob->open());

        test_client back(server.port, dir.path / "pins-back");
        EXPECT_EQ(joined(back, v.name).position, rest);
        back.send(net::leave{});
    }
    const auto told = refusal_for(*silent);
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, (net::refusal{net::refusal_reason::bad_message, "no message for 8 s"}));
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

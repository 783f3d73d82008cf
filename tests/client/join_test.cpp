// Joining the real zib-server on 127.0.0.1, and each way a join fails told in one line: nothing
// listening, a wrong password, a server whose key is not the pinned one, a peer that takes the TCP
// connection but never speaks TLS (the join gives up at its deadline), and the host's kick and ban.

#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "../server/server_process.hpp"
#include "client/server_session.hpp"
#include "net/tcp_socket.hpp"

namespace {

using namespace std::chrono_literals;

client::server_address local(std::uint16_t port) {
    return {"127.0.0.1", port};
}

// The join's error message, or nothing when it joined.
// Whether the system's resolver gives 127.0.0.1 among the addresses of "localhost" (a bare build
// chroot may have no hosts file to say so).
bool localhost_has_ipv4_loopback() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0)
        return false;
    bool loopback = false;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
        if (a->ai_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            loopback = true;
    ::freeaddrinfo(found);
    return loopback;
}

std::optional<std::string> join_error(const client::server_address& at, const std::string& name,
                                      const std::string& password, const std::filesystem::path& pins,
                                      client::clock::duration wait = 20s) {
    try {
        client::server_session s =
            client::server_session::join(at, name, password, pins, client::clock::now() + wait);
        s.leave();
        return std::nullopt;
    } catch (const client::session_error& e) {
        return std::string(e.what());
    }
}

TEST(ClientSession, JoinsPinsTheKeyOnFirstUseAndLeaves) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    auto s = client::server_session::join(local(server.port), "alice", "alice's secret", dir.path / "pins",
                                          client::clock::now() + 20s);
    EXPECT_TRUE(s.open());
    EXPECT_NE(s.welcome().player_id, 0u);
    EXPECT_GT(s.welcome().position.y, 0.0f);
    // Pinned on first use, under the name the player gave.
    std::ifstream pins(dir.path / "pins");
    std::string line;
    std::getline(pins, line);
    EXPECT_EQ(line.rfind("127.0.0.1:" + std::to_string(server.port) + " SHA256:", 0), 0u) << line;
    // Nothing arrives while nothing changes; pump never waits.
    for (int i = 0; i < 20; ++i)
        s.pump();
    EXPECT_TRUE(s.open());
    s.leave();
    EXPECT_FALSE(s.open());
    EXPECT_FALSE(s.failure());
    EXPECT_TRUE(server.log_shows("alice (127.0.0.1) left"));
    // By name: every address of it is tried (localhost may be ::1 first, the server is on IPv4 only).
    if (localhost_has_ipv4_loopback()) {
        EXPECT_FALSE(join_error({"localhost", server.port}, "alice", "alice's secret", dir.path / "pins"));
    }
    EXPECT_EQ(server.read_log().find("secret"), std::string::npos);
}

TEST(ClientSession, EachFailedJoinSaysWhyInOneLine) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    ASSERT_FALSE(join_error(local(server.port), "bob", "right", dir.path / "pins"));
    // The longest name and password a join takes; one byte more of either is refused below.
    const std::string longest_name(net::max_player_name_bytes, 'n'), longest_password(net::max_password_bytes, 'p');
    EXPECT_EQ(join_error(local(server.port), longest_name, longest_password, dir.path / "pins"), std::nullopt);

    struct failing_join {
        const char* what;
        std::function<std::optional<std::string>()> attempt;
        std::function<std::string()> told; // the whole line, or a part of it
    };
    std::uint16_t closed_port = 0;
    {
        net::tcp_listener gone("127.0.0.1", 0);
        closed_port = gone.port();
    }
    net::tcp_listener silent("127.0.0.1", 0); // listens, so TCP connects, but never accepts
    const std::filesystem::path wrong_pin = dir.path / "wrong-pins";
    std::ofstream(wrong_pin) << "127.0.0.1:" << server.port << " SHA256:" << std::string(64, '0') << "\n";
    const std::string server_name = "127.0.0.1:" + std::to_string(server.port);

    const failing_join cases[] = {
        {"nothing listening",
         [&] { return join_error(local(closed_port), "bob", "right", dir.path / "pins"); },
         [&] { return "cannot reach 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused"; }},
        {"wrong password", [&] { return join_error(local(server.port), "bob", "wrong", dir.path / "pins"); },
         [] { return std::string("the server refused: wrong password for bob"); }},
        {"another key than the pinned one",
         [&] { return join_error(local(server.port), "bob", "right", wrong_pin); },
         [&] { return "line 1 of " + wrong_pin.string() + " pins SHA256:" + std::string(64, '0'); }},
        {"no TLS spoken",
         [&] { return join_error(local(silent.port()), "bob", "right", dir.path / "pins", 1s); },
         [&] { return "127.0.0.1:" + std::to_string(silent.port()) + " did not answer within 1 s"; }},
        {"no name", [&] { return join_error(local(server.port), " bob", "right", dir.path / "pins"); },
         [] { return std::string("\" bob\" cannot be a player's name"); }},
        {"a name of 33",
         [&] { return join_error(local(server.port), longest_name + "n", "right", dir.path / "pins"); },
         [] { return std::string("cannot be a player's name: 1 to 32 printable ASCII characters"); }},
        {"a password of 129",
         [&] { return join_error(local(server.port), "bob", longest_password + "p", dir.path / "pins"); },
         [] { return std::string("a password is 1 to 128 bytes, without NUL"); }},
        {"no password", [&] { return join_error(local(server.port), "bob", "", dir.path / "pins"); },
         [] { return std::string("a password is 1 to 128 bytes"); }},
    };
    for (const failing_join& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = client::clock::now();
        const std::optional<std::string> message = c.attempt();
        ASSERT_TRUE(message) << "joined";
        EXPECT_NE(message->find(c.told()), std::string::npos) << *message;
        EXPECT_EQ(message->find('\n'), std::string::npos) << *message;
        EXPECT_LT(client::clock::now() - started, 10s) << "a failed join kept the player waiting";
    }
    // The refused pin stays as it was: only the player removes it.
    std::ifstream kept(wrong_pin);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, server_name + " SHA256:" + std::string(64, '0'));
}

// The host's kick ends a joined session with the host's words, which the game prints before it exits
// with status 1 (game/joined_world.hpp); a ban refuses the next join with its reason.
TEST(ClientSession, AKickOrABanFromTheHostIsToldInItsWords) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    auto s = client::server_session::join(local(server.port), "bob", "bob's secret", dir.path / "pins",
                                          client::clock::now() + 20s);
    ASSERT_TRUE(server.type("kick bob griefing the spawn\n"));
    const auto give_up = client::clock::now() + 10s;
    while (s.open() && client::clock::now() < give_up)
        s.pump();
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.failure(), "kicked from the server: griefing the spawn");

    ASSERT_TRUE(server.type("ban bob cheating\n"));
    EXPECT_TRUE(server.log_shows("console banned bob: cheating"));
    EXPECT_EQ(join_error(local(server.port), "bob", "bob's secret", dir.path / "pins"),
              "banned from the server: cheating");
    EXPECT_EQ(join_error(local(server.port), "bob", "a wrong one", dir.path / "pins"),
              "banned from the server: cheating");
}

} // namespace

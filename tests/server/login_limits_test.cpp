// The limits on logins against the real zib-server, with connections from many loopback addresses
// (127.0.0.2, 127.0.1.1, ...): connections logging in are bounded per address, per network (/24) and in
// all, so silent sockets from one place keep out no one else; and guesses at a name's password from
// forty addresses at once never keep its owner out, nor hold the name while they are checked.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "server_process.hpp"
#include "test_client.hpp"

using namespace std::chrono_literals;

namespace {

// A connection from `source` with TLS open, or nothing when the server closes it first.
std::unique_ptr<test_client> opened(std::uint16_t port, const std::filesystem::path& pins, const std::string& source) {
    try {
        auto c = std::make_unique<test_client>(port, pins, source);
        return c->open() ? std::move(c) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

struct bound_case {
    std::string name;
    std::vector<std::string> fillers; // each opens 16 silent connections: one address's worth
    std::string past;                 // one more from here is closed at accept
    std::string logged;               // the log's line for it, after the address
    std::string elsewhere;            // an honest player from here joins at once (none: "")
};

// Each bound filled to the last connection it takes, silent after TLS: one more from the same place is
// closed before TLS and logged, while a player from elsewhere joins at once.
TEST(LoginLimits, SilentConnectionsFillTheirOwnBoundOnly) {
    const std::vector<bound_case> cases{
        {"16 from one address", {"127.0.0.2"}, "127.0.0.2",
         "refused: too many connections are logging in at once from this address\n", "127.0.0.3"},
        {"32 from one /24", {"127.0.1.1", "127.0.1.2"}, "127.0.1.3",
         "refused: too many connections are logging in at once from this network (127.0.1.0/24)\n", "127.0.2.1"},
        {"128 in all",
         {"127.0.10.1", "127.0.10.2", "127.0.11.1", "127.0.11.2", "127.0.12.1", "127.0.12.2", "127.0.13.1",
          "127.0.13.2"},
         "127.0.14.1", "refused: too many connections are logging in at once\n", ""},
    };
    for (const bound_case& b : cases) {
        SCOPED_TRACE(b.name);
        temp_folder dir;
        server_process server((dir.path / "world.zib").string());
        ASSERT_NE(server.port, 0) << server.read_log();
        std::vector<std::unique_ptr<test_client>> silent;
        for (const std::string& from : b.fillers)
            for (int i = 0; i < 16; ++i) {
                silent.push_back(opened(server.port, dir.path / "pins", from));
                ASSERT_TRUE(silent.back()) << "connection " << i << " from " << from << " got no TLS\n"
                                           << server.read_log();
            }
        const auto start_past = std::chrono::steady_clock::now();
        EXPECT_FALSE(opened(server.port, dir.path / "pins", b.past)) << "one past the bound from " << b.past << " got TLS";
        EXPECT_LT(std::chrono::steady_clock::now() - start_past, 2s) << "closed only by the handshake's deadline";
        EXPECT_TRUE(server.log_shows(b.past + " " + b.logged)) << server.read_log();
        if (!b.elsewhere.empty()) {
            const auto start = std::chrono::steady_clock::now();
            const auto honest = opened(server.port, dir.path / "pins", b.elsewhere);
            ASSERT_TRUE(honest) << "an honest player from " << b.elsewhere << " was closed\n" << server.read_log();
            const auto answer = honest->join("honest", "an honest password");
            EXPECT_TRUE(std::holds_alternative<net::welcome>(answer)) << honest->what_came() << "\n" << server.read_log();
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        }
        // The silent ones were still logging in all along: the bound held them, not their deadline.
        for (const auto& c : silent)
            EXPECT_TRUE(c->open());
        EXPECT_EQ(server.stop(), 0);
    }
}

// Forty addresses guess the owner's password in a loop; the owner joins five times meanwhile, each
// time within a bound: a check in progress holds no name, and the checks of one name take turns, so
// the owner waits behind at most the guesses waiting (bounded by the connections logging in).
TEST(LoginLimits, TheOwnerJoinsWhileFortyAddressesGuessItsPassword) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    const std::string owner_address = "127.0.9.1"; // outside the guessers' /24
    {
        test_client owner(server.port, dir.path / "pins", owner_address);
        ASSERT_TRUE(std::holds_alternative<net::welcome>(owner.join("owner", "the owner's password")));
        owner.send(net::leave{});
        ASSERT_TRUE(server.log_shows("owner (" + owner_address + ") left"));
    }

    std::atomic<bool> guessing{true};
    std::atomic<int> wrong{0};
    // Stopped and joined however the test ends, a failed assertion's return too.
    struct guessing_threads {
        std::atomic<bool>& on;
        std::vector<std::thread> threads;
        void stop() {
            on = false;
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
        ~guessing_threads() { stop(); }
    } guessers{guessing, {}};
    for (int i = 0; i < 40; ++i)
        guessers.threads.emplace_back([&, i] {
            const std::string from = "127.0.0." + std::to_string(10 + i);
            const auto pins = dir.path / ("pins-" + std::to_string(i));
            while (guessing) {
                bool checked = false;
                try {
                    test_client c(server.port, pins, from);
                    const auto answer = c.join("owner", "guess " + std::to_string(i));
                    if (const auto* r = std::get_if<net::refusal>(&answer))
                        checked = r->text == "wrong password for owner";
                } catch (const std::exception&) {
                }
                if (checked)
                    ++wrong;
                else // refused before any check: not a guess, and no reason to flood the loop with handshakes
                    std::this_thread::sleep_for(100ms);
            }
        });

    // Guessing under way first.
    const auto guesses_start = std::chrono::steady_clock::now() + 10s;
    while (wrong == 0 && std::chrono::steady_clock::now() < guesses_start)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(wrong.load(), 0) << "no guess was checked\n" << server.read_log();
    // Each address has 5 failed logins a minute: on a machine that hashes fast the 40 addresses can use
    // theirs up within the owner's five joins, so the guessing is counted over all of them, not the last.
    const int wrong_before_joins = wrong;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("join " + std::to_string(round));
        const auto start = std::chrono::steady_clock::now();
        test_client owner(server.port, dir.path / "pins", owner_address);
        const auto answer = owner.join("owner", "the owner's password");
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(std::holds_alternative<net::welcome>(answer)) << owner.what_came() << "\n" << server.read_log();
        EXPECT_LT(took, 20s); // the answer's own deadline: behind at most the bounded queue of logins
        owner.send(net::leave{});
        EXPECT_TRUE(server.log_shows("owner (" + owner_address + ") left"));
        server.read_log();
    }
    const int wrong_during_joins = wrong - wrong_before_joins;
    guessers.stop();
    EXPECT_GT(wrong_during_joins, 0) << "the guessing had stopped before the owner's joins";
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

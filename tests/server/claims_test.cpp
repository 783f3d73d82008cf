// Claiming names against the real zib-server: claims from one address and from one network are
// bounded, and so are all claims together, from many loopback addresses, each refused with its text,
// while a name claimed before joins at once; a claim answered survives kill -9 of the server and the
// log never shows a hash; an old accounts file beside the world is taken in once and left as it was.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "../net/temp_folder.hpp"
#include "net/private_file.hpp"
#include "server_process.hpp"
#include "test_client.hpp"
#include "file_contents.hpp"

using namespace std::chrono_literals;

namespace {

using answer = std::variant<net::welcome, net::refusal, std::monostate>;

// One login from `source`, then the player leaves at once.
answer join_once(const server_process& server, const std::filesystem::path& pins, const std::string& source,
                 const std::string& name, const std::string& password) {
    test_client c(server.port, pins, source);
    const answer a = c.join(name, password);
    if (std::holds_alternative<net::welcome>(a))
        c.send(net::leave{});
    return a;
}

std::string shown(const answer& a) {
    if (std::holds_alternative<net::welcome>(a))
        return "welcome";
    if (const auto* r = std::get_if<net::refusal>(&a))
        return "refusal " + std::to_string(static_cast<int>(r->reason)) + " \"" + r->text + "\"";
    return "no answer";
}

bool refused_with(const answer& a, const std::string& start) {
    const auto* r = std::get_if<net::refusal>(&a);
    return r && r->reason == net::refusal_reason::too_many_new_names && r->text.rfind(start, 0) == 0;
}

TEST(Claims, AFloodOfClaimsIsBoundedPerAddressPerNetworkAndInAllWhileKnownNamesJoin) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string(), {"--max-players", "1000"});
    ASSERT_NE(server.port, 0) << server.read_log();
    const auto started = std::chrono::steady_clock::now(); // the server's whole bucket is full by then
    const auto pins = dir.path / "pins";
    int claimed = 0;
    const auto claim = [&](const std::string& source) {
        return join_once(server, pins, source, "n" + std::to_string(++claimed), "password");
    };

    // An address's 16, then its seventeenth refused; the names it claimed join again at once.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(std::holds_alternative<net::welcome>(claim("127.0.5.1"))) << "claim " << i + 1;
    EXPECT_TRUE(refused_with(claim("127.0.5.1"), "too many new names from this address; wait "));
    --claimed; // refused: the name stays free
    EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(server, pins, "127.0.5.1", "n1", "password")));
    EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(server, pins, "127.0.5.2", "n2", "password")));

    // The network's 32 from two addresses, then one from a third refused.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(std::holds_alternative<net::welcome>(claim("127.0.5.2"))) << "claim " << i + 1;
    const answer past_network = claim("127.0.5.3");
    --claimed;
    EXPECT_TRUE(refused_with(past_network, "too many new names from this network (127.0.5.0/24); wait "))
        << shown(past_network);

    // All claims: 64 at once and one a second after, so once 64 are in, claims from fresh networks pass
    // only as fast as the seconds go by.
    const std::vector<std::string> fresh{"127.0.6.1", "127.0.6.2", "127.0.7.1", "127.0.7.2"};
    answer last;
    int passed = 0;
    for (int i = 0; i < 64 && !std::holds_alternative<net::refusal>(last); ++i) {
        last = claim(fresh[static_cast<std::size_t>(i / 16)]);
        passed += std::holds_alternative<net::welcome>(last);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(refused_with(last, "too many new names on this server just now; wait ")) << shown(last);
    // 32 were left of the 64, and one came back each second since the server started.
    EXPECT_GE(passed, 32);
    EXPECT_LE(passed, 32 + static_cast<int>(seconds) + 4) << "in " << seconds << " s";
    EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(server, pins, "127.0.8.1", "n3", "password")))
        << "a known name waits for no claim";
    EXPECT_TRUE(server.log_shows("refused: too many new names")) << server.read_log();
    EXPECT_EQ(server.stop(), 0);
}

TEST(Claims, AClaimAnsweredSurvivesKillAndNoHashIsLogged) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    std::string log;
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        ASSERT_TRUE(std::holds_alternative<net::welcome>(join_once(server, dir.path / "pins", "", "ann", "ann's secret")));
        server.kill_now();
        log = server.read_log();
    }
    struct stat st {};
    ASSERT_EQ(::stat(world.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the world file keeps hashes: its owner's only";
    server_process again(world);
    ASSERT_NE(again.port, 0) << again.read_log();
    const answer wrong = join_once(again, dir.path / "pins", "", "ann", "a guess");
    EXPECT_EQ(std::get_if<net::refusal>(&wrong) ? std::get<net::refusal>(wrong).reason : net::refusal_reason{},
              net::refusal_reason::wrong_password)
        << shown(wrong);
    EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(again, dir.path / "pins", "", "ann", "ann's secret")));
    EXPECT_EQ(again.stop(), 0);
    log += again.read_log();
    EXPECT_EQ(log.find("$argon2id"), std::string::npos) << log;
}

TEST(Claims, AnOldAccountsFileIsTakenInOnceAndLeftAsItWas) {
    ASSERT_GE(sodium_init(), 0);
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    const std::filesystem::path old = world + ".accounts";
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(hash, "ada's secret", 12, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    net::write_private_file(old, "Ada\t" + std::string(hash) + "\n");
    const std::string before = contents(old);
    {
        server_process server(world);
        ASSERT_NE(server.port, 0) << server.read_log();
        EXPECT_TRUE(server.log_shows("took the accounts of 1 names from " + old.string() + " into the world file"));
        const answer guess = join_once(server, dir.path / "pins", "", "Ada", "a guess");
        EXPECT_TRUE(std::holds_alternative<net::refusal>(guess)) << shown(guess);
        EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(server, dir.path / "pins", "", "Ada", "ada's secret")));
        EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(server, dir.path / "pins", "", "Bob", "bob's")));
        EXPECT_EQ(server.stop(), 0);
    }
    EXPECT_EQ(contents(old), before) << "the old file is left as it was";
    // No longer read: a file that would stop any server that read it does not stop this one.
    net::write_private_file(old, "no account here\n");
    server_process again(world);
    ASSERT_NE(again.port, 0) << again.read_log();
    EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(again, dir.path / "pins", "", "Ada", "ada's secret")));
    EXPECT_TRUE(std::holds_alternative<net::welcome>(join_once(again, dir.path / "pins", "", "Bob", "bob's")));
    EXPECT_EQ(again.read_log().find("took the accounts"), std::string::npos);
    EXPECT_EQ(again.stop(), 0);
}

} // namespace

// The real zib-server given an accounts file whose hash would cost too much to check: it refuses to
// start, at once, with status 1 and the file, the line and the reason on standard error, and leaves the
// file as it was; a hash at the bound of its costs starts it as any other.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sodium.h>

#include "../net/temp_folder.hpp"
#include "net/accounts.hpp"
#include "server_process.hpp"
#include "file_contents.hpp"

using namespace std::chrono_literals;

namespace {

struct finished {
    std::optional<int> status; // none: still running at the deadline (then killed)
    std::string output;        // standard output and error
};

// Runs zib-server on `world` until it exits or `deadline` passes.
finished run_server(const std::string& world, std::chrono::steady_clock::duration deadline) {
    finished result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::execl(ZIB_SERVER_PATH, ZIB_SERVER_PATH, "--world", world.c_str(), "--bind", "127.0.0.1", "--port",
                "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (bool open = true; open && std::chrono::steady_clock::now() < give_up;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        open = n > 0;
    }
    ::close(fds[0]);
    int status = 0;
    bool exited = false;
    while (!(exited = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    if (exited) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return result;
}

std::string hash_of(const std::string& password, unsigned long long passes, std::size_t kib) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), passes, kib * 1024) != 0)
        return "";
    return hash;
}

TEST(ServerAccountsFile, AHashBeyondTheCostBoundStopsTheServerAtOnce) {
    ASSERT_GE(sodium_init(), 0);
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    const std::filesystem::path accounts = net::accounts_path(world);
    // Two passes as the server writes them, then more passes than a login could ever wait for.
    std::string hash = hash_of("secret", 2, net::min_hash_kib);
    ASSERT_FALSE(hash.empty());
    hash.replace(hash.find("t=2,"), 4, "t=4294967295,");
    const std::string text = "Ada\t" + hash_of("secret", 2, net::min_hash_kib) + "\nBob\t" + hash + "\n";
    net::write_private_file(accounts, text);

    const auto started = std::chrono::steady_clock::now();
    const finished run = run_server(world, 10s);
    ASSERT_TRUE(run.status) << "still running after 10 s; it said:\n" << run.output;
    EXPECT_EQ(*run.status, 1) << run.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(run.output, "zib-server: The accounts file " + accounts.string() +
                              " was not opened: its line 2 holds an Argon2id hash of 4294967295 passes, outside "
                              "the 1 to 8 this server accepts. The file was left as it was.\n");
    EXPECT_EQ(contents(accounts), text);
}

TEST(ServerAccountsFile, AHashAtTheCostBoundStartsTheServer) {
    ASSERT_GE(sodium_init(), 0);
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    net::write_private_file(net::accounts_path(world),
                            "Ada\t" + hash_of("secret", net::max_hash_passes, net::min_hash_kib) + "\n");
    server_process server(world);
    ASSERT_NE(server.port, 0) << server.read_log();
    EXPECT_EQ(server.stop(), 0) << server.read_log();
}

} // namespace

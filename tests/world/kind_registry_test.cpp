#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "world/cube_template.hpp"

using namespace voxel_grid;

namespace {

// Names too long for a string to keep in place, so their characters live in memory the registry owns.
cube_template kind(int i) {
    return cube_template("a kind with a name longer than any kept in place " + std::to_string(i % 32),
                         i % 2 == 0);
}

// Kinds interned before the process began to end, read back while it ends.
std::array<const cube_template*, 4> early_kinds{};

bool early_kinds_read_back() {
    for (int i = 0; i < static_cast<int>(early_kinds.size()); ++i)
        if (*early_kinds[i] != kind(i) || &interned(kind(i)) != early_kinds[i])
            return false;
    return true;
}

// Meant to run in a process of its own in which nothing has touched the registry yet. A handler
// registered with atexit before the registry first comes into being runs after whatever static
// destructors the registry has; a worker thread keeps interning and reading kinds while the main
// thread ends the process with exit(0), as a library may do from inside the game's loop.
[[noreturn]] void exit_while_a_worker_uses_the_registry() {
    std::atexit([] {
        if (!early_kinds_read_back())
            std::_Exit(3);
    });
    for (int i = 0; i < static_cast<int>(early_kinds.size()); ++i)
        early_kinds[i] = &interned(kind(i));
    static std::atomic<int> rounds{0};
    std::thread([] {
        for (int i = 0;; ++i) {
            if (interned(kind(i)) != kind(i) || !early_kinds_read_back())
                std::_Exit(2);
            rounds.store(i, std::memory_order_relaxed);
        }
    }).detach();
    while (rounds.load(std::memory_order_relaxed) < 1000)
        std::this_thread::yield();
    std::exit(0);
}

TEST(kind_registry, outlives_every_user_when_the_process_exits) {
    // A fresh process, started anew rather than forked, so that the registry does not exist yet in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_while_a_worker_uses_the_registry(), testing::ExitedWithCode(0), "");
}

} // namespace

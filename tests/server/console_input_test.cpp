// The console's reader thread on a pipe, /dev/null and a closed descriptor: lines come out whole and in
// order however the bytes are split, an overlong line is kept only as far as the parser needs to refuse
// it, a flood waits in the pipe instead of in memory, the end of the input ends only the reading, and
// the reader ends with its owner while it waits for input. Under ThreadSanitizer with the other thread
// tests.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/console_command.hpp"
#include "server/console_input.hpp"

namespace {

using namespace std::chrono_literals;
using server::console_input;

struct pipe_ends {
    int read = -1, write = -1;
    pipe_ends() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~pipe_ends() {
        close_write();
        if (read >= 0)
            ::close(read);
    }
    void put(const std::string& bytes) const {
        ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_write() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

// The lines taken until `count` came (or 5 s passed), polling as the server's loop does.
std::vector<std::string> take_lines(console_input& input, std::size_t count) {
    std::vector<std::string> lines;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (lines.size() < count && std::chrono::steady_clock::now() < give_up) {
        for (std::string& line : input.take())
            lines.push_back(std::move(line));
        std::this_thread::sleep_for(2ms);
    }
    return lines;
}

bool ends_within(console_input& input, std::chrono::milliseconds wait) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (!input.ended() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(2ms);
    return input.ended();
}

TEST(ConsoleInput, LinesComeWholeAndInOrderHoweverTheBytesAreSplit) {
    pipe_ends p;
    console_input input(p.read);
    p.put("li");
    std::this_thread::sleep_for(20ms); // the reader has the first bytes of a line, not its end
    EXPECT_TRUE(input.take().empty());
    p.put("st\nkick bob\r\n\nsay a");
    p.put("nd more\n");
    EXPECT_EQ(take_lines(input, 4), (std::vector<std::string>{"list", "kick bob\r", "", "say and more"}));
    EXPECT_FALSE(input.ended());
}

TEST(ConsoleInput, AnOverlongLineIsKeptOnlyAsFarAsItsRefusalNeeds) {
    pipe_ends p;
    console_input input(p.read);
    // Many times the bound, over many reads: the line comes out one byte past the bound, and the next
    // line after it is whole.
    p.put(std::string(100'000, 'x') + "\nlist\n");
    const std::vector<std::string> lines = take_lines(input, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), server::max_console_line_bytes + 1);
    EXPECT_NE(server::read_console_line(lines[0]).mistake.find("more than 1024 bytes"), std::string::npos);
    EXPECT_EQ(lines[1], "list");
}

TEST(ConsoleInput, AFloodOfLinesWaitsInThePipeUntilTheLoopTakesThem) {
    pipe_ends p;
    // The writer's end never waits: the pipe fills instead of the reader's memory.
    ::fcntl(p.write, F_SETFL, O_NONBLOCK);
    console_input input(p.read);
    std::size_t written = 0;
    const std::string line = "say flood\n";
    for (int i = 0; i < 20'000; ++i) {
        if (::write(p.write, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            break;
        ++written;
    }
    std::this_thread::sleep_for(100ms); // the reader has read what it takes
    const std::vector<std::string> held = input.take();
    // The bound, and at most one read's lines past it.
    EXPECT_GE(held.size(), console_input::max_waiting_lines);
    EXPECT_LE(held.size(), console_input::max_waiting_lines + 4096 / line.size() + 1);
    EXPECT_LT(held.size(), written) << "every line was taken out of the pipe at once";
    // Taken, the rest comes, none lost.
    const std::vector<std::string> rest = take_lines(input, written - held.size());
    EXPECT_EQ(held.size() + rest.size(), written);
}

TEST(ConsoleInput, TheEndOfTheInputEndsOnlyTheReading) {
    {
        SCOPED_TRACE("a pipe closed after a last line without its newline");
        pipe_ends p;
        console_input input(p.read);
        p.put("list\nstop");
        p.close_write();
        EXPECT_TRUE(ends_within(input, 5000ms));
        EXPECT_EQ(take_lines(input, 2), (std::vector<std::string>{"list", "stop"}));
        EXPECT_TRUE(input.take().empty());
    }
    {
        SCOPED_TRACE("/dev/null");
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(null, 0);
        console_input input(null);
        EXPECT_TRUE(ends_within(input, 5000ms));
        EXPECT_TRUE(input.take().empty());
        ::close(null);
    }
    {
        SCOPED_TRACE("a descriptor that is not open, as a daemon's closed input");
        // Far above what the test opens (the reader's own descriptors would take a low number back).
        const int unused = 900;
        ASSERT_EQ(::fcntl(unused, F_GETFD), -1);
        console_input input(unused);
        EXPECT_TRUE(ends_within(input, 5000ms));
        EXPECT_TRUE(input.take().empty());
    }
}

TEST(ConsoleInput, TheReaderEndsWithItsOwnerWhileItWaitsForInput) {
    pipe_ends p;
    const auto started = std::chrono::steady_clock::now();
    {
        console_input input(p.read);
        p.put("list\n");
        EXPECT_EQ(take_lines(input, 1), std::vector<std::string>{"list"});
        // Now waiting for a next line that never comes.
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms) << "the reader was let go, not ended";
}

} // namespace

// The log's own thread, writing into a pipe of the test's: a line is written at once while the reader
// reads; while it stalls, writing never waits, lines past the bound are counted and the count comes
// once the reader reads again; and the end gives up on a reader that never reads again.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "server/log_output.hpp"

using namespace std::chrono_literals;
using server::log_output;

namespace {

std::string counted(std::size_t n) { return "left out " + std::to_string(n) + "\n"; }

// A pipe, of the smallest size unless told otherwise (one page, which poll calls full once a byte is
// in it), read by the test when it chooses.
struct small_pipe {
    int read_end = -1, write_end = -1;
    explicit small_pipe(bool smallest = true) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
            if (smallest)
                ::fcntl(write_end, F_SETPIPE_SZ, 4096);
            ::fcntl(read_end, F_SETFL, O_NONBLOCK);
        }
    }
    ~small_pipe() {
        ::close(read_end);
        ::close(write_end);
    }
    // What arrives until nothing more comes for a fifth of a second, within 10 s.
    std::string read_all() {
        std::string got;
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        auto last_byte = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < give_up && std::chrono::steady_clock::now() - last_byte < 200ms) {
            pollfd p{read_end, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buffer[4096];
                ssize_t n;
                while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                    last_byte = std::chrono::steady_clock::now();
                }
            }
        }
        return got;
    }
};

std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size())
        ++n;
    return n;
}

TEST(LogOutput, AStalledReaderHoldsNoWriterAndLearnsHowManyLinesWereLeftOut) {
    small_pipe pipe;
    ASSERT_GE(pipe.write_end, 0);
    log_output log(counted, pipe.write_end, 500ms);
    log.write("first\n");
    EXPECT_EQ(pipe.read_all(), "first\n");

    // The reader stalls: the pipe fills, then the bound; past it each line is only counted. None of
    // this waits for the reader.
    const std::string line = std::string(99, 'x') + "\n";
    const std::size_t lines = log_output::max_queued_lines + 300;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < lines; ++i)
        log.write(line);
    log.write("after\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "writing waited for the reader";

    // The reader is back: the lines kept (the bound's, and the few the pipe took before it was full),
    // and the count of the others.
    const std::string got = pipe.read_all();
    const std::size_t kept = count_of(got, line);
    EXPECT_GE(kept, log_output::max_queued_lines);
    EXPECT_LE(kept, log_output::max_queued_lines + 4096 / line.size() + 1);
    EXPECT_EQ(got.find("after\n"), std::string::npos) << "a line past the bound was kept";
    EXPECT_EQ(count_of(got, counted(lines + 1 - kept)), 1u) << got.substr(got.size() - std::min<std::size_t>(got.size(), 300));

    // Room again: lines go out at once.
    log.write("later\n");
    EXPECT_EQ(pipe.read_all(), "later\n");
}

TEST(LogOutput, TheEndWritesWhatIsLeftAndGivesUpOnAReaderThatNeverReads) {
    {
        small_pipe pipe(false);
        {
            log_output log(counted, pipe.write_end, 2000ms);
            for (int i = 0; i < 30; ++i)
                log.write("line " + std::to_string(i) + "\n");
        }
        const std::string got = pipe.read_all();
        EXPECT_EQ(count_of(got, "line "), 30u) << got;
    }
    small_pipe stalled;
    const auto start = std::chrono::steady_clock::now();
    {
        log_output log(counted, stalled.write_end, 300ms);
        for (int i = 0; i < 200; ++i)
            log.write(std::string(99, 'y') + "\n");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s) << "the end waited for a reader that never reads";
}

} // namespace

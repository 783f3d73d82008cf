#pragma once
// Where the server's log lines go: a thread of their own that writes them to standard output, so a
// reader that stalls (a full pipe nobody reads) stalls only this thread, never the server's loop. Lines
// come through a mailbox with a bound: past max_queued_lines waiting, a line is counted instead of
// kept, and once the thread has written what waited, the count goes out as one line. At the end what
// is queued is written, waiting for a stalled reader no longer than `last_wait`, so a server always
// stops. The bound on the lines peers can cause (log_limiter.hpp) stays before it: this bound is only
// for a reader that falls behind.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "threading/mailbox.hpp"

namespace server {

class log_output {
public:
    using clock = std::chrono::steady_clock;
    // About 400 KB of lines: minutes of an honest server's log, while the reader catches up.
    static constexpr std::size_t max_queued_lines = 4096;

    // The line that says how many lines were left out (the caller knows the log's format).
    using count_line = std::string (*)(std::size_t left_out);

    // Writes to `fd` (standard output) from now on, for log_line (server_log.hpp) while it lives: one
    // at a time. Start it once the signals the loop takes are blocked, as its thread inherits the mask.
    explicit log_output(count_line describe_left_out, int fd = STDOUT_FILENO,
                        std::chrono::milliseconds last_wait = std::chrono::seconds(2))
        : describe_left_out(describe_left_out), fd(fd), last_wait(last_wait), thread([this] { run(); }) {
        installed_output().store(this, std::memory_order_release);
    }

    log_output(const log_output&) = delete;
    log_output& operator=(const log_output&) = delete;

    ~log_output() {
        installed_output().store(nullptr, std::memory_order_release);
        // Seen by a write waiting for a stalled reader as well as by the thread's next take.
        give_up_at.store((clock::now() + last_wait).time_since_epoch().count(), std::memory_order_release);
        lines.put(letter{{}, true});
        thread.join();
    }

    // The output log_line writes to, if one lives.
    static log_output* installed() { return installed_output().load(std::memory_order_acquire); }

    // Queues a whole line (with its newline); never waits. Past the bound it is only counted.
    void write(std::string line) {
        if (queued.fetch_add(1, std::memory_order_relaxed) >= max_queued_lines) {
            queued.fetch_sub(1, std::memory_order_relaxed);
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        lines.put(letter{std::move(line), false});
    }

private:
    struct letter {
        std::string line;
        bool last; // the last letter: write what is left, until the deadline
    };

    void run() {
        for (bool last = false; !last;) {
            std::string bytes;
            std::size_t count = 0;
            for (letter& l : lines.take_all_waiting()) {
                last = last || l.last;
                bytes += l.line;
                count += l.last ? 0 : 1;
            }
            put_out(bytes);
            queued.fetch_sub(count, std::memory_order_relaxed);
            if (const std::size_t left_out = dropped.exchange(0, std::memory_order_relaxed); left_out > 0)
                put_out(describe_left_out(left_out));
        }
    }

    // Writes `bytes` whole, or returns false once the reader is gone or the last deadline has passed. A
    // write of at most PIPE_BUF bytes once poll says there is room never waits on a pipe, and poll
    // waits a tenth of a second at a time, so the thread still sees the deadline while the reader stalls.
    bool put_out(std::string_view bytes) const {
        while (!bytes.empty()) {
            const clock::rep give_up = give_up_at.load(std::memory_order_acquire);
            if (give_up != 0 && clock::now().time_since_epoch().count() >= give_up)
                return false;
            pollfd ready{fd, POLLOUT, 0};
            const int polled = ::poll(&ready, 1, 100);
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled <= 0)
                continue;
            if ((ready.revents & POLLOUT) == 0)
                return false; // the reader is gone (or fd is no file): the lines are lost, the server plays on
            const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    static std::atomic<log_output*>& installed_output() {
        static std::atomic<log_output*> output{nullptr};
        return output;
    }

    const count_line describe_left_out;
    const int fd;
    const std::chrono::milliseconds last_wait;
    mailbox<letter> lines;
    std::atomic<std::size_t> queued{0}, dropped{0};
    std::atomic<clock::rep> give_up_at{0}; // 0 until the end: then the steady clock's count to stop at
    std::thread thread; // last: started once the rest exists
};

} // namespace server

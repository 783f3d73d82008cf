#pragma once
// The lines the server's host types on standard input, read on a thread of their own and handed to the
// loop through one mailbox, which the loop empties once a pass without waiting (take). A thread, not the
// descriptor in the loop's epoll set: epoll refuses regular files and /dev/null (`zib-server < commands`,
// a daemon's input), and a non-blocking read would need O_NONBLOCK on a file description the server
// shares with its shell, which would find its terminal non-blocking after the server ends. Here the
// reads block, on any kind of input, and only this thread waits for them.
//
// The input is bounded as hostile: a line keeps at most max_console_line_bytes + 1 bytes (the rest up
// to its newline is dropped, and the parser refuses a line that long), and once max_waiting_lines wait
// in the box the thread stops reading until the loop has taken them (one read's lines may go past it),
// so a flood of lines waits in the pipe, not in memory. The end of the input (EOF, /dev/null, a closed descriptor) is
// the end of the commands and nothing more: the thread ends, the server plays on. A server in the
// background of a terminal reads EIO (main ignores SIGTTIN, which would stop the whole process) and
// tries again a second later, so that `fg` gives it its console back.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/unique_fd.hpp"
#include "server/console_command.hpp"
#include "threading/mailbox.hpp"

namespace server {

class console_input {
public:
    static constexpr std::size_t max_waiting_lines = 64;

    // Reads `fd` (standard input) until its end or this object's; the descriptor stays open and the
    // caller's. Throws std::system_error when the thread's wake-up descriptor cannot be made.
    explicit console_input(int fd) : shared(std::make_shared<state>()) {
        if (!shared->wake)
            throw std::system_error(errno, std::generic_category(), "the console's eventfd");
        std::promise<void> finished;
        done = finished.get_future();
        reader = std::thread([kept = shared, fd, finished = std::move(finished)]() mutable {
            read_lines(*kept, fd);
            kept->ended.store(true, std::memory_order_release);
            finished.set_value();
        });
    }

    console_input(const console_input&) = delete;
    console_input& operator=(const console_input&) = delete;

    // Wakes the thread and waits for it, a second at most. A read it made after the input said it was
    // ready may still wait, when something else took those bytes first (another reader of the same
    // terminal): the thread is then let go, holding only its own share of the state, and ends with the
    // process.
    ~console_input() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(shared->wake.get(), &one, sizeof one);
        if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
            reader.join();
        else
            reader.detach();
    }

    // The lines read since the last call, oldest first, without their newlines. Never waits.
    std::vector<std::string> take() {
        std::vector<std::string> lines = shared->lines.take_all();
        shared->waiting.fetch_sub(lines.size(), std::memory_order_acq_rel);
        return lines;
    }

    // Whether the input ended (its lines may still wait for take).
    bool ended() const { return shared->ended.load(std::memory_order_acquire); }

private:
    struct state {
        mailbox<std::string> lines;
        // Counted before each put and after each take, so it is never below what the box holds.
        std::atomic<std::size_t> waiting{0};
        std::atomic<bool> ended{false};
        net::unique_fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

        // Waits for the wake-up up to `timeout_ms` (-1: for ever); whether it came.
        bool woken(int timeout_ms) const {
            pollfd p{wake.get(), POLLIN, 0};
            return ::poll(&p, 1, timeout_ms) > 0;
        }
        void put(std::string line) {
            waiting.fetch_add(1, std::memory_order_acq_rel);
            lines.put(std::move(line));
        }
    };

    static void read_lines(state& s, int fd) {
        std::string line;
        char buffer[4096];
        for (;;) {
            while (s.waiting.load(std::memory_order_acquire) >= max_waiting_lines)
                if (s.woken(20))
                    return;
            pollfd ready[2] = {{fd, POLLIN, 0}, {s.wake.get(), POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[1].revents != 0)
                return;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) {
                // A last line without its newline is a line all the same: `printf stop | zib-server`.
                if (!line.empty())
                    s.put(std::move(line));
                return;
            }
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                if (errno == EIO && !s.woken(1000))
                    continue;
                return; // EBADF (no input at all), or the wake-up during EIO's wait
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    s.put(std::exchange(line, {}));
                } else if (line.size() <= max_console_line_bytes) {
                    line += buffer[i];
                }
            }
        }
    }

    std::shared_ptr<state> shared;
    std::future<void> done;
    std::thread reader; // last: starts once the rest exists
};

} // namespace server

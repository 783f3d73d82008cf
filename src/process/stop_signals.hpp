#pragma once
// SIGINT and SIGTERM as a request to quit. The first one ends the game's loop the way Escape does, so
// everything is torn down in order and the game exits with status 0; the handler then falls back to
// the default action, so a second signal ends a shutdown that takes too long at once.

#include <atomic>
#include <csignal>

#include <signal.h>

namespace stop_signals {

namespace detail {
// Written by the handler, which may run on any thread that does not block the signal.
inline std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

inline void on_signal(int signal_number) {
    received.store(signal_number, std::memory_order_relaxed);
}
} // namespace detail

// Process-wide: only the game's main installs the handlers.
inline void install() {
    struct sigaction action {};
    action.sa_handler = detail::on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The signal that asked the game to quit, or 0.
inline int received() {
    return detail::received.load(std::memory_order_relaxed);
}

} // namespace stop_signals

#pragma once
// A deadline for the end of the process. Once the game starts to shut down, the process ends within
// a few seconds whatever teardown runs into (a GL driver thread joined at exit, a call into an X
// connection that is gone): the alarm's handler names the stage that was stuck on standard error and
// ends the process with status 1. One alarm clock per process, so only the game's main arms it.

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>

#include <signal.h>
#include <unistd.h>

namespace shutdown_deadline {

inline constexpr unsigned seconds = 5;

namespace detail {
inline std::atomic<const char*> stage{"shutting down"};
inline std::atomic<bool> armed{false};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Only async-signal-safe calls: the thread it interrupts may hold any lock, the allocator's included.
inline void on_alarm(int) {
    const char* const what = stage.load();
    const char* const parts[] = {"zib: the game did not finish shutting down within 5 seconds (stuck ", what,
                                 "); ending it\n"};
    for (const char* part : parts)
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0)
            break;
    _exit(1);
}
} // namespace detail

// Names the stage that shutdown has reached (a string literal: the handler reads it at any moment) and
// starts the countdown if it is not running yet; a later call never extends it.
inline void arm(const char* stage_now) {
    detail::stage.store(stage_now);
    if (detail::armed.exchange(true))
        return;
    struct sigaction action {};
    action.sa_handler = detail::on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

// Stops the countdown once a teardown that is not the end of the process is done (a world left for the
// menu, or one whose start failed): the game goes on, and the next shutdown arms it anew.
inline void disarm() {
    alarm(0);
    detail::stage.store("shutting down");
    detail::armed.store(false);
}

// Arms the deadline when an exception leaves its scope: a start-up failure thrown after the window
// exists then tears the window down under the deadline too. A normal way out arms it itself.
class armed_on_unwinding {
public:
    explicit armed_on_unwinding(const char* stage_then) : stage(stage_then) {}
    armed_on_unwinding(const armed_on_unwinding&) = delete;
    armed_on_unwinding& operator=(const armed_on_unwinding&) = delete;
    ~armed_on_unwinding() {
        if (std::uncaught_exceptions() > exceptions_before)
            arm(stage);
    }

private:
    const char* stage;
    int exceptions_before = std::uncaught_exceptions();
};

} // namespace shutdown_deadline

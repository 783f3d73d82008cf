#pragma once
// The display lost while the game plays (the X server ended, the connection cut). Xlib's own handling
// ends the process with exit() from inside whatever call noticed it: the game's objects are never
// destroyed, so the world writer and the worker threads go on while the static destructors run, and the
// edits not yet written are lost. While a display_loss_guard lives, the loss runs its callback instead,
// which keeps what must be kept, under the shutdown deadline; then the process ends with status 1,
// without the exit handlers and static destructors of a process whose threads are still running.

#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <utility>

#include <X11/Xlib.h>
#include <unistd.h>
// Xlib's Success is a name CLI11 declares (CLI::ExitCodes::Success); nothing here needs the macro.
#undef Success

#include "process/shutdown_deadline.hpp"

class display_loss_guard {
public:
    // keep runs on the thread that noticed the loss, inside an Xlib call; it must leave the window and
    // GL alone, which are gone with the connection.
    explicit display_loss_guard(std::function<void()> keep) {
        keep_now() = std::move(keep);
        previous = XSetIOErrorHandler(on_loss);
    }

    ~display_loss_guard() {
        XSetIOErrorHandler(previous);
        keep_now() = nullptr;
    }

    display_loss_guard(const display_loss_guard&) = delete;
    display_loss_guard& operator=(const display_loss_guard&) = delete;

private:
    XIOErrorHandler previous = nullptr;

    // One handler for the whole process, as Xlib has; hence one callback.
    static std::function<void()>& keep_now() {
        static std::function<void()> keep;
        return keep;
    }

    // Never returns: Xlib ends the process when its handler does.
    [[noreturn]] static int on_loss(Display*) {
        static constexpr char message[] = "zib: the connection to the display was lost\n";
        if (write(STDERR_FILENO, message, sizeof message - 1) < 0) {
            // Nothing to do: the process ends either way.
        }
        shutdown_deadline::arm("keeping the world after the display was lost");
        // No exception may unwind through Xlib's C frames.
        try {
            if (keep_now())
                keep_now()();
        } catch (const std::exception& failure) {
            std::cerr << "zib: " << failure.what() << std::endl;
        } catch (...) {
            std::cerr << "zib: an unknown failure while keeping the world" << std::endl;
        }
        std::cerr.flush();
        _exit(1);
    }
};

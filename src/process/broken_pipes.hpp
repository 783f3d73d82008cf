#pragma once
// A write to a connection whose other end is gone fails with EPIPE instead of killing the process with
// SIGPIPE. Xlib writes to the X server without MSG_NOSIGNAL: an X server that ends between its poll and
// its write would otherwise kill the game before the display-loss guard (game/display_loss.hpp) keeps
// the world; with the signal ignored, the failed write takes Xlib's I/O error path to that guard. The
// server's log goes to standard output, often a pipe: a reader that ends must not end the server.

#include <csignal>

#include <signal.h>

namespace broken_pipes {

// Process-wide and inherited by every thread: the game's and the server's main call it before anything
// starts a thread.
inline void ignore() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace broken_pipes

#pragma once
// The password for joining a server. Never an option: a command line is visible to every user of the
// machine (ps, /proc). It is the first line of a file the player names, or typed at the terminal with
// echo off, the way su and ssh ask for one.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace password_source {

// No password could be had; the message says why, naming the file where there is one.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// More than any password, and a bound on what a wrong file (a log, a picture) makes the game read.
inline constexpr std::size_t most_bytes = 4096;

// The owner of one file descriptor, closed once.
class descriptor {
public:
    explicit descriptor(int fd) : fd(fd) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }

private:
    int fd;
};

namespace detail {
// The signal a prompt caught (prompt_signals), 0 for none.
inline std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
inline void on_signal(int signal_number) {
    caught.store(signal_number, std::memory_order_relaxed);
}
} // namespace detail

// What a read of a password brought: at most a little past most_bytes, or the errno of a failed read.
struct bytes_read {
    std::string bytes;
    int failure = 0;
};

// Reads fd to its end, or to the first line end with to_line_end, stopping once past most_bytes. A read
// interrupted by a prompt's signal (prompt_signals) fails; one interrupted by any other is tried again.
inline bytes_read read_bounded(int fd, bool to_line_end) {
    bytes_read result;
    std::array<char, 512> buffer{};
    while (result.bytes.size() <= most_bytes) {
        // A signal caught before the read began would otherwise wait for the next line.
        if (detail::caught.load(std::memory_order_relaxed) != 0) {
            result = {{}, EINTR};
            break;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR && detail::caught.load(std::memory_order_relaxed) == 0)
            continue;
        if (n < 0) {
            result.failure = errno;
            result.bytes.clear();
            break;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (to_line_end && result.bytes.find('\n') != std::string::npos)
            break;
    }
    return result;
}

// The first line of bytes, without its line end (\n or \r\n).
inline std::string first_line(const std::string& bytes) {
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The first line of file. The file may be a pipe (zib --password-file <(pass show zib)), so its size is
// not asked beforehand: reading stops past most_bytes.
inline std::string from_file(const std::filesystem::path& file) {
    const std::string named = "the password file " + file.string();
    const descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw error("cannot read " + named + ": " + std::strerror(errno));
    const bytes_read read = read_bounded(fd.get(), false);
    if (read.failure != 0)
        throw error("cannot read " + named + ": " + std::strerror(read.failure));
    if (read.bytes.size() > most_bytes)
        throw error(named + " is larger than 4 KiB; the password is its first line");
    std::string line = first_line(read.bytes);
    if (line.empty())
        throw error(named + " has an empty first line; the password is its first line");
    return line;
}

// While it lives, the signals that end a prompt (Ctrl+C, Ctrl+\, a closed terminal, kill) interrupt a read
// instead of ending the process with the terminal's echo still off; afterwards the handlers are what
// they were, and the signal caught is sent again, so the program still gets it (the game's quit request,
// or the end of the process). A signal the process ignores stays ignored.
class prompt_signals {
public:
    prompt_signals() {
        detail::caught.store(0, std::memory_order_relaxed);
        struct sigaction action {};
        action.sa_handler = detail::on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the read must return
        for (std::size_t i = 0; i < signals.size(); ++i) {
            sigaction(signals[i], nullptr, &previous[i]);
            if (previous[i].sa_handler != SIG_IGN)
                sigaction(signals[i], &action, nullptr);
        }
    }
    prompt_signals(const prompt_signals&) = delete;
    prompt_signals& operator=(const prompt_signals&) = delete;
    ~prompt_signals() {
        for (std::size_t i = 0; i < signals.size(); ++i)
            sigaction(signals[i], &previous[i], nullptr);
        if (const int signal_number = detail::caught.exchange(0, std::memory_order_relaxed))
            ::raise(signal_number);
    }

private:
    static constexpr std::array<int, 4> signals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    std::array<struct sigaction, 4> previous{};
};

// While it lives, what is typed at the terminal is not shown; afterwards the terminal is as it was, and
// the prompt's line is ended, since the Enter typed was not shown either.
class hidden_typing {
public:
    hidden_typing(int tty, std::ostream& prompt_out) : tty(tty), out(prompt_out) {
        if (::tcgetattr(tty, &saved) != 0)
            throw error(std::string("cannot ask for the password at the terminal: ") + std::strerror(errno));
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Flushed: what was typed ahead was shown, so it must not become part of the password.
        if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0)
            throw error(std::string("cannot turn the terminal's echo off: ") + std::strerror(errno));
    }
    hidden_typing(const hidden_typing&) = delete;
    hidden_typing& operator=(const hidden_typing&) = delete;
    ~hidden_typing() {
        ::tcsetattr(tty, TCSANOW, &saved);
        out << '\n' << std::flush;
    }

private:
    int tty;
    std::ostream& out;
    termios saved{};
};

// Asks with prompt on prompt_out and reads one line typed at the terminal tty with echo off. Echo is
// back on every way out: a return, an error, or a signal (sent on once echo is back; if the program
// lives on, the prompt ends with an error).
inline std::string from_terminal(int tty, std::string_view prompt, std::ostream& prompt_out) {
    bytes_read typed;
    {
        const prompt_signals signals;
        const hidden_typing hidden(tty, prompt_out);
        prompt_out << prompt << std::flush;
        typed = read_bounded(tty, true);
    }
    if (typed.failure == EINTR)
        throw error("no password: the prompt was interrupted");
    if (typed.failure != 0)
        throw error(std::string("cannot read the password at the terminal: ") + std::strerror(typed.failure));
    const std::string line = first_line(typed.bytes);
    if (line.size() > most_bytes)
        throw error("no password: the line typed is longer than 4 KiB");
    if (line.empty())
        throw error("no password typed");
    return line;
}

// The password to join host as name: from password_file when there is one, else typed at the
// controlling terminal (or at standard input when that is one), asked on prompt_out.
inline std::string read_password(const std::optional<std::string>& password_file, std::string_view name,
                                 std::string_view host, std::ostream& prompt_out) {
    if (password_file)
        return from_file(*password_file);
    const descriptor controlling(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    int tty = controlling.get();
    if (tty < 0 && ::isatty(STDIN_FILENO))
        tty = STDIN_FILENO;
    if (tty < 0)
        throw error("no password: give --password-file FILE or run zib from a terminal");
    return from_terminal(tty, "Password for " + std::string(name) + " at " + std::string(host) + ": ",
                         prompt_out);
}

} // namespace password_source

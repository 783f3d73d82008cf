#pragma once
// The real zib-server as a child process on 127.0.0.1 and a port the system picks, its log read through
// a pipe and its console (standard input) a pipe the test writes commands into, or closes. Every wait
// is bounded; a server still running when the test ends is killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class server_process {
public:
    explicit server_process(const std::string& world, std::vector<std::string> extra = {}) {
        int fds[2], console_fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        if (::pipe2(console_fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args{ZIB_SERVER_PATH, "--world", world, "--bind", "127.0.0.1", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::dup2(console_fds[0], STDIN_FILENO);
            // As a shell starts it: a test runner that ignores SIGPIPE must not pass that on.
            ::signal(SIGPIPE, SIG_DFL);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        ::close(console_fds[0]);
        console = console_fds[1];
        out = fds[0];
        ::fcntl(out, F_SETFL, O_NONBLOCK);
        // The port, from the first line: "... listening on 127.0.0.1 port N, key ...".
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            read_log(50);
            const std::size_t at = log.find(" port ");
            if (at != std::string::npos && log.find(',', at) != std::string::npos) {
                port = static_cast<std::uint16_t>(std::stoi(log.substr(at + 6)));
                return;
            }
            if (exited())
                return;
        }
    }

    ~server_process() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
        close_console();
    }
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    // What the server logged so far.
    const std::string& read_log(int wait_ms = 0) {
        pollfd p{out, POLLIN, 0};
        if (out >= 0 && ::poll(&p, 1, wait_ms) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(out, buffer, sizeof buffer)) > 0)
                log.append(buffer, static_cast<std::size_t>(n));
        }
        return log;
    }

    // Waits up to 10 s for `text` in the log.
    bool log_shows(const std::string& text) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < give_up)
            read_log(20);
        return log.find(text) != std::string::npos;
    }

    // SIGTERM (or `signal`), then its exit status (or -1 if it did not exit in 15 s).
    int stop(int signal = SIGTERM) {
        if (pid <= 0)
            return -1;
        ::kill(pid, signal);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!exited() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read_log(100);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // Its exit status once it ends by itself, within 10 s; -1 when it does not (it is killed then) or
    // does not exit normally.
    int exit_status() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid > 0 && !exited() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read_log(0);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // SIGKILL, as a crash or the system would end it: nothing of its own runs after.
    void kill_now() {
        if (pid <= 0 || exited())
            return;
        ::kill(pid, SIGKILL);
        int s = 0;
        if (::waitpid(pid, &s, 0) == pid)
            status = s;
    }

    // The log's reader goes away, as a `tee` that ends would: the server's next line meets a closed pipe.
    void close_log() {
        if (out >= 0)
            ::close(out);
        out = -1;
    }

    bool running() { return pid > 0 && !exited(); }

    // The descriptors the server holds open now (-1 if unknown).
    int open_files() const {
        std::error_code error;
        std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
        if (error)
            return -1;
        return static_cast<int>(std::distance(it, std::filesystem::directory_iterator{}));
    }

    // Sets how many descriptors the running server may hold, as `ulimit -n` would have; whether it took.
    bool limit_open_files(rlim_t most) {
        rlimit limit{};
        if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) != 0)
            return false;
        limit.rlim_cur = std::min(most, limit.rlim_max);
        return ::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr) == 0;
    }

    // Types `text` on the server's console, as is: the test adds the newline. Whether it all went in.
    bool type(const std::string& text) {
        // A server gone would make the write raise SIGPIPE in the test.
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (console >= 0 && done < text.size()) {
            const ssize_t n = ::write(console, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return done == text.size();
    }

    // The console's end of input, as a closed terminal or a daemon's /dev/null gives it.
    void close_console() {
        if (console >= 0)
            ::close(console);
        console = -1;
    }

    // The log's reader stops reading with its pipe full, as a reader that stalls leaves it: the server's
    // next line finds no room. The pipe is filled through the server's own standard output, reopened
    // from /proc without waiting; what fills it is read with the log, if the test reads it again.
    bool stall_log() {
        const int in = ::open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return false;
        const std::string filler(4096, '#');
        while (::write(in, filler.data(), filler.size()) > 0) {
        }
        const bool full = errno == EAGAIN;
        // Down to the last byte, so not even a short line fits.
        while (::write(in, "#", 1) > 0) {
        }
        ::close(in);
        return full;
    }

    std::uint16_t port = 0;

private:
    bool exited() {
        if (status)
            return true;
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid)
            status = s;
        return status.has_value();
    }

    pid_t pid = -1;
    int out = -1;
    int console = -1;
    std::string log;
    std::optional<int> status;
};

// The password for joining: the first line of a file, or typed at a terminal (a pseudo-terminal here)
// with echo off and echo back on every way out, and a clear refusal with neither.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "game/password_source.hpp"

namespace {

namespace fs = std::filesystem;
using password_source::descriptor;

class password_file : public ::testing::Test {
protected:
    temp_folder temp;
    const fs::path folder = temp.path;
};

TEST_F(password_file, gives_its_first_line_and_a_file_that_cannot_serve_is_refused_by_name) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> password; // none: refused with reason
        const char* reason;
    } cases[] = {
        {"one line", "hunter2\n", "hunter2", ""},
        {"no line end", "hunter2", "hunter2", ""},
        {"a Windows line end", "hunter2\r\nsecond\r\n", "hunter2", ""},
        {"later lines", "hunter2\nsecond\n", "hunter2", ""},
        {"spaces kept", "  two words \n", "  two words ", ""},
        {"4 KiB exactly", std::string(4095, 'x') + "\n", std::string(4095, 'x'), ""},
        {"no bytes", "", std::nullopt, "empty first line"},
        {"an empty first line", "\nhunter2\n", std::nullopt, "empty first line"},
        {"a bare Windows line end", "\r\nhunter2\n", std::nullopt, "empty first line"},
        {"larger than 4 KiB", "hunter2\n" + std::string(4089, 'x'), std::nullopt, "larger than 4 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "password";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        std::ostringstream prompt;
        if (c.password) {
            EXPECT_EQ(password_source::read_password(file.string(), "ann", "example.org", prompt),
                      *c.password);
        } else {
            try {
                password_source::read_password(file.string(), "ann", "example.org", prompt);
                ADD_FAILURE() << "no error";
            } catch (const password_source::error& e) {
                EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(prompt.str(), "") << "a password file asks nothing";
    }

    for (const fs::path& unreadable : {folder / "missing", folder}) {
        SCOPED_TRACE(unreadable);
        std::ostringstream prompt;
        try {
            password_source::read_password(unreadable.string(), "ann", "example.org", prompt);
            ADD_FAILURE() << "no error";
        } catch (const password_source::error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read the password file " + unreadable.string()),
                      std::string::npos)
                << e.what();
        }
    }
}

// A pipe serves as well as a file: zib --password-file <(pass show zib).
TEST_F(password_file, may_be_a_pipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const descriptor reading(ends[0]);
    {
        const descriptor writing(ends[1]);
        ASSERT_EQ(::write(writing.get(), "hunter2\n", 8), 8);
    }
    EXPECT_EQ(password_source::from_file("/dev/fd/" + std::to_string(reading.get())), "hunter2");
}

// A pseudo-terminal: the test types at the master side what the code under test reads at the other.
class typed_password : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(master.get(), 0) << std::strerror(errno);
        ASSERT_EQ(::grantpt(master.get()), 0);
        ASSERT_EQ(::unlockpt(master.get()), 0);
        terminal = std::make_unique<descriptor>(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
        ASSERT_GE(terminal->get(), 0) << std::strerror(errno);
        ASSERT_TRUE(echo_on()) << "a terminal starts with echo on";
    }

    bool echo_on() const {
        termios mode{};
        EXPECT_EQ(::tcgetattr(terminal->get(), &mode), 0);
        return (mode.c_lflag & ECHO) != 0;
    }

    // Waits (5 s at most) for the echo to go off, then does what the player does; tells whether the echo
    // went off. Afterwards, the caller joins the thread.
    template <typename Act> std::thread typist(Act act) {
        return std::thread([this, act] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (echo_on() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            echo_was_off = !echo_on();
            act();
        });
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // What the terminal showed (its output, read at the master side without waiting).
    std::string shown() const {
        ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
        std::string all;
        char buffer[256];
        for (ssize_t n; (n = ::read(master.get(), buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

    const descriptor master{::posix_openpt(O_RDWR | O_NOCTTY)};
    std::unique_ptr<descriptor> terminal;
    std::atomic<bool> echo_was_off{false};
};

TEST_F(typed_password, is_read_with_echo_off_and_echo_is_back_on_after_every_ending) {
    const struct {
        const char* name;
        std::string keys;
        std::optional<std::string> password; // none: an error
    } cases[] = {
        {"a password and Enter", "hunter2\n", "hunter2"},
        {"spaces kept", " two words \n", " two words "},
        {"Enter alone", "\n", std::nullopt},
        {"Ctrl+D", "\x04", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream prompt;
        std::thread player = typist([&] { type(c.keys); });
        std::optional<std::string> got;
        try {
            got =
                password_source::from_terminal(terminal->get(), "Password for ann at example.org: ", prompt);
        } catch (const password_source::error&) {
        }
        player.join();
        EXPECT_TRUE(echo_was_off) << "the password would be shown as it is typed";
        EXPECT_TRUE(echo_on()) << "the terminal is left without echo";
        EXPECT_EQ(got, c.password);
        EXPECT_EQ(prompt.str(), "Password for ann at example.org: \n");
        EXPECT_EQ(shown(), "");
    }
}

volatile std::sig_atomic_t sigint_received = 0;
void record_sigint(int) {
    sigint_received = 1;
}

// Ctrl+C at the prompt: the echo is back before the program hears of it, and it does hear of it (the
// game's handler, installed as stop_signals installs it, turns it into a quit).
TEST_F(typed_password, an_interrupted_prompt_turns_echo_back_on_and_passes_the_signal_on) {
    struct sigaction game_handler {};
    game_handler.sa_handler = record_sigint;
    sigemptyset(&game_handler.sa_mask);
    game_handler.sa_flags = SA_RESTART;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &game_handler, &before), 0);
    sigint_received = 0;

    const pthread_t reader = ::pthread_self();
    std::atomic<bool> prompt_ended{false};
    std::thread player = typist([&] {
        ::pthread_kill(reader, SIGINT);
        // A prompt deaf to the signal would wait for ever: a line typed late ends it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!prompt_ended && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!prompt_ended)
            type("late\n");
    });
    std::ostringstream prompt;
    EXPECT_THROW(password_source::from_terminal(terminal->get(), "Password: ", prompt),
                 password_source::error);
    prompt_ended = true;
    player.join();
    EXPECT_TRUE(echo_was_off);
    EXPECT_TRUE(echo_on()) << "the terminal is left without echo";
    EXPECT_TRUE(sigint_received) << "the signal is lost";
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, &record_sigint) << "the game's handler is not back";
    sigaction(SIGINT, &before, nullptr);
}

// read_password in a new session, which has no controlling terminal, with standard input from
// input_fd; what it gave ("password: ..." or "error: ...") comes back through a pipe. The caller may
// type meanwhile.
struct session_result {
    pid_t child = -1;
    int answer = -1;
};

session_result read_in_new_session(int input_fd) {
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string answer;
        if (::setsid() < 0 || ::dup2(input_fd, STDIN_FILENO) < 0) {
            answer = "setup failed";
        } else {
            std::ostringstream prompt;
            try {
                answer = "password: " + password_source::read_password(std::nullopt, "ann", "h", prompt);
            } catch (const password_source::error& e) {
                answer = std::string("error: ") + e.what();
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(ends[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    return {child, ends[0]};
}

std::string answer_of(const session_result& session) {
    const descriptor answer(session.answer);
    std::string all;
    char buffer[256];
    for (ssize_t n; (n = ::read(answer.get(), buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(session.child, &status, 0);
    return all;
}

TEST_F(typed_password, without_a_controlling_terminal_comes_from_standard_input_when_it_is_one) {
    const session_result from_stdin = read_in_new_session(terminal->get());
    ASSERT_GT(from_stdin.child, 0);
    std::thread player = typist([&] { type("hunter2\n"); });
    const std::string answer = answer_of(from_stdin);
    player.join();
    EXPECT_EQ(answer, "password: hunter2");
    EXPECT_TRUE(echo_was_off);
    EXPECT_TRUE(echo_on());
}

TEST(no_terminal, asks_for_a_password_file) {
    const descriptor nothing(::open("/dev/null", O_RDONLY));
    const session_result session = read_in_new_session(nothing.get());
    ASSERT_GT(session.child, 0);
    EXPECT_EQ(answer_of(session), "error: no password: give --password-file FILE or run zib from a terminal");
}

} // namespace

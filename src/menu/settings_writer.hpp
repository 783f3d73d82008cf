#pragma once
// The thread that keeps the menu's settings in the settings file, so that a click never waits on the
// disk: changes come in as copies, and of those waiting only the latest is written, since it holds every
// setting and an older one written after it would undo it. What came of each write goes back through a
// mailbox that the frame thread empties without waiting (serve). Destroyed, it first writes what is
// still waiting, so that a game that quits keeps its last change.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "menu/menu_model.hpp"
#include "menu/settings_text.hpp"
#include "threading/mailbox.hpp"

namespace menu {

class settings_writer {
public:
    // How a change reaches the file; another only in tests, to hold a write under way.
    using write_function = std::function<void(const std::filesystem::path&, const std::vector<setting>&)>;

    explicit settings_writer(std::filesystem::path file, write_function write = write_settings)
        : file_(std::move(file)), write_(std::move(write)), thread_([this] { run(); }) {}

    settings_writer(const settings_writer&) = delete;
    settings_writer& operator=(const settings_writer&) = delete;

    ~settings_writer() {
        inbox_.put(std::nullopt);
        thread_.join();
    }

    // Never waits on the disk.
    void write(settings_change change) { inbox_.put(std::move(change)); }

    // What came of the writes since the last call, oldest first, without waiting.
    std::vector<settings_outcome> outcomes() { return outbox_.take_all(); }

    // Once a frame: hands the menu's latest change over and tells it what came of earlier ones.
    void serve(menu_model& model) {
        if (auto change = model.take_settings_change())
            write(std::move(*change));
        for (const settings_outcome& outcome : outcomes())
            model.settings_written(outcome);
    }

private:
    void run() {
        // An empty letter is the last.
        for (bool last = false; !last;) {
            std::optional<settings_change> latest;
            for (std::optional<settings_change>& letter : inbox_.take_all_waiting()) {
                if (letter)
                    latest = std::move(letter);
                else
                    last = true;
            }
            if (latest)
                outbox_.put(written(*latest));
        }
    }

    // Only the text of a failure crosses to the frame thread, never the exception object.
    settings_outcome written(const settings_change& change) {
        try {
            write_(file_, change.values.as_lines());
            return {change.number, change.values, std::nullopt};
        } catch (const std::exception& failure) {
            return {change.number, change.values, failure.what()};
        } catch (...) {
            return {change.number, change.values, "cannot write " + file_.string() + ": unknown error"};
        }
    }

    const std::filesystem::path file_;
    const write_function write_;
    mailbox<std::optional<settings_change>> inbox_;
    mailbox<settings_outcome> outbox_;
    // Last, so that it starts once everything it uses is made.
    std::thread thread_;
};

} // namespace menu

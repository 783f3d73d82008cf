#pragma once
// The thread that does the menu's disk errands (disk_errands.hpp), so that opening the worlds' list or
// the join page, or deleting a world, never holds a frame up: errands come in as copies and are done in
// the order asked, so a list asked after a deletion sees it gone; a list with a newer one of the same
// kind waiting behind it is skipped, since the menu would not show it. The answers go back through one
// mailbox that the frame thread empties without waiting (serve). Destroyed, it first does what is still
// waiting, so that a deletion confirmed just before quitting is done.

#include <cstddef>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "menu/disk_errands.hpp"
#include "menu/menu_model.hpp"
#include "threading/mailbox.hpp"

namespace menu {

class disk_worker {
public:
    disk_worker() : thread_([this] { run(); }) {}

    disk_worker(const disk_worker&) = delete;
    disk_worker& operator=(const disk_worker&) = delete;

    ~disk_worker() {
        inbox_.put(std::nullopt);
        thread_.join();
    }

    // Never waits on the disk.
    void ask(disk_errand errand) { inbox_.put(std::move(errand)); }

    // The answers since the last call, oldest first, without waiting.
    std::vector<disk_answer> answers() { return outbox_.take_all(); }

    // Once a frame: hands the menu's errands over and gives it the answers come since.
    void serve(menu_model& model) {
        for (disk_errand& errand : model.take_disk_errands())
            ask(std::move(errand));
        for (disk_answer& answer : answers())
            model.disk_answered(std::move(answer));
    }

private:
    void run() {
        // An empty letter is the last.
        for (bool last = false; !last;) {
            std::vector<std::optional<disk_errand>> letters = inbox_.take_all_waiting();
            for (std::size_t i = 0; i < letters.size(); ++i) {
                if (!letters[i]) {
                    last = true;
                    continue;
                }
                bool skipped = false;
                for (std::size_t j = i + 1; j < letters.size() && !skipped; ++j)
                    skipped = letters[j] && makes_needless(*letters[j], *letters[i]);
                if (!skipped)
                    outbox_.put(carry_out(*letters[i]));
            }
        }
    }

    mailbox<std::optional<disk_errand>> inbox_;
    mailbox<disk_answer> outbox_;
    // Last, so that it starts once everything it uses is made.
    std::thread thread_;
};

} // namespace menu

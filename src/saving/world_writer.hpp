#pragma once
// The thread that writes a world file: batches handed over by value are merged (the latest copy of a
// chunk wins) and committed at most max_delay after the first of them, so the frame never waits on disk.
// The file is only ever touched on this thread, which holds it alone: whoever reads it on demand asks the
// writer a question, and waits for the answer (ask) or has it handed back later (ask_later).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "saving/world_file.hpp"
#include "threading/mailbox.hpp"

namespace world_save {

class world_writer {
public:
    // Half the second within which an edit must reach the file, leaving the rest for the commit itself.
    static constexpr std::chrono::milliseconds default_max_delay{500};

    explicit world_writer(world_file file, std::chrono::milliseconds max_delay = default_max_delay)
        : file_(std::move(file)), max_delay_(max_delay), thread_([this] { run(); }) {}

    world_writer(const world_writer&) = delete;
    world_writer& operator=(const world_writer&) = delete;

    // Commits everything submitted (one last try if writing fails), then ends the thread.
    ~world_writer() {
        inbox_.put(letter{letter::last, {}, {}, {}, {}, {}});
        thread_.join();
    }

    // The caller's batch moves into the inbox, which only the writer empties; the file itself is only
    // ever touched by the writer thread. Any thread may call this; it never waits on the disk.
    // Returns the batch's number, which written_through() reaches once it is in the file (0 for an
    // empty batch, which is never written).
    std::uint64_t submit(world_batch batch) {
        if (batch.empty())
            return 0;
        // Numbered and put in under one lock, so the inbox holds them in the order of their numbers.
        const std::lock_guard<std::mutex> hold(submit_guard_);
        const std::uint64_t number = ++last_number_;
        inbox_.put(letter{letter::batch, std::move(batch), clock::now(), {}, {}, number});
        return number;
    }

    // The number of the latest batch committed to the file, with every batch before it.
    std::uint64_t written_through() const { return written_through_.load(std::memory_order_acquire); }

    // Runs question(world_file&) on the writer thread and returns its answer. It sees the file as
    // committed so far: batches still waiting are not in it. Waits for the answer, and for a commit under
    // way, so it is for callers that may wait on the disk. What the question throws comes back as a
    // world_file_error with the same message: only the text crosses threads, never the exception object,
    // whose shared count the sanitizer cannot follow inside the standard library.
    template <typename Answer, typename Question> Answer ask(Question question) {
        Answer answer{};
        std::optional<std::string> failure;
        std::packaged_task<void(world_file&)> task([&](world_file& file) {
            try {
                answer = question(file);
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "The world file " + file.name() + " could not be read: unknown error.";
            }
        });
        std::future<void> done = task.get_future();
        inbox_.put(letter{letter::question, {}, {}, {}, std::move(task), 0});
        done.get();
        if (failure)
            throw world_file_error(*failure);
        return answer;
    }

    // Adds the accounts to the file in a transaction of their own, synced before it returns
    // (world_file::add_accounts), and returns why that failed, if it did; nothing of them is kept then.
    // Unlike a batch, accounts are never merged or retried: whoever claims a name is answered only once
    // the claim is durable, or told it failed. Any thread may call this; it waits for the writer thread
    // and the disk, so not on a loop that must not wait.
    std::optional<std::string> add_accounts(account_map accounts) {
        try {
            ask<bool>([&accounts](world_file& file) {
                file.add_accounts(accounts);
                return true;
            });
        } catch (const world_file_error& error) {
            return error.what();
        }
        return std::nullopt;
    }

    // Runs task(world_file&) on the writer thread after every letter sent before it, and returns at once:
    // for a caller that must never wait on the disk. The task hands its answer back itself (into a mailbox
    // its caller polls) and must throw nothing; it sees the file as committed so far, as ask's do.
    template <typename Task> void ask_later(Task task) {
        inbox_.put(letter{letter::question, {}, {}, {}, std::packaged_task<void(world_file&)>(std::move(task)), 0});
    }

    // For tests: every commit from now on takes `delay` longer, as on a slow disk, with the writer thread
    // busy all the while as it is during a real commit.
    void slow_commits_by(std::chrono::milliseconds delay) { commit_delay_.store(delay, std::memory_order_relaxed); }

    // Returns once everything submitted before the call has been tried: committed, or failed (then
    // failure() says why). For quitting.
    void flush() {
        std::promise<void> tried;
        std::future<void> done = tried.get_future();
        inbox_.put(letter{letter::flush, {}, {}, std::move(tried), {}, 0});
        done.wait();
    }

    // Why the last commit failed, while its changes are still unsaved (they are tried again with the
    // next commit); empty once a commit has saved them. Poll it and say it once.
    std::optional<std::string> failure() const {
        const std::lock_guard<std::mutex> hold(failure_guard_);
        return failure_;
    }

private:
    using clock = std::chrono::steady_clock;

    // What the other threads send the writer, in the order they send it.
    struct letter {
        enum kind_t { batch, flush, question, last } kind;
        world_batch changes;         // batch: its changes
        clock::time_point sent;      // batch: when it was submitted
        std::promise<void> answered; // flush: kept once everything before it was tried
        std::packaged_task<void(world_file&)> asked; // question: run on the file
        std::uint64_t number;        // batch: its number
    };

    void run() {
        world_batch pending;                     // merged, the latest copy of a chunk winning
        clock::time_point due;                   // max_delay after the first batch in `pending`
        std::vector<std::promise<void>> waiting; // flushes to answer after the next commit
        std::uint64_t pending_through = 0;       // the number of the latest batch in `pending`
        for (bool last = false; !last;) {
            std::vector<letter> letters =
                inbox_.take_all_waiting(pending.empty() ? std::nullopt : std::optional(due));
            for (letter& sent : letters) {
                if (sent.kind == letter::batch) {
                    if (pending.empty())
                        due = sent.sent + max_delay_;
                    pending.take_newer(std::move(sent.changes));
                    pending_through = sent.number;
                } else if (sent.kind == letter::question) {
                    sent.asked(file_);
                } else if (sent.kind == letter::flush) {
                    waiting.push_back(std::move(sent.answered));
                } else {
                    last = true;
                }
            }
            if (!last && waiting.empty() && (pending.empty() || clock::now() < due))
                continue;
            world_batch batch = std::exchange(pending, {});
            std::optional<std::string> error = commit(batch);
            if (error) {
                // Kept for the next commit; whatever comes later is laid over it.
                pending = std::move(batch);
                due = clock::now() + max_delay_;
            }
            if (!error && !batch.empty())
                written_through_.store(pending_through, std::memory_order_release);
            if (error || !batch.empty()) {
                const std::lock_guard<std::mutex> hold(failure_guard_);
                failure_ = std::move(error);
            }
            for (std::promise<void>& answer : std::exchange(waiting, {}))
                answer.set_value();
        }
    }

    // Runs on the writer thread: nothing may escape it.
    std::optional<std::string> commit(const world_batch& batch) {
        if (batch.empty())
            return std::nullopt;
        if (const auto delay = commit_delay_.load(std::memory_order_relaxed); delay.count() > 0)
            std::this_thread::sleep_for(delay);
        try {
            file_.write(batch);
            return std::nullopt;
        } catch (const std::exception& error) {
            return error.what();
        } catch (...) {
            return "The world file " + file_.name() + " could not be saved: unknown error.";
        }
    }

    world_file file_; // only the writer thread touches it once the thread runs
    const std::chrono::milliseconds max_delay_;

    mailbox<letter> inbox_;
    mutable std::mutex failure_guard_;
    std::optional<std::string> failure_;
    std::mutex submit_guard_;
    std::uint64_t last_number_ = 0; // guarded by submit_guard_
    std::atomic<std::uint64_t> written_through_{0};
    std::atomic<std::chrono::milliseconds> commit_delay_{std::chrono::milliseconds(0)};

    std::thread thread_; // last: starts once every member above exists
};

} // namespace world_save

#pragma once
// The thread that writes a world file: batches handed over by value are merged (the latest copy of a
// chunk wins) and committed at most max_delay after the first of them, so the frame never waits on disk.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "saving/world_file.hpp"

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
        {
            const std::lock_guard<std::mutex> hold(guard_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // The one hand-over between the threads: the caller's batch moves under the lock into `pending_`,
    // which only the writer empties, also under the lock; the file itself is only ever touched by the
    // writer thread. Any thread may call this; it never waits on the disk.
    void submit(world_batch batch) {
        if (batch.empty())
            return;
        {
            const std::lock_guard<std::mutex> hold(guard_);
            if (pending_.empty())
                pending_since_ = std::chrono::steady_clock::now();
            pending_.take_newer(std::move(batch));
        }
        wake_.notify_one();
    }

    // Returns once everything submitted before the call has been tried: committed, or failed (then
    // failure() says why). For quitting.
    void flush() {
        std::unique_lock<std::mutex> hold(guard_);
        const std::uint64_t ticket = ++flushes_asked_;
        wake_.notify_one();
        tried_.wait(hold, [&] { return flushes_done_ >= ticket; });
    }

    // Why the last commit failed, while its changes are still unsaved (they are tried again with the
    // next commit); empty once a commit has saved them. Poll it and say it once.
    std::optional<std::string> failure() const {
        const std::lock_guard<std::mutex> hold(guard_);
        return failure_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(guard_);
        for (;;) {
            const auto urgent = [&] { return stopping_ || flushes_asked_ > flushes_done_; };
            wake_.wait(hold, [&] { return urgent() || !pending_.empty(); });
            if (!urgent())
                wake_.wait_until(hold, pending_since_ + max_delay_, urgent);
            const std::uint64_t flushes_served = flushes_asked_;
            const bool last = stopping_;
            world_batch batch = std::exchange(pending_, {});
            hold.unlock();
            std::optional<std::string> error = commit(batch);
            hold.lock();
            if (error) {
                // Kept, under anything newer that came meanwhile, for the next commit.
                batch.take_newer(std::move(pending_));
                pending_ = std::move(batch);
                pending_since_ = std::chrono::steady_clock::now();
                failure_ = std::move(error);
            } else if (!batch.empty()) {
                failure_.reset();
            }
            flushes_done_ = flushes_served;
            tried_.notify_all();
            if (last)
                return;
        }
    }

    // Runs on the writer thread: nothing may escape it.
    std::optional<std::string> commit(const world_batch& batch) {
        if (batch.empty())
            return std::nullopt;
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

    mutable std::mutex guard_;
    std::condition_variable wake_;  // the writer: work, a flush or the end
    std::condition_variable tried_; // flush: a commit was tried
    world_batch pending_;
    std::chrono::steady_clock::time_point pending_since_;
    std::uint64_t flushes_asked_ = 0;
    std::uint64_t flushes_done_ = 0;
    bool stopping_ = false;
    std::optional<std::string> failure_;

    std::thread thread_; // last: starts once every member above exists
};

} // namespace world_save

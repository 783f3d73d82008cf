#pragma once
// A queue that hands values from some threads to others: one mutex guards it and one condition variable
// wakes the takers. Values go in and come out by value, oldest first; nothing is ever done under the
// lock but moving them. Closing it wakes every taker and refuses what comes after, so that a thread
// serving it can be told to end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

template <typename T> class mailbox {
public:
    using clock = std::chrono::steady_clock;

    mailbox() = default;
    mailbox(const mailbox&) = delete;
    mailbox& operator=(const mailbox&) = delete;

    // Puts the value in last and wakes a taker; returns false, dropping it, once the box is closed.
    bool put(T value) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (closed)
                return false;
            values.push_back(std::move(value));
        }
        arrived.notify_one();
        return true;
    }

    // The oldest value, waiting for one; none once the box is closed.
    std::optional<T> take() {
        std::unique_lock<std::mutex> hold(lock);
        arrived.wait(hold, [this] { return closed || !values.empty(); });
        if (closed)
            return std::nullopt;
        T value = std::move(values.front());
        values.pop_front();
        return value;
    }

    // Everything in the box, oldest first, without waiting.
    std::vector<T> take_all() {
        const std::lock_guard<std::mutex> hold(lock);
        return take_all_held();
    }

    // Everything in the box, oldest first, once there is something, the deadline (if any) has passed or
    // the box is closed.
    std::vector<T> take_all_waiting(std::optional<clock::time_point> deadline = std::nullopt) {
        std::unique_lock<std::mutex> hold(lock);
        const auto ready = [this] { return closed || !values.empty(); };
        if (deadline)
            arrived.wait_until(hold, *deadline, ready);
        else
            arrived.wait(hold, ready);
        return take_all_held();
    }

    // Takes out the values that pred(const T&) picks and returns them, oldest first.
    template <typename Pred> std::vector<T> take_if(Pred pred) {
        std::vector<T> taken;
        const std::lock_guard<std::mutex> hold(lock);
        for (auto it = values.begin(); it != values.end();) {
            if (pred(static_cast<const T&>(*it))) {
                taken.push_back(std::move(*it));
                it = values.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    // Refuses every later put, wakes every taker and returns what was still in the box.
    std::vector<T> close() {
        std::vector<T> left;
        {
            const std::lock_guard<std::mutex> hold(lock);
            closed = true;
            left = take_all_held();
        }
        arrived.notify_all();
        return left;
    }

private:
    std::vector<T> take_all_held() {
        std::vector<T> taken;
        taken.reserve(values.size());
        for (T& value : values)
            taken.push_back(std::move(value));
        values.clear();
        return taken;
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::deque<T> values;
    bool closed = false;
};

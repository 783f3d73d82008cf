#pragma once
// A queue that hands values from some threads to others by rank: each value comes with a key from the
// one who puts it, and takers get the lowest key first, the oldest first among equal keys. The owner
// can re-key everything still queued when what it wants first has changed. One mutex guards it and one
// condition variable wakes the takers; nothing is done under the lock but moving values and computing
// the keys the owner asks for. Closing it wakes every taker and refuses what comes after, so that a
// thread serving it can be told to end.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

template <typename T, typename Key = std::int64_t> class priority_mailbox {
public:
    priority_mailbox() = default;
    priority_mailbox(const priority_mailbox&) = delete;
    priority_mailbox& operator=(const priority_mailbox&) = delete;

    // Queues the value under key and wakes a taker; returns false, dropping it, once the box is closed.
    bool put(T value, Key key) {
        auto held = std::make_unique<T>(std::move(value));
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (closed)
                return false;
            queued.push_back({std::move(key), arrivals++, std::move(held)});
            std::push_heap(queued.begin(), queued.end(), taken_later);
        }
        arrived.notify_one();
        return true;
    }

    // The value of lowest key (of those, the oldest), waiting for one; none once the box is closed.
    std::optional<T> take() {
        std::unique_ptr<T> value;
        {
            std::unique_lock<std::mutex> hold(lock);
            arrived.wait(hold, [this] { return closed || !queued.empty(); });
            if (closed)
                return std::nullopt;
            std::pop_heap(queued.begin(), queued.end(), taken_later);
            value = std::move(queued.back().value);
            queued.pop_back();
        }
        return std::move(*value);
    }

    // Gives every queued value the key key_of(const T&) returns, keeping the order they arrived in for
    // ties. key_of runs under the lock that takers wait on: it must be quick and must not touch the box.
    template <typename KeyOf> void rekey(KeyOf key_of) {
        const std::lock_guard<std::mutex> hold(lock);
        for (entry& queued_value : queued)
            queued_value.key = key_of(static_cast<const T&>(*queued_value.value));
        std::make_heap(queued.begin(), queued.end(), taken_later);
    }

    // Takes out the queued values that pred(const T&) picks and returns them in the order they would
    // have been taken.
    template <typename Pred> std::vector<T> take_if(Pred pred) {
        std::vector<entry> picked;
        {
            const std::lock_guard<std::mutex> hold(lock);
            const auto kept = std::partition(queued.begin(), queued.end(), [&pred](const entry& queued_value) {
                return !pred(static_cast<const T&>(*queued_value.value));
            });
            if (kept == queued.end())
                return {};
            picked.assign(std::make_move_iterator(kept), std::make_move_iterator(queued.end()));
            queued.erase(kept, queued.end());
            std::make_heap(queued.begin(), queued.end(), taken_later);
        }
        return in_taking_order(std::move(picked));
    }

    // Refuses every later put, wakes every taker and returns what was still queued, in the order it
    // would have been taken.
    std::vector<T> close() {
        std::vector<entry> left;
        {
            const std::lock_guard<std::mutex> hold(lock);
            closed = true;
            left = std::exchange(queued, {});
        }
        arrived.notify_all();
        return in_taking_order(std::move(left));
    }

private:
    // The value is held apart, so that ordering the heap moves a few words, not the value: re-keying
    // 256 jobs the size of the chunk streamer's (728 bytes) takes 4 us held apart, 12 us held inline
    // (bench/rerank_bench.cpp).
    struct entry {
        Key key;
        // Counts the puts: orders equal keys by arrival.
        std::uint64_t arrival;
        std::unique_ptr<T> value;
    };

    // The heap's order: std::push_heap and the rest keep the greatest first, so "greater" here means
    // taken sooner, the lower key or, for equal keys, the earlier arrival.
    static bool taken_later(const entry& a, const entry& b) {
        return std::tie(a.key, a.arrival) > std::tie(b.key, b.arrival);
    }

    static std::vector<T> in_taking_order(std::vector<entry> entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const entry& a, const entry& b) { return taken_later(b, a); });
        std::vector<T> values;
        values.reserve(entries.size());
        for (entry& taken : entries)
            values.push_back(std::move(*taken.value));
        return values;
    }

    std::mutex lock;
    std::condition_variable arrived;
    // A heap under taken_later: the value to take next is at the front.
    std::vector<entry> queued;
    std::uint64_t arrivals = 0;
    bool closed = false;
};

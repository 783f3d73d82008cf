// The priority mailbox: values come out lowest key first, in arrival order among equal keys, also
// after being re-keyed or having some taken out; a closed box hands back what it held in that order,
// refuses values and wakes a taker that waits.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "threading/priority_mailbox.hpp"

namespace {

using namespace std::chrono_literals;

// The key the model holds for a value.
std::int64_t key_in_model(const std::vector<std::pair<std::int64_t, int>>& model, int value) {
    return std::find_if(model.begin(), model.end(), [value](const auto& entry) { return entry.second == value; })
        ->first;
}

std::vector<int> take_queued(priority_mailbox<int>& box, std::size_t count) {
    std::vector<int> taken;
    for (std::size_t i = 0; i < count; ++i)
        taken.push_back(*box.take()); // never waits: count values are queued
    return taken;
}

TEST(priority_mailbox, takes_lowest_key_first_and_equal_keys_in_arrival_order) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        std::vector<std::pair<int, std::int64_t>> puts; // value, key
        // The keys given to what is queued after the puts, if any.
        std::function<std::int64_t(const int&)> rekey;
        std::vector<int> taken;
    } cases[] = {
        {"by_key", {{1, 3}, {2, 1}, {3, 2}}, nullptr, {2, 3, 1}},
        {"ties_by_arrival", {{1, 5}, {2, 5}, {3, 0}, {4, 5}, {5, 0}}, nullptr, {3, 5, 1, 2, 4}},
        {"extreme_keys", {{1, highest}, {2, lowest}, {3, 0}, {4, highest}, {5, lowest}}, nullptr, {2, 5, 3, 1, 4}},
        {"rekeyed_reversed", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, [](const int& v) { return -std::int64_t{v}; },
         {4, 3, 2, 1}},
        // Ties after re-keying go by arrival, not by the keys they had.
        {"rekeyed_to_ties", {{1, 9}, {2, 8}, {3, 7}, {4, 6}}, [](const int&) { return std::int64_t{0}; },
         {1, 2, 3, 4}},
        {"rekeyed_partly", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, [](const int& v) { return std::int64_t{v % 2}; },
         {2, 4, 1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        priority_mailbox<int> box;
        for (const auto& [value, key] : c.puts)
            ASSERT_TRUE(box.put(value, key));
        if (c.rekey)
            box.rekey(c.rekey);
        EXPECT_EQ(take_queued(box, c.taken.size()), c.taken);
        EXPECT_TRUE(box.close().empty());
    }
}

// Many values of few keys, put and taken interleaved, some taken out and all re-keyed between: each
// take is the lowest key of what is queued then, the oldest of that key, as a stable sort of the queued
// values says.
TEST(priority_mailbox, interleaved_puts_takes_and_rekeys_keep_the_order) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> key_of(0, 9), step(0, 9);
    priority_mailbox<int> box;
    // What the box should hold, as (key, value) in arrival order; values are numbered by arrival.
    std::vector<std::pair<std::int64_t, int>> model;
    std::int64_t shift = 0;
    const auto rekeyed = [&shift](const int& value) { return (value * 7 + shift) % 10; };
    for (int next = 0; next < 3000;) {
        const int what = step(random);
        if (what < 6) {
            const std::int64_t key = key_of(random);
            ASSERT_TRUE(box.put(next, key));
            model.emplace_back(key, next++);
        } else if (what < 8 && !model.empty()) {
            // The first of the lowest key: the oldest of them.
            const auto lowest = std::min_element(model.begin(), model.end(),
                                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            ASSERT_EQ(box.take(), lowest->second);
            model.erase(lowest);
        } else if (what < 9) {
            const int picked = next % 5;
            const auto picks = [picked](const int& value) { return value % 5 == picked; };
            std::vector<int> expected;
            for (const auto& [key, value] : model)
                if (picks(value))
                    expected.push_back(value);
            std::stable_sort(expected.begin(), expected.end(),
                             [&](int a, int b) { return key_in_model(model, a) < key_in_model(model, b); });
            ASSERT_EQ(box.take_if(picks), expected);
            std::erase_if(model, [&](const auto& entry) { return picks(entry.second); });
        } else {
            ++shift;
            box.rekey(rekeyed);
            for (auto& [key, value] : model)
                key = rekeyed(value);
        }
    }
    std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> left;
    for (const auto& entry : model)
        left.push_back(entry.second);
    EXPECT_EQ(box.close(), left);
}

TEST(priority_mailbox, taken_out_values_come_in_taking_order_and_the_rest_keep_theirs) {
    priority_mailbox<int> box;
    for (int value = 0; value < 12; ++value)
        ASSERT_TRUE(box.put(value, 11 - value)); // reversed: 11 is taken first
    EXPECT_TRUE(box.take_if([](const int& v) { return v > 100; }).empty());
    EXPECT_EQ(box.take_if([](const int& v) { return v % 3 == 0; }), (std::vector<int>{9, 6, 3, 0}));
    EXPECT_EQ(box.take(), 11);
    box.rekey([](const int& v) { return std::int64_t{v}; }); // now ascending
    EXPECT_EQ(take_queued(box, 7), (std::vector<int>{1, 2, 4, 5, 7, 8, 10}));
}

TEST(priority_mailbox, closing_hands_back_what_is_queued_refuses_more_and_wakes_a_taker) {
    priority_mailbox<int> box;
    for (const auto& [value, key] : {std::pair{1, 2}, {2, 0}, {3, 2}, {4, 1}})
        ASSERT_TRUE(box.put(value, key));
    EXPECT_EQ(box.close(), (std::vector<int>{2, 4, 1, 3}));
    EXPECT_FALSE(box.put(5, 0));
    EXPECT_EQ(box.take(), std::nullopt);
    EXPECT_TRUE(box.close().empty());

    priority_mailbox<int> empty;
    std::optional<int> taken = 0;
    std::thread taker([&] { taken = empty.take(); });
    std::this_thread::sleep_for(20ms); // most likely waiting by now; the close must end it either way
    EXPECT_TRUE(empty.close().empty());
    taker.join();
    EXPECT_EQ(taken, std::nullopt);
}

} // namespace

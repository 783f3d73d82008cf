// The mailbox: every value put comes out once, each putter's in the order put, whichever threads put
// and take; a taker waits for a value, for its deadline or for the close, and no longer; a closed box
// refuses values and hands back what it held.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "threading/mailbox.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

TEST(mailbox, every_value_comes_out_once_in_each_putters_order) {
    constexpr int putters = 3, per_putter = 2000;
    mailbox<int> box;
    std::vector<std::thread> threads;
    for (int p = 0; p < putters; ++p)
        threads.emplace_back([&box, p] {
            for (int i = 0; i < per_putter; ++i)
                EXPECT_TRUE(box.put(p * per_putter + i));
        });
    // Two takers, one value at a time and everything at once; the close below ends the first.
    std::vector<int> one_by_one, in_bulk;
    std::atomic<int> taken{0};
    threads.emplace_back([&] {
        while (const std::optional<int> value = box.take()) {
            one_by_one.push_back(*value);
            ++taken;
        }
    });
    std::thread bulk([&] {
        while (taken < putters * per_putter)
            for (const int value : box.take_all_waiting(clock_type::now() + 1ms)) {
                in_bulk.push_back(value);
                ++taken;
            }
    });
    for (int p = 0; p < putters; ++p)
        threads[static_cast<std::size_t>(p)].join();
    bulk.join(); // every value is out: each taker sees its own values in order
    EXPECT_TRUE(box.close().empty());
    threads.back().join();
    for (const std::vector<int>* taken : {&one_by_one, &in_bulk})
        for (int p = 0; p < putters; ++p) {
            std::vector<int> mine;
            std::copy_if(taken->begin(), taken->end(), std::back_inserter(mine),
                         [p](int v) { return v / per_putter == p; });
            EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << p;
        }
    std::vector<int> all = one_by_one;
    all.insert(all.end(), in_bulk.begin(), in_bulk.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), std::size_t{putters * per_putter});
    for (int i = 0; i < putters * per_putter; ++i)
        ASSERT_EQ(all[static_cast<std::size_t>(i)], i);
}

TEST(mailbox, a_taker_waits_for_a_value_its_deadline_or_the_close) {
    mailbox<int> box;
    // Nothing comes: the deadline ends the wait, not before.
    const auto start = clock_type::now();
    EXPECT_TRUE(box.take_all_waiting(start + 30ms).empty());
    EXPECT_GE(clock_type::now() - start, 30ms);
    // A value put meanwhile ends a wait with a far deadline, and a wait without one.
    for (const bool with_deadline : {true, false}) {
        SCOPED_TRACE(with_deadline);
        std::thread putter([&box] {
            std::this_thread::sleep_for(20ms);
            box.put(7);
        });
        const std::vector<int> taken =
            with_deadline ? box.take_all_waiting(clock_type::now() + 1h) : box.take_all_waiting();
        EXPECT_EQ(taken, std::vector<int>{7});
        putter.join();
    }
    // The close ends every wait, and a taker waiting for one value gets none.
    std::thread taker([&box] { EXPECT_EQ(box.take(), std::nullopt); });
    std::thread bulk_taker([&box] { EXPECT_TRUE(box.take_all_waiting().empty()); });
    std::this_thread::sleep_for(20ms);
    box.close();
    taker.join();
    bulk_taker.join();
}

TEST(mailbox, values_picked_or_left_at_the_close_come_back_in_order_and_a_closed_box_refuses) {
    mailbox<int> box;
    for (int i = 0; i < 10; ++i)
        box.put(i);
    EXPECT_EQ(box.take_if([](const int& v) { return v % 3 == 0; }), (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(box.take(), 1);
    EXPECT_EQ(box.close(), (std::vector<int>{2, 4, 5, 7, 8}));
    EXPECT_FALSE(box.put(11));
    EXPECT_EQ(box.take(), std::nullopt);
    EXPECT_TRUE(box.take_all().empty());
}

} // namespace

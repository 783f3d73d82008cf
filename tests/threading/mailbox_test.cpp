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

// Three putters and two takers, taking one value at a time (as the worker pool's threads do) or
// everything there is (as the world writer does).
TEST(mailbox, every_value_comes_out_once_in_each_putters_order) {
    constexpr int putters = 3, per_putter = 2000, all = putters * per_putter;
    for (const bool in_bulk : {false, true}) {
        SCOPED_TRACE(in_bulk);
        mailbox<int> box;
        std::atomic<int> taken{0};
        std::vector<int> by_taker[2];
        std::vector<std::thread> takers;
        for (std::vector<int>& mine : by_taker)
            takers.emplace_back([&box, &taken, &mine, in_bulk] {
                // Both end at the close, and only then: without a deadline a wait ends with values.
                for (;;) {
                    std::vector<int> values;
                    if (in_bulk)
                        values = box.take_all_waiting();
                    else if (const std::optional<int> value = box.take())
                        values.push_back(*value);
                    if (values.empty())
                        return;
                    mine.insert(mine.end(), values.begin(), values.end());
                    taken += static_cast<int>(values.size());
                }
            });
        std::vector<std::thread> putting;
        for (int p = 0; p < putters; ++p)
            putting.emplace_back([&box, p] {
                for (int i = 0; i < per_putter; ++i)
                    EXPECT_TRUE(box.put(p * per_putter + i));
            });
        for (std::thread& putter : putting)
            putter.join();
        for (const auto give_up = clock_type::now() + 20s; taken < all && clock_type::now() < give_up;)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(box.close().empty());
        for (std::thread& taker : takers)
            taker.join();
        std::vector<int> every;
        for (const std::vector<int>& mine : by_taker) {
            for (int p = 0; p < putters; ++p) {
                std::vector<int> from_putter;
                std::copy_if(mine.begin(), mine.end(), std::back_inserter(from_putter),
                             [p](int v) { return v / per_putter == p; });
                EXPECT_TRUE(std::is_sorted(from_putter.begin(), from_putter.end())) << p;
            }
            every.insert(every.end(), mine.begin(), mine.end());
        }
        std::sort(every.begin(), every.end());
        ASSERT_EQ(every.size(), std::size_t{all});
        for (int i = 0; i < all; ++i)
            ASSERT_EQ(every[static_cast<std::size_t>(i)], i);
    }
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

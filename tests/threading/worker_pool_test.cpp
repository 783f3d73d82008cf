// The worker pool: every job submitted comes back once as a result, on any number of threads (none
// runs it inside submit); a cancelled job never runs; a pool with queued work stops without doing it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "threading/worker_pool.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<int> take_all(worker_pool<int, int>& pool, std::size_t count) {
    std::vector<int> results;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (results.size() < count && std::chrono::steady_clock::now() < give_up) {
        for (const int r : pool.take_finished())
            results.push_back(r);
        std::this_thread::sleep_for(1ms);
    }
    std::sort(results.begin(), results.end());
    return results;
}

TEST(worker_pool, every_job_comes_back_once_on_any_number_of_threads) {
    for (const std::size_t threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(threads);
        worker_pool<int, int> pool(threads, [](int& job) { return job * 2; });
        std::vector<int> expected;
        for (int job = 0; job < 500; ++job) {
            pool.submit(job);
            expected.push_back(2 * job);
        }
        if (threads == 0) // done inside submit
            EXPECT_EQ(pool.take_finished().size(), 500u);
        else
            EXPECT_EQ(take_all(pool, 500), expected);
        EXPECT_TRUE(pool.take_finished().empty());
    }
}

TEST(worker_pool, cancelled_jobs_never_run_and_queued_jobs_are_dropped_on_destruction) {
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    std::thread releaser;
    {
        worker_pool<int, int> pool(1, [&](int& job) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            ++ran;
            return job;
        });
        for (int job = 0; job < 10; ++job)
            pool.submit(job);
        // The worker holds job 0 (or none yet); every odd one is still queued, and cancelled.
        const std::vector<int> cancelled = pool.cancel_queued_if([](const int& job) { return job % 2 == 1; });
        EXPECT_EQ(cancelled, (std::vector<int>{1, 3, 5, 7, 9}));
        release = true;
        const std::vector<int> results = take_all(pool, 10 - cancelled.size());
        for (const int job : cancelled)
            EXPECT_EQ(std::count(results.begin(), results.end(), job), 0) << job;
        EXPECT_EQ(results.size() + cancelled.size(), 10u);

        release = false;
        for (int job = 0; job < 10; ++job)
            pool.submit(job);
        ran = 0;
        releaser = std::thread([&release] {
            std::this_thread::sleep_for(50ms);
            release = true;
        });
    } // at most the one job a worker had started runs
    releaser.join();
    EXPECT_LE(ran.load(), 1);
}

} // namespace

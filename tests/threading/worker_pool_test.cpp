// The worker pool: every job submitted comes back once as a result, on any number of threads (none
// runs it inside submit); queued jobs are taken by priority, as last ranked; a cancelled job never
// runs; a pool with queued work stops without doing it; a pool whose threads cannot all start stops
// those that did and says why.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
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

// One worker, held on its first job while the others queue: they are then done lowest priority first,
// in submission order among equals, by the priorities they were last given; cancelled ones not at all.
TEST(worker_pool, queued_jobs_are_taken_by_priority_as_last_ranked) {
    const struct {
        const char* name;
        std::vector<std::pair<int, std::int64_t>> submitted; // job, priority
        // The priorities given again while they wait, if any, and the jobs cancelled.
        std::function<std::int64_t(const int&)> reranked;
        std::function<bool(const int&)> cancelled;
        std::vector<int> done;
    } cases[] = {
        {"by_priority", {{1, 5}, {2, 1}, {3, 3}, {4, 1}, {5, 0}}, nullptr, nullptr, {5, 2, 4, 3, 1}},
        {"unranked_in_order", {{1, 0}, {2, 0}, {3, 0}}, nullptr, nullptr, {1, 2, 3}},
        {"reranked", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, [](const int& job) { return std::int64_t{job % 2}; },
         nullptr, {2, 4, 1, 3}},
        {"reranked_and_cancelled", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
         [](const int& job) { return -std::int64_t{job}; }, [](const int& job) { return job == 4; }, {5, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> holding{false}, release{false};
        worker_pool<int, int> pool(1, [&](int& job) {
            if (job == 0) {
                holding = true;
                while (!release)
                    std::this_thread::sleep_for(1ms);
            }
            return job;
        });
        pool.submit(0, std::numeric_limits<std::int64_t>::min());
        while (!holding)
            std::this_thread::sleep_for(1ms);
        for (const auto& [job, priority] : c.submitted)
            pool.submit(job, priority);
        if (c.reranked)
            pool.reprioritize_queued(c.reranked);
        if (c.cancelled) {
            EXPECT_EQ(pool.cancel_queued_if(c.cancelled).size(), 1u);
        }
        release = true;
        std::vector<int> done;
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (done.size() < c.done.size() + 1 && std::chrono::steady_clock::now() < give_up) {
            for (const int job : pool.take_finished())
                done.push_back(job);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.front(), 0);
        EXPECT_EQ(std::vector<int>(done.begin() + 1, done.end()), c.done);
    }
}

// Under a limit of processes that leaves room for a few threads only, a pool of 64 throws, saying which
// thread could not start, and the process goes on (it is not aborted by live threads left behind). Run
// in a child that drops to an unprivileged user, as the limit does not bind root.
TEST(worker_pool, a_thread_that_cannot_start_is_an_error_not_an_abort) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_ends[0]);
        const auto say = [&](const std::string& text) {
            (void)!write(pipe_ends[1], text.data(), text.size());
        };
        const rlimit few{8, 8};
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &few) != 0) {
            say("could not drop to an unprivileged user under a limit");
            _exit(2);
        }
        try {
            worker_pool<int, int> pool(64, [](int& job) { return job; });
            say("all 64 threads started");
            _exit(3);
        } catch (const std::exception& error) {
            say(error.what());
            _exit(0);
        }
    }
    close(pipe_ends[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_NE(said.find("could not start worker thread "), std::string::npos) << said;
    EXPECT_NE(said.find(" of 64: Resource temporarily unavailable"), std::string::npos) << said;
}

} // namespace

#pragma once
// Worker threads that turn jobs into results for one owner thread. The owner hands each job over by
// value with a priority (submit) and collects finished results by value (take_finished); those two
// calls, cancel_queued_if and reprioritize_queued are the only hand-over, and none of them waits for a
// job: they hold a queue's lock only to move values in or out of it, or to re-key what is queued. The
// workers take queued jobs lowest priority first, in the order submitted among equals, so an owner
// whose wants change (a player who turned) re-ranks what no worker has started instead of waiting for
// the queue to drain. With no threads the owner's own submit does the work at once, so the same code
// runs everything on one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "threading/mailbox.hpp"
#include "threading/priority_mailbox.hpp"

template <typename Job, typename Result> class worker_pool {
public:
    using work_fn = std::function<Result(Job&)>;
    // Lower is taken sooner.
    using priority = std::int64_t;

    // work is called on the worker threads, one job at a time per thread, with nothing shared between
    // calls but what the jobs carry. name (at most 15 bytes) names the threads for debuggers; niceness
    // (0 to 19) lowers their scheduling priority, so that they take what the owner leaves of the cores.
    // Throws std::runtime_error, once the threads already started have ended, when one cannot start
    // (a limit of processes, say).
    worker_pool(std::size_t threads, work_fn work, const std::string& name = "zib:worker", int niceness = 0)
        : work(std::move(work)) {
        workers.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            try {
                workers.emplace_back([this, niceness] {
                    // On Linux a niceness belongs to the calling thread alone. Failing leaves it as it was.
                    if (niceness > 0)
                        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
                    serve();
                });
            } catch (const std::system_error& error) {
                // The destructor will not run: threads left joinable would end the process.
                stop();
                throw std::runtime_error("could not start worker thread " + std::to_string(i + 1) + " of " +
                                         std::to_string(threads) + ": " + error.code().message());
            }
            pthread_setname_np(workers.back().native_handle(), name.substr(0, 15).c_str());
        }
    }

    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Queued jobs are dropped; jobs being worked on finish first.
    ~worker_pool() { stop(); }

    std::size_t thread_count() const { return workers.size(); }

    void submit(Job job, priority rank = 0) {
        if (workers.empty())
            finished.put(work(job));
        else
            queued.put(std::move(job), rank);
    }

    // Removes the queued jobs that no worker has started and that pred(const Job&) picks, and returns
    // them, in the order they would have been taken.
    template <typename Pred> std::vector<Job> cancel_queued_if(Pred pred) { return queued.take_if(pred); }

    // Gives every job no worker has started the priority rank_of(const Job&) returns (ties keep the
    // order of submission). It runs under the lock the workers take jobs through, once a job: keep it
    // to arithmetic.
    template <typename RankOf> void reprioritize_queued(RankOf rank_of) { queued.rekey(rank_of); }

    // The results finished since the last call, in the order they finished.
    std::vector<Result> take_finished() { return finished.take_all(); }

private:
    void stop() {
        queued.close();
        for (std::thread& worker : workers)
            worker.join();
    }

    void serve() {
        while (std::optional<Job> job = queued.take())
            finished.put(work(*job));
    }

    work_fn work;
    priority_mailbox<Job, priority> queued;
    mailbox<Result> finished;
    // Last: started after everything they use exists, joined before it goes.
    std::vector<std::thread> workers;
};

#pragma once
// Worker threads that turn jobs into results for one owner thread. The owner hands each job over by
// value (submit) and collects finished results by value (take_finished); those two calls, and
// cancel_queued_if, are the only hand-over, and none of them waits for a job: they hold the pool's lock
// only to move values in or out of its queues. With no threads the owner's own submit does the work at
// once, so the same code runs everything on one thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

template <typename Job, typename Result> class worker_pool {
public:
    using work_fn = std::function<Result(Job&)>;

    // work is called on the worker threads, one job at a time per thread, with nothing shared between
    // calls but what the jobs carry. name (at most 15 bytes) names the threads for debuggers; niceness
    // (0 to 19) lowers their scheduling priority, so that they take what the owner leaves of the cores.
    worker_pool(std::size_t threads, work_fn work, const std::string& name = "zib:worker", int niceness = 0)
        : work(std::move(work)) {
        workers.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            workers.emplace_back([this, niceness] {
                // On Linux a niceness belongs to the calling thread alone. Failing leaves it as it was.
                if (niceness > 0)
                    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
                serve();
            });
            pthread_setname_np(workers.back().native_handle(), name.substr(0, 15).c_str());
        }
    }

    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Queued jobs are dropped; jobs being worked on finish first.
    ~worker_pool() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            queued.clear();
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    std::size_t thread_count() const { return workers.size(); }

    void submit(Job job) {
        if (workers.empty()) {
            Result result = work(job);
            const std::lock_guard<std::mutex> hold(lock);
            finished.push_back(std::move(result));
            return;
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            queued.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Removes the queued jobs that no worker has started and that pred(const Job&) picks, and returns
    // them, in queue order.
    template <typename Pred> std::vector<Job> cancel_queued_if(Pred pred) {
        std::vector<Job> cancelled;
        const std::lock_guard<std::mutex> hold(lock);
        for (auto it = queued.begin(); it != queued.end();) {
            if (pred(static_cast<const Job&>(*it))) {
                cancelled.push_back(std::move(*it));
                it = queued.erase(it);
            } else {
                ++it;
            }
        }
        return cancelled;
    }

    // The results finished since the last call, in the order they finished.
    std::vector<Result> take_finished() {
        std::vector<Result> taken;
        const std::lock_guard<std::mutex> hold(lock);
        taken.swap(finished);
        return taken;
    }

private:
    void serve() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [this] { return stopping || !queued.empty(); });
                if (stopping)
                    return;
                job = std::move(queued.front());
                queued.pop_front();
            }
            Result result = work(job);
            const std::lock_guard<std::mutex> hold(lock);
            finished.push_back(std::move(result));
        }
    }

    work_fn work;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::deque<Job> queued;
    std::vector<Result> finished;
    // Last: started after everything they use exists, joined before it goes.
    std::vector<std::thread> workers;
};

#pragma once
// How many CPUs the calling thread may run on, which is what a thread it starts inherits: its affinity
// mask, as taskset or a container's cpuset narrows it. std::thread::hardware_concurrency counts the
// machine's cores instead, so threads started by that count would crowd the few CPUs the process has.
// Whoever decides how many threads to start asks here.

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

inline int usable_cpus() {
    struct cpu_set_free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    // The mask must be as wide as the kernel's, which may be wider than the CPUs configured now (and
    // than the 1024 of a plain cpu_set_t); the kernel says EINVAL to a narrower one.
    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    for (long cpus = configured > 1024 ? configured : 1024; cpus <= (1L << 22); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, cpu_set_free> set(CPU_ALLOC(static_cast<int>(cpus)));
        if (!set)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<int>(cpus));
        if (::sched_getaffinity(0, bytes, set.get()) == 0) {
            const int count = CPU_COUNT_S(bytes, set.get());
            if (count > 0)
                return count;
            break;
        }
        if (errno != EINVAL)
            break;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

#pragma once
// Narrows the calling thread's affinity mask to some of the CPUs it had, and gives the old mask back
// when it goes (Linux keeps a mask per thread: pid 0 names the calling one). For tests that check what
// follows the CPUs a thread may run on.

#include <sched.h>

#include <cstddef>
#include <memory>
#include <vector>

class pinned_thread {
public:
    // The CPUs the calling thread may run on now, lowest first.
    static std::vector<int> allowed_cpus() {
        std::vector<int> cpus;
        const mask m = current();
        for (int cpu = 0; cpu < mask_cpus; ++cpu)
            if (m && CPU_ISSET_S(cpu, bytes(), m.get()))
                cpus.push_back(cpu);
        return cpus;
    }

    // Pins the calling thread to `cpus` (some of allowed_cpus()); ok() says whether the kernel took it.
    explicit pinned_thread(const std::vector<int>& cpus) : before(current()) {
        const mask narrowed(CPU_ALLOC(mask_cpus));
        if (!before || !narrowed)
            return;
        CPU_ZERO_S(bytes(), narrowed.get());
        for (const int cpu : cpus)
            CPU_SET_S(cpu, bytes(), narrowed.get());
        pinned = ::sched_setaffinity(0, bytes(), narrowed.get()) == 0;
    }
    ~pinned_thread() {
        if (pinned)
            ::sched_setaffinity(0, bytes(), before.get());
    }
    pinned_thread(const pinned_thread&) = delete;
    pinned_thread& operator=(const pinned_thread&) = delete;

    bool ok() const { return pinned; }

private:
    struct cpu_set_free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    using mask = std::unique_ptr<cpu_set_t, cpu_set_free>;

    // Wide enough for any machine these tests run on.
    static constexpr int mask_cpus = 8192;
    static std::size_t bytes() { return CPU_ALLOC_SIZE(mask_cpus); }

    static mask current() {
        mask m(CPU_ALLOC(mask_cpus));
        if (m && ::sched_getaffinity(0, bytes(), m.get()) != 0)
            m.reset();
        return m;
    }

    mask before;
    bool pinned = false;
};

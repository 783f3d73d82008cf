// The CPUs a thread may run on are counted from its affinity mask, not from the machine's cores: pinned
// to one CPU it counts one, to two it counts two, and unpinned again what it had.

#include <sched.h>

#include <vector>

#include <gtest/gtest.h>

#include "pinned_thread.hpp"
#include "threading/usable_cpus.hpp"

TEST(UsableCpus, FollowTheCallingThreadsAffinity) {
    const std::vector<int> allowed = pinned_thread::allowed_cpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usable_cpus(), static_cast<int>(allowed.size()));
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        if (count > allowed.size())
            continue;
        SCOPED_TRACE(count);
        const pinned_thread pin(std::vector<int>(allowed.begin(), allowed.begin() + count));
        ASSERT_TRUE(pin.ok());
        EXPECT_EQ(usable_cpus(), static_cast<int>(count));
    }
    EXPECT_EQ(usable_cpus(), static_cast<int>(allowed.size()));
    EXPECT_EQ(pinned_thread::allowed_cpus(), allowed);
}

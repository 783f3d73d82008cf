// The main loop's step accumulation, alone: how many steps a measured pass runs and what it keeps.

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "world/fixed_step.hpp"

using namespace std::chrono_literals;

namespace {

// Starting state and input of one pass. The accumulator counts in milliseconds as a float, whereas
// elapsed is a nanosecond duration.
struct pass_case {
    const char* name;
    float accumulated_before;
    std::chrono::nanoseconds elapsed;
    int expected_steps;
};

// Runs one pass and returns how many steps it added. The vector is appended to and not cleared, so
// a test can reuse it over several passes and still get the count of the latest one.
int run_pass(step_accumulator& accumulator, std::chrono::nanoseconds elapsed, std::vector<float>& steps) {
    const auto before = steps.size();
    accumulator.advance(elapsed, [&](float dt) { steps.push_back(dt); });
    return static_cast<int>(steps.size() - before);
}

} // namespace

// A step runs while the accumulator is strictly above physics_step, so exactly one step's worth
// waits and exactly two run one. Around 33.3333 ms, 33334us is enough for a step and 33333us is
// not.
TEST(step_accumulator, steps_run_by_one_pass) {
    const pass_case cases[] = {
        {"exactly_one_step_runs_none", physics_step, 0ns, 0},
        {"exactly_two_steps_runs_one", 2 * physics_step, 0ns, 1},
        {"a_second_from_empty_runs_thirty", 0.0f, 1000ms, 30},
        {"just_over_one_step_runs_one", 0.0f, 33334us, 1},
        {"just_under_one_step_runs_none", 0.0f, 33333us, 0},
        {"sub_microsecond_pass_runs_none", physics_step, 999ns, 0},
        {"a_long_first_frame_runs_every_step_it_holds", 0.0f, 10s, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        step_accumulator accumulator{c.accumulated_before};
        std::vector<float> steps;
        EXPECT_EQ(run_pass(accumulator, c.elapsed, steps), c.expected_steps);
        for (const float dt : steps)
            EXPECT_EQ(dt, physics_step);
        EXPECT_GE(accumulator.temporal_accumulator, 0.0f);
        // The upper bound is inclusive because a full step may be left waiting.
        EXPECT_LE(accumulator.temporal_accumulator, physics_step);
    }
}

TEST(step_accumulator, two_steps_keep_exactly_one_step_for_the_next_pass) {
    step_accumulator accumulator{2 * physics_step};
    std::vector<float> steps;
    run_pass(accumulator, 0ns, steps);
    EXPECT_EQ(accumulator.temporal_accumulator, physics_step);
    // The kept step runs as soon as any measurable time is added.
    EXPECT_EQ(run_pass(accumulator, 1us, steps), 1);
}

// As a float, physics_step is slightly below 1000 / 30, so thirty steps use up a little less than
// 1000 ms and a tiny positive rest remains. The bound 0.001 is one microsecond.
TEST(step_accumulator, a_second_from_empty_keeps_a_fraction_of_a_microsecond) {
    step_accumulator accumulator;
    std::vector<float> steps;
    run_pass(accumulator, 1000ms, steps);
    EXPECT_GT(accumulator.temporal_accumulator, 0.0f);
    EXPECT_LT(accumulator.temporal_accumulator, 0.001f);
}

// Each pass truncates 999ns to zero microseconds and drops the rest. The passes total 99.9 ms,
// more than two steps' worth, yet the accumulator stays at exactly 0.
TEST(step_accumulator, sub_microsecond_passes_never_add_up) {
    step_accumulator accumulator;
    std::vector<float> steps;
    for (int pass = 0; pass < 100000; ++pass)
        run_pass(accumulator, 999ns, steps);
    EXPECT_EQ(accumulator.temporal_accumulator, 0.0f);
    EXPECT_TRUE(steps.empty());
}

TEST(step_accumulator, elapsed_time_is_truncated_to_whole_microseconds_per_pass) {
    step_accumulator accumulator;
    std::vector<float> steps;
    run_pass(accumulator, 1999ns, steps);
    // 1999ns counts as 1 microsecond, stored as 0.001 ms; the other 999ns are lost.
    EXPECT_EQ(accumulator.temporal_accumulator, 0.001f);
}

// Negative input shows the direction of rounding: -1500ns becomes -1, where a floor would give -2.
TEST(to_microseconds, truncates_towards_zero) {
    const struct {
        const char* name;
        std::chrono::nanoseconds input;
        float expected;
    } cases[] = {
        {"whole", 123456000ns, 123456.0f},
        {"fraction_dropped", 123456999ns, 123456.0f},
        {"below_one", 999ns, 0.0f},
        {"negative_towards_zero", -1500ns, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_microseconds(c.input), c.expected);
    }
}

// Exact comparison: the division is done in double and rounded to float once, giving the step
// length in milliseconds.
TEST(physics_step, is_the_float_nearest_to_a_thirtieth_of_a_second) {
    EXPECT_EQ(physics_step, static_cast<float>(1000.0 / 30.0));
}

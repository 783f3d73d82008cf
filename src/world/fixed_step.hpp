#pragma once
// The fixed time step of the simulation: elapsed time is added to an accumulator in milliseconds, and
// whole steps of physics_step are taken off it. Drawing runs once per pass, the simulation only in
// these steps, so movement speeds do not depend on the frame rate.

#include <chrono>

// 1000/30 ms to the nearest float (bit pattern 0x42055555).
inline constexpr float physics_step = 33.333332f;

// A duration in whole microseconds (truncated towards zero), as a float.
template <typename Duration> float to_microseconds(Duration duration) {
    return static_cast<float>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

struct step_accumulator {
    // Measured time not yet consumed by steps, in milliseconds.
    float temporal_accumulator = 0.0f;

    // Adds one pass's elapsed time, then calls step(physics_step) for every whole step it holds. A
    // remainder equal to one step is kept for the next pass; there is no cap on the number of steps.
    template <typename Duration, typename Step> void advance(Duration delta_time, Step&& step) {
        temporal_accumulator += to_microseconds(delta_time) / 1000;
        while (temporal_accumulator > physics_step) {
            temporal_accumulator -= physics_step;
            step(physics_step);
        }
    }
};

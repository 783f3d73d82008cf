// Noise samples per second: the terrain takes one 2-D sample per column, 256 per chunk.
#include <benchmark/benchmark.h>

#include "simplex.hpp"

namespace {

void noise_2d_one_octave(benchmark::State& state) {
    float x = 0.0f;
    for (auto _ : state) {
        // The result is handed to DoNotOptimize because nothing else uses it, and the compiler
        // could otherwise drop the call being timed.
        benchmark::DoNotOptimize(util::simplex_noise(1, x, 0.37f * x));
        x += 0.0104f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(noise_2d_one_octave);

void noise_3d_one_octave(benchmark::State& state) {
    float x = 0.0f;
    for (auto _ : state) {
        // The point moves along a slanted line, so all three coordinates change: x = 1 samples (1,
        // 0.37, 0.71).
        benchmark::DoNotOptimize(util::simplex_noise(1, x, 0.37f * x, 0.71f * x));
        x += 0.0104f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(noise_3d_one_octave);

void noise_2d_octaves(benchmark::State& state) {
    const int octaves = static_cast<int>(state.range(0));
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(util::simplex_noise(octaves, x, 0.37f * x));
        x += 0.0104f;
    }
    // Counts octaves rather than calls, so the rate compares with the one-octave run: 1000
    // iterations at 4 octaves report 4000 items.
    state.SetItemsProcessed(state.iterations() * octaves);
}
BENCHMARK(noise_2d_octaves)->Arg(4);

} // namespace

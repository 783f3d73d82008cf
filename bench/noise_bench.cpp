#include <benchmark/benchmark.h>
#include "simplex.hpp"
static void noop(benchmark::State& s) { for (auto _ : s) benchmark::DoNotOptimize(util::simplex_noise(1, 0.5f, 0.5f)); }
BENCHMARK(noop);

#pragma once
// The fuzz targets' check of what an accepted input must give: a failed one aborts, which libFuzzer
// reports as a crash and keeps the input.

#include <cstdlib>

inline void require(bool condition) {
    if (!condition)
        std::abort();
}

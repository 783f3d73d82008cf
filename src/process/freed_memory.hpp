#pragma once
// How the C library's allocator treats memory the game frees. The GL driver allocates and frees buffers
// of several megabytes every frame. By default the allocator gives such memory back to the system at
// once and takes it again the next frame, each time paying a page fault for every page; keeping up to
// this much freed memory for reuse saves that. Called once, before the window exists, by the game and by
// anything that measures its frames.

#include <malloc.h>

inline void keep_freed_memory_for_reuse() {
    constexpr int most_kept = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, most_kept);
    mallopt(M_TRIM_THRESHOLD, most_kept);
}

// Counts the frames of the real game: preloaded into it (LD_PRELOAD), this stands in for
// glfwSwapBuffers, passes every call on to GLFW, and once a second writes the time since the first
// frame and the frames so far to standard error as "swap_counter <seconds> <frames>".

#include <dlfcn.h>

#include <chrono>
#include <cstdio>

struct GLFWwindow;

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    using swap_fn = void (*)(GLFWwindow*);
    static const auto real_swap = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    static const auto start = std::chrono::steady_clock::now();
    static long frames = 0;
    static long reported_second = 0;

    real_swap(window);
    ++frames;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (static_cast<long>(seconds) > reported_second) {
        reported_second = static_cast<long>(seconds);
        std::fprintf(stderr, "swap_counter %.3f %ld\n", seconds, frames);
    }
}

// Preloaded into the real game (LD_PRELOAD) by the end-to-end test: stands in for GLFW's teardown with
// one that never returns, as a GL driver that waits at exit for a thread that never ends would. The
// game must still end within its shutdown deadline and say so.

#include <unistd.h>

extern "C" void glfwTerminate() {
    for (;;)
        pause();
}

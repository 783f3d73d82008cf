// Counts the frames of the real game: preloaded into it (LD_PRELOAD), this stands in for
// glfwSwapBuffers, passes every call on to GLFW, and once a second writes the time since the first
// frame and the frames so far to standard error as "swap_counter <seconds> <frames>".
//
// With SWAP_COUNTER_FRAMES naming a file, it also writes there the moment each swap returned, one line
// per frame, in Unix seconds with microseconds. Those are the first frame's wall-clock time plus the
// steady clock's time since, so frame times stay free of clock adjustments while a script can still cut
// the record at moments it took itself ($EPOCHREALTIME). The lines are buffered and written out once a
// second and at exit, so a frame costs no system call.

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct GLFWwindow;

namespace {

class frame_record {
public:
    explicit frame_record(const char* path) {
        if (path == nullptr || *path == '\0') {
            return;
        }
        file_ = std::fopen(path, "w");
        if (file_ == nullptr) {
            std::fprintf(stderr, "swap_counter: cannot write %s: %s\n", path, std::strerror(errno));
            return;
        }
        // Over a second of lines even at a thousand frames a second, so only the flushes write.
        std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    }
    frame_record(const frame_record&) = delete;
    frame_record& operator=(const frame_record&) = delete;
    ~frame_record() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    void add(double unix_seconds) {
        if (file_ != nullptr) {
            std::fprintf(file_, "%.6f\n", unix_seconds);
        }
    }
    void flush() {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
    }

private:
    std::FILE* file_ = nullptr;
    char buffer_[1 << 16];
};

} // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    using swap_fn = void (*)(GLFWwindow*);
    using std::chrono::duration;
    static const auto real_swap = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    static const auto start = std::chrono::steady_clock::now();
    static const double start_unix =
        duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    static frame_record record(std::getenv("SWAP_COUNTER_FRAMES"));
    static long frames = 0;
    static long reported_second = 0;

    real_swap(window);
    ++frames;
    const double seconds = duration<double>(std::chrono::steady_clock::now() - start).count();
    record.add(start_unix + seconds);
    if (static_cast<long>(seconds) > reported_second) {
        reported_second = static_cast<long>(seconds);
        std::fprintf(stderr, "swap_counter %.3f %ld\n", seconds, frames);
        record.flush();
    }
}

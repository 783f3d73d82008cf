#pragma once
// The owner of a POSIX file descriptor (a file, a socket): closed once, moved, never copied.

#include <unistd.h>

namespace net {

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = other.release();
        }
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};

} // namespace net

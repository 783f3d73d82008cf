#pragma once
// Which of many sockets have something to read or room to write, from epoll: a socket is added once with
// a key of the caller's, and a wait costs only what is ready, where poll() walks every socket at every
// call (with hundreds of players, most of a server's time). Level-triggered: a socket left unread is
// reported again at the next wait. A socket leaves the set when it is closed.

#include <sys/epoll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "net/tcp_socket.hpp"
#include "net/unique_fd.hpp"

namespace net {

class socket_watch {
public:
    struct event {
        std::uint64_t key;
        bool readable; // or closed, or broken: a read tells which
        bool writable;
    };

    // Throws socket_error.
    socket_watch() : fd(::epoll_create1(EPOLL_CLOEXEC)) {
        if (!fd)
            throw socket_error(std::string("cannot watch sockets: ") + std::strerror(errno));
    }

    // Watches `socket` for reading, and for writing while `write` is set. Throws socket_error.
    void add(int socket, std::uint64_t key, bool write = false) { control(EPOLL_CTL_ADD, socket, key, write); }
    void change(int socket, std::uint64_t key, bool write) { control(EPOLL_CTL_MOD, socket, key, write); }
    // Stops watching `socket`, which stays open. Throws socket_error.
    void remove(int socket) {
        if (::epoll_ctl(fd.get(), EPOLL_CTL_DEL, socket, nullptr) != 0)
            throw socket_error(std::string("cannot stop watching a socket: ") + std::strerror(errno));
    }

    // The sockets ready within `timeout_ms` (0: now, without waiting), as many as `most` at a time.
    std::span<const event> wait(int timeout_ms, std::size_t most = 1024) {
        raw.resize(most);
        ready.clear();
        const int n = ::epoll_wait(fd.get(), raw.data(), static_cast<int>(raw.size()), timeout_ms);
        for (int i = 0; i < n; ++i)
            ready.push_back({raw[static_cast<std::size_t>(i)].data.u64,
                             (raw[static_cast<std::size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                             (raw[static_cast<std::size_t>(i)].events & EPOLLOUT) != 0});
        return ready; // n < 0: interrupted, nothing ready
    }

private:
    void control(int operation, int socket, std::uint64_t key, bool write) {
        epoll_event e{};
        e.events = EPOLLIN | (write ? EPOLLOUT : 0u);
        e.data.u64 = key;
        if (::epoll_ctl(fd.get(), operation, socket, &e) != 0)
            throw socket_error(std::string("cannot watch a socket: ") + std::strerror(errno));
    }

    unique_fd fd;
    std::vector<epoll_event> raw;
    std::vector<event> ready;
};

} // namespace net

#pragma once
// Non-blocking TCP sockets: a listener that accepts without waiting, and a connect that returns at once
// and completes while the TLS handshake waits for it. Addresses are numeric (IPv4 or IPv6): resolving a
// host name may block for seconds, so the caller does it where waiting is allowed. Nagle's delay is off:
// small input and state messages should leave at once.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/unique_fd.hpp"

namespace net {

// A socket call that failed, with the address and the system's reason.
struct socket_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {

struct address_info_free {
    void operator()(addrinfo* info) const noexcept { ::freeaddrinfo(info); }
};

inline std::unique_ptr<addrinfo, address_info_free> numeric_address(const std::string& host,
                                                                    std::uint16_t port, bool passive) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw socket_error("not a numeric address: " + host + " (" + ::gai_strerror(rc) + ")");
    return std::unique_ptr<addrinfo, address_info_free>(found);
}

inline unique_fd stream_socket(const addrinfo& address, const std::string& shown) {
    unique_fd fd(::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd)
        throw socket_error("cannot make a socket for " + shown + ": " + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

} // namespace detail

class tcp_listener {
public:
    // Listens on `host` (numeric, e.g. "127.0.0.1" or "::"), `port` 0 for one the system picks.
    tcp_listener(const std::string& host, std::uint16_t port) {
        const auto address = detail::numeric_address(host, port, true);
        const std::string shown = host + " port " + std::to_string(port);
        fd = detail::stream_socket(*address, shown);
        const int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd.get(), address->ai_addr, address->ai_addrlen) != 0 || ::listen(fd.get(), 64) != 0)
            throw socket_error("cannot listen on " + shown + ": " + std::strerror(errno));
    }

    std::uint16_t port() const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw socket_error(std::string("cannot read a listener's port: ") + std::strerror(errno));
        return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                                   : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }

    // A connection waiting to be accepted (non-blocking itself), or nothing now. Throws socket_error.
    std::optional<unique_fd> accept() {
        accepted a = try_accept();
        if (a.error != 0)
            throw socket_error(std::string("cannot accept a connection: ") + std::strerror(a.error));
        return std::move(a.socket);
    }

    // The same, with a failure as its errno rather than thrown: running out of descriptors or memory is
    // a state a server under a flood meets and waits out, handled without an exception.
    struct accepted {
        std::optional<unique_fd> socket;
        int error = 0;
    };
    accepted try_accept() {
        unique_fd client(::accept4(fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                return {};
            return {std::nullopt, errno};
        }
        const int on = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return {std::move(client), 0};
    }

    int descriptor() const { return fd.get(); }

private:
    unique_fd fd;
};

// A socket connecting to `host` (numeric) at `port`; the connection completes, or fails, later, and the
// first read or write on it tells which.
// With `source` (numeric, of the same family), the connection leaves from that local address.
inline unique_fd tcp_connect(const std::string& host, std::uint16_t port, const std::string& source = {}) {
    const auto address = detail::numeric_address(host, port, false);
    const std::string shown = host + " port " + std::to_string(port);
    unique_fd fd = detail::stream_socket(*address, shown);
    if (!source.empty()) {
        const auto local = detail::numeric_address(source, 0, true);
        if (::bind(fd.get(), local->ai_addr, local->ai_addrlen) != 0)
            throw socket_error("cannot connect from " + source + ": " + std::strerror(errno));
    }
    if (::connect(fd.get(), address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS)
        throw socket_error("cannot connect to " + shown + ": " + std::strerror(errno));
    return fd;
}

} // namespace net

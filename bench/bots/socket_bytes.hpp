#pragma once
// The bytes this process's TCP connections carried, as the kernel counts them (TCP_INFO): payload bytes
// received and bytes sent and acknowledged, summed over every TCP socket open now. These are the TLS
// records on the wire, without TCP/IP headers: what a player's link really costs, not what the
// messages weigh before encryption.

#include <cstdint>

namespace bots {

struct socket_bytes {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// Kept apart (socket_bytes.cpp): the kernel's struct tcp_info clashes with the C library's.
socket_bytes tcp_bytes_of_this_process();

} // namespace bots

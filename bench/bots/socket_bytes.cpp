// The kernel's header, for tcpi_bytes_acked and tcpi_bytes_received, which the C library's lacks.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "socket_bytes.hpp"

namespace bots {

// Walks the process's own descriptor table, keeps the sockets that answer TCP_INFO and adds up
// their counters.
socket_bytes tcp_bytes_of_this_process() {
    socket_bytes total;
    std::error_code error;
    // With the error code passed, a folder that can't be opened gives an empty loop and zero
    // totals.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat about {};
        // The listing also holds files, pipes and the iterator's own folder descriptor.
        if (::fstat(fd, &about) != 0 || !S_ISSOCK(about.st_mode))
            continue;
        tcp_info info{};
        socklen_t length = sizeof info;
        // Fails for sockets that aren't TCP; an older kernel may fill in less, and bytes_received
        // lies after bytes_acked, so one length check covers both.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
            length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            continue;
        total.received += info.tcpi_bytes_received;
        total.sent += info.tcpi_bytes_acked;
    }
    return total;
}

} // namespace bots

#pragma once
// Where a connection comes from: its address as the log shows it, and the network it belongs to (the
// /24 of an IPv4 address, the /64 of an IPv6 one), as the limits on connections logging in count them.
// One host or one provider's customer holds a whole /24 or /64 as easily as one address, so a bound per
// address alone is passed by using its neighbours. An IPv4 address mapped into IPv6 (a listener on "::")
// counts as the IPv4 address it is.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace server {

struct peer_address {
    std::string address; // "192.0.2.7", "2001:db8::1"
    std::string network; // "192.0.2.0/24", "2001:db8::/64"; "unknown" when the address is unknown

    static peer_address of(const sockaddr_storage& from) {
        char text[INET6_ADDRSTRLEN] = "";
        if (from.ss_family == AF_INET6) {
            const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&a)) {
                in_addr v4{};
                std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
                return of_ipv4(v4);
            }
            ::inet_ntop(AF_INET6, &a, text, sizeof text);
            in6_addr prefix = a;
            std::memset(prefix.s6_addr + 8, 0, 8);
            char network[INET6_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET6, &prefix, network, sizeof network);
            return {text, std::string(network) + "/64"};
        }
        if (from.ss_family == AF_INET)
            return of_ipv4(reinterpret_cast<const sockaddr_in&>(from).sin_addr);
        return {"unknown", "unknown"};
    }

    // The peer of a connected socket.
    static peer_address of_socket(int fd) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&from), &length) != 0)
            return {"unknown", "unknown"};
        return of(from);
    }

private:
    static peer_address of_ipv4(in_addr a) {
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        in_addr prefix{htonl(ntohl(a.s_addr) & 0xffffff00u)};
        char network[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &prefix, network, sizeof network);
        return {text, std::string(network) + "/24"};
    }
};

} // namespace server

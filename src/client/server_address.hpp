#pragma once
// Where a server is, as a player types it: "HOST", "HOST:PORT" or "[IPv6]:PORT". The host is a name or
// a numeric address; names are looked up when joining (server_session.hpp), not here.

#include <arpa/inet.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace client {

struct server_address {
    std::string host;
    std::uint16_t port = 28600;

    // As the player would type it again, and as the server's pin is kept: "HOST:PORT", "[ADDR]:PORT".
    std::string text() const {
        const bool v6 = host.find(':') != std::string::npos;
        return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    }
};

namespace detail {

inline bool is_ipv6(const std::string& text) {
    in6_addr ignored{};
    return ::inet_pton(AF_INET6, text.c_str(), &ignored) == 1;
}

// A DNS name or a dotted IPv4 address: letters, digits, '-' and '.', labels not starting or ending in '-'.
inline bool is_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.')
        return false;
    std::size_t label = 0;
    char previous = '.';
    for (const char c : host) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '.') {
            if (previous == '.' || previous == '-')
                return false;
            label = 0;
        } else if (c == '-') {
            if (previous == '.')
                return false;
            ++label;
        } else if (alnum) {
            ++label;
        } else {
            return false;
        }
        if (label > 63)
            return false;
        previous = c;
    }
    return previous != '-';
}

inline std::uint16_t parse_port(std::string_view text, std::string_view whole) {
    const auto bad = [&] {
        return std::invalid_argument("\"" + std::string(whole) + "\": the port \"" + std::string(text) +
                                     "\" is not a number from 1 to 65535");
    };
    if (text.empty() || text.size() > 5)
        throw bad();
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            throw bad();
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        throw bad();
    return static_cast<std::uint16_t>(value);
}

} // namespace detail

inline server_address parse_server_address(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (text.empty())
        throw std::invalid_argument("no server address: give HOST, HOST:PORT or [IPv6]:PORT");
    server_address address;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            throw std::invalid_argument(quoted + ": the '[' of an IPv6 address has no ']'");
        address.host = std::string(text.substr(1, close - 1));
        if (!detail::is_ipv6(address.host))
            throw std::invalid_argument(quoted + ": \"" + address.host + "\" is not an IPv6 address");
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                throw std::invalid_argument(quoted + ": only \":PORT\" may follow the ']'");
            address.port = detail::parse_port(rest.substr(1), text);
        }
        return address;
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
        // Several colons: an IPv6 address without a port, or one that needs its brackets.
        if (detail::is_ipv6(std::string(text))) {
            address.host = std::string(text);
            return address;
        }
        throw std::invalid_argument(quoted + ": write an IPv6 address with a port as [ADDRESS]:PORT");
    }
    address.host = std::string(text.substr(0, colon));
    if (!detail::is_host_name(address.host))
        throw std::invalid_argument(quoted + ": \"" + address.host +
                                    "\" is not a host name or address (letters, digits, '-' and '.')");
    if (colon != std::string_view::npos)
        address.port = detail::parse_port(text.substr(colon + 1), text);
    return address;
}

} // namespace client

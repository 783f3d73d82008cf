#pragma once
// One logged-in connection to a server, for the game's frame thread and a bot: join() may wait (it looks
// the host up and waits for the welcome, up to a deadline the caller sets); after it nothing blocks.
// pump() sends what is queued and reads what has arrived, a bounded amount per call, so a burst of chunks
// is spread over frames instead of stalling one. Every failure is one line a player can act on.

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "client/server_address.hpp"
#include "net/frame_reader.hpp"
#include "net/known_servers.hpp"
#include "net/protocol.hpp"
#include "net/tcp_socket.hpp"
#include "net/tls_connection.hpp"
#include "net/tls_context.hpp"

namespace client {

using clock = std::chrono::steady_clock;

class session_error : public std::runtime_error {
    using runtime_error::runtime_error;
};

namespace detail {

// "10 s", "0.5 s": how long the player waited.
inline std::string seconds_text(clock::duration waited) {
    const double s = std::chrono::duration<double>(waited).count();
    std::ostringstream out;
    if (std::abs(s - std::round(s)) < 0.05)
        out << std::llround(s);
    else
        out << std::round(s * 10) / 10;
    out << " s";
    return out.str();
}

// The host's addresses as numeric text, in the resolver's order. Looking a name up may block: join is
// allowed to.
inline std::vector<std::string> numeric_hosts(const server_address& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(address.host.c_str(), nullptr, &hints, &found); rc != 0)
        throw session_error("cannot find " + address.host + ": " + ::gai_strerror(rc));
    std::vector<std::string> hosts;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST] = "";
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
            std::find(hosts.begin(), hosts.end(), text) == hosts.end())
            hosts.push_back(text);
    }
    ::freeaddrinfo(found);
    if (hosts.empty())
        throw session_error("cannot find " + address.host + ": no address");
    return hosts;
}

// Waits on the socket for what the connection wants, up to 10 ms and never past `give_up`.
inline void wait_on(int fd, bool write, clock::time_point give_up) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now()).count();
    pollfd p{fd, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    if (fd >= 0)
        ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left + 1, 0, 10)));
}

} // namespace detail

class server_session {
public:
    // Asks for the range `view_distance` (chunks around the player's chunk) to be kept; the welcome holds
    // what the server granted.
    static server_session join(const server_address& address, const std::string& name,
                               const std::string& password, const std::filesystem::path& pin_file,
                               clock::time_point give_up, int view_distance = net::kept_view_distance) {
        if (!net::is_view_distance(view_distance))
            throw session_error("a view distance is 1 to " + std::to_string(net::max_view_distance) + " chunks");
        if (!net::is_player_name(name))
            throw session_error("\"" + name + "\" cannot be a player's name: 1 to " +
                                std::to_string(net::max_player_name_bytes) +
                                " printable ASCII characters, no space at either end");
        if (password.empty() || password.size() > net::max_password_bytes ||
            password.find('\0') != std::string::npos)
            throw session_error("a password is 1 to " + std::to_string(net::max_password_bytes) +
                                " bytes, without NUL");
        const auto started = clock::now();
        const std::string shown = address.text();
        const auto too_late = [&] {
            return session_error(shown + " did not answer within " + detail::seconds_text(give_up - started));
        };

        // The TCP connection first, so that a refused or unreachable one is told as such; each address
        // of a name in turn ("localhost" may be ::1 first for a server on IPv4 only).
        net::unique_fd socket;
        std::string unreachable;
        for (const std::string& host : detail::numeric_hosts(address)) {
            try {
                socket = net::tcp_connect(host, address.port);
            } catch (const net::socket_error& e) {
                unreachable = e.what();
                continue;
            }
            for (;;) {
                pollfd p{socket.get(), POLLOUT, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now()).count();
                if (left <= 0)
                    throw too_late();
                if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) > 0)
                    break;
            }
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0)
                break;
            unreachable = std::strerror(error);
            socket.reset();
        }
        if (!socket)
            throw session_error("cannot reach " + shown + ": " + unreachable);

        auto pins = std::make_unique<net::known_servers>(pin_file);
        auto context = net::tls_context::client();
        auto tls = net::tls_connection::connect(context, std::move(socket), *pins, shown, give_up);
        try {
            while (!tls.handshake(clock::now()))
                detail::wait_on(tls.descriptor(), tls.wants_write(), give_up);
        } catch (const net::tls_error& e) {
            if (clock::now() >= give_up)
                throw too_late();
            const std::string why = e.what();
            // A refused pin names its file and line: that line is the whole message.
            if (why.find(pin_file.string()) != std::string::npos)
                throw session_error(why);
            throw session_error("cannot connect securely to " + shown + ": " + why);
        }
        server_session s(std::move(pins), std::move(context), std::move(tls), shown);
        s.log_in(name, password, view_distance, give_up, too_late);
        return s;
    }

    server_session(server_session&&) noexcept = default;
    server_session& operator=(server_session&&) noexcept = default;

    const net::welcome& welcome() const { return greeting; }

    std::vector<net::message> pump() {
        std::vector<net::message> got;
        if (!open())
            return got;
        try {
            tls.flush();
            // First what came with the welcome, or stayed from a pump that reached its bound.
            const auto take_whole = [&] {
                while (auto m = reader.next()) {
                    if (const auto* r = std::get_if<net::refusal>(&*m))
                        ended = "the server refused: " + r->text;
                    got.push_back(std::move(*m));
                }
            };
            take_whole();
            std::uint8_t buffer[16 * 1024];
            for (std::size_t taken = 0; taken < max_bytes_per_pump;) {
                const std::size_t n = tls.receive(buffer);
                if (n == 0)
                    break;
                taken += n;
                reader.feed({buffer, n});
                take_whole();
            }
        } catch (const net::tls_error& e) {
            end(e.what());
        } catch (const net::protocol_error& e) {
            end(std::string("the server sent a broken message: ") + e.what());
        }
        if (ended || tls.status() == net::tls_connection::state::closed)
            // A refusal's text stays the reason. Without TLS's close the connection was lost, not ended.
            end(tls.closed_cleanly()   ? "the server closed the connection"
                : reader.pending() > 0 ? "the connection to the server was lost in the middle of a message"
                                       : "the connection to the server was lost");
        return got;
    }

    // Queued: what the socket does not take now waits for pump().
    void send(const net::message& m) {
        if (!open())
            return;
        try {
            tls.send(net::encode_frame(m));
        } catch (const net::tls_error& e) {
            end(e.what());
        }
    }

    // The game found the server breaking the protocol in a message it read well: the session ends, with
    // `what` as the reason, as for a message that did not decode.
    void broke_protocol(const std::string& what) { end("the server broke the protocol: " + what); }

    bool open() const { return tls.status() == net::tls_connection::state::open && !ended; }
    std::optional<std::string> failure() const { return ended; }
    const std::string& server() const { return shown; }

    // Says goodbye and waits, half a second at most, for the server to close first. Closing a socket
    // with bytes unread makes the system answer with a reset, and a reset makes the server drop what it
    // had not read yet, the goodbye included: so what still arrives is read and thrown away until then.
    void leave() {
        if (!open())
            return;
        send(net::leave{});
        const auto give_up = clock::now() + std::chrono::milliseconds(500);
        try {
            while (!tls.flush() && clock::now() < give_up)
                detail::wait_on(tls.descriptor(), true, give_up);
            std::uint8_t unread[16 * 1024];
            while (tls.status() == net::tls_connection::state::open && clock::now() < give_up) {
                if (tls.receive(unread) == 0 && tls.status() == net::tls_connection::state::open)
                    detail::wait_on(tls.descriptor(), tls.wants_write(), give_up);
            }
        } catch (const net::tls_error&) {
        }
        tls.close();
    }

private:
    // Per pump: several chunks' worth, far less than a frame's time to decode.
    static constexpr std::size_t max_bytes_per_pump = 256 * 1024;

    server_session(std::unique_ptr<net::known_servers> pins, net::tls_context context,
                   net::tls_connection tls, std::string shown)
        : pins(std::move(pins)), context(std::move(context)), tls(std::move(tls)), shown(std::move(shown)) {}

    // The hello both ways, then the login; the messages after the welcome stay in the reader for pump().
    template <typename TooLate>
    void log_in(const std::string& name, const std::string& password, int view_distance,
                clock::time_point give_up, const TooLate& too_late) {
        const auto next = [&]() -> net::message {
            for (;;) {
                try {
                    if (auto m = reader.next())
                        return std::move(*m);
                    std::uint8_t buffer[16 * 1024];
                    while (const std::size_t n = tls.receive(buffer))
                        reader.feed({buffer, n});
                    if (auto m = reader.next())
                        return std::move(*m);
                } catch (const net::tls_error& e) {
                    throw session_error(shown + ": " + e.what());
                } catch (const net::protocol_error& e) {
                    throw session_error(shown + " sent a broken message: " + e.what());
                }
                if (tls.status() != net::tls_connection::state::open)
                    throw session_error(shown + " closed the connection before the welcome");
                if (clock::now() >= give_up)
                    throw too_late();
                detail::wait_on(tls.descriptor(), tls.wants_write(), give_up);
            }
        };
        const auto refused = [](const net::message& m) {
            if (const auto* r = std::get_if<net::refusal>(&m))
                throw session_error("the server refused: " + r->text);
        };
        send(net::hello{});
        for (;;) {
            const net::message m = next();
            refused(m);
            if (std::holds_alternative<net::hello>(m))
                break;
        }
        {
            std::vector<std::uint8_t> frame = net::encode_frame(net::login{name, password, view_distance});
            try {
                tls.send(frame);
            } catch (const net::tls_error& e) {
                std::fill(frame.begin(), frame.end(), std::uint8_t{0});
                throw session_error(shown + ": " + e.what());
            }
            // No copy of the password is left in the buffers this session owns.
            std::fill(frame.begin(), frame.end(), std::uint8_t{0});
        }
        for (;;) {
            const net::message m = next();
            refused(m);
            if (const auto* w = std::get_if<net::welcome>(&m)) {
                // The server compared the generators at the hello; a server that says otherwise now
                // would show this game another land than its own.
                const auto ours = static_cast<std::uint32_t>(voxel_grid::generator_version(w->ground.kind));
                if (w->generator != ours)
                    throw session_error(shown + " keeps the " + std::string(voxel_grid::land_name(w->ground.kind)) +
                                        " land of generator version " + std::to_string(w->generator) +
                                        ", this game's is version " + std::to_string(ours));
                greeting = *w;
                return;
            }
        }
    }

    void end(std::string why) {
        if (!ended)
            ended = std::move(why);
        tls.close();
    }

    std::unique_ptr<net::known_servers> pins; // at a fixed address for the handshake's pin check
    net::tls_context context;
    net::tls_connection tls;
    net::frame_reader reader;
    std::string shown;
    net::welcome greeting;
    std::optional<std::string> ended;
};

} // namespace client

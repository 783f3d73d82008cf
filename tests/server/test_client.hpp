#pragma once
// A player's side made of the net layer, for tests: TCP to 127.0.0.1 (from any loopback address), TLS
// with its own pin file, the hello and the login, and messages sent and awaited with deadlines. Every
// wait is bounded.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "net/frame_reader.hpp"
#include "net/known_servers.hpp"
#include "net/protocol.hpp"
#include "world/land_choice.hpp"
#include "net/tcp_socket.hpp"
#include "net/tls_connection.hpp"
#include "net/tls_context.hpp"

// A message in words, as a failed test tells what it got.
namespace message_text {

inline std::ostream& operator<<(std::ostream& out, const glm::vec3& v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
template <typename Tag> std::ostream& operator<<(std::ostream& out, const voxel_grid::coord<Tag>& c) {
    return out << "(" << c.x << ", " << c.y << ", " << c.z << ")";
}

inline void put(std::ostream& out, const net::hello& m) {
    out << "hello{protocol " << m.protocol << ", terrain " << m.terrain_generator << "}";
}
inline void put(std::ostream& out, const net::login& m) { out << "login{" << m.name << "}"; }
inline void put(std::ostream& out, const net::welcome& m) {
    out << "welcome{player " << m.player_id << " at " << m.position << ", " << voxel_grid::land_line(m.ground) << "}";
}
inline void put(std::ostream& out, const net::refusal& m) {
    out << "refusal{reason " << static_cast<int>(m.reason) << ", \"" << m.text << "\"}";
}
inline void put(std::ostream& out, const net::player_input& m) {
    out << "player_input{" << m.sequence << ", moves " << static_cast<int>(m.moves) << ", view " << m.view << "}";
}
inline void put(std::ostream& out, const net::player_state& m) {
    out << "player_state{" << m.sequence << " at " << m.position << ", velocity " << m.velocity
        << (m.grounded ? ", grounded}" : ", in the air}");
}
inline void put(std::ostream& out, const net::edit_request& m) {
    out << "edit_request{" << m.request_id << ", " << m.cube.textureName << " at " << m.cell << "}";
}
inline void put(std::ostream& out, const net::edit_result& m) {
    out << "edit_result{" << m.request_id << (m.applied ? ", applied, " : ", refused, ") << m.cube.textureName
        << (m.cube.is_passable ? " (passable)" : "") << " at " << m.cell << "}";
}
inline void put(std::ostream& out, const net::chunk_data& m) {
    out << "chunk_data{" << m.coord << ", " << m.cells.kinds.size() << " kinds}";
}
inline void put(std::ostream& out, const net::other_player& m) {
    out << "other_player{" << m.player_id << " " << m.name << " at " << m.position << "}";
}
inline void put(std::ostream& out, const net::leave&) { out << "leave{}"; }
inline void put(std::ostream& out, const net::player_left& m) { out << "player_left{" << m.player_id << "}"; }

template <typename T, typename Variant> struct is_alternative : std::false_type {};
template <typename T, typename... Types>
struct is_alternative<T, std::variant<Types...>> : std::bool_constant<(std::is_same_v<T, Types> || ...)> {};

} // namespace message_text

inline std::string text_of(const net::message& m) {
    std::ostringstream out;
    std::visit([&out](const auto& body) { message_text::put(out, body); }, m);
    return out.str();
}

// How gtest prints a message that differs from the one expected.
namespace net {
template <typename T>
    requires message_text::is_alternative<T, message>::value
void PrintTo(const T& m, std::ostream* out) {
    message_text::put(*out, m);
}
} // namespace net

class test_client {
public:
    using clock = std::chrono::steady_clock;

    // `source`: the loopback address it connects from (127.0.0.2, say), so a test plays many addresses.
    test_client(std::uint16_t port, const std::filesystem::path& pin_file, const std::string& source = {})
        : pins(pin_file),
          tls(net::tls_connection::connect(context, net::tcp_connect("127.0.0.1", port, source), pins,
                                           "127.0.0.1:" + std::to_string(port), clock::now() + std::chrono::seconds(10))) {
        run_until([this] { return tls.handshake(); });
    }

    bool open() const { return tls.status() == net::tls_connection::state::open; }

    void send(const net::message& m) { send_bytes(net::encode_frame(m)); }
    void send_bytes(const std::vector<std::uint8_t>& bytes) {
        tls.send(bytes);
        run_until([this] { return tls.flush(); });
    }

    // The next message within `wait`, or nothing (the connection closed, broke or stayed quiet).
    std::optional<net::message> receive(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::optional<net::message> got;
        run_until(
            [&] {
                if ((got = reader.next()))
                    return true;
                std::uint8_t buffer[16 * 1024];
                while (const std::size_t n = tls.receive(buffer))
                    reader.feed({buffer, n});
                got = reader.next();
                return got.has_value() || !open();
            },
            wait);
        if (got) {
            recent.push_back(text_of(*got));
            if (recent.size() > 8)
                recent.pop_front();
        }
        return got;
    }

    // What came last and whether the connection is still open: for a test that did not get what it
    // waited for.
    std::string what_came() const {
        std::string text = open() ? "the connection is open" : "the connection is closed";
        text += recent.empty() ? "; nothing came" : "; the last messages that came:";
        for (const std::string& m : recent)
            text += " " + m;
        return text;
    }

    // The first message of type T within `wait`; the others before it are kept in `skipped`.
    template <typename T> std::optional<T> wait_for(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        const auto give_up = clock::now() + wait;
        while (clock::now() < give_up) {
            auto m = receive(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now()));
            if (!m)
                return std::nullopt;
            if (auto* t = std::get_if<T>(&*m))
                return *t;
            skipped.push_back(std::move(*m));
        }
        return std::nullopt;
    }

    // Hello and login: the welcome, or the refusal.
    std::variant<net::welcome, net::refusal, std::monostate> join(const std::string& name, const std::string& password,
                                                                  net::hello hello = {}) {
        send(hello);
        if (!wait_for<net::hello>())
            return last_refusal();
        send(net::login{name, password});
        const auto m = receive(std::chrono::seconds(20));
        if (m && std::holds_alternative<net::welcome>(*m))
            return std::get<net::welcome>(*m);
        if (m && std::holds_alternative<net::refusal>(*m))
            return std::get<net::refusal>(*m);
        return std::monostate{};
    }

    // The refusal among what was skipped, if one came.
    std::variant<net::welcome, net::refusal, std::monostate> last_refusal() const {
        for (const net::message& m : skipped)
            if (const auto* r = std::get_if<net::refusal>(&m))
                return *r;
        return std::monostate{};
    }

    // Whether the server closes the connection within `wait`.
    bool closed_within(std::chrono::milliseconds wait) {
        run_until(
            [this] {
                std::uint8_t buffer[4096];
                try {
                    while (tls.receive(buffer) > 0) {
                    }
                } catch (const net::tls_error&) {
                    return true;
                }
                return !open();
            },
            wait);
        return !open();
    }

    std::vector<net::message> skipped;

private:
    // Polls the socket and asks `done`, for at most `wait`.
    void run_until(const std::function<bool()>& done, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        const auto give_up = clock::now() + wait;
        while (!done() && clock::now() < give_up) {
            pollfd p{tls.descriptor(), static_cast<short>(POLLIN | (tls.wants_write() ? POLLOUT : 0)), 0};
            if (p.fd < 0)
                return;
            ::poll(&p, 1, 10);
        }
    }

    std::deque<std::string> recent; // what the last messages were, in words
    net::tls_context context = net::tls_context::client();
    net::known_servers pins;
    net::frame_reader reader;
    net::tls_connection tls;
};

#pragma once
// A TCP relay on 127.0.0.1 between clients and a server, on a thread of its own, that holds every piece
// of bytes it reads for a delay with jitter before passing it on, in the order read: the network between
// players and a server far away, for tests. cut_next() makes it pass on the next piece going the way
// asked only up to the middle of a TLS record, then close that connection on both sides: a connection
// lost in the middle of a message. It counts each direction's bytes into records to find that middle: a
// cut at half a piece could fall between two records, which the peer would not see as a broken message.

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "net/tcp_socket.hpp"
#include "net/unique_fd.hpp"

class relay {
public:
    using clock = std::chrono::steady_clock;

    relay(std::uint16_t server_port, clock::duration delay, clock::duration jitter)
        : listener("127.0.0.1", 0), server_port(server_port), delay(delay), jitter(jitter),
          worker([this](std::stop_token stop) { run(stop); }) {}

    ~relay() {
        worker.request_stop();
        worker.join();
    }
    relay(const relay&) = delete;
    relay& operator=(const relay&) = delete;

    std::uint16_t port() const { return listener.port(); }

    enum class toward { client, server };

    // The next piece going that way on any connection, from a client or the server, that reaches the
    // middle of a record goes that far, then that connection closes. Calls add up.
    void cut_next(toward way = toward::client) { ++cuts_wanted[index(way)]; }
    // Cuts asked for and not yet made are dropped.
    void stop_cutting() {
        cuts_wanted[0] = 0;
        cuts_wanted[1] = 0;
    }
    bool has_cut() const { return cuts_done > 0; }
    int cuts() const { return cuts_done; }

private:
    static int index(toward way) { return way == toward::client ? 0 : 1; }

    // Where a stream stands among TLS records: a 5-byte header ending in the body's length, then the body.
    struct record_position {
        std::size_t header_read = 0, body_read = 0, body_left = 0;
        std::uint8_t length_high = 0;

        void pass(std::uint8_t byte) {
            if (header_read < 5) {
                if (header_read == 3)
                    length_high = byte;
                if (++header_read == 5) {
                    body_read = 0;
                    body_left = std::size_t{length_high} << 8 | byte;
                    if (body_left == 0)
                        header_read = 0;
                }
                return;
            }
            ++body_read;
            if (--body_left == 0)
                header_read = 0;
        }
        // Half of a record's body passed, some of it still to come.
        bool in_the_middle() const { return header_read == 5 && body_left > 0 && body_read >= body_left; }
    };

    struct piece {
        clock::time_point due;
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        std::size_t cut_at = 0; // when not 0: the connection ends after this many bytes
    };
    // One direction: bytes read from `from`, held, written to `to`.
    struct direction {
        int from = -1, to = -1;
        std::deque<piece> held;
        bool from_closed = false, to_shut = false;
        clock::time_point last_due{};
        record_position passed; // of the bytes written on
    };
    struct pair {
        net::unique_fd client, server;
        direction up, down; // client to server, server to client
        bool dead = false;
    };

    void run(std::stop_token stop) {
        std::mt19937 random(12345);
        std::list<pair> pairs;
        while (!stop.stop_requested()) {
            std::vector<pollfd> fds{{listener.descriptor(), POLLIN, 0}};
            for (pair& p : pairs) {
                fds.push_back({p.client.get(), POLLIN, 0});
                fds.push_back({p.server.get(), POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            const auto now = clock::now();
            while (auto socket = listener.accept()) {
                pair& p = pairs.emplace_back();
                p.client = std::move(*socket);
                p.server = net::tcp_connect("127.0.0.1", server_port);
                p.up.from = p.client.get();
                p.up.to = p.server.get();
                p.down.from = p.server.get();
                p.down.to = p.client.get();
            }
            for (pair& p : pairs) {
                read_into(p.up, now, random, p.dead);
                read_into(p.down, now, random, p.dead);
                write_out(p.up, now, p.dead, cuts_wanted[index(toward::server)]);
                write_out(p.down, now, p.dead, cuts_wanted[index(toward::client)]);
                if (p.up.to_shut && p.down.to_shut)
                    p.dead = true;
            }
            pairs.remove_if([](const pair& p) { return p.dead; });
        }
    }

    void read_into(direction& d, clock::time_point now, std::mt19937& random, bool& dead) {
        if (d.from_closed || dead)
            return;
        std::uint8_t buffer[4096];
        for (int i = 0; i < 16; ++i) {
            const ssize_t n = ::recv(d.from, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                std::uniform_int_distribution<long long> spread(0, jitter.count());
                // Never before the piece read earlier: TCP keeps the order.
                const auto due = std::max(now + delay + clock::duration(spread(random)), d.last_due);
                d.last_due = due;
                d.held.push_back({due, std::vector<std::uint8_t>(buffer, buffer + n), 0});
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                d.from_closed = true;
            return;
        }
    }

    // How far into `bytes` the stream, now at `from`, reaches the middle of a record; 0 if it does not.
    static std::size_t middle_of_a_record(record_position from, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            from.pass(bytes[i]);
            if (from.in_the_middle())
                return i + 1;
        }
        return 0;
    }

    void write_out(direction& d, clock::time_point now, bool& dead, std::atomic<int>& cuts_wanted_here) {
        while (!dead && !d.held.empty() && d.held.front().due <= now) {
            piece& front = d.held.front();
            int wanted = cuts_wanted_here;
            if (front.sent == 0 && wanted > 0)
                if (const std::size_t at = middle_of_a_record(d.passed, front.bytes);
                    at != 0 && cuts_wanted_here.compare_exchange_strong(wanted, wanted - 1))
                    front.cut_at = at;
            const std::size_t end = front.cut_at != 0 ? front.cut_at : front.bytes.size();
            const ssize_t n =
                ::send(d.to, front.bytes.data() + front.sent, end - front.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTCONN)
                    dead = true;
                return;
            }
            for (ssize_t i = 0; i < n; ++i)
                d.passed.pass(front.bytes[front.sent + static_cast<std::size_t>(i)]);
            front.sent += static_cast<std::size_t>(n);
            if (front.cut_at != 0 && front.sent == end) {
                ++cuts_done;
                dead = true; // both sockets close with the pair
                return;
            }
            if (front.sent == front.bytes.size())
                d.held.pop_front();
            else
                return;
        }
        if (d.from_closed && d.held.empty() && !d.to_shut) {
            ::shutdown(d.to, SHUT_WR);
            d.to_shut = true;
        }
    }

    net::tcp_listener listener;
    std::uint16_t server_port;
    clock::duration delay, jitter;
    std::atomic<int> cuts_wanted[2]{0, 0}; // by index(toward)
    std::atomic<int> cuts_done{0};
    std::jthread worker; // last: it starts with everything above in place
};

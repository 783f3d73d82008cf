#pragma once
// A TCP relay on 127.0.0.1 between clients and a server, on a thread of its own, that holds every piece
// of bytes it reads for a delay with jitter before passing it on, in the order read: the network between
// players and a server far away, for tests. cut_next() makes it pass on only half of the next piece the
// server sends and then close that connection on both sides: a connection lost in the middle of a
// message.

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

    // The next piece from the server to any client goes half way, then that connection closes.
    void cut_next() { cut_wanted = true; }
    bool has_cut() const { return cut_done; }

private:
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
                write_out(p.up, now, p.dead, false);
                write_out(p.down, now, p.dead, true);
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

    void write_out(direction& d, clock::time_point now, bool& dead, bool towards_client) {
        while (!dead && !d.held.empty() && d.held.front().due <= now) {
            piece& front = d.held.front();
            bool wanted = true;
            if (towards_client && front.sent == 0 && front.bytes.size() > 1 &&
                cut_wanted.compare_exchange_strong(wanted, false))
                front.cut_at = front.bytes.size() / 2;
            const std::size_t end = front.cut_at != 0 ? front.cut_at : front.bytes.size();
            const ssize_t n =
                ::send(d.to, front.bytes.data() + front.sent, end - front.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTCONN)
                    dead = true;
                return;
            }
            front.sent += static_cast<std::size_t>(n);
            if (front.cut_at != 0 && front.sent == end) {
                cut_done = true;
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
    std::atomic<bool> cut_wanted{false}, cut_done{false};
    std::jthread worker; // last: it starts with everything above in place
};

#pragma once
// A server on 127.0.0.1, on a thread of its own, that takes one game through TLS, its hello and its login
// like any server, then sends what the test scripted: the faults no honest zib-server makes. Afterwards
// it reads (and drops) what the game sends until the game goes, the test ends, or 20 s have passed.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "../net/temp_folder.hpp"
#include "net/frame_reader.hpp"
#include "net/identity.hpp"
#include "net/protocol.hpp"
#include "net/tcp_socket.hpp"
#include "net/tls_connection.hpp"
#include "net/tls_context.hpp"

class scripted_server {
public:
    using clock = std::chrono::steady_clock;

    scripted_server(net::welcome greeting, std::vector<net::message> after_welcome)
        : greeting(greeting), script(std::move(after_welcome)),
          worker([this](std::stop_token stop) { run(stop); }) {}

    ~scripted_server() {
        worker.request_stop();
        worker.join();
    }
    scripted_server(const scripted_server&) = delete;
    scripted_server& operator=(const scripted_server&) = delete;

    std::uint16_t port() const { return listener.port(); }

private:
    static void wait_on(int fd, bool write) {
        pollfd p{fd, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
        ::poll(&p, 1, 10);
    }

    void run(const std::stop_token& stop) {
        const auto give_up = clock::now() + std::chrono::seconds(20);
        const auto going = [&] { return !stop.stop_requested() && clock::now() < give_up; };
        std::optional<net::unique_fd> socket;
        while (going() && !(socket = listener.accept()))
            wait_on(listener.descriptor(), false);
        if (!socket)
            return;
        try {
            auto tls = net::tls_connection::accept(context, std::move(*socket), give_up);
            while (going() && !tls.handshake())
                wait_on(tls.descriptor(), tls.wants_write());
            net::frame_reader reader;
            while (going() && tls.status() == net::tls_connection::state::open) {
                std::uint8_t buffer[16 * 1024];
                while (const std::size_t n = tls.receive(buffer))
                    reader.feed({buffer, n});
                while (auto m = reader.next()) {
                    if (std::holds_alternative<net::hello>(*m)) {
                        tls.send(net::encode_frame(net::hello{}));
                    } else if (std::holds_alternative<net::login>(*m)) {
                        tls.send(net::encode_frame(greeting));
                        for (const net::message& scripted : script)
                            tls.send(net::encode_frame(scripted));
                    }
                }
                tls.flush();
                wait_on(tls.descriptor(), tls.wants_write());
            }
        } catch (const std::exception&) {
            // The game went, or broke the connection: the test tells by what the game saw.
        }
    }

    temp_folder dir;
    net::server_identity identity = net::server_identity::load_or_make(dir.path / "world.key");
    net::tls_context context = net::tls_context::server(identity);
    net::tcp_listener listener{"127.0.0.1", 0};
    net::welcome greeting;
    std::vector<net::message> script;
    std::jthread worker; // last: it uses everything above
};

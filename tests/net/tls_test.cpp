// The secure transport over loopback (127.0.0.1 and an ephemeral port only): a real TLS 1.3 handshake
// between the server's and the game's contexts, both non-blocking in one thread, and a message each
// way; trust on first use of the server's key, a changed key refused naming the pin file's line; a peer
// that speaks no TLS, or only TLS 1.2, refused; a handshake not done by its deadline; a clean close;
// a send to a peer that went away an error, never SIGPIPE.
// Every loop is bounded in rounds and time and ends by itself.

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/frame_reader.hpp"
#include "net/identity.hpp"
#include "net/known_servers.hpp"
#include "net/protocol.hpp"
#include "net/tcp_socket.hpp"
#include "net/tls_connection.hpp"
#include "net/tls_context.hpp"
#include "temp_folder.hpp"

using namespace net;
using namespace std::chrono_literals;
using clock_type = tls_connection::clock;

namespace {

const std::string loopback = "127.0.0.1";
// The name the player typed, under which the pin is kept; the real port is the listener's.
const std::string server_name = "127.0.0.1:24000";

// Waits a little for any of the descriptors, then asks `done`, at most 2000 rounds or 10 s.
bool run_until(const std::vector<int>& descriptors, const std::function<bool()>& done) {
    const auto give_up = clock_type::now() + 10s;
    for (int round = 0; round < 2000 && clock_type::now() < give_up; ++round) {
        if (done())
            return true;
        std::vector<pollfd> fds;
        for (const int fd : descriptors)
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 5);
    }
    return done();
}

unique_fd accept_one(tcp_listener& listener) {
    std::optional<unique_fd> accepted;
    EXPECT_TRUE(
        run_until({listener.descriptor()}, [&] { return (accepted = listener.accept()).has_value(); }));
    return accepted ? std::move(*accepted) : unique_fd();
}

struct server_fixture {
    temp_folder dir;
    server_identity identity = server_identity::load_or_make(dir.path / "world.key");
    tls_context context = tls_context::server(identity);
    tcp_listener listener{loopback, 0};
    known_servers pins{dir.path / "data" / "zib" / "known_servers"};
    tls_context client_context = tls_context::client();
};

struct pair_of_ends {
    tls_connection client;
    tls_connection server;
};

pair_of_ends connect_pair(server_fixture& f, const tls_context& server_context, const known_servers& pins,
                          clock_type::time_point deadline = clock_type::now() + 10s) {
    unique_fd client_socket = tcp_connect(loopback, f.listener.port());
    unique_fd server_socket = accept_one(f.listener);
    return {tls_connection::connect(f.client_context, std::move(client_socket), pins, server_name, deadline),
            tls_connection::accept(server_context, std::move(server_socket), deadline)};
}

// Drives the handshakes of the connections given until all finished or one failed: its error, or
// nothing when all finished.
std::optional<std::string> handshake_error(const std::vector<tls_connection*>& connections) {
    std::vector<int> descriptors;
    for (const tls_connection* c : connections)
        descriptors.push_back(c->descriptor());
    std::optional<std::string> error;
    const bool finished = run_until(descriptors, [&] {
        try {
            bool all = true;
            for (tls_connection* c : connections)
                all = c->handshake() && all;
            return all;
        } catch (const tls_error& e) {
            error = e.what();
            return true;
        }
    });
    if (!finished && !error)
        error = "neither finished nor failed in time";
    return error;
}

std::optional<std::string> handshake_both(pair_of_ends& ends) {
    return handshake_error({&ends.client, &ends.server});
}

std::optional<message> receive_message(tls_connection& connection, frame_reader& reader) {
    std::optional<message> got;
    run_until({connection.descriptor()}, [&] {
        std::uint8_t buffer[4096];
        while (const std::size_t n = connection.receive(buffer))
            reader.feed({buffer, n});
        got = reader.next();
        return got.has_value();
    });
    return got;
}

} // namespace

TEST(NetTls, AHandshakeAndAMessageEachWay) {
    server_fixture f;
    pair_of_ends ends = connect_pair(f, f.context, f.pins);
    ASSERT_EQ(handshake_both(ends), std::nullopt);
    EXPECT_EQ(ends.client.server_fingerprint(), f.identity.fingerprint());

    ends.client.send(encode_frame(login{"Ada", "secret"}));
    frame_reader at_server;
    EXPECT_EQ(receive_message(ends.server, at_server), message(login{"Ada", "secret"}));

    // A chunk is many TLS records: it must come whole through the non-blocking sends.
    const chunk_data chunk{{1, 2, 3}, world_save::cells_of(voxel_grid::data_chunk())};
    ends.server.send(encode_frame(welcome{1, {0.5f, 2.0f, 0.5f}}));
    ends.server.send(encode_frame(chunk));
    frame_reader at_client;
    EXPECT_TRUE(run_until({ends.server.descriptor()}, [&] { return ends.server.flush(); }));
    EXPECT_EQ(receive_message(ends.client, at_client), message(welcome{1, {0.5f, 2.0f, 0.5f}}));
    EXPECT_EQ(receive_message(ends.client, at_client), message(chunk));

    // A clean close: the server sees the client's close_notify.
    ends.client.close();
    EXPECT_TRUE(run_until({ends.server.descriptor()}, [&] {
        std::uint8_t buffer[256];
        ends.server.receive(buffer);
        return ends.server.status() == tls_connection::state::closed;
    }));
    EXPECT_TRUE(ends.server.closed_cleanly());
}

TEST(NetTls, TheFirstConnectionPinsTheKeyTheNextPassesANewKeyIsRefused) {
    server_fixture f;
    {
        pair_of_ends first = connect_pair(f, f.context, f.pins);
        ASSERT_EQ(handshake_both(first), std::nullopt);
    }
    EXPECT_EQ(f.pins.check(server_name, f.identity.fingerprint()), known_servers::verdict::matches);
    {
        pair_of_ends second = connect_pair(f, f.context, f.pins);
        ASSERT_EQ(handshake_both(second), std::nullopt);
    }
    // The same name and port now answered by a server with another key.
    const server_identity usurper = server_identity::load_or_make(f.dir.path / "other.key");
    const tls_context usurper_context = tls_context::server(usurper);
    pair_of_ends third = connect_pair(f, usurper_context, f.pins);
    // The client refuses at the server's certificate, before the server could finish.
    const auto error = handshake_error({&third.client, &third.server});
    ASSERT_TRUE(error.has_value()) << "a server with a changed key was accepted";
    EXPECT_NE(error->find("remove line 1 of " + f.pins.path().string()), std::string::npos) << *error;
    EXPECT_NE(error->find(usurper.fingerprint()), std::string::npos) << *error;
    // The refusal changed no pin.
    EXPECT_EQ(f.pins.check(server_name, f.identity.fingerprint()), known_servers::verdict::matches);
}

TEST(NetTls, PeersThatSpeakNoTlsOrOnlyTls12AreRefused) {
    server_fixture f;
    // A client of TLS 1.2 at most, against the server.
    {
        ssl_ctx_handle old(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_set_max_proto_version(old.get(), TLS1_2_VERSION);
        SSL_CTX_set_verify(old.get(), SSL_VERIFY_NONE, nullptr);
        const tls_context old_client(std::move(old), tls_context::side::client);
        unique_fd client_socket = tcp_connect(loopback, f.listener.port());
        pair_of_ends ends{tls_connection::connect(old_client, std::move(client_socket), f.pins, server_name,
                                                  clock_type::now() + 10s),
                          tls_connection::accept(f.context, accept_one(f.listener), clock_type::now() + 10s)};
        const auto error = handshake_both(ends);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("handshake failed"), std::string::npos) << *error;
    }
    // A server of TLS 1.2 at most, with the same key, against the game.
    {
        ssl_ctx_handle old(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_set_max_proto_version(old.get(), TLS1_2_VERSION);
        const x509_handle cert = f.identity.certificate();
        SSL_CTX_use_certificate(old.get(), cert.get());
        SSL_CTX_use_PrivateKey(old.get(), f.identity.key());
        const tls_context old_server(std::move(old), tls_context::side::server);
        pair_of_ends ends = connect_pair(f, old_server, f.pins);
        const auto error = handshake_both(ends);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("handshake failed"), std::string::npos) << *error;
        EXPECT_EQ(f.pins.check(server_name, f.identity.fingerprint()), known_servers::verdict::unknown);
    }
    // Plain text both ways.
    {
        unique_fd talker = tcp_connect(loopback, f.listener.port());
        tls_connection server =
            tls_connection::accept(f.context, accept_one(f.listener), clock_type::now() + 10s);
        const char request[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(run_until(
            {}, [&] { return ::send(talker.get(), request, sizeof request - 1, MSG_NOSIGNAL) > 0; }));
        EXPECT_TRUE(handshake_error({&server}).has_value());
    }
    {
        tls_connection client =
            tls_connection::connect(f.client_context, tcp_connect(loopback, f.listener.port()), f.pins,
                                    server_name, clock_type::now() + 10s);
        unique_fd talker = accept_one(f.listener);
        const char banner[] = "SSH-2.0-OpenSSH_9.2\r\n";
        ASSERT_EQ(::send(talker.get(), banner, sizeof banner - 1, MSG_NOSIGNAL),
                  static_cast<ssize_t>(sizeof banner - 1));
        EXPECT_TRUE(handshake_error({&client}).has_value());
        EXPECT_EQ(f.pins.check(server_name, f.identity.fingerprint()), known_servers::verdict::unknown);
    }
}

TEST(NetTls, AHandshakeNotDoneByItsDeadlineFails) {
    server_fixture f;
    // A peer that connects and says nothing.
    unique_fd silent = tcp_connect(loopback, f.listener.port());
    const auto start = clock_type::now();
    tls_connection server = tls_connection::accept(f.context, accept_one(f.listener), start + 200ms);
    EXPECT_FALSE(server.handshake_done_by(start + 100ms));
    EXPECT_THROW(server.handshake_done_by(start + 200ms), tls_error);
    EXPECT_EQ(server.status(), tls_connection::state::closed);
}

TEST(NetTls, ASendToAPeerThatWentAwayFailsWithoutSigpipe) {
    // SIGPIPE's default action ends the process: a send that raised it would end the test here.
    std::signal(SIGPIPE, SIG_DFL);
    server_fixture f;
    pair_of_ends ends = connect_pair(f, f.context, f.pins);
    ASSERT_EQ(handshake_both(ends), std::nullopt);
    ends.server.close();
    // The first bytes after the close still leave; the peer's reset makes a later send fail.
    std::optional<std::string> error;
    for (const auto give_up = clock_type::now() + 10s; !error && clock_type::now() < give_up;) {
        try {
            ends.client.send(encode_frame(login{"Ada", "secret"}));
        } catch (const tls_error& e) {
            error = e.what();
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(error) << "sends still succeed 10 s after the peer closed";
    EXPECT_NE(error->find("the connection broke"), std::string::npos) << *error;
}

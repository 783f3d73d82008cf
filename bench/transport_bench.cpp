// What the chosen transport, TLS 1.3 over TCP, costs a server per player: the handshake (Ed25519
// signature, X25519 key exchange), and per message the CPU time of framing, encrypting, sending,
// receiving, decrypting and decoding, with the bytes TCP carries for it (what waits in the receiving
// socket's queue once the sender has sent it all: TLS's record header and tag are in it, TCP/IP headers
// are not). Both ends run non-blocking in this one thread on 127.0.0.1, so the times are the two ends'
// work together.

#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "net/frame_reader.hpp"
#include "net/identity.hpp"
#include "net/known_servers.hpp"
#include "net/protocol.hpp"
#include "net/tcp_socket.hpp"
#include "net/tls_connection.hpp"
#include "net/tls_context.hpp"
#include "saving/chunk_blob.hpp"

namespace {

using clock_type = net::tls_connection::clock;

struct scratch_folder {
    std::filesystem::path path;
    scratch_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zib-transport-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path = pattern;
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// One server identity and listener for every benchmark; each connection pins the key in a file of its own.
struct transport {
    scratch_folder dir;
    net::server_identity identity = net::server_identity::load_or_make(dir.path / "world.key");
    net::tls_context server_context = net::tls_context::server(identity);
    net::tls_context client_context = net::tls_context::client();
    net::tcp_listener listener{"127.0.0.1", 0};
    net::known_servers pins{dir.path / "known_servers"};
};

transport& shared_transport() {
    static transport t;
    return t;
}

void wait_a_little(const std::vector<int>& fds) {
    std::vector<pollfd> polled;
    for (const int fd : fds)
        polled.push_back({fd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), 1);
}

struct connected_pair {
    net::tls_connection client;
    net::tls_connection server;
};

connected_pair connect_pair(transport& t) {
    const auto deadline = clock_type::now() + std::chrono::seconds(10);
    net::unique_fd client_socket = net::tcp_connect("127.0.0.1", t.listener.port());
    std::optional<net::unique_fd> accepted;
    while (!(accepted = t.listener.accept())) {
        if (clock_type::now() > deadline)
            throw std::runtime_error("no connection to accept");
        wait_a_little({t.listener.descriptor()});
    }
    connected_pair pair{net::tls_connection::connect(t.client_context, std::move(client_socket), t.pins,
                                                     "127.0.0.1:28600", deadline),
                        net::tls_connection::accept(t.server_context, std::move(*accepted), deadline)};
    bool client_done = false;
    bool server_done = false;
    while (!(client_done && server_done)) {
        client_done = pair.client.handshake() || client_done;
        server_done = pair.server.handshake() || server_done;
        if (!(client_done && server_done))
            wait_a_little({pair.client.descriptor(), pair.server.descriptor()});
    }
    return pair;
}

// Bytes that have arrived on the socket and wait to be read, TLS records and all.
std::uint64_t bytes_waiting(int fd) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0)
        throw std::system_error(errno, std::generic_category(), "FIONREAD");
    return static_cast<std::uint64_t>(waiting);
}

void BM_TlsHandshake(benchmark::State& state) {
    transport& t = shared_transport();
    for (auto _ : state) {
        connected_pair pair = connect_pair(t);
        benchmark::DoNotOptimize(pair.client.server_fingerprint());
    }
}
BENCHMARK(BM_TlsHandshake)->Unit(benchmark::kMillisecond);

// Messages of one kind from the game to the server, one TLS record each as the game sends them: each is
// sent, flushed, received, decrypted and decoded before the next.
void send_messages(benchmark::State& state, const net::message& m) {
    transport& t = shared_transport();
    connected_pair pair = connect_pair(t);
    const std::vector<std::uint8_t> frame = net::encode_frame(m);
    net::frame_reader reader;
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t on_tcp = 0;
    for (auto _ : state) {
        pair.client.send(net::encode_frame(m));
        while (!pair.client.flush())
            wait_a_little({pair.client.descriptor()});
        // On loopback what was sent has arrived by now, unless the flush had to wait for the reader.
        on_tcp += bytes_waiting(pair.server.descriptor());
        std::optional<net::message> got;
        while (!got) {
            while (const std::size_t n = pair.server.receive(buffer))
                reader.feed({buffer.data(), n});
            got = reader.next();
            if (!got)
                wait_a_little({pair.server.descriptor()});
        }
        benchmark::DoNotOptimize(got);
    }
    const double messages = static_cast<double>(state.iterations());
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["bytes_on_tcp"] = static_cast<double>(on_tcp) / messages;
}

void BM_PlayerState(benchmark::State& state) {
    send_messages(state, net::player_state{7, {10.5f, 9.0f, -3.25f}, {8.0f, 0.0f, 0.0f}, true});
}
BENCHMARK(BM_PlayerState)->Unit(benchmark::kMicrosecond);

void BM_EditRequest(benchmark::State& state) {
    send_messages(state, net::edit_request{7, {10, 8, -4}, voxel_grid::cube_template("red_cube")});
}
BENCHMARK(BM_EditRequest)->Unit(benchmark::kMicrosecond);

// A chunk as players leave one: the ground layer's cells with a few cubes of other kinds.
void BM_ChangedChunk(benchmark::State& state) {
    voxel_grid::data_chunk chunk;
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z)
            chunk.set({x, 0, z}, voxel_grid::cube_template(x % 4 == 0 ? "red_cube" : "white_cube"));
    send_messages(state, net::chunk_data{{1, 0, -2}, world_save::cells_of(chunk)});
}
BENCHMARK(BM_ChangedChunk)->Unit(benchmark::kMicrosecond);

} // namespace

// The limits of one connection against the real zib-server on 127.0.0.1: a peer sending more messages
// or more bytes a second than its buckets hold is cut with the reason; the seventeenth connection logging
// in at once is closed before TLS while the first sixteen go on; stalled handshakes and logins are closed
// by their deadlines; a player who never reads is cut once too much waits for it. Throughout, a player
// who plays by the rules keeps having its edits applied.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "../net/temp_folder.hpp"
#include "net/tcp_socket.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"
#include "server/move_check.hpp"
#include "body_probe.hpp"
#include "zib/body_step.hpp"
#include "served_player.hpp"
#include "server_process.hpp"
#include "test_client.hpp"
#include "joined_client.hpp"

using namespace std::chrono_literals;

namespace {

// Whether the server ends a bare TCP connection (end of stream or reset) within `wait`.
bool ended_within(const net::unique_fd& socket, std::chrono::milliseconds wait) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd p{socket.get(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char byte;
        const ssize_t n = ::recv(socket.get(), &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
    }
    return false;
}

std::vector<std::uint8_t> frames_of(const std::vector<net::message>& messages) {
    std::vector<std::uint8_t> bytes;
    for (const net::message& m : messages) {
        const auto frame = net::encode_frame(m);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// One frame of about 270 KB, within the frame's bound but more than the byte bucket holds: a chunk
// message's header and a body of zeros, which the server never gets to decode.
std::vector<std::uint8_t> bulk_frame() {
    const std::uint32_t length = 270'000;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(length & 0xff), static_cast<std::uint8_t>(length >> 8 & 0xff),
                                    static_cast<std::uint8_t>(length >> 16 & 0xff), 0, 9};
    bytes.resize(4 + length, 0);
    return bytes;
}

std::vector<net::message> inputs(int count) {
    std::vector<net::message> m;
    for (int i = 0; i < count; ++i)
        m.push_back(net::player_input{static_cast<std::uint32_t>(i), 0, glm::vec3(0.0f, 0.0f, -1.0f)});
    return m;
}

std::vector<net::message> edits(int count) {
    std::vector<net::message> m;
    for (int i = 0; i < count; ++i) // out of reach: answered, never applied
        m.push_back(net::edit_request{static_cast<std::uint32_t>(i + 1), {1000, 5, 1000}, voxel_grid::cube_template()});
    return m;
}

// The first `count` bytes of a frame announcing the largest payload: bytes that make no message yet.
std::vector<std::uint8_t> start_of_a_frame(std::size_t count) {
    std::vector<std::uint8_t> bytes(count, 0);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(net::max_frame_payload >> (8 * i));
    bytes[4] = 9; // chunk_data
    return bytes;
}

// An edit of a cube by number, as a client written from the protocol alone may send it, with any
// number: kinds are the server's, so one that is none is a broken message.
std::vector<std::uint8_t> edit_of_kind(std::uint16_t kind) {
    std::vector<std::uint8_t> bytes{19, 0, 0, 0, 7, 1, 0, 0, 0};
    bytes.resize(bytes.size() + 12, 0); // the cell 0, 0, 0: out of reach, so a kind is only answered
    bytes.push_back(static_cast<std::uint8_t>(kind & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(kind >> 8));
    return bytes;
}

// A player sending more than its buckets allow in one write is cut with their reason, while another
// plays on; one sending as much as a full bucket holds plays on too. Each bucket is full when its flood
// starts and the flood arrives at once, so no token comes back during it.
TEST(ServerLimits, AFloodOfMessagesOrBytesIsCutWithItsReason) {
    struct flood {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string text; // the refusal, or empty: not cut
    };
    // The buckets: 240 messages, 20 edits, 128 KiB; bytes come back at 32 KiB a second, so the
    // bytes' edges are 4 KiB (an eighth of a second) from the ceiling each way.
    const std::vector<flood> floods{
        {"talker", frames_of(inputs(240)), ""},
        {"chatterer", frames_of(inputs(241)), "too many messages per second"},
        {"chatter", frames_of(inputs(300)), "too many messages per second"},
        {"builder", frames_of(edits(20)), ""},
        {"hasty", frames_of(edits(21)), "too many edits per second"},
        {"sender", start_of_a_frame(124 << 10), ""},
        {"pusher", start_of_a_frame(132 << 10), "too many bytes per second"},
        // Cut by the bytes before the frame is whole, so never as a message out of turn.
        {"bulk", bulk_frame(), "too many bytes per second"},
        // What the server once stored from a hostile client, a made-up kind, has no number; the last kind
        // is taken (and answered, out of reach), the one past it is not.
        {"forger", edit_of_kind(0xffff), "broken message: a cube of kind 65535, and there are " + std::to_string(voxel_grid::kind_count)},
        {"honest", edit_of_kind(voxel_grid::kind_count - 1), ""},
        {"one past", edit_of_kind(voxel_grid::kind_count), "broken message: a cube of kind " + std::to_string(voxel_grid::kind_count) + ", and there are " + std::to_string(voxel_grid::kind_count)},
    };

    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client good(server.port, dir.path / "pins");
    served_player served(good, joined(good, "good").position);
    ASSERT_TRUE(served.edit_goes_through());
    for (const flood& f : floods) {
        SCOPED_TRACE(f.name);
        test_client c(server.port, dir.path / "pins");
        joined(c, f.name);
        // The hello and the login came out of the buckets: a tenth of a second fills them again.
        std::this_thread::sleep_for(100ms);
        try {
            c.send_bytes(f.bytes);
        } catch (const net::tls_error&) {
            // Cut before all was sent: the refusal may still be waiting to be read.
        }
        if (f.text.empty()) {
            const auto refused = refusal_for(c, 1s);
            EXPECT_FALSE(refused) << refused->text;
            EXPECT_TRUE(c.open()) << server.read_log();
            EXPECT_TRUE(served.edit_goes_through());
            continue;
        }
        const auto refused = refusal_for(c);
        ASSERT_TRUE(refused) << c.what_came() << "\n" << server.read_log();
        EXPECT_EQ(*refused, (net::refusal{net::refusal_reason::bad_message, f.text}));
        EXPECT_TRUE(c.closed_within(5s));
        EXPECT_TRUE(server.log_shows(f.name + " (127.0.0.1) refused: " + f.text));
        EXPECT_TRUE(served.edit_goes_through());
    }
    EXPECT_EQ(server.stop(), 0);
}

// Sixteen connections logging in at once: the seventeenth is closed before any TLS; of the sixteen, those
// who log in play and those who stall meet their own deadline; then there is room again.
TEST(ServerLimits, TheSeventeenthConnectionLoggingInIsClosedBeforeTLS) {
    temp_folder dir;
    // The stalled logins take their whole 10 s: the good player may be that long without a word.
    server_process server((dir.path / "world.zib").string(), {"--idle-timeout", "60"});
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client good(server.port, dir.path / "pins");
    served_player served(good, joined(good, "good").position);

    std::vector<std::unique_ptr<test_client>> waiting;
    for (int i = 0; i < 16; ++i) {
        waiting.push_back(std::make_unique<test_client>(server.port, dir.path / "pins"));
        ASSERT_TRUE(waiting.back()->open()) << "connection " << i << " got no TLS";
    }
    {
        const net::unique_fd seventeenth = net::tcp_connect("127.0.0.1", server.port);
        EXPECT_TRUE(ended_within(seventeenth, 2s));
        EXPECT_TRUE(server.log_shows("127.0.0.1 refused: too many connections are logging in at once"));
    }
    EXPECT_TRUE(served.edit_goes_through());

    // Hello and login from the first eight at once; their passwords are hashed one after another.
    for (int i = 0; i < 8; ++i) {
        waiting[i]->send(net::hello{});
        waiting[i]->send(net::login{"joiner" + std::to_string(i), "a password"});
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(waiting[i]->wait_for<net::welcome>(30s)) << "joiner" << i << ": " << waiting[i]->what_came();
    test_client later(server.port, dir.path / "pins");
    EXPECT_TRUE(later.open()) << "no room once eight of the sixteen play";
    for (int i = 8; i < 16; ++i) {
        const auto refused = refusal_for(*waiting[i], 20s);
        ASSERT_TRUE(refused) << "stalled " << i << ": " << waiting[i]->what_came();
        EXPECT_EQ(refused->text, "no login in time");
    }
    EXPECT_TRUE(served.edit_goes_through());
    EXPECT_EQ(server.stop(), 0);
}

// A TCP connection that never starts TLS is closed after the handshake's 5 s, and one that says hello
// but never logs in is cut after the login's 10 s: not before either (less half a second for the start
// of the test's clock), and at most 5 s after it.
TEST(ServerLimits, StalledHandshakesAndLoginsAreClosedByTheirDeadlines) {
    temp_folder dir;
    server_process server((dir.path / "world.zib").string());
    ASSERT_NE(server.port, 0) << server.read_log();
    const auto start = std::chrono::steady_clock::now();
    const net::unique_fd silent = net::tcp_connect("127.0.0.1", server.port);
    test_client quiet(server.port, dir.path / "pins");
    quiet.send(net::hello{});
    ASSERT_TRUE(quiet.wait_for<net::hello>()) << quiet.what_came();

    EXPECT_TRUE(ended_within(silent, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms) << "the handshake was cut before its 5 s";
    EXPECT_TRUE(server.log_shows("127.0.0.1 refused: the TLS handshake did not finish in time"));
    const auto refused = refusal_for(quiet, 15s);
    ASSERT_TRUE(refused) << quiet.what_came();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9500ms) << "the login was cut before its 10 s";
    EXPECT_EQ(*refused, (net::refusal{net::refusal_reason::bad_message, "no login in time"}));
    EXPECT_TRUE(quiet.closed_within(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(server.stop(), 0);
}

// Two players step back and forth over a chunk border, and each step into the next chunk brings a plane
// of large changed chunks into their range: about 1.3 MB sent to each. The one who reads plays on; the
// one who never reads is cut once more than --max-unsent waits for it.
TEST(ServerLimits, APlayerWhoNeverReadsIsCutAndTheOtherPlaysOn) {
    temp_folder dir;
    const std::string world = (dir.path / "world.zib").string();
    const glm::vec3 spawn = [&] {
        server_process server(world);
        test_client c(server.port, dir.path / "pins");
        const glm::vec3 feet = joined(c, "scout").position;
        EXPECT_EQ(server.stop(), 0);
        return feet;
    }();
    // The walk over the border at x = 0 or at z = 0, whichever the terrain leaves room for beside where
    // the body comes to rest, and the plane of chunks that enters the range with it.
    voxel_grid::chunked_voxel_grid terrain;
    const glm::vec3 rest = rest_after_walk(spawn, 0, {0.0f, 0.0f, -1.0f}, 0);
    const bool along_x = server::body_fits(terrain, rest - glm::vec3(1.5f, 0.0f, 0.0f));
    const glm::vec3 away = along_x ? glm::vec3(-1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 0.0f, -1.0f);
    ASSERT_TRUE(server::body_fits(terrain, rest + 1.5f * away)) << "no room beside the spawn";
    {
        world_save::chunk_cells cells;
        cells.kinds = {voxel_grid::cube_template("white_cube", false), voxel_grid::cube_template("green_cube", false)};
        for (std::size_t i = 0; i < world_save::cells_per_chunk; ++i)
            cells.rows.push_back(static_cast<std::uint16_t>(i % 2)); // a run per cell: 16 KB a chunk
        world_save::world_batch plane;
        for (std::int64_t a = -4; a <= 4; ++a)
            for (std::int64_t b = -4; b <= 4; ++b)
                plane.chunks[along_x ? voxel_grid::chunk_coord(-5, a, b) : voxel_grid::chunk_coord(a, b, -5)] =
                    world_save::encode_chunk_blob(cells);
        world_save::world_file(world).write(plane);
    }

    server_process server(world, {"--max-unsent", "3000000"});
    ASSERT_NE(server.port, 0) << server.read_log();
    test_client reader(server.port, dir.path / "pins");
    served_player served(reader, joined(reader, "reader").position);
    test_client deaf(server.port, dir.path / "pins");
    joined(deaf, "deaf");

    std::size_t chunks_read = 0;
    bool cut = false;
    std::uint32_t sequence = 0;
    // Where the reader last saw the deaf body: it joined on a free cell beside the reader's, and the
    // server may take its steps at other moments than the reader's, so only the relayed body tells
    // whether it too has crossed.
    std::optional<glm::vec3> deaf_at;
    std::optional<std::uint32_t> deaf_id;
    bool deaf_left = false;
    const auto note_deaf = [&](const net::message& m) {
        if (const auto* o = std::get_if<net::other_player>(&m); o && o->name == "deaf") {
            deaf_at = o->position;
            deaf_id = o->player_id;
        }
        if (const auto* l = std::get_if<net::player_left>(&m); l && deaf_id && l->player_id == *deaf_id)
            deaf_left = true;
    };
    for (int crossing = 1; crossing <= 60 && !cut; ++crossing) {
        // Both walk over the border (and back at the next crossing), a step at a time, each step answered
        // with where the server has the reader's body (the claims are left out), until both are over.
        const bool out = crossing % 2 == 1;
        const glm::vec3 view = out ? away : -away;
        const auto over = [&](const glm::vec3& at) {
            const float along = glm::dot(at, away);
            return out ? along > 0.3f : along < -0.3f; // by a little: the body slides on a bit
        };
        for (int step = 0; step < 180; ++step) {
            const net::player_input input{++sequence, zib::move_forward, view, {0.0f, -5.0f, 0.0f}, glm::vec3(0.0f), false};
            reader.send(input);
            try {
                deaf.send(input);
            } catch (const net::tls_error&) {
            }
            std::optional<net::player_state> at;
            while (!at && reader.open()) {
                const auto m = reader.receive(10s);
                ASSERT_TRUE(m) << "no answer to a step";
                chunks_read += std::holds_alternative<net::chunk_data>(*m);
                note_deaf(*m);
                if (const auto* s = std::get_if<net::player_state>(&*m); s && s->sequence == sequence)
                    at = *s;
            }
            ASSERT_TRUE(at);
            if (over(at->position) && (deaf_left || (deaf_at && over(*deaf_at))))
                break;
            std::this_thread::sleep_for(33ms);
        }
        // The reader takes everything it is sent before its next walk, and each walk out brings the
        // plane, which it waits for however slow the server is (a sanitizer's build takes seconds to
        // encode it). Once it has come, what follows it for a moment is read too (the bodies still sliding
        // are relayed without a pause).
        const std::size_t expected = (crossing + 1) / 2 * 81;
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        std::optional<std::chrono::steady_clock::time_point> drained_by;
        while (reader.open() && std::chrono::steady_clock::now() < give_up) {
            if (chunks_read >= expected && !drained_by)
                drained_by = std::chrono::steady_clock::now() + 300ms;
            if (drained_by && std::chrono::steady_clock::now() >= *drained_by)
                break;
            const auto m = reader.receive(chunks_read < expected ? 1000ms : 150ms);
            if (!m) {
                if (chunks_read >= expected)
                    break;
                continue;
            }
            chunks_read += std::holds_alternative<net::chunk_data>(*m);
            note_deaf(*m);
            ASSERT_FALSE(std::holds_alternative<net::refusal>(*m)) << std::get<net::refusal>(*m).text;
        }
        ASSERT_GE(chunks_read, expected) << "crossing " << crossing << ": the plane did not come\n" << server.read_log();
        cut = server.read_log().find("deaf (127.0.0.1) refused: the client does not read what it is sent") !=
              std::string::npos;
    }
    EXPECT_TRUE(cut) << server.read_log();
    EXPECT_GE(chunks_read, 81u);
    EXPECT_TRUE(reader.open());
    EXPECT_TRUE(served.edit_goes_through()) << server.read_log();
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

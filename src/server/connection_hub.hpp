#pragma once
// The connections of zib-server, served by one loop on one thread: the ready sockets from epoll, with a
// timeout that keeps the 30 Hz step, so the world (world_authority.hpp) needs no lock; only the Argon2id
// hashing runs on a helper (login_desk.hpp), and the log's writing on a thread of its own (log_output.hpp). A connection goes through the TLS handshake (5 s at most),
// the hello (versions compared), the login (hashed on the helper) and then plays: its messages go to the
// world, and what the world answers is queued for the players it names and written at the pass's end.
//
// A peer that breaks a rule (a broken message, too many messages, bytes or edits, a stalled login) is
// cut with a refusal that says why, and logged; the others play on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>
#include <sodium.h>

#include "net/frame_reader.hpp"
#include "net/identity.hpp"
#include "net/protocol.hpp"
#include "net/socket_watch.hpp"
#include "net/tcp_socket.hpp"
#include "net/tls_connection.hpp"
#include "net/tls_context.hpp"
#include "server/ban_list.hpp"
#include "server/log_limiter.hpp"
#include "server/login_desk.hpp"
#include "server/peer_address.hpp"
#include "server/round_trip.hpp"
#include "server/server_options.hpp"
#include "server/server_log.hpp"
#include "server/step_stats.hpp"
#include "server/token_bucket.hpp"
#include "server/world_authority.hpp"
#include "world/fixed_step.hpp"

namespace server {

// The limits of one connection.
struct connection_limits {
    static constexpr auto handshake_time = std::chrono::seconds(5);
    static constexpr auto login_time = std::chrono::seconds(10);
    // Connections logging in (not yet playing) at once: from one address, from one network (its /24 or
    // /64, peer_address.hpp) and in all. One address may hold as many as the whole server once did, so a
    // household behind one router logs in as before; a network holds two addresses' worth, so sockets
    // from a few addresses that never speak keep out only their own neighbours; and the whole is bounded
    // (a TLS handshake holds some tens of KiB) yet eight such networks do not fill it.
    static constexpr int max_logging_in_per_address = 16;
    static constexpr int max_logging_in_per_network = 32;
    static constexpr int max_logging_in = 128;
    static constexpr int failed_logins_per_minute = 5;
    static constexpr double messages_per_second = 120, message_burst = 240;
    static constexpr double bytes_per_second = 32 * 1024, byte_burst = 128 * 1024;
    static constexpr double edits_per_second = 10, edit_burst = 20;
    // A list of up to a thousand players is some 37 KB: the game asks once a second while Tab is held,
    // and a request past this rate gets no answer.
    static constexpr double lists_per_second = 2, list_burst = 4;
    // The bytes waiting for a peer that does not read and a player's silence: server_options.
};

class connection_hub {
public:
    using clock = std::chrono::steady_clock;

    // Opens the key (throws net::file_error) and listens (net::socket_error); the players who join play
    // in `world`, with the accounts of its file; the names `bans` holds are refused at their logins.
    connection_hub(server_options options, world_authority& world, net::account_store accounts, const ban_list& bans)
        : options(std::move(options)), world(world), bans(bans),
          identity(net::server_identity::load_or_make(net::server_key_path(this->options.world))),
          context(net::tls_context::server(identity)), desk(std::move(accounts)),
          listener(this->options.bind, this->options.port) {}

    std::uint16_t port() const { return listener.port(); }

    const std::string& fingerprint() const { return identity.fingerprint(); }

    // A line of the server's own to every player, as a chat line, and to the log (the console's "say");
    // call on the loop's thread.
    void say(std::string_view text) { deliver(world.say_from_server(text)); }

    // Serves until `stop_fd` (a signalfd, say) becomes readable; then tells every player and lets them go.
    void run(int stop_fd) {
        run(stop_fd, [] { return true; });
    }

    // The same, with `between_passes()` called once a pass, on this thread (to act on the host's
    // commands, which may call the members below); the server stops as on `stop_fd` once it returns false.
    template <typename BetweenPasses> void run(int stop_fd, BetweenPasses between_passes) {
        watch.add(stop_fd, stop_key);
        watch.add(listener.descriptor(), listener_key);
        auto next_step = clock::now();
        std::vector<std::uint64_t> due, unread;
        for (;;) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_step - clock::now());
            const bool more_now = !unread.empty() || !sending.empty();
            const auto ready =
                watch.wait(more_now ? 0 : static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 34)));
            const auto now = clock::now();
            const bool stepping = now >= next_step;
            // Only the connections with something to do are served: those whose socket is ready, those
            // holding bytes read before, and at the step those logging in, whose deadlines pass without
            // a byte. Each of hundreds of idle sockets asked at every pass was most of the server's work.
            due.swap(unread);
            unread.clear();
            bool stopping = false, accepting = false;
            for (const net::socket_watch::event& e : ready) {
                stopping = stopping || e.key == stop_key;
                accepting = accepting || e.key == listener_key;
                if (e.key != stop_key && e.key != listener_key)
                    due.push_back(e.key);
            }
            if (stopping || !between_passes())
                break;
            if (stepping)
                for (const auto& [id, c] : connections) {
                    if (c->stage != phase::playing) {
                        due.push_back(id);
                    } else {
                        check_silence(*c, now);
                        if (const auto ping = c->pings.due(now); ping && !c->gone)
                            send(*c, *ping);
                    }
                }
            std::sort(due.begin(), due.end());
            due.erase(std::unique(due.begin(), due.end()), due.end());
            for (const std::uint64_t id : due)
                if (const auto found = connections.find(id); found != connections.end())
                    serve(*found->second, now);
            if (accepting)
                accept_waiting(now);
            else if (accepts_paused_until && now >= *accepts_paused_until)
                resume_accepting();
            for (login_answer& answer : desk.answers())
                answered(std::move(answer), now);
            deliver(world.poll()); // the chunks read from the world file since the last pass
            if (stepping) {
                deliver(world.step(now));
                next_step += std::chrono::microseconds(static_cast<long long>(physics_step * 1000));
                if (next_step < now)
                    next_step = now; // a loop that fell behind does not step many times to catch up
                write_summaries(peer_lines.ended(now));
            }
            // The oldest queues first, a bounded number per pass: a step queues news for hundreds of
            // players, and sending it all at once held the loop from reading for as long. A peer cut
            // here has the others told, which queues more, behind.
            for (int sent = 0; sent < sends_per_pass && !sending.empty(); ++sent) {
                const std::uint64_t id = sending.front();
                sending.pop_front();
                if (const auto found = connections.find(id); found != connections.end() && send_queued(*found->second))
                    due.push_back(id);
            }
            // What the served and sent-to connections wait for next.
            for (const std::uint64_t id : due)
                if (const auto found = connections.find(id); found != connections.end() && !found->second->gone) {
                    connection& c = *found->second;
                    if (c.tls.holds_unread())
                        unread.push_back(id);
                    watch_writes(c);
                }
            if (std::exchange(some_gone, false))
                std::erase_if(connections, [](const auto& entry) { return entry.second->gone; });
            stats.pass(now, clock::now(), stepping);
            if (stats.due(now))
                log_line("server", stats_line(stats.take(now, players_and_joining())));
        }
        for (auto& [id, c] : connections)
            cut(*c, net::refusal_reason::shutting_down, "the server is stopping");
        connections.clear();
        write_summaries(peer_lines.all(clock::now()));
    }

    // A player on the server now, for the host's list.
    struct playing_player {
        std::string name;
        std::string address;
        clock::duration on_for;
    };

    // The players playing now, by name.
    std::vector<playing_player> playing(clock::time_point now) const {
        std::vector<playing_player> found;
        for (const auto& [id, c] : connections)
            if (c->stage == phase::playing && !c->gone)
                found.push_back({c->name, c->address, now - c->joined});
        std::sort(found.begin(), found.end(),
                  [](const playing_player& a, const playing_player& b) { return a.name < b.name; });
        return found;
    }

    // The player of that name, if one plays, is sent the refusal and cut; its address then, for the
    // host's answer.
    std::optional<std::string> put_out(std::string_view name, net::refusal_reason reason, std::string text) {
        for (auto& [id, c] : connections)
            if (c->stage == phase::playing && !c->gone && c->name == name) {
                std::string address = c->address;
                cut(*c, reason, std::move(text));
                return address;
            }
        return std::nullopt;
    }

private:
    enum class phase { handshake, hello, login, hashing, playing };

    struct connection {
        connection(std::uint64_t id, net::tls_connection tls, peer_address from, clock::time_point now)
            : id(id), tls(std::move(tls)), address(std::move(from.address)), network(std::move(from.network)),
              deadline(now + connection_limits::handshake_time),
              messages(connection_limits::messages_per_second, connection_limits::message_burst, now),
              bytes(connection_limits::bytes_per_second, connection_limits::byte_burst, now),
              edits(connection_limits::edits_per_second, connection_limits::edit_burst, now),
              lists(connection_limits::lists_per_second, connection_limits::list_burst, now), pings(now) {}
        connection(const connection&) = delete;
        connection& operator=(const connection&) = delete;
        // A login cut while it waited for its turn leaves no password in freed memory.
        ~connection() { sodium_memzero(password.data(), password.size()); }

        std::uint64_t id;
        net::tls_connection tls;
        net::frame_reader reader;
        std::string address;
        std::string network; // the address's /24 or /64, for the limits on connections logging in
        phase stage = phase::handshake;
        clock::time_point deadline;
        token_bucket messages, bytes, edits, lists;
        round_trip pings; // from the join on
        bool gone = false;
        bool watching_writes = false; // whether the socket watch wakes for room to write
        std::string name; // from the login on
        int view_distance = net::kept_view_distance; // asked for in the login
        // The password of a login waiting for its name's turn at the login desk, wiped once handed over.
        std::string password;
        clock::time_point last_heard; // the last message, for the idle limit
        clock::time_point joined;     // when it began to play, for the host's list
        // Frames for the peer from this pass of the loop, sent together at its end.
        std::vector<std::uint8_t> queued;

        std::string who() const { return name.empty() ? address : name + " (" + address + ")"; }
    };

    // Which bound on connections logging in one more from `from` would pass, if one would: the text
    // the log gives its refusal.
    std::optional<std::string> logging_in_bound(const peer_address& from) const {
        int all = 0, address = 0, network = 0;
        for (const auto& [id, c] : connections)
            if (c->stage != phase::playing && !c->gone) {
                ++all;
                address += c->address == from.address;
                network += c->network == from.network;
            }
        if (address >= connection_limits::max_logging_in_per_address)
            return "too many connections are logging in at once from this address";
        if (network >= connection_limits::max_logging_in_per_network)
            return "too many connections are logging in at once from this network (" + from.network + ")";
        if (all >= connection_limits::max_logging_in)
            return "too many connections are logging in at once";
        return std::nullopt;
    }

    int players() const {
        return static_cast<int>(std::count_if(connections.begin(), connections.end(), [](const auto& entry) {
            return entry.second->stage == phase::playing && !entry.second->gone;
        }));
    }

    void refuse_full(connection& c) {
        cut(c, net::refusal_reason::server_full,
            "the server is full (" + std::to_string(options.max_players) + " players)");
    }

    int players_and_joining() const {
        return static_cast<int>(std::count_if(connections.begin(), connections.end(), [](const auto& entry) {
            return (entry.second->stage == phase::playing || entry.second->stage == phase::hashing) &&
                   !entry.second->gone;
        }));
    }

    void accept_waiting(clock::time_point now) {
        // A bounded number per pass, so a flood of connections cannot starve the players.
        for (int i = 0; i < 32; ++i) {
            net::tcp_listener::accepted accepted = listener.try_accept();
            if (accepted.error != 0) {
                log_peer_fault("failures to accept a connection", "server",
                               std::string("cannot accept: ") + std::strerror(accepted.error));
                pause_accepting(now);
                return;
            }
            std::optional<net::unique_fd>& socket = accepted.socket;
            if (!socket)
                return;
            peer_address from = peer_address::of_socket(socket->get());
            // Closed here, before any TLS: a refusal would need a handshake, the very work that is
            // bounded. The peer reads a closed connection; the log says which bound, one kind for all.
            if (const auto bound = logging_in_bound(from)) {
                log_peer_fault("refusals: too many connections are logging in at once", from.address,
                               "refused: " + *bound);
                continue;
            }
            const std::uint64_t id = ++last_connection;
            auto c = std::make_unique<connection>(
                id, net::tls_connection::accept(context, std::move(*socket), now + connection_limits::handshake_time),
                from, now);
            const std::string address = c->address;
            try {
                watch.add(c->tls.descriptor(), id);
            } catch (const net::socket_error& e) {
                log_peer_fault("refusals: the socket could not be watched", address, std::string("refused: ") + e.what());
                continue;
            }
            connections.emplace(id, std::move(c));
        }
    }

    // Out of descriptors or memory, the connection stays in the backlog and the listener stays readable:
    // watched, it would wake every wait at once and spin the loop until a descriptor is freed. Unwatched
    // for a moment, the loop serves the players at its pace and tries again.
    void pause_accepting(clock::time_point now) {
        if (accepts_paused_until)
            return;
        try {
            watch.remove(listener.descriptor());
        } catch (const net::socket_error&) {
            return; // still watched: the next pass tries to accept again
        }
        accepts_paused_until = now + accept_pause;
    }

    void resume_accepting() {
        try {
            watch.add(listener.descriptor(), listener_key);
            accepts_paused_until.reset();
        } catch (const net::socket_error& e) {
            log_peer_fault("failures to accept a connection", "server", std::string("cannot watch the listener: ") + e.what());
            *accepts_paused_until += accept_pause;
        }
    }

    // Queues a message for the peer. A connection's messages go out together when its turn in `sending`
    // comes, at the end of this pass or of one soon after (send_queued): one TLS record and one write
    // for all of them, where a record and a write each cost the server most of its time with many
    // players.
    void send(connection& c, const net::message& m) { send_frame(c, net::encode_frame(m)); }

    // A message already encoded, as one sent to many is, once.
    void send_frame(connection& c, const std::vector<std::uint8_t>& frame) {
        if (c.gone)
            return;
        if (c.queued.empty())
            sending.push_back(c.id);
        c.queued.insert(c.queued.end(), frame.begin(), frame.end());
        stats.sent(frame.size());
    }

    // What was queued for the peer, encrypted and sent as far as the socket takes it; a peer gone
    // is marked gone (and logged). Whether there was anything to send.
    bool send_queued(connection& c) {
        if (c.gone || c.queued.empty())
            return false;
        try {
            c.tls.send(c.queued);
        } catch (const net::tls_error& e) {
            c.queued.clear();
            drop(c, std::string("connection lost: ") + e.what());
            return true;
        }
        c.queued.clear();
        // Measured once the socket took what it could: a pass's burst is not yet a peer that does not read.
        if (c.tls.unsent() > options.max_unsent)
            cut(c, net::refusal_reason::bad_message, "the client does not read what it is sent");
        return true;
    }

    // The socket is watched for room to write only while bytes wait for it: always, and every pass
    // would wake at once.
    void watch_writes(connection& c) {
        const bool waiting = c.tls.wants_write();
        if (waiting == c.watching_writes || c.tls.descriptor() < 0)
            return;
        try {
            watch.change(c.tls.descriptor(), c.id, waiting);
            c.watching_writes = waiting;
        } catch (const net::socket_error& e) {
            drop(c, std::string("connection lost: ") + e.what());
        }
    }

    // The end of a connection the peer ended or lost. A player's leave is always logged; a connection
    // that had not joined is logged under `kind`, a few a while (log_limiter.hpp).
    void drop(connection& c, const std::string& why, std::string_view kind = "connections ended before joining") {
        if (c.gone)
            return;
        c.queued.clear();
        c.gone = some_gone = true;
        c.tls.close();
        if (c.stage == phase::playing)
            log_line(c.who(), why);
        else
            log_peer_fault(kind, c.who(), why);
        left(c);
    }

    // The end of a connection the server ends: the refusal first, with its reason, then a clean close.
    // A player's is always logged; one that had not joined is logged under `kind`, a few a while
    // (log_limiter.hpp): by default "refusals: " and the text, so a text that holds a peer's bytes (a
    // name, a number it sent) names its kind instead.
    void cut(connection& c, net::refusal_reason reason, std::string text, std::string_view kind = {}) {
        if (c.gone)
            return;
        if (text.size() > net::max_refusal_text_bytes)
            text.resize(net::max_refusal_text_bytes);
        for (char& ch : text)
            if (ch < 0x20 || ch > 0x7e)
                ch = '?';
        // The refusal alone: what was queued for the peer no longer matters to it.
        c.queued.clear();
        if (c.tls.status() == net::tls_connection::state::open) {
            try {
                c.tls.send(net::encode_frame(net::refusal{reason, text}));
            } catch (const net::tls_error&) {
            }
        }
        c.gone = some_gone = true;
        c.tls.close();
        if (c.stage == phase::playing)
            log_line(c.who(), "refused: " + text);
        else
            log_peer_fault(kind.empty() ? "refusals: " + text : std::string(kind), c.who(), "refused: " + text);
        left(c);
    }

    // A player that was playing leaves the world (which keeps its place) and the others' view.
    void left(connection& c) {
        if (c.stage != phase::playing)
            return;
        c.stage = phase::handshake; // no longer counted as playing
        deliver(world.leave(c.id));
    }

    // A line a peer's fault or flood causes: written in full while its kind is under the bound, else
    // counted; the summaries of kinds whose interval ended go first, so the log keeps its order.
    void log_peer_fault(std::string_view kind, std::string_view who, std::string_view what) {
        const auto now = clock::now();
        write_summaries(peer_lines.ended(now));
        if (peer_lines.admit(kind, now))
            log_line(who, what);
    }

    static void write_summaries(const std::vector<log_limiter::summary>& summaries) {
        for (const log_limiter::summary& s : summaries)
            log_line("server", log_limiter::describe(s));
    }

    void serve(connection& c, clock::time_point now) {
        if (c.gone)
            return;
        try {
            if (c.stage == phase::handshake) {
                if (!c.tls.handshake(now))
                    return;
                c.stage = phase::hello;
                c.deadline = now + connection_limits::login_time;
            }
            c.tls.flush();
            std::uint8_t buffer[16 * 1024];
            // Bounded per pass, like the connection's own reads.
            for (int i = 0; i < 8 && !c.gone && (i == 0 || c.tls.holds_unread()); ++i) {
                const std::size_t n = c.tls.receive(buffer);
                if (n == 0)
                    break;
                if (!c.bytes.take(static_cast<double>(n), now))
                    return cut(c, net::refusal_reason::bad_message, "too many bytes per second");
                stats.received(n);
                c.reader.feed({buffer, n});
                while (!c.gone) {
                    std::optional<net::message> m = c.reader.next();
                    if (!m)
                        break;
                    if (!c.messages.take(1, now))
                        return cut(c, net::refusal_reason::bad_message, "too many messages per second");
                    stats.message_in();
                    handle(c, std::move(*m), now);
                }
            }
        } catch (const net::protocol_error& e) {
            return cut(c, net::refusal_reason::bad_message, std::string("broken message: ") + e.what(),
                       "refusals: a broken message");
        } catch (const net::tls_error& e) {
            if (c.stage == phase::handshake)
                return drop(c, std::string("refused: ") + e.what(),
                            "refusals: the TLS handshake failed or did not finish in time");
            return drop(c, std::string("connection lost: ") + e.what());
        }
        if (c.gone)
            return;
        if (c.tls.status() == net::tls_connection::state::closed)
            return drop(c, c.stage == phase::playing ? "left (connection closed)" : "closed before joining");
        if ((c.stage == phase::hello || c.stage == phase::login) && now > c.deadline)
            cut(c, net::refusal_reason::bad_message, "no login in time");
        else
            check_silence(c, now);
    }

    void check_silence(connection& c, clock::time_point now) {
        if (!c.gone && c.stage == phase::playing && now - c.last_heard > options.idle_time)
            cut(c, net::refusal_reason::bad_message,
                "no message for " + std::to_string(options.idle_time.count()) + " s");
    }

    // The phase in which a peer may send each kind of message; none for the kinds only the server sends.
    static std::optional<phase> phase_taking(const net::message& m) {
        return std::visit(
            [](const auto& message) -> std::optional<phase> {
                using kind = std::decay_t<decltype(message)>;
                if constexpr (std::is_same_v<kind, net::hello>)
                    return phase::hello;
                else if constexpr (std::is_same_v<kind, net::login>)
                    return phase::login;
                else if constexpr (std::is_same_v<kind, net::edit_request> || std::is_same_v<kind, net::player_input> ||
                                   std::is_same_v<kind, net::leave> || std::is_same_v<kind, net::chat_say> ||
                                   std::is_same_v<kind, net::player_list_request> || std::is_same_v<kind, net::pong>)
                    return phase::playing;
                else
                    return std::nullopt;
            },
            m);
    }

    void handle(connection& c, net::message m, clock::time_point now) {
        c.last_heard = now;
        if (phase_taking(m) != c.stage)
            return cut(c, net::refusal_reason::bad_message,
                       "a message out of turn (type " + std::to_string(net::type_of(m)) + ")",
                       "refusals: a message out of turn");
        if (const auto* h = std::get_if<net::hello>(&m))
            return greet(c, *h);
        if (auto* l = std::get_if<net::login>(&m))
            return log_in(c, std::move(*l), now);
        if (std::holds_alternative<net::leave>(m))
            return drop(c, "left");
        if (std::holds_alternative<net::edit_request>(m) && !c.edits.take(1, now))
            return cut(c, net::refusal_reason::bad_message, "too many edits per second");
        if (const auto* p = std::get_if<net::pong>(&m)) {
            if (!c.pings.answered(*p, now))
                cut(c, net::refusal_reason::bad_message, "a pong for no ping", "refusals: a pong for no ping");
            return;
        }
        if (std::holds_alternative<net::player_list_request>(m)) {
            if (c.lists.take(1, now))
                send(c, player_list());
            return;
        }
        deliver(world.receive(c.id, m, now));
    }

    // The players on the server now, in the order they joined, with their last round trips.
    net::player_list player_list() const {
        net::player_list list;
        for (const auto& [id, c] : connections)
            if (c->stage == phase::playing && !c->gone)
                list.players.push_back({c->name, c->pings.milliseconds()});
        return list;
    }

    void greet(connection& c, const net::hello& h) {
        send(c, net::hello{});
        const net::hello ours;
        if (h.protocol != ours.protocol)
            return cut(c, net::refusal_reason::version_mismatch,
                       "the server speaks protocol " + std::to_string(ours.protocol) + ", the game " +
                           std::to_string(h.protocol),
                       "refusals: another version of the game");
        // Its terrain generator is the classic land's: the login tells the generator of every land.
        c.stage = phase::login;
    }

    void log_in(connection& c, net::login l, clock::time_point now) {
        // Only the generator of the world's land matters: the game generates no other. Before the
        // password is looked at, as a game that cannot show this world has nothing to log in to.
        const voxel_grid::land_kind land = world.land().kind;
        const std::string land_name(voxel_grid::land_name(land));
        const auto generator = static_cast<std::uint32_t>(voxel_grid::generator_version(land));
        const auto theirs = std::find_if(l.lands.begin(), l.lands.end(),
                                         [land](const net::land_generator& g) { return g.land == land; });
        if (theirs == l.lands.end())
            return cut(c, net::refusal_reason::unknown_land,
                       "the server's world is the " + land_name + " land, which the game does not generate",
                       "refusals: a game without the world's land");
        if (theirs->version != generator)
            return cut(c, net::refusal_reason::version_mismatch,
                       "the server's " + land_name + " land comes from generator version " +
                           std::to_string(generator) + ", the game's from version " +
                           std::to_string(theirs->version),
                       "refusals: another version of the game");
        c.name = std::move(l.name);
        c.view_distance = l.view_distance;
        c.password = std::move(l.password);
        if (!may_be_checked(c, now))
            return;
        if (players() >= options.max_players)
            return refuse_full(c);
        c.stage = phase::hashing;
        // One check of a name at a time, the others for it waiting in turn: guesses at a name from any
        // number of addresses are checked no faster than one hash after another, and take no more of the
        // desk than one login, while its owner, behind at most the logins waiting (a bounded number:
        // connection_limits), gets in when the right password's turn comes.
        name_checks& checks = checking[c.name];
        if (checks.in_flight)
            checks.waiting.push_back(c.id);
        else
            hand_over(c, checks);
    }

    // The refusals a login meets before its password is checked, at the login and again at its turn: a
    // banned name, too many failed logins from its address, or its name playing. A name is taken only by
    // a player, never by a check in progress, so a guess cannot keep the owner out.
    bool may_be_checked(connection& c, clock::time_point now) {
        if (refused_as_banned(c))
            return false;
        auto& failures = failed_logins[c.address];
        while (!failures.empty() && now - failures.front() > std::chrono::minutes(1))
            failures.pop_front();
        if (static_cast<int>(failures.size()) >= connection_limits::failed_logins_per_minute) {
            cut(c, net::refusal_reason::wrong_password, "too many failed logins from this address; wait a minute");
            return false;
        }
        for (const auto& [id, other] : connections)
            if (other.get() != &c && !other->gone && other->name == c.name && other->stage == phase::playing) {
                cut(c, net::refusal_reason::name_in_use, "the name " + c.name + " is playing already",
                    "refusals: the name is playing already");
                return false;
            }
        return true;
    }

    // A banned name's login is cut, with the host's reason; a ban made while its password was checked
    // is met again before it plays.
    bool refused_as_banned(connection& c) {
        const auto reason = bans.reason_for(c.name);
        if (!reason)
            return false;
        cut(c, net::refusal_reason::banned, host_reason(*reason), "refusals: a banned name");
        return true;
    }

    struct name_checks {
        bool in_flight = false;             // a login of the name is at the desk
        std::deque<std::uint64_t> waiting;  // the connections whose login for it waits, oldest first
    };

    void hand_over(connection& c, name_checks& checks) {
        checks.in_flight = true;
        desk.submit(login_job{c.id, c.name, c.password, options.new_players, c.address, c.network});
        sodium_memzero(c.password.data(), c.password.size());
        c.password.clear();
    }

    // The name's check is answered: the next login waiting for it that is still wanted goes to the desk.
    void next_check(const std::string& name, clock::time_point now) {
        const auto found = checking.find(name);
        if (found == checking.end())
            return;
        name_checks& checks = found->second;
        checks.in_flight = false;
        while (!checks.waiting.empty()) {
            const auto next = connections.find(checks.waiting.front());
            checks.waiting.pop_front();
            if (next == connections.end() || next->second->gone)
                continue;
            if (may_be_checked(*next->second, now))
                return hand_over(*next->second, checks);
        }
        checking.erase(found);
    }

    // Whatever became of the connection, the name's next login takes its turn after the answer.
    void answered(login_answer answer, clock::time_point now) {
        settle(answer, now);
        next_check(answer.name, now);
    }

    void settle(const login_answer& answer, clock::time_point now) {
        const auto found = connections.find(answer.connection);
        if (found == connections.end() || found->second->gone)
            return;
        connection& c = *found->second;
        using verdict = login_answer::verdict;
        switch (answer.outcome) {
        case verdict::wrong_password:
            failed_logins[c.address].push_back(now);
            return cut(c, net::refusal_reason::wrong_password, "wrong password for " + c.name,
                       "refusals: a wrong password");
        case verdict::unknown_name:
            failed_logins[c.address].push_back(now);
            return cut(c, net::refusal_reason::wrong_password, "this server takes no new players");
        case verdict::claims_limited:
            return cut(c, net::refusal_reason::too_many_new_names, answer.problem, "refusals: too many new names");
        case verdict::failed:
            log_peer_fault("failures to check an account", "server", "cannot check an account: " + answer.problem);
            return cut(c, net::refusal_reason::shutting_down, "the server cannot check accounts now");
        case verdict::claimed:
        case verdict::verified:
            break;
        }
        if (refused_as_banned(c))
            return;
        // Counted here, not while the password is checked: logins waiting to be checked do not fill the
        // server, yet it never holds more than its players.
        if (players() >= options.max_players)
            return refuse_full(c);
        c.stage = phase::playing;
        c.last_heard = now;
        c.joined = now;
        c.pings = round_trip(now);
        const glm::vec3 place = world.place_of(c.name);
        log_line(c.who(), answer.outcome == verdict::claimed ? "joined (claimed the name)" : "joined");
        // The welcome and the chunks now; the next step shows it to the players around, and them to it.
        deliver(world.join(c.id, c.name, place, now, c.view_distance));
    }

    // What the world asks for, carried out in its order.
    void deliver(const world_authority::outputs& out) {
        for (const world_authority::note& n : out.notes)
            if (const auto found = connections.find(n.about); found != connections.end())
                log_peer_fault(n.kind, found->second->who(), n.text);
        for (const world_authority::delivery& d : out.sends)
            if (const auto found = connections.find(d.to); found != connections.end())
                send_frame(*found->second, *d.frame);
        for (const world_authority::cut& c : out.cuts)
            if (const auto found = connections.find(c.who); found != connections.end())
                cut(*found->second, net::refusal_reason::bad_message, c.reason);
    }

    server_options options;
    world_authority& world;
    const ban_list& bans;
    net::server_identity identity;
    net::tls_context context;
    login_desk desk;
    net::tcp_listener listener;
    std::map<std::uint64_t, std::unique_ptr<connection>> connections;
    // The connections with frames queued, each once, oldest first (by id: one may be gone by its turn),
    // and whether one went this pass: the loop's work follows what happened, not how many are connected.
    std::deque<std::uint64_t> sending;
    // The connections sent to at the end of a pass, at most. A record and a write cost about 10 us, so
    // a pass spends at most about 1 ms writing before it reads again; the loop does not wait while
    // queues remain.
    static constexpr int sends_per_pass = 64;
    bool some_gone = false;
    // The sockets: each connection's under its id, the stop and listening descriptors under keys no id
    // reaches.
    net::socket_watch watch;
    static constexpr std::uint64_t stop_key = ~std::uint64_t{0}, listener_key = stop_key - 1;
    static constexpr auto accept_pause = std::chrono::milliseconds(100);
    std::optional<clock::time_point> accepts_paused_until; // set while the listener is not watched
    std::map<std::string, std::deque<clock::time_point>> failed_logins;
    // The names whose logins are being checked, each with the logins waiting for it.
    std::map<std::string, name_checks> checking;
    std::uint64_t last_connection = 0;
    // The log of what peers cause, bounded: the first 5 lines of a kind in 10 s in full, the rest as one
    // count when the 10 s end. Five show the addresses and reasons of a flood as it starts, and an
    // honest peer's rare refusal always; 10 s is soon enough to watch a flood by. A kind's worst is then
    // 6 lines every 10 s (about 5 MB a day), where one client sending garbage made 400,000 lines in 25 s.
    log_limiter peer_lines{5, std::chrono::seconds(10)};
    step_stats stats{options.stats_every};
};

} // namespace server

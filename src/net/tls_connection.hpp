#pragma once
// One TLS 1.3 connection over a non-blocking TCP socket, for a caller that must never wait on the
// network: the server serving many connections from one loop, the game's frame thread. No call blocks.
// The handshake is driven by calls to handshake() until it reports done, with a deadline the caller
// sets; receive() gives what has arrived, possibly nothing; send() queues and sends what the socket takes
// now, flush() sends more later; descriptor() and wants_write() are for the caller's poll.
//
// OpenSSL works on memory buffers here, and this class moves the bytes between them and the socket
// itself: sends use MSG_NOSIGNAL, so a peer gone away is an error to report, never a SIGPIPE that
// kills the process; and reading is bounded per call, so one busy peer cannot starve the others.

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net/known_servers.hpp"
#include "net/openssl_handle.hpp"
#include "net/tls_context.hpp"
#include "net/unique_fd.hpp"

namespace net {

class tls_connection {
public:
    using clock = std::chrono::steady_clock;
    enum class state { handshaking, open, closed };

    // The server's side of a connection just accepted.
    static tls_connection accept(const tls_context& server, unique_fd socket, clock::time_point deadline) {
        if (server.end() != tls_context::side::server)
            throw std::invalid_argument("accept needs a server context");
        tls_connection c(server, std::move(socket), deadline);
        SSL_set_accept_state(c.ssl.get());
        return c;
    }

    // The game's side, to the server the player named `server` ("HOST:PORT", the name its pin is kept
    // under), over a socket from tcp_connect. `pins` must outlive the handshake.
    static tls_connection connect(const tls_context& client, unique_fd socket, const known_servers& pins,
                                  std::string server, clock::time_point deadline) {
        if (client.end() != tls_context::side::client)
            throw std::invalid_argument("connect needs a client context");
        tls_connection c(client, std::move(socket), deadline);
        c.check = std::make_unique<pin_check>();
        c.check->pins = &pins;
        c.check->server = std::move(server);
        if (SSL_set_ex_data(c.ssl.get(), detail::pin_check_index(), c.check.get()) != 1)
            throw tls_error("cannot set up the pin check: " + openssl_errors());
        SSL_set_connect_state(c.ssl.get());
        return c;
    }

    tls_connection(tls_connection&&) noexcept = default;
    tls_connection& operator=(tls_connection&&) noexcept = default;
    tls_connection(const tls_connection&) = delete;
    tls_connection& operator=(const tls_connection&) = delete;

    // Moves the handshake on as far as the bytes that have arrived allow. True once it is done (and on
    // the client, the server's key pinned if it was met first). Throws tls_error when it failed, when the
    // server's key is refused (with the pin file's message), and when it is not done by the deadline.
    bool handshake(clock::time_point now = clock::now()) {
        if (current != state::handshaking)
            return current == state::open;
        pump_in();
        ERR_clear_error();
        const int rc = SSL_do_handshake(ssl.get());
        const int error = SSL_get_error(ssl.get(), rc);
        pump_out();
        if (rc == 1) {
            current = state::open;
            if (check && check->first_use)
                check->pins->pin(check->server, check->fingerprint);
            return true;
        }
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            fail(check && !check->refusal.empty() ? check->refusal
                                                  : "the TLS 1.3 handshake failed: " + openssl_errors());
        if (peer_gone)
            fail("the peer closed the connection during the handshake");
        if (now >= deadline)
            fail("the TLS handshake did not finish in time");
        return false;
    }

    // Whether the handshake has finished by `when`: false while it may still, throws once it cannot.
    bool handshake_done_by(clock::time_point when) { return handshake(when); }

    // Up to out.size() bytes that have arrived, or 0 for none now. After the peer's close (clean, or the
    // TCP connection just gone) state() is closed and it returns 0. Throws tls_error for a broken stream.
    std::size_t receive(std::span<std::uint8_t> out) {
        if (current != state::open || out.empty())
            return 0;
        // What was read before is decrypted first; the socket is asked only when that is not enough, so
        // a call costs no system call while records wait.
        std::size_t got = 0;
        int rc = 0, error = SSL_ERROR_NONE;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1)
                pump_in();
            ERR_clear_error();
            rc = SSL_read_ex(ssl.get(), out.data(), out.size(), &got);
            error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), rc);
            if (error != SSL_ERROR_WANT_READ)
                break;
        }
        gave_last = rc == 1;
        pump_out();
        if (rc == 1)
            return got;
        if (error == SSL_ERROR_ZERO_RETURN) {
            clean_close = true;
            current = state::closed;
        } else if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (peer_gone)
                current = state::closed;
        } else {
            fail("the connection broke: " + openssl_errors());
        }
        return 0;
    }

    // Encrypts all of `bytes` at once and sends what the socket takes now; the rest waits for flush().
    void send(std::span<const std::uint8_t> bytes) {
        if (current != state::open)
            throw tls_error("sending on a connection that is not open");
        ERR_clear_error();
        std::size_t written = 0;
        // A memory buffer takes every byte: written is all of them or the call failed.
        if (!bytes.empty() && SSL_write_ex(ssl.get(), bytes.data(), bytes.size(), &written) != 1)
            fail("cannot encrypt for the connection: " + openssl_errors());
        pump_out();
    }

    // Sends more of what waits; true once nothing does.
    bool flush() {
        pump_out();
        return outgoing.empty();
    }

    // Tells the peer the connection ends (TLS close_notify), sends what the socket takes now, and closes.
    void close() {
        if (current == state::open) {
            ERR_clear_error();
            SSL_shutdown(ssl.get());
            try {
                pump_out();
            } catch (const tls_error&) {
            }
        }
        current = state::closed;
        fd.reset();
    }

    state status() const { return current; }
    // The peer ended with close_notify rather than a dropped connection.
    bool closed_cleanly() const { return clean_close; }
    // Bytes encrypted but not yet taken by the socket: the caller's measure for slowing a peer that
    // does not read.
    std::size_t unsent() const { return outgoing.size() + BIO_ctrl_pending(wbio); }
    bool wants_write() const { return unsent() > 0; }
    // Whether receive() may give more without the socket becoming readable again: after a call that
    // gave bytes, while bytes read from the socket wait (decrypted or not), or the last read from the
    // socket stopped at a bound rather than finding it empty. A caller that stops calling receive()
    // before it returns 0 calls it again without waiting when this holds; one that stops when this no
    // longer holds saves the call that would only find the socket empty. (Unread bytes after a call
    // that gave nothing are no sign: a record's first half waits for its second from the socket.)
    bool holds_unread() const {
        return current == state::open && gave_last &&
               (socket_may_hold_more || BIO_ctrl_pending(rbio) > 0 || SSL_has_pending(ssl.get()) == 1);
    }
    int descriptor() const { return fd.get(); }
    // The server's key as pinned, on the client once the handshake is done.
    std::string server_fingerprint() const { return check ? check->fingerprint : std::string(); }

private:
    // Reads per call at most: enough for several full frames, little enough to serve others between.
    static constexpr std::size_t read_chunk = 16 * 1024;
    static constexpr int reads_per_call = 8;

    tls_connection(const tls_context& context, unique_fd socket, clock::time_point deadline)
        : fd(std::move(socket)), ssl(SSL_new(context.get())), deadline(deadline) {
        if (!fd)
            throw std::invalid_argument("a connection without a socket");
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        if (!ssl || !in || !out) {
            BIO_free(in);
            BIO_free(out);
            throw tls_error("cannot set up a TLS connection: " + openssl_errors());
        }
        // An empty buffer means "more to come", not the end of the stream.
        BIO_set_mem_eof_return(in, -1);
        BIO_set_mem_eof_return(out, -1);
        SSL_set_bio(ssl.get(), in, out); // the SSL object owns both from here
        rbio = in;
        wbio = out;
    }

    [[noreturn]] void fail(const std::string& why) {
        current = state::closed;
        fd.reset();
        throw tls_error(why);
    }

    // Reads from the socket only while less than a call's worth waits to be decrypted: a peer sending
    // faster than the caller takes its messages fills its own TCP window, not this process's memory.
    void pump_in() {
        socket_may_hold_more = true;
        if (peer_gone || !fd || BIO_ctrl_pending(rbio) >= read_chunk * reads_per_call)
            return;
        std::array<std::uint8_t, read_chunk> buffer;
        for (int i = 0; i < reads_per_call; ++i) {
            const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                BIO_write(rbio, buffer.data(), static_cast<int>(n));
                if (static_cast<std::size_t>(n) < buffer.size()) {
                    socket_may_hold_more = false; // asking again would only cost a system call
                    return;
                }
                continue;
            }
            if (n == 0) {
                peer_gone = true;
                socket_may_hold_more = false;
                return;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) {
                socket_may_hold_more = false;
                return;
            }
            fail(std::string("the connection broke: ") + std::strerror(errno));
        }
    }

    void pump_out() {
        std::array<std::uint8_t, read_chunk> buffer;
        if (outgoing.empty() && fd) {
            // The usual case, nothing left from before: the records go to the socket straight from
            // OpenSSL's buffer, so only what the socket does not take now is copied out to wait.
            char* records = nullptr;
            const long pending = BIO_get_mem_data(wbio, &records);
            if (pending <= 0)
                return;
            const std::size_t sent = send_now(reinterpret_cast<const std::uint8_t*>(records),
                                              static_cast<std::size_t>(pending));
            for (std::size_t taken = 0; taken < sent;) {
                const int n = BIO_read(wbio, buffer.data(), static_cast<int>(std::min(buffer.size(), sent - taken)));
                if (n <= 0)
                    break;
                taken += static_cast<std::size_t>(n);
            }
            keep_unsent(buffer);
            return;
        }
        keep_unsent(buffer);
        const std::size_t sent = fd ? send_now(outgoing.data(), outgoing.size()) : 0;
        outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(sent));
    }

    // Moves what OpenSSL's buffer still holds behind what already waits for the socket.
    void keep_unsent(std::array<std::uint8_t, read_chunk>& buffer) {
        while (BIO_ctrl_pending(wbio) > 0) {
            const int n = BIO_read(wbio, buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0)
                break;
            outgoing.insert(outgoing.end(), buffer.begin(), buffer.begin() + n);
        }
    }

    // Sends as much of `bytes` as the socket takes now; how much that was. A broken connection throws.
    std::size_t send_now(const std::uint8_t* bytes, std::size_t size) {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fd.get(), bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            fail(std::string("the connection broke: ") + std::strerror(errno));
        }
        return sent;
    }

    unique_fd fd;
    ssl_handle ssl;
    BIO* rbio = nullptr; // owned by ssl
    BIO* wbio = nullptr; // owned by ssl
    std::unique_ptr<pin_check> check;
    clock::time_point deadline;
    state current = state::handshaking;
    bool peer_gone = false;
    bool clean_close = false;
    bool gave_last = false;
    bool socket_may_hold_more = true;
    std::vector<std::uint8_t> outgoing;
};

} // namespace net

#pragma once
// The two ends of the secure transport. Every byte between game and server goes through TLS 1.3 from
// OpenSSL 3: encryption, integrity and the server's authentication by a standard, well-kept construction,
// with no cipher, MAC or handshake made here. Only 1.3: its handshake has no weak options left to
// negotiate, and a peer that cannot speak it is refused rather than met at a lower level.
//
// The server presents its Ed25519 key in a self-signed certificate (identity.hpp). There is no
// certificate authority: the client's verify callback accepts exactly the key pinned for the server
// (known_servers.hpp), or any key the first time, which is pinned once the handshake has proved the
// server holds it. Sessions are never resumed (no tickets, no cache): a join is rare and its full
// handshake cheap, and a resumed session would skip the key the pin is about.

#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/identity.hpp"
#include "net/known_servers.hpp"
#include "net/openssl_handle.hpp"

namespace net {

// A connection that failed or was refused: TLS, the pin, the socket, or a deadline. The message says
// which, in words a player can act on.
struct tls_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the verify callback of one client connection needs and finds. Kept where the connection owns it,
// at a fixed address, for the C callback to reach through the SSL object.
struct pin_check {
    const known_servers* pins = nullptr;
    std::string server;      // "HOST:PORT" as the player named it
    std::string fingerprint; // of the key the server presented
    bool first_use = false;  // pinned once the handshake completes
    std::string refusal;     // why the key was refused, for the handshake's error
};

namespace detail {

inline int pin_check_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL's own chain check fails for a self-signed certificate (preverify_ok 0); it is not asked.
// The server's own certificate (the chain's first, whatever the depth being looked at) must carry the
// pinned key. Exceptions must not cross into OpenSSL's C: each becomes a refusal with its message.
extern "C" inline int verify_pin(int /*preverify_ok*/, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check = ssl ? static_cast<pin_check*>(SSL_get_ex_data(ssl, pin_check_index())) : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (check == nullptr || check->pins == nullptr || leaf == nullptr)
        return 0;
    try {
        EVP_PKEY* key = X509_get0_pubkey(leaf);
        if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
            check->refusal = "the server " + check->server + " presents no Ed25519 key";
            return 0;
        }
        check->fingerprint = fingerprint_of(key);
        check->first_use =
            check->pins->check(check->server, check->fingerprint) == known_servers::verdict::unknown;
        return 1;
    } catch (const std::exception& e) {
        check->refusal = e.what();
        return 0;
    }
}

inline ssl_ctx_handle tls13_context(const SSL_METHOD* method) {
    ssl_ctx_handle ctx(SSL_CTX_new(method));
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION) != 1)
        throw tls_error("cannot set up TLS 1.3: " + openssl_errors());
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
    return ctx;
}

} // namespace detail

class tls_context {
public:
    enum class side { server, client };

    // The server's end: TLS 1.3 only, presenting `identity`'s key.
    static tls_context server(const server_identity& identity) {
        ssl_ctx_handle ctx = detail::tls13_context(TLS_server_method());
        const x509_handle cert = identity.certificate();
        if (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx.get(), identity.key()) != 1 ||
            SSL_CTX_check_private_key(ctx.get()) != 1)
            throw tls_error("cannot give TLS the server's key: " + openssl_errors());
        SSL_CTX_set_num_tickets(ctx.get(), 0);
        return tls_context(std::move(ctx), side::server);
    }

    // The game's end: TLS 1.3 only, the server's key checked against the pins by verify_pin.
    static tls_context client() {
        ssl_ctx_handle ctx = detail::tls13_context(TLS_client_method());
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, detail::verify_pin);
        return tls_context(std::move(ctx), side::client);
    }

    // A context set up by the caller (a test's peer of another TLS version, say).
    tls_context(ssl_ctx_handle ctx, side which) : ctx(std::move(ctx)), which(which) {}

    SSL_CTX* get() const { return ctx.get(); }
    side end() const { return which; }

private:
    ssl_ctx_handle ctx;
    side which;
};

} // namespace net

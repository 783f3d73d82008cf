#pragma once
// RAII owners of the OpenSSL objects the networking layer holds, move-only through unique_ptr, and the
// text of OpenSSL's error queue for messages.

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace net {

template <typename T, void (*Free)(T*)> struct openssl_free {
    void operator()(T* p) const noexcept { Free(p); }
};
template <typename T, void (*Free)(T*)> using openssl_ptr = std::unique_ptr<T, openssl_free<T, Free>>;

using pkey_handle = openssl_ptr<EVP_PKEY, EVP_PKEY_free>;
using pkey_ctx_handle = openssl_ptr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using x509_handle = openssl_ptr<X509, X509_free>;
using bio_handle = openssl_ptr<BIO, BIO_free_all>;
using ssl_ctx_handle = openssl_ptr<SSL_CTX, SSL_CTX_free>;
using ssl_handle = openssl_ptr<SSL, SSL_free>;
// Bytes OpenSSL allocated for the caller (an i2d_ encoding).
inline void free_openssl_bytes(unsigned char* p) {
    OPENSSL_free(p);
}
using openssl_bytes = openssl_ptr<unsigned char, free_openssl_bytes>;

// Empties OpenSSL's error queue of this thread into one line, so one failure's report never leaks into
// the next.
inline std::string openssl_errors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        text += (text.empty() ? "" : "; ") + std::string(line);
    }
    return text.empty() ? "no detail from OpenSSL" : text;
}

} // namespace net

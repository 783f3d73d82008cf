#pragma once
// The server's identity: an Ed25519 key made at the server's first start and kept beside the world file
// with mode 0600, and the self-signed certificate that presents it in the TLS handshake. There is no
// certificate authority for a game server on someone's machine, so clients trust the key itself: they
// pin the SHA-256 of its public key the first time they connect (known_servers.hpp), as ssh does with
// known_hosts. Ed25519: small keys, fast signatures, no parameters to get wrong, supported by TLS 1.3.
// The certificate is made anew at each start; only the key, and so the pin, lasts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "net/openssl_handle.hpp"
#include "net/private_file.hpp"

namespace net {

// A key file is a few hundred bytes; anything much larger is not one.
inline constexpr std::size_t max_key_file_bytes = 16 * 1024;

// The server's key file beside its world file: world.zib gives world.zib.key.
inline std::filesystem::path server_key_path(const std::filesystem::path& world_file) {
    return world_file.string() + ".key";
}

// "SHA256:" and the 64 lowercase hex digits of the SHA-256 of the public key's DER encoding
// (SubjectPublicKeyInfo), the form the pin file keeps and messages show.
inline std::string fingerprint_of(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0)
        throw std::runtime_error("cannot encode a public key: " + openssl_errors());
    const openssl_bytes owned(der);
    std::array<unsigned char, 32> digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digest_length, EVP_sha256(),
                   nullptr) != 1)
        throw std::runtime_error("cannot hash a public key: " + openssl_errors());
    static constexpr char hex[] = "0123456789abcdef";
    std::string text = "SHA256:";
    for (const unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

class server_identity {
public:
    // The key in `key_file`, or a new one written there (mode 0600) when there is none. Throws
    // file_error for a key file others may read (its key may be known to them: the server is refused
    // rather than impersonable) and for one that holds no Ed25519 key.
    static server_identity load_or_make(const std::filesystem::path& key_file) {
        if (auto pem = read_file_if_any(key_file, true, max_key_file_bytes)) {
            const key_text_wipe wipe{*pem};
            return server_identity(read_key(key_file, *pem));
        }
        server_identity id(make_key());
        std::string pem = id.private_pem();
        const key_text_wipe wipe{pem};
        write_private_file(key_file, pem);
        return id;
    }

    EVP_PKEY* key() const { return pkey.get(); }
    const std::string& fingerprint() const { return print; }

    // A certificate for the key, signed by itself, valid from a day ago (clocks differ) for ten years.
    // Clients check the key's pin, never the dates or a chain, but OpenSSL wants a well-formed one.
    x509_handle certificate() const {
        x509_handle cert(X509_new());
        if (!cert || X509_set_version(cert.get(), 2) != 1 ||
            ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) != 1 ||
            !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) ||
            !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) ||
            X509_set_pubkey(cert.get(), pkey.get()) != 1)
            throw std::runtime_error("cannot make the server's certificate: " + openssl_errors());
        X509_NAME* name = X509_get_subject_name(cert.get());
        if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("zib-server"), -1, -1,
                                       0) != 1 ||
            X509_set_issuer_name(cert.get(), name) != 1 ||
            // Ed25519 hashes inside its own signature: no digest is named.
            X509_sign(cert.get(), pkey.get(), nullptr) <= 0)
            throw std::runtime_error("cannot sign the server's certificate: " + openssl_errors());
        return cert;
    }

private:
    // The key's text leaves no copy in freed memory, whichever way the function ends.
    struct key_text_wipe {
        std::string& text;
        ~key_text_wipe() { OPENSSL_cleanse(text.data(), text.size()); }
    };

    explicit server_identity(pkey_handle key) : pkey(std::move(key)), print(fingerprint_of(pkey.get())) {}

    static pkey_handle make_key() {
        pkey_handle key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        if (!key)
            throw std::runtime_error("cannot make an Ed25519 key: " + openssl_errors());
        return key;
    }

    static pkey_handle read_key(const std::filesystem::path& file, const std::string& pem) {
        bio_handle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        pkey_handle key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
            openssl_errors();
            throw file_error(file.string() + " holds no Ed25519 private key; remove it to make a new one " +
                             "(clients that pinned the old key will refuse the new one)");
        }
        return key;
    }

    std::string private_pem() const {
        bio_handle bio(BIO_new(BIO_s_mem()));
        if (!bio ||
            PEM_write_bio_PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
            throw std::runtime_error("cannot encode the server's key: " + openssl_errors());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(length));
    }

    pkey_handle pkey;
    std::string print;
};

} // namespace net

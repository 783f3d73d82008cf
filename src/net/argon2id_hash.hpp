#pragma once
// A stored password hash checked before it is ever used: libsodium's crypto_pwhash_str string,
// "$argon2id$v=19$m=KIB,t=PASSES,p=1$SALT$DIGEST", whose costs say how long each check of a password
// against it takes. The accounts file is read from disk, so a damaged or hostile one could ask for any
// cost: a billion passes would hold every login, and the server's stop that waits for the login in
// progress, for good. The server writes libsodium's INTERACTIVE costs (2 passes over 64 MiB); a hash
// may ask for at most four times either, and for no more than four times their work together (passes
// times memory), so a check takes at most about four times the server's own; and for no less than
// libsodium's own minimum.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::uint64_t min_hash_passes = crypto_pwhash_argon2id_OPSLIMIT_MIN;
inline constexpr std::uint64_t max_hash_passes = 4 * std::uint64_t{crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE};
inline constexpr std::uint64_t min_hash_kib = crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024;
inline constexpr std::uint64_t max_hash_kib = 4 * std::uint64_t{crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE} / 1024;
inline constexpr std::uint64_t max_hash_work = 4 * std::uint64_t{crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE} *
                                                (crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024);
// The longest hash libsodium writes, without its terminating zero.
inline constexpr std::size_t max_hash_bytes = crypto_pwhash_STRBYTES - 1;

// What keeps `hash` from being used, said to follow "holds ...", or nothing when it is fine.
inline std::optional<std::string> argon2id_hash_problem(std::string_view hash) {
    const std::string form = "a hash that does not read $argon2id$v=19$m=KIB,t=PASSES,p=1$SALT$DIGEST";
    if (hash.size() > max_hash_bytes)
        return "a hash of " + std::to_string(hash.size()) + " characters, longer than any Argon2id hash (" +
               std::to_string(max_hash_bytes) + ")";
    for (const char c : hash)
        if (c <= ' ' || c > '~')
            return std::string("a hash with a character no Argon2id hash has");
    const std::string_view prefix = crypto_pwhash_argon2id_STRPREFIX;
    if (hash.substr(0, prefix.size()) != prefix) {
        // The algorithm of a string of the same family, such as argon2i or scrypt's $7$, is named.
        const std::size_t end = hash.find('$', 1);
        if (hash.size() > 1 && hash[0] == '$' && end != std::string_view::npos && end <= 16)
            return "a hash made with " + std::string(hash.substr(1, end - 1)) + ", not argon2id";
        return std::string("no Argon2id hash");
    }
    std::string_view rest = hash.substr(prefix.size());
    // Reads "KEY=N" followed by `then`; a number is decimal without leading zeros, as libsodium writes it.
    const auto field = [&rest](std::string_view key, char then) -> std::optional<std::uint64_t> {
        if (rest.substr(0, key.size()) != key)
            return std::nullopt;
        rest.remove_prefix(key.size());
        std::size_t digits = 0;
        std::uint64_t value = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 19)
            value = value * 10 + static_cast<std::uint64_t>(rest[digits++] - '0');
        if (digits == 0 || digits == rest.size() || rest[digits] != then || (rest[0] == '0' && digits > 1))
            return std::nullopt;
        rest.remove_prefix(digits + 1);
        return value;
    };
    const auto version = field("v=", '$');
    const auto kib = version ? field("m=", ',') : std::nullopt;
    const auto passes = kib ? field("t=", ',') : std::nullopt;
    const auto lanes = passes ? field("p=", '$') : std::nullopt;
    if (!lanes || *version != 19)
        return form;
    if (*passes < min_hash_passes || *passes > max_hash_passes)
        return "an Argon2id hash of " + std::to_string(*passes) + " passes, outside the " +
               std::to_string(min_hash_passes) + " to " + std::to_string(max_hash_passes) +
               " this server accepts";
    if (*kib < min_hash_kib || *kib > max_hash_kib)
        return "an Argon2id hash of " + std::to_string(*kib) + " KiB, outside the " +
               std::to_string(min_hash_kib) + " to " + std::to_string(max_hash_kib) +
               " KiB this server accepts";
    if (*passes * *kib > max_hash_work)
        return "an Argon2id hash of " + std::to_string(*passes) + " passes over " + std::to_string(*kib) +
               " KiB, more work than this server accepts (passes times KiB at most " +
               std::to_string(max_hash_work) + ")";
    if (*lanes != 1)
        return "an Argon2id hash of " + std::to_string(*lanes) + " lanes, where libsodium makes 1";
    // libsodium's own reading of the whole string, salt and digest too; the costs it is compared with
    // do not matter here, only that it can read the string (-1 when it cannot).
    if (crypto_pwhash_str_needs_rehash(std::string(hash).c_str(), crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) < 0)
        return "an Argon2id hash whose salt or digest libsodium cannot read";
    return std::nullopt;
}

} // namespace net

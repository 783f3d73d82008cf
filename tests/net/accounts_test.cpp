// Accounts: a name claimed by its first join, the right password verified and a wrong one refused, also
// after the store is made again from what it kept; what it keeps holds no password in clear; a claim
// that cannot be kept leaves the name unclaimed; an old accounts file that is broken or readable
// refused; a line whose hash would cost more than a bound to check (or is no Argon2id hash libsodium
// reads) refused with the file, the line and the reason, just inside each bound accepted, and so is
// such a hash kept elsewhere; a file of nothing but line breaks refused at its first, in no more memory
// than the file's own.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/accounts.hpp"
#include "temp_folder.hpp"

using namespace net;
namespace fs = std::filesystem;

namespace {

// A store over `kept`, which its claims are added to, as the world file's table would be.
account_store store_over(account_map& kept) {
    return account_store(
        kept,
        [&kept](const account_map& claimed) -> std::optional<std::string> {
            kept.insert(claimed.begin(), claimed.end());
            return std::nullopt;
        },
        "the test");
}

// The store of an old accounts file, which keeps no claim.
account_store store_of_file(const fs::path& file) {
    return account_store(
        read_accounts_file(file).value(), [](const account_map&) { return std::optional<std::string>(); },
        file.string());
}

} // namespace

TEST(NetAccounts, ANameIsClaimedOnceAndThenNeedsItsPassword) {
    account_map kept;
    const std::string ada_password = "correct horse battery staple";
    const std::string grace_password = "Grace's very own 12345";
    {
        account_store store = store_over(kept);
        EXPECT_EQ(store.join("Ada", ada_password), account_store::outcome::claimed);
        EXPECT_EQ(store.join("Ada", ada_password), account_store::outcome::verified);
        EXPECT_EQ(store.join("Ada", "correct horse battery stapl"), account_store::outcome::wrong_password);
        EXPECT_EQ(store.join("Grace Hopper", grace_password), account_store::outcome::claimed);
        // Another name's password is no key to this one.
        EXPECT_EQ(store.join("Grace Hopper", ada_password), account_store::outcome::wrong_password);
    }
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& [name, hash] : kept) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hash.find(ada_password), std::string::npos);
        EXPECT_EQ(hash.find(grace_password), std::string::npos);
        EXPECT_EQ(hash.find("horse"), std::string::npos);
        EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    }

    account_store again = store_over(kept);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(again.join("Ada", "wrong"), account_store::outcome::wrong_password);
    EXPECT_EQ(again.join("Grace Hopper", grace_password), account_store::outcome::verified);
}

TEST(NetAccounts, AClaimThatCannotBeKeptLeavesTheNameUnclaimed) {
    bool disk_full = true;
    account_store store(
        {},
        [&disk_full](const account_map&) {
            return disk_full ? std::optional<std::string>("the disk is full") : std::nullopt;
        },
        "the test");
    try {
        store.join("Ada", "secret");
        ADD_FAILURE() << "a claim that was not kept was answered";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the disk is full");
    }
    EXPECT_FALSE(store.contains("Ada"));
    disk_full = false;
    EXPECT_EQ(store.join("Ada", "another secret"), account_store::outcome::claimed);
}

TEST(NetAccounts, ABrokenOrReadableStoreIsRefused) {
    ASSERT_GE(sodium_init(), 0);
    temp_folder dir;
    const fs::path file = dir.path / "accounts";
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(hash, "secret", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    write_private_file(file, "Ada\t" + std::string(hash) + "\n");
    EXPECT_EQ(store_of_file(file).join("Ada", "secret"), account_store::outcome::verified);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_THROW(read_accounts_file(file), file_error);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    {
        std::ofstream out(file, std::ios::app);
        out << "Bob\tpassword-in-clear\n";
    }
    try {
        read_accounts_file(file);
        ADD_FAILURE() << "a line without a hash was taken";
    } catch (const file_error& e) {
        EXPECT_EQ(std::string(e.what()), "The accounts file " + file.string() +
                                             " was not opened: its line 2 holds no Argon2id hash. The file "
                                             "was left as it was.");
    }
}

namespace {

// A real hash of `password` at these costs, as libsodium writes it.
std::string hash_of(const std::string& password, unsigned long long passes, std::size_t kib) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), passes, kib * 1024) != 0)
        return "";
    return hash;
}

// `hash` with its parameters "v=19$m=...,t=...,p=1" put in place of `parameters`.
std::string with_parameters(const std::string& hash, const std::string& parameters) {
    const std::size_t from = std::string_view(crypto_pwhash_argon2id_STRPREFIX).size();
    const std::size_t salt = hash.find('$', hash.find("p="));
    return hash.substr(0, from) + parameters + hash.substr(salt);
}

} // namespace

TEST(NetAccounts, HashesAtTheBoundsOfTheirCostsAreTakenAndVerify) {
    ASSERT_GE(sodium_init(), 0);
    temp_folder dir;
    const fs::path file = dir.path / "accounts";
    const struct {
        const char* name;
        unsigned long long passes;
        std::size_t kib;
    } cases[] = {{"fewest", min_hash_passes, min_hash_kib},
                 {"most passes", max_hash_passes, min_hash_kib},
                 {"most memory", min_hash_passes, max_hash_kib},
                 {"most work", max_hash_passes, max_hash_work / max_hash_passes}};
    std::string text;
    for (const auto& c : cases) {
        const std::string hash = hash_of(std::string("password of ") + c.name, c.passes, c.kib);
        ASSERT_FALSE(hash.empty()) << c.name;
        text += std::string(c.name) + "\t" + hash + "\n";
    }
    // The longest line: a 32-character name and a 127-character hash (a salt longer than libsodium's).
    const std::string long_name(max_player_name_bytes, 'n');
    std::string long_hash = hash_of("x", min_hash_passes, min_hash_kib);
    long_hash.insert(long_hash.find('$', long_hash.find("p=")) + 1, max_hash_bytes - long_hash.size(), 'A');
    ASSERT_EQ(long_hash.size(), max_hash_bytes);
    text += long_name + "\t" + long_hash + "\n";
    write_private_file(file, text);

    account_store store = store_of_file(file);
    EXPECT_EQ(store.size(), 5u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.join(c.name, std::string("password of ") + c.name), account_store::outcome::verified);
        EXPECT_EQ(store.join(c.name, "another password"), account_store::outcome::wrong_password);
    }
    EXPECT_TRUE(store.contains(long_name));
}

TEST(NetAccounts, ALineWhoseHashCouldNotBeUsedIsRefusedWithTheReason) {
    ASSERT_GE(sodium_init(), 0);
    const std::string good = hash_of("secret", crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024);
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(good.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << good;
    const std::string salt_and_digest = good.substr(good.find('$', good.find("p=")));
    const std::string malformed =
        "holds a hash that does not read $argon2id$v=19$m=KIB,t=PASSES,p=1$SALT$DIGEST";
    const struct {
        const char* what;
        std::string line;
        std::string reason; // after "its line 2 "
    } cases[] = {
        {"one pass too many", "Bob\t" + with_parameters(good, "v=19$m=65536,t=9,p=1"),
         "holds an Argon2id hash of 9 passes, outside the 1 to 8 this server accepts"},
        {"no pass", "Bob\t" + with_parameters(good, "v=19$m=65536,t=0,p=1"),
         "holds an Argon2id hash of 0 passes, outside the 1 to 8 this server accepts"},
        {"endless passes", "Bob\t" + with_parameters(good, "v=19$m=65536,t=4294967295,p=1"),
         "holds an Argon2id hash of 4294967295 passes, outside the 1 to 8 this server accepts"},
        {"a KiB too many", "Bob\t" + with_parameters(good, "v=19$m=262145,t=2,p=1"),
         "holds an Argon2id hash of 262145 KiB, outside the 8 to 262144 KiB this server accepts"},
        {"a KiB too few", "Bob\t" + with_parameters(good, "v=19$m=7,t=2,p=1"),
         "holds an Argon2id hash of 7 KiB, outside the 8 to 262144 KiB this server accepts"},
        {"four TiB", "Bob\t" + with_parameters(good, "v=19$m=4294967295,t=2,p=1"),
         "holds an Argon2id hash of 4294967295 KiB, outside the 8 to 262144 KiB this server accepts"},
        {"most passes over a KiB too many", "Bob\t" + with_parameters(good, "v=19$m=65537,t=8,p=1"),
         "holds an Argon2id hash of 8 passes over 65537 KiB, more work than this server accepts "
         "(passes times KiB at most 524288)"},
        {"most memory a pass too often", "Bob\t" + with_parameters(good, "v=19$m=262144,t=3,p=1"),
         "holds an Argon2id hash of 3 passes over 262144 KiB, more work than this server accepts "
         "(passes times KiB at most 524288)"},
        {"two lanes", "Bob\t" + with_parameters(good, "v=19$m=65536,t=2,p=2"),
         "holds an Argon2id hash of 2 lanes, where libsodium makes 1"},
        {"argon2i", "Bob\t$argon2i$v=19$m=65536,t=2,p=1" + salt_and_digest,
         "holds a hash made with argon2i, not argon2id"},
        {"scrypt", "Bob\t$7$C6..../....SodiumChloride$kBGj9fHznVYFQMEn/qDCfrDevf9YDtcDdKvEqHJLV8D",
         "holds a hash made with 7, not argon2id"},
        {"no algorithm", "Bob\tsecret", "holds no Argon2id hash"},
        {"no lanes", "Bob\t" + with_parameters(good, "v=19$m=65536,t=2"), malformed},
        {"costs swapped", "Bob\t" + with_parameters(good, "v=19$t=2,m=65536,p=1"), malformed},
        {"a leading zero", "Bob\t" + with_parameters(good, "v=19$m=065536,t=2,p=1"), malformed},
        {"an empty cost", "Bob\t" + with_parameters(good, "v=19$m=,t=2,p=1"), malformed},
        {"twenty digits", "Bob\t" + with_parameters(good, "v=19$m=65536,t=10000000000000000002,p=1"), malformed},
        {"version 16", "Bob\t" + with_parameters(good, "v=16$m=65536,t=2,p=1"), malformed},
        {"no version", "Bob\t" + with_parameters(good, "m=65536,t=2,p=1"), malformed},
        {"no salt", "Bob\t$argon2id$v=19$m=65536,t=2,p=1", malformed},
        {"a salt not in base64", "Bob\t$argon2id$v=19$m=65536,t=2,p=1$!!!!!!!!!!!!!!!!!!!!!!" +
                                     salt_and_digest.substr(salt_and_digest.find('$', 1)),
         "holds an Argon2id hash whose salt or digest libsodium cannot read"},
        {"a hash too long", "Bob\t" + good + std::string(max_hash_bytes + 1 - good.size(), 'A'),
         "holds a hash of 128 characters, longer than any Argon2id hash (127)"},
        {"a line too long", std::string(max_player_name_bytes, 'n') + "\t" + good +
                                std::string(max_hash_bytes + 1 - good.size(), 'A'),
         "is longer than any account's (160 bytes)"},
        {"no tab", "Bob " + good, "is no account: it has no tab between a name and a hash"},
        {"a space before the name", " Bob\t" + good,
         "starts with no player's name (1 to 32 printable ASCII characters, no space at either end)"},
        {"a name taken", "Ada\t" + good, "names Ada again"},
    };
    temp_folder dir;
    const fs::path file = dir.path / "accounts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_private_file(file, "Ada\t" + good + "\n" + c.line + "\n");
        try {
            read_accounts_file(file);
            ADD_FAILURE() << "taken: " << c.line;
        } catch (const file_error& e) {
            EXPECT_EQ(std::string(e.what()), "The accounts file " + file.string() + " was not opened: its line 2 " +
                                                 c.reason + ". The file was left as it was.");
        }
        // The same hash kept elsewhere (a world file's table) is refused as well, naming the account.
        const std::size_t tab = c.line.find('\t');
        const std::string name = c.line.substr(0, tab);
        if (tab == std::string::npos || !is_player_name(name) || name == "Ada" ||
            c.line.size() - tab - 1 > max_hash_bytes)
            continue;
        try {
            account_store({{name, c.line.substr(tab + 1)}}, [](const account_map&) { return std::optional<std::string>(); },
                          "the world file w");
            ADD_FAILURE() << "taken from a table: " << c.line;
        } catch (const file_error& e) {
            EXPECT_EQ(std::string(e.what()), "The accounts of the world file w were not taken: the account of " +
                                                 name + " " + c.reason + ". The file was left as it was.");
        }
    }
}

// Lines are read as the check reaches them: a file of line breaks as large as a store may be is refused at
// its first line, holding little more than the file's bytes (a list of all its lines first would take 24
// bytes for each of its 64 Mi lines). Measured in a child process, whose peak is its own.
TEST(NetAccounts, AFileOfLineBreaksIsRefusedInTheMemoryOfItsBytes) {
    temp_folder dir;
    const fs::path file = dir.path / "accounts";
    write_private_file(file, std::string(max_accounts_file_bytes, '\n'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            read_accounts_file(file);
        } catch (const file_error& e) {
            const bool as_expected = std::string(e.what()).find("its line 1 is no account") != std::string::npos;
            ::_exit(as_expected ? 0 : 2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: refused for another reason, 3: taken";
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    const long peak_mib = usage.ru_maxrss / 1024;
    EXPECT_LT(peak_mib, static_cast<long>(max_accounts_file_bytes >> 20) + 320) << peak_mib << " MiB at the peak";
}

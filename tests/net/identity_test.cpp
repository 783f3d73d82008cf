// The server's key on disk and the client's pins: the key file made private, a key file others may read
// refused, the same key (and fingerprint) at the next start, and the pin file's first use, match,
// mismatch naming the file and line, and its refusal of lines that are no pin or of a pin file that is
// no regular file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "net/identity.hpp"
#include "net/known_servers.hpp"
#include "temp_folder.hpp"

using namespace net;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 0777;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(NetIdentity, TheKeyIsMadeOnceKeptPrivateAndLoadedAgain) {
    temp_folder dir;
    const fs::path key_file = server_key_path(dir.path / "world.zib");
    EXPECT_EQ(key_file, dir.path / "world.zib.key");
    const server_identity first = server_identity::load_or_make(key_file);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_TRUE(known_servers::is_fingerprint(first.fingerprint())) << first.fingerprint();
    EXPECT_NE(read_all(key_file).find("PRIVATE KEY"), std::string::npos);

    const server_identity again = server_identity::load_or_make(key_file);
    EXPECT_EQ(again.fingerprint(), first.fingerprint());
    // The certificate presents that very key.
    const x509_handle cert = again.certificate();
    EXPECT_EQ(fingerprint_of(X509_get0_pubkey(cert.get())), first.fingerprint());

    const server_identity other = server_identity::load_or_make(dir.path / "other.key");
    EXPECT_NE(other.fingerprint(), first.fingerprint());
}

TEST(NetIdentity, AKeyFileOthersMayReadOrThatHoldsNoKeyIsRefused) {
    temp_folder dir;
    const fs::path key_file = dir.path / "world.key";
    server_identity::load_or_make(key_file);
    for (const unsigned mode : {0640u, 0604u, 0620u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(key_file.c_str(), mode), 0);
        try {
            server_identity::load_or_make(key_file);
            ADD_FAILURE() << "a key others may read was used";
        } catch (const file_error& e) {
            EXPECT_NE(std::string(e.what()).find(key_file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
        }
    }
    ASSERT_EQ(::chmod(key_file.c_str(), 0600), 0);
    std::ofstream(key_file) << "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
    EXPECT_THROW(server_identity::load_or_make(key_file), file_error);
}

// A key file is read up to 16 KiB: the key with line breaks after it up to that size is the same key,
// one byte more is refused by its size before it is read.
TEST(NetIdentity, AKeyFileIsReadUpToItsSizeBound) {
    temp_folder dir;
    const fs::path key_file = dir.path / "world.key";
    const std::string made = server_identity::load_or_make(key_file).fingerprint();
    const std::string pem = read_all(key_file);
    ASSERT_LT(pem.size(), max_key_file_bytes);
    for (const std::size_t size : {max_key_file_bytes, max_key_file_bytes + 1}) {
        SCOPED_TRACE(size);
        std::ofstream(key_file, std::ios::binary | std::ios::trunc) << pem << std::string(size - pem.size(), '\n');
        ASSERT_EQ(fs::file_size(key_file), size);
        try {
            EXPECT_EQ(server_identity::load_or_make(key_file).fingerprint(), made);
            EXPECT_EQ(size, max_key_file_bytes) << "a key file past the bound was read";
        } catch (const file_error& e) {
            EXPECT_EQ(size, max_key_file_bytes + 1) << e.what();
            EXPECT_NE(std::string(e.what()).find("more than the 16384"), std::string::npos) << e.what();
        }
    }
}

TEST(NetKnownServers, ThePathFollowsTheXdgRules) {
    EXPECT_EQ(known_servers_path("/x/data", "/home/ada"), fs::path("/x/data/zib/known_servers"));
    EXPECT_EQ(known_servers_path("", "/home/ada"), fs::path("/home/ada/.local/share/zib/known_servers"));
    EXPECT_EQ(known_servers_path("relative", "/home/ada"),
              fs::path("/home/ada/.local/share/zib/known_servers"));
}

TEST(NetKnownServers, FirstUsePinsAMatchPassesAChangedKeyIsRefusedNamingFileAndLine) {
    temp_folder dir;
    const known_servers pins(dir.path / "data" / "zib" / "known_servers");
    const std::string key_a = "SHA256:" + std::string(64, 'a');
    const std::string key_b = "SHA256:" + std::string(64, 'b');

    EXPECT_EQ(pins.check("example.org:4000", key_a), known_servers::verdict::unknown);
    pins.pin("example.org:4000", key_a);
    pins.pin("127.0.0.1:4000", key_b);
    EXPECT_EQ(mode_of(pins.path()), 0600u);
    EXPECT_EQ(pins.check("EXAMPLE.org:4000", key_a), known_servers::verdict::matches);
    EXPECT_EQ(pins.check("127.0.0.1:4000", key_b), known_servers::verdict::matches);
    EXPECT_EQ(pins.check("example.org:4001", key_b), known_servers::verdict::unknown);
    try {
        pins.check("127.0.0.1:4000", key_a);
        ADD_FAILURE() << "a changed key passed";
    } catch (const pin_mismatch& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("remove line 2 of " + pins.path().string()), std::string::npos) << text;
        EXPECT_NE(text.find(key_a), std::string::npos) << text;
    }
}

TEST(NetKnownServers, ALineThatIsNoPinIsRefusedNotSkipped) {
    temp_folder dir;
    const known_servers pins(dir.path / "known_servers");
    pins.pin("127.0.0.1:4000", "SHA256:" + std::string(64, 'c'));
    std::ofstream(pins.path(), std::ios::app) << "# a comment\n127.0.0.1:5000 SHA256:c0ffee\n";
    try {
        pins.check("127.0.0.1:5000", "SHA256:" + std::string(64, 'd'));
        ADD_FAILURE() << "a broken pin let a key in";
    } catch (const file_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3 of"), std::string::npos) << e.what();
    }
    EXPECT_THROW(pins.pin("bad host:1", "SHA256:" + std::string(64, 'c')), std::invalid_argument);
}

TEST(NetKnownServers, APinFileThatIsNoRegularFileIsRefusedAtOnce) {
    temp_folder dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir.path / "folder";
    fs::create_directory(folder);
    const std::string key = "SHA256:" + std::string(64, 'e');
    const struct {
        const char* name;
        fs::path file;
        std::function<void(const known_servers&)> use;
    } cases[] = {
        {"fifo_checked", fifo, [&](const known_servers& pins) { pins.check("127.0.0.1:4000", key); }},
        {"fifo_pinned", fifo, [&](const known_servers& pins) { pins.pin("127.0.0.1:4000", key); }},
        {"folder_checked", folder, [&](const known_servers& pins) { pins.check("127.0.0.1:4000", key); }},
        {"folder_pinned", folder, [&](const known_servers& pins) { pins.pin("127.0.0.1:4000", key); }},
        // Only checked: a pin that got past the check would write into /dev.
        {"device_checked", "/dev/null", [&](const known_servers& pins) { pins.check("127.0.0.1:4000", key); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const known_servers pins(c.file);
        std::future<void> use = std::async(std::launch::async, [&] { c.use(pins); });
        if (use.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "still reading " << c.file << " after 5 s";
            // A writer lets a reader stuck in opening the FIFO go, so the test ends.
            const int writer = ::open(c.file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        try {
            use.get();
            ADD_FAILURE() << c.file << " was used as a pin file";
        } catch (const file_error& e) {
            EXPECT_EQ(std::string(e.what()), c.file.string() + " is not a regular file");
        }
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(folder));
}

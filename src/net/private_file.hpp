#pragma once
// Files only their owner may read (the server's key, the accounts' hashes, the pins), written whole or
// not at all: a temporary file in the same folder with mode 0600 from its creation, synced, then renamed
// over the old one, so a crash leaves the old file or the new, never half of one, and the bytes are
// never readable by others, not even for a moment.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "net/unique_fd.hpp"

namespace net {

// A file that cannot be read or written, or is not safe to read; the message names the file.
struct file_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string errno_text() {
    return std::strerror(errno);
}

inline void write_private_file(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600.
    unique_fd fd(::mkstemp(temporary.data()));
    if (!fd)
        throw file_error("cannot create a file in " + folder.string() + ": " + errno_text());
    const auto fail = [&](const std::string& what) {
        const std::string reason = errno_text();
        ::unlink(temporary.c_str());
        throw file_error("cannot write " + file.string() + " (" + what + "): " + reason);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
        fail("sync");
    fd.reset();
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        fail("rename");
    // The rename itself lasts only once the folder is synced.
    if (unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
}

// The whole file, or nothing when it does not exist. With `private_only`, a file that others than its
// owner may read or write is refused, as ssh refuses such a key: its secret may already be out. The mode
// is read from the descriptor the bytes come from, so a file swapped in between cannot slip past.
// Anything but a regular file is refused (a FIFO, a folder, a device); it is opened without waiting, as
// opening a FIFO no one writes to would wait for a writer forever, and without becoming the terminal.
inline std::optional<std::string> read_file_if_any(const std::filesystem::path& file, bool private_only,
                                                   std::size_t max_bytes) {
    unique_fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        throw file_error("cannot open " + file.string() + ": " + errno_text());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw file_error("cannot read " + file.string() + ": " + errno_text());
    if (!S_ISREG(st.st_mode))
        throw file_error(file.string() + " is not a regular file");
    if (private_only && (st.st_mode & 077) != 0)
        throw file_error(file.string() + " may be read or written by others than its owner (mode " +
                         std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                         std::to_string(st.st_mode & 7) + "); its secret may be known. Run chmod 600 " +
                         file.string() + " if it is still safe, or remove it to make a new one");
    if (static_cast<std::size_t>(st.st_size) > max_bytes)
        throw file_error(file.string() + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(max_bytes) + " it can need");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw file_error("cannot read " + file.string() + ": " + errno_text());
        if (n == 0) {
            bytes.resize(done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The lines of a file's text, numbered from 1 for messages; a last line may lack its line break. Each is
// found as the loop reaches it, so a file of nothing but line breaks costs no memory per line, and a
// reader that refuses a line stops there.
class numbered_lines {
public:
    explicit numbered_lines(std::string_view text) : text(text) {}

    class iterator {
    public:
        std::pair<std::size_t, std::string_view> operator*() const {
            return {number, text.substr(at, line_end() - at)};
        }
        iterator& operator++() {
            at = line_end() + 1;
            if (at > text.size())
                at = text.size();
            ++number;
            return *this;
        }
        bool operator==(const iterator& other) const { return at == other.at; }

    private:
        friend class numbered_lines;
        iterator(std::string_view text, std::size_t at) : text(text), at(at) {}
        std::size_t line_end() const { return std::min(text.find('\n', at), text.size()); }

        std::string_view text;
        std::size_t at = 0;
        std::size_t number = 1;
    };

    iterator begin() const { return {text, 0}; }
    iterator end() const { return {text, text.size()}; }

private:
    std::string_view text;
};

} // namespace net

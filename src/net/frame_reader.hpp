#pragma once
// Whole messages out of a byte stream that arrives in pieces of any size, as TCP and TLS hand it over:
// a header split over two reads, three frames in one. A frame's length is checked the moment its header
// is complete, so a peer announcing a huge frame is refused before a byte of it is kept. After the first
// error the stream has lost its framing for good: the reader stays failed and the connection must close.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/protocol.hpp"

namespace net {

class frame_reader {
public:
    // Keeps the bytes; nothing is decoded until next(). Throws protocol_error at once for a header
    // announcing a frame no message needs, so a caller feeding a loop stops reading from that peer.
    void feed(std::span<const std::uint8_t> bytes) {
        fail_if_failed();
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        check_header();
    }

    // The next whole message, or nothing while its last byte has not come. Throws protocol_error for
    // a frame that is no valid message.
    std::optional<message> next() {
        fail_if_failed();
        if (!check_header())
            return std::nullopt;
        const std::size_t length = frame_length(header());
        if (buffer.size() - start - frame_header_bytes < length)
            return std::nullopt;
        const std::span<const std::uint8_t> body(buffer.data() + start + frame_header_bytes, length);
        try {
            message m = decode_message(body[0], body.subspan(1));
            start += frame_header_bytes + length;
            compact();
            return m;
        } catch (const protocol_error& e) {
            failure = e.what();
            throw;
        }
    }

    // Bytes kept that belong to no message returned yet.
    std::size_t pending() const { return buffer.size() - start; }
    bool failed() const { return failure.has_value(); }

private:
    std::span<const std::uint8_t, frame_header_bytes> header() const {
        return std::span<const std::uint8_t, frame_header_bytes>(buffer.data() + start, frame_header_bytes);
    }

    // True when the next frame's header is complete and announces a length a message can have.
    bool check_header() {
        if (buffer.size() - start < frame_header_bytes)
            return false;
        try {
            frame_length(header());
        } catch (const protocol_error& e) {
            failure = e.what();
            buffer.clear();
            start = 0;
            throw;
        }
        return true;
    }

    void fail_if_failed() const {
        if (failure)
            throw protocol_error("the stream failed before: " + *failure);
    }

    // Consumed frames leave the front of the buffer once they are at least half of it, so a stream of
    // small frames costs linear time; a caller that takes every message before feeding more keeps no
    // more than one frame and one read.
    void compact() {
        if (start == buffer.size()) {
            buffer.clear();
            start = 0;
        } else if (start >= buffer.size() / 2) {
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
    }

    std::vector<std::uint8_t> buffer;
    std::size_t start = 0;
    std::optional<std::string> failure;
};

} // namespace net

// Any bytes as a peer's stream: first as one frame, then through the frame reader in pieces whose sizes
// the input's own bytes choose. A protocol_error is a normal outcome; a crash, a leak, a sanitizer
// report or any other exception is a fault. A message that decodes must be what the server relies on:
// encoded again it is accepted by the encoder and decodes to the same message, and the stream cut into
// pieces gives the same messages as the stream fed whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/frame_reader.hpp"
#include "net/protocol.hpp"
#include "require.hpp"

namespace {

// The messages of the whole stream until it ends or fails, and whether it failed.
std::pair<std::vector<net::message>, bool> read_stream(std::span<const std::uint8_t> bytes,
                                                       std::size_t piece) {
    net::frame_reader reader;
    std::vector<net::message> messages;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
            while (std::optional<net::message> m = reader.next())
                messages.push_back(std::move(*m));
        }
    } catch (const net::protocol_error&) {
        require(reader.failed());
        return {std::move(messages), true};
    }
    require(!reader.failed());
    return {std::move(messages), false};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const net::message m = net::decode_frame(bytes);
        const std::vector<std::uint8_t> again = net::encode_frame(m);
        require(net::decode_frame(again) == m);
    } catch (const net::protocol_error&) {
    }

    const auto whole = read_stream(bytes, std::max<std::size_t>(size, 1));
    for (const auto& m : whole.first)
        require(net::decode_frame(net::encode_frame(m)) == m);
    // Piece sizes from the first byte: 1 to 256, so header and body splits land everywhere.
    const std::size_t piece = size > 0 ? std::size_t{data[0]} + 1 : 1;
    const auto pieces = read_stream(bytes, piece);
    require(pieces.second == whole.second);
    require(pieces.first == whole.first);
    return 0;
}

#pragma once
// PNG files assembled byte by byte, so a test can state any header, bit depth, palette or interlacing,
// and zlib streams written by hand: stored (uncompressed) data, or zeros at deflate's highest ratio.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

using byte_vector = std::vector<unsigned char>;

struct png_header {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int bit_depth = 8;   // 8 or 16 for png_rows
    int colour_type = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    bool interlaced = false;
};

inline void append_big_endian(byte_vector& out, std::uint32_t value) {
    out.insert(out.end(), {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                           static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

inline std::uint32_t crc32(std::span<const unsigned char> data) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline byte_vector png_chunk(const std::string& type, std::span<const unsigned char> data) {
    byte_vector out;
    append_big_endian(out, static_cast<std::uint32_t>(data.size()));
    byte_vector body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    append_big_endian(out, crc32(body));
    return out;
}

// Signature and IHDR, then `chunks` (PLTE, tRNS, ...), the zlib data in one IDAT, and IEND.
inline byte_vector png_file(const png_header& header, std::span<const unsigned char> zlib_data,
                            const std::vector<std::pair<std::string, byte_vector>>& chunks = {}) {
    byte_vector out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    byte_vector ihdr;
    append_big_endian(ihdr, header.width);
    append_big_endian(ihdr, header.height);
    ihdr.insert(ihdr.end(),
                {static_cast<unsigned char>(header.bit_depth), static_cast<unsigned char>(header.colour_type),
                 0, 0, static_cast<unsigned char>(header.interlaced ? 1 : 0)});
    auto append = [&](const byte_vector& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    append(png_chunk("IHDR", ihdr));
    for (const auto& [type, data] : chunks)
        append(png_chunk(type, data));
    append(png_chunk("IDAT", zlib_data));
    append(png_chunk("IEND", {}));
    return out;
}

// The scanlines of a picture, each behind filter byte 0, in Adam7's seven passes when interlaced.
// `samples` holds the pixels top row first, 16-bit samples big-endian.
inline byte_vector png_rows(const png_header& header, std::span<const unsigned char> samples) {
    const int channels = std::array{1, 0, 3, 1, 2, 0, 4}[static_cast<std::size_t>(header.colour_type)];
    const std::size_t pixel_bytes = static_cast<std::size_t>(channels * header.bit_depth / 8);
    struct pass {
        std::uint32_t x0, y0, dx, dy;
    };
    const std::vector<pass> passes =
        header.interlaced ? std::vector<pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                          : std::vector<pass>{{0, 0, 1, 1}};
    byte_vector out;
    for (const pass& p : passes) {
        if (p.x0 >= header.width)
            continue; // an empty pass has no scanlines, not even filter bytes
        for (std::uint32_t y = p.y0; y < header.height; y += p.dy) {
            out.push_back(0);
            for (std::uint32_t x = p.x0; x < header.width; x += p.dx) {
                const auto at =
                    samples.begin() + static_cast<std::ptrdiff_t>((y * header.width + x) * pixel_bytes);
                out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(pixel_bytes));
            }
        }
    }
    return out;
}

inline void append_adler32(byte_vector& out, std::uint32_t a, std::uint32_t b) {
    append_big_endian(out, b << 16 | a);
}

// A zlib stream holding `data` in stored blocks.
inline byte_vector zlib_stored(std::span<const unsigned char> data) {
    byte_vector out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out.insert(out.end(), {static_cast<unsigned char>(last ? 1 : 0), static_cast<unsigned char>(length),
                               static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(~length),
                               static_cast<unsigned char>(~length >> 8)});
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    append_adler32(out, a, b);
    return out;
}

// A zlib stream of `count` zero bytes at close to deflate's highest ratio: one literal zero, copies of
// 258 bytes from 1 back (13 bits each), and literal zeros for the rest, in one block of fixed codes.
inline byte_vector zlib_zeros(std::size_t count) {
    byte_vector out = {0x78, 0x01};
    std::uint32_t buffer = 0;
    int used = 0;
    auto put = [&](std::uint32_t value, int length) { // least significant bit first
        buffer |= value << used;
        used += length;
        while (used >= 8) {
            out.push_back(static_cast<unsigned char>(buffer));
            buffer >>= 8;
            used -= 8;
        }
    };
    // Huffman codes go most significant bit first, so they are put reversed.
    auto put_code = [&](std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    };
    put(1, 1); // last block
    put(1, 2); // fixed codes
    std::size_t written = 0;
    if (count > 0) {
        put_code(0x30, 8); // literal 0
        written = 1;
    }
    for (; count - written >= 258; written += 258) {
        put_code(0xc5, 8); // length 258 (symbol 285)
        put_code(0, 5);    // distance 1
    }
    for (; written < count; ++written)
        put_code(0x30, 8);
    put_code(0, 7); // end of block (symbol 256)
    if (used > 0)
        put(0, 8 - used);
    append_adler32(out, 1, static_cast<std::uint32_t>(count % 65521));
    return out;
}

#pragma once
// The bytes of a message's payload: little-endian integers, IEEE floats and short strings written in
// order, and read back by a reader that trusts nothing. Every read checks that the bytes are there and
// every value its bound, and throws a protocol_error saying what was wrong; a peer is a stranger until
// the server has checked its password, and even then its client may be broken or hostile.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

namespace net {

// Bytes that are no valid frame or message, in words. The connection that sent them is closed.
struct protocol_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class byte_writer {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xff));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void vec3(const glm::vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // A string of at most 255 bytes behind its length; the caller has checked what it holds.
    void text(std::string_view s) {
        if (s.size() > 255)
            throw std::invalid_argument("a string longer than a message can carry");
        u8(static_cast<std::uint8_t>(s.size()));
        raw(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    // A string of at most 65535 bytes behind a u16 length, for what may be longer than a short text.
    void long_text(std::string_view s) {
        if (s.size() > 0xffff)
            throw std::invalid_argument("a string longer than a message can carry");
        u16(static_cast<std::uint16_t>(s.size()));
        raw(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    }
    void raw(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

    std::vector<std::uint8_t> bytes;
};

class byte_reader {
public:
    explicit byte_reader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    std::uint8_t u8(const char* what) {
        need(1, what);
        return bytes[at++];
    }
    std::uint16_t u16(const char* what) {
        const std::uint16_t low = u8(what);
        return static_cast<std::uint16_t>(low | std::uint16_t{u8(what)} << 8);
    }
    std::uint32_t u32(const char* what) {
        need(4, what);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{bytes[at + i]} << (8 * i);
        at += 4;
        return v;
    }
    std::int32_t i32(const char* what) { return static_cast<std::int32_t>(u32(what)); }
    bool flag(const char* what) {
        const std::uint8_t v = u8(what);
        if (v > 1)
            throw protocol_error(std::string(what) + " is " + std::to_string(v) + ", not 0 or 1");
        return v == 1;
    }
    // A finite float no larger than `bound` either way: infinities and NaN would poison every sum the
    // world makes with them.
    float f32(const char* what, float bound) {
        const float v = std::bit_cast<float>(u32(what));
        if (!std::isfinite(v) || std::abs(v) > bound)
            throw protocol_error(std::string(what) + " is not a finite number within " +
                                 std::to_string(bound));
        return v;
    }
    glm::vec3 vec3(const char* what, float bound) {
        const float x = f32(what, bound);
        const float y = f32(what, bound);
        const float z = f32(what, bound);
        return {x, y, z};
    }
    // A string of `min`..`max` bytes; the caller checks what it holds.
    std::string text(const char* what, std::size_t min, std::size_t max) {
        return string_of(u8(what), what, min, max);
    }
    // The same behind a u16 length.
    std::string long_text(const char* what, std::size_t min, std::size_t max) {
        return string_of(u16(what), what, min, max);
    }
    // Whatever is left, for a payload that ends with a blob.
    std::span<const std::uint8_t> rest() {
        const auto r = bytes.subspan(at);
        at = bytes.size();
        return r;
    }
    void expect_end(const char* what) const {
        if (at != bytes.size())
            throw protocol_error(std::to_string(bytes.size() - at) + " bytes follow the end of " + what);
    }

private:
    std::string string_of(std::size_t length, const char* what, std::size_t min, std::size_t max) {
        if (length < min || length > max)
            throw protocol_error(std::string(what) + " has " + std::to_string(length) + " bytes, not " +
                                 std::to_string(min) + " to " + std::to_string(max));
        need(length, what);
        std::string s(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return s;
    }

    void need(std::size_t n, const char* what) const {
        if (bytes.size() - at < n)
            throw protocol_error(std::string("the message ends inside ") + what);
    }

    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

} // namespace net

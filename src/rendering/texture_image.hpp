#pragma once
// Texture files decoded into pictures ready for upload: RGBA, 8 bits a channel, bottom row first as GL
// reads them. Players can swap these files, so everything about a file is bounded before stb_image
// spends memory on it: only PNG is read, the file's size and the picture's size are checked first,
// and the decoder itself (src/rendering/stb_image.cpp) refuses any allocation a picture within the caps never
// needs.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <stb_image.h>

// Thrown when an image file cannot be opened, read or decoded. The message names the file and says why.
struct texture_load_error : std::runtime_error {
    texture_load_error(const std::string& file, const std::string& reason)
        : std::runtime_error("The file " + file + " could not be loaded by STB_image. " + reason) {}
};

// A cube face never covers more than the screen, so texels beyond 4096 a side are never seen; every
// GL 3.3 driver in use takes 4096 (GL_MAX_TEXTURE_SIZE); and the cap holds a decoded picture to 64 MiB
// (128 MiB while stb_image narrows 16-bit samples). src/rendering/stb_image.cpp builds the decoder with the same
// limit.
inline constexpr int max_texture_side = 4096;

// Shipped textures are a few KB. 64 MiB still holds a 4096 x 4096 picture that compresses at all, and
// keeps a stray large file (or a device that never ends) from being read into memory.
inline constexpr std::size_t max_texture_file_bytes = std::size_t{64} << 20;

inline texture_load_error texture_too_large(const std::string& file) {
    const std::string cap = std::to_string(max_texture_file_bytes >> 20) + " MiB";
    return texture_load_error(file, "It is over " + cap + "; at most " + cap + " are accepted.");
}

// A decoded picture: width * height pixels of 4 bytes (red, green, blue, alpha), bottom row first.
class rgba_image {
public:
    rgba_image(rgba_image&& other) noexcept
        : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
          pixels_(std::move(other.pixels_)) {}
    rgba_image& operator=(rgba_image&& other) noexcept {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        pixels_ = std::move(other.pixels_);
        return *this;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::span<const unsigned char> pixels() const {
        return {pixels_.get(), static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4};
    }

private:
    struct stb_free {
        void operator()(unsigned char* pixels) const noexcept { stbi_image_free(pixels); }
    };
    using stb_pixels = std::unique_ptr<unsigned char[], stb_free>;

    rgba_image(int width, int height, stb_pixels pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}

    friend rgba_image decode_texture_image(std::span<const unsigned char> bytes, const std::string& file);

    int width_;
    int height_;
    stb_pixels pixels_;
};

// Decodes the bytes of a PNG file; `file` only names it in errors. Any channel count and bit depth
// becomes 8-bit RGBA.
inline rgba_image decode_texture_image(std::span<const unsigned char> bytes, const std::string& file) {
    constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr unsigned char ihdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Only the PNG decoder is built: stb_image's others (GIF, PSD, HDR, PIC, TGA, ...) have a longer
    // record of memory faults, and the game ships PNGs only.
    if (bytes.empty())
        throw texture_load_error(file, "It is empty.");
    if (bytes.size() < sizeof png_signature || !std::equal(png_signature, png_signature + 8, bytes.begin()))
        throw texture_load_error(file, "It is not a PNG file.");
    if (bytes.size() > max_texture_file_bytes)
        throw texture_too_large(file);
    // The picture's size is read here rather than through stbi_info, which only says "too large" once
    // the decoder's own limit is passed. The header must come first, so this is the size stb_image
    // decodes.
    if (bytes.size() < 8 + 8 + 13 || !std::equal(ihdr, ihdr + 8, bytes.begin() + 8))
        throw texture_load_error(file, "It does not start with a PNG header (IHDR).");
    auto big_endian = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
    };
    const std::uint32_t declared_width = big_endian(16);
    const std::uint32_t declared_height = big_endian(20);
    const std::string side = std::to_string(max_texture_side);
    if (declared_width > max_texture_side || declared_height > max_texture_side)
        throw texture_load_error(file, "It is " + std::to_string(declared_width) + "x" +
                                           std::to_string(declared_height) + " pixels; at most " + side +
                                           " on a side are accepted.");

    int width = 0;
    int height = 0;
    int channels_in_file = 0;
    rgba_image::stb_pixels pixels(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                                        &height, &channels_in_file, 4));
    if (!pixels) {
        // stb_image's reason may quote bytes of the file (an unknown chunk's type): only printable ones
        // reach the message.
        std::string reason;
        for (const char* c = stbi_failure_reason(); c && *c; ++c)
            reason += std::isprint(static_cast<unsigned char>(*c)) ? *c : '?';
        if (reason.empty())
            reason = "no reason given";
        // The decoder refuses any allocation larger than a picture within the cap needs
        // (src/rendering/stb_image.cpp); data that inflates beyond that ends here.
        if (reason == "outofmem")
            throw texture_load_error(file, "It needs more memory to decode than a picture of " + side + "x" +
                                               side + " pixels.");
        throw texture_load_error(file, "It is a damaged or unsupported PNG: " + reason + ".");
    }
    if (width <= 0 || height <= 0) // stb_image refuses these itself; the flip below relies on it
        throw texture_load_error(file, "It has no pixels.");

    // stb_image decodes top row first. Flipped here rather than through stb_image's flip flag, which is
    // shared state of the whole process.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    unsigned char* const rows = pixels.get();
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(height) - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(rows + top * row_bytes, rows + (top + 1) * row_bytes, rows + bottom * row_bytes);
    return rgba_image(width, height, std::move(pixels));
}

// Reads a whole file, refusing one over max_texture_file_bytes before reading it all.
inline std::vector<unsigned char> read_texture_file(const std::string& file) {
    std::error_code size_unknown; // not a regular file: the bounded read below still stops it
    const std::uintmax_t size = std::filesystem::file_size(file, size_unknown);
    if (!size_unknown && size > max_texture_file_bytes)
        throw texture_too_large(file);

    struct closer {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    errno = 0;
    const std::unique_ptr<std::FILE, closer> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw texture_load_error(file, std::string("It cannot be opened: ") + std::strerror(errno) + ".");

    std::vector<unsigned char> bytes;
    constexpr std::size_t step = std::size_t{1} << 16;
    std::size_t read = 0;
    do {
        bytes.resize(bytes.size() + step);
        read = std::fread(bytes.data() + bytes.size() - step, 1, step, in.get());
        bytes.resize(bytes.size() - step + read);
        if (bytes.size() > max_texture_file_bytes)
            throw texture_too_large(file);
    } while (read == step);
    if (std::ferror(in.get()))
        throw texture_load_error(file, std::string("It cannot be read: ") + std::strerror(errno) + ".");
    return bytes;
}

// Reads and decodes a texture file.
inline rgba_image load_texture_image(const std::string& file) {
    return decode_texture_image(read_texture_file(file), file);
}

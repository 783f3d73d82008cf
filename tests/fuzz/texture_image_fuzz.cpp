// Any bytes as the contents of a texture file. A texture_load_error is a normal outcome; a crash, a
// leak, a sanitizer report or any other exception is a fault. A picture that decodes must be what the
// upload relies on: width * height * 4 bytes, sides within the cap, and the rows of stb_image's own
// decoding in reverse order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "require.hpp"
#include "rendering/texture_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const rgba_image image = decode_texture_image({data, size}, "input");
        const int width = image.width();
        const int height = image.height();
        require(width >= 1 && width <= max_texture_side && height >= 1 && height <= max_texture_side);
        require(image.pixels().data() != nullptr);
        require(image.pixels().size() ==
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);

        int raw_width = 0;
        int raw_height = 0;
        int channels = 0;
        const std::unique_ptr<stbi_uc, void (*)(void*)> top_row_first(
            stbi_load_from_memory(data, static_cast<int>(size), &raw_width, &raw_height, &channels, 4),
            stbi_image_free);
        require(top_row_first && raw_width == width && raw_height == height);
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
        for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row)
            require(
                std::memcmp(image.pixels().data() + row * row_bytes,
                            top_row_first.get() + (static_cast<std::size_t>(height) - 1 - row) * row_bytes,
                            row_bytes) == 0);
    } catch (const texture_load_error&) {
    }
    return 0;
}

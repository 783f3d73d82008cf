// stb_image's PNG decoder, compiled once for the game, its tests and the fuzzer, with the limits of
// texture_image.hpp built in: only PNG, no file access (texture_image.hpp reads files itself, bounded),
// at most max_texture_side pixels on a side, and no allocation larger than the largest picture within
// that limit ever needs.

#include <cstddef>
#include <cstdlib>

#include "rendering/texture_image.hpp"

namespace {

// The largest buffer a picture within the cap needs: its inflated rows of 4 samples of 16 bits, each
// row behind its filter byte. Without this, a file of a few MB could make stb_image claim gigabytes:
// it keeps doubling its buffer while the data inflates beyond what the picture uses, and it allocates
// what a chunk's length claims before reading the chunk.
constexpr std::size_t max_allocation =
    std::size_t{max_texture_side} * (std::size_t{max_texture_side} * 8 + 1);

void* capped_malloc(std::size_t size) {
    return size > max_allocation ? nullptr : std::malloc(size);
}

void* capped_realloc(void* block, std::size_t size) {
    return size > max_allocation ? nullptr : std::realloc(block, size);
}

} // namespace

#define STBI_MALLOC(size) capped_malloc(size)
#define STBI_REALLOC(block, size) capped_realloc(block, size)
#define STBI_FREE(block) std::free(block)

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 4096
#include <stb_image.h>

static_assert(STBI_MAX_DIMENSIONS == max_texture_side, "the decoder and texture_image.hpp share one cap");

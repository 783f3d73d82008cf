#pragma once
// The glyphs rasterised so far, each at the size it was drawn at, so that a new line is composed from
// bitmaps already made. Bounded in glyphs and in bytes: the glyph that would pass either bound empties
// the cache first, and the glyphs in use are rasterised again as lines need them.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "rendering/font_face.hpp"

class glyph_cache {
public:
    static constexpr std::size_t max_glyphs = 4096;
    static constexpr std::size_t max_bytes = 8u << 20;

    // The glyph at the font's current size. The reference lasts until the next call.
    const glyph_bitmap& get(font_face& font, std::uint32_t glyph_index) {
        const std::uint64_t key = (std::uint64_t{glyph_index} << 16) | static_cast<std::uint64_t>(font.pixel_size());
        if (const auto known = glyphs.find(key); known != glyphs.end())
            return known->second;
        glyph_bitmap bitmap = font.rasterise(glyph_index);
        if (glyphs.size() >= max_glyphs || bytes + bitmap.coverage.size() > max_bytes) {
            glyphs.clear();
            bytes = 0;
            ++clear_count;
        }
        bytes += bitmap.coverage.size();
        return glyphs.emplace(key, std::move(bitmap)).first->second;
    }

    std::size_t glyph_count() const { return glyphs.size(); }
    std::size_t byte_count() const { return bytes; }
    int clears() const { return clear_count; }

private:
    std::unordered_map<std::uint64_t, glyph_bitmap> glyphs;
    std::size_t bytes = 0;
    int clear_count = 0;
};

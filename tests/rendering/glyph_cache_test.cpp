// The rasterised glyphs kept for composing lines: bounded in glyphs and in bytes, each bound from both
// sides; a line composed is its glyphs' coverage at their places, cut at the size asked.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "rendering/font_face.hpp"
#include "rendering/glyph_cache.hpp"
#include "rendering/line_bitmap.hpp"

namespace {

TEST(glyph_cache, holds_max_glyphs_and_empties_itself_for_the_next) {
    font_face font(default_font_file);
    font.set_pixel_size(font_face::min_pixel_size);
    glyph_cache cache;
    for (std::uint32_t glyph = 0; glyph < glyph_cache::max_glyphs; ++glyph)
        cache.get(font, glyph);
    EXPECT_EQ(cache.glyph_count(), glyph_cache::max_glyphs);
    EXPECT_EQ(cache.clears(), 0);
    // Found again, not added.
    cache.get(font, 36);
    EXPECT_EQ(cache.glyph_count(), glyph_cache::max_glyphs);
    cache.get(font, glyph_cache::max_glyphs);
    EXPECT_EQ(cache.clears(), 1);
    EXPECT_EQ(cache.glyph_count(), 1u);
}

TEST(glyph_cache, empties_itself_only_for_the_glyph_that_would_pass_max_bytes) {
    font_face font(default_font_file);
    font.set_pixel_size(font_face::max_pixel_size);
    glyph_cache cache;
    for (std::uint32_t glyph = 1; cache.clears() == 0; ++glyph) {
        ASSERT_LT(glyph, 3000u) << "max_bytes never reached";
        const std::size_t before = cache.byte_count();
        const std::size_t size = cache.get(font, glyph).coverage.size();
        if (cache.clears() == 0) {
            EXPECT_LE(cache.byte_count(), glyph_cache::max_bytes);
            EXPECT_EQ(cache.byte_count(), before + size);
        } else {
            EXPECT_GT(before + size, glyph_cache::max_bytes);
            EXPECT_EQ(cache.byte_count(), size);
        }
    }
}

TEST(line_bitmap, a_line_is_its_glyphs_at_their_places_cut_at_the_size_asked) {
    font_face font(default_font_file);
    font.set_pixel_size(24);
    glyph_cache cache;
    const line_bitmap whole = compose_line(font, cache, "Hi \u00c6!", {1000, 1000});
    // Its first glyph, at the ink's top-left corner, pixel for pixel.
    const shaped_glyph h = font.shape("H").at(0);
    const glyph_bitmap& bitmap = cache.get(font, h.index);
    EXPECT_EQ(whole.offset.x, bitmap.left);
    const int below_top = font.ascent() - bitmap.top - whole.offset.y;
    for (int y = 0; y < bitmap.rows; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            ASSERT_EQ(whole.coverage[static_cast<std::size_t>(y + below_top) * whole.size.x + x],
                      bitmap.coverage[static_cast<std::size_t>(y) * bitmap.width + x]);
    // Cut: the same pixels, fewer of them.
    const glm::ivec2 small{whole.size.x / 2, whole.size.y - 3};
    const line_bitmap cut = compose_line(font, cache, "Hi \u00c6!", small);
    ASSERT_EQ(cut.size, small);
    EXPECT_EQ(cut.offset, whole.offset);
    for (int y = 0; y < small.y; ++y)
        for (int x = 0; x < small.x; ++x)
            ASSERT_EQ(cut.coverage[static_cast<std::size_t>(y) * small.x + x],
                      whole.coverage[static_cast<std::size_t>(y) * whole.size.x + x]);
    // No ink, no bitmap.
    EXPECT_EQ(compose_line(font, cache, "   ", {1000, 1000}).size, glm::ivec2(0, 0));
}

} // namespace

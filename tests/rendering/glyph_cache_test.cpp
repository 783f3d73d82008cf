// The rasterised glyphs kept for composing lines: bounded in glyphs and in bytes, each bound from both
// sides; a line composed is its glyphs' coverage at their places, cut at the size asked; the boxes a
// line's quads are cut to hold each of its inked pixels (and its shadow's) once and leave out the
// blank rows over short letters and the spaces between words.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendering/font_face.hpp"
#include "rendering/glyph_cache.hpp"
#include "rendering/ink_boxes.hpp"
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

// A line drawn from text: rows of '#' (full coverage), '+' (partial) and ' ' (none).
line_bitmap bitmap_of(const std::vector<std::string>& rows) {
    line_bitmap line;
    line.size = {static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size())};
    for (const std::string& row : rows)
        for (const char c : row)
            line.coverage.push_back(c == '#' ? 255 : c == '+' ? 40 : 0);
    return line;
}

// How many boxes hold each pixel of the line's bitmap (a pixel larger each way with the shadow), and
// whether each pixel needs one: inked by the line or, with the shadow, by the line a pixel up and left.
struct box_check {
    int outside = 0;    // box pixels beyond the bitmap
    int twice = 0;      // pixels in more than one box
    int left_out = 0;   // inked pixels in no box
    int blank = 0;      // pixels in a box with no ink
    int loose = 0;      // box edges without ink on them
};

box_check check(const line_bitmap& line, const std::vector<ink_box>& boxes, bool shadowed) {
    const int grown = shadowed ? 1 : 0;
    const glm::ivec2 size = line.size + grown;
    const auto inked = [&](int x, int y) {
        const auto at = [&](int u, int v) {
            return u >= 0 && v >= 0 && u < line.size.x && v < line.size.y &&
                   line.coverage[static_cast<std::size_t>(v) * line.size.x + u] != 0;
        };
        return at(x, y) || (shadowed && at(x - 1, y - 1));
    };
    box_check out;
    std::vector<int> held(static_cast<std::size_t>(size.x) * size.y, 0);
    for (const ink_box& b : boxes) {
        bool top = false, bottom = false, left = false, right = false;
        for (int y = b.corner.y; y < b.corner.y + b.size.y; ++y)
            for (int x = b.corner.x; x < b.corner.x + b.size.x; ++x) {
                if (x < 0 || y < 0 || x >= size.x || y >= size.y) {
                    ++out.outside;
                    continue;
                }
                ++held[static_cast<std::size_t>(y) * size.x + x];
                const bool ink = inked(x, y);
                out.blank += !ink;
                top |= ink && y == b.corner.y;
                bottom |= ink && y == b.corner.y + b.size.y - 1;
                left |= ink && x == b.corner.x;
                right |= ink && x == b.corner.x + b.size.x - 1;
            }
        out.loose += !top + !bottom + !left + !right;
    }
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const int n = held[static_cast<std::size_t>(y) * size.x + x];
            out.twice += n > 1;
            out.left_out += n == 0 && inked(x, y);
        }
    return out;
}

TEST(ink_boxes, hold_every_inked_pixel_once_and_leave_out_the_blank_rows_and_gaps) {
    const std::vector<std::string> short_after_tall = {
        "##                                                          ",
        "##                                                          ",
        "##                                                          ",
        "##                                                          ",
        "##  ++++++++++++++++++++++++++++++++++++++++++++++++++++++  ",
        "## ######################################################## ",
        "## #                                                      # ",
        "## ######################################################## ",
    };
    const std::vector<std::string> two_words = {
        "#####                                             #####",
        "#   #                                             #   #",
        "#####                                             #####",
    };
    // Ink in touching diagonals, where the shadow of one column lands on the next one's ink.
    const std::vector<std::string> diagonal = {
        "#   ",
        " #  ",
        "  # ",
        "   #",
    };
    const struct {
        const char* name;
        std::vector<std::string> rows;
        int most_blank;  // pixels in boxes without ink, at most, without the shadow
        std::size_t least_boxes;
    } cases[] = {
        {"short letters after a tall one", short_after_tall, 60 * 8 / 3, 2},
        {"two words far apart", two_words, 10, 2},
        {"a diagonal", diagonal, 12, 1},
        {"a single pixel", {"#"}, 0, 1},
    };
    for (const auto& c : cases) {
        const line_bitmap line = bitmap_of(c.rows);
        for (const bool shadowed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (shadowed ? ", shadowed" : ""));
            const std::vector<ink_box> boxes = ink_boxes(line, shadowed);
            const box_check got = check(line, boxes, shadowed);
            EXPECT_EQ(got.outside, 0);
            EXPECT_EQ(got.twice, 0);
            EXPECT_EQ(got.left_out, 0);
            EXPECT_EQ(got.loose, 0);
            EXPECT_GE(boxes.size(), c.least_boxes);
            if (!shadowed) {
                EXPECT_LE(got.blank, c.most_blank);
            }
        }
    }
    EXPECT_TRUE(ink_boxes(line_bitmap{}, true).empty());
}

// Lines as the chat shows them, from the font: every inked pixel held once, in a handful of boxes
// that shade far fewer pixels than the line's whole box.
TEST(ink_boxes, cut_a_chat_line_to_a_handful_of_boxes_smaller_than_its_box) {
    font_face font(default_font_file);
    glyph_cache cache;
    for (const int size : {12, 16, 33}) {
        font.set_pixel_size(size);
        for (const char* text : {"ada: anyone near the spawn? I need a hand with the tower",
                                 "bj\u00f6rn: Gr\u00fc\u00dfe aus dem Norden, \u00c6r\u00f8 is that way"}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(size) + " px");
            const line_bitmap line = compose_line(font, cache, text, {2048, 2048});
            const std::vector<ink_box> boxes = ink_boxes(line, true);
            const box_check got = check(line, boxes, true);
            EXPECT_EQ(got.twice, 0);
            EXPECT_EQ(got.left_out, 0);
            EXPECT_EQ(got.outside, 0);
            long area = 0;
            for (const ink_box& b : boxes)
                area += long{b.size.x} * b.size.y;
            EXPECT_LT(area, 0.85 * (line.size.x + 1) * (line.size.y + 1));
            EXPECT_LE(boxes.size(), 4u + static_cast<std::size_t>(line.size.x) / 32);
        }
    }
}

} // namespace

// Text drawn into an offscreen framebuffer and read back: each line inside the box measure gives it and
// in its colour; each glyph exactly the coverage FreeType rasterises at the size drawn, at two
// framebuffer sizes; invalid UTF-8 drawn as U+FFFD; a full atlas emptied without a wrong pixel; a line
// wider than the atlas cut there; the atlas's limits from both sides; the GL state kept; quads cut to
// the ink drawing the pixels of the whole line's quad.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "gl_test_context.hpp"
#include "rendering/font_face.hpp"
#include "rendering/line_atlas.hpp"
#include "rendering/text_renderer.hpp"

namespace {

constexpr rgba black{0, 0, 0, 0};

// A read-back with rows from the top, as text positions are given.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<rgba> pixels;
    rgba at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct ink_box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    int inked = 0;                                 // pixels not black
    int partial = 0;                               // pixels neither black nor fully covered
};

ink_box ink_of(const picture& p) {
    ink_box box{p.width, p.height, 0, 0, 0, 0};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const rgba c = p.at(x, y);
            if (c == black)
                continue;
            ++box.inked;
            if (c.a != 255)
                ++box.partial;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

picture read_top_down(const offscreen_target& target) {
    const std::vector<rgba> bottom_up = target.pixels();
    picture p{target.width(), target.height(), {}};
    for (int y = target.height() - 1; y >= 0; --y)
        p.pixels.insert(p.pixels.end(), bottom_up.begin() + static_cast<std::ptrdiff_t>(y) * target.width(),
                        bottom_up.begin() + static_cast<std::ptrdiff_t>(y + 1) * target.width());
    return p;
}

class text_renderer_test : public gl_test {
protected:
    text_renderer text;

    // One line drawn alone on a cleared framebuffer of that size.
    static picture draw(text_renderer& with, glm::ivec2 framebuffer, const std::string& line, glm::ivec2 at,
                        int size, glm::vec4 colour = {1, 1, 1, 1}) {
        const offscreen_target target(framebuffer.x, framebuffer.y);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        with.start(framebuffer);
        with.add(line, at, size, colour);
        with.finish();
        const std::vector<rgba> bottom_up = target.pixels();
        picture p{framebuffer.x, framebuffer.y, {}};
        for (int y = framebuffer.y - 1; y >= 0; --y)
            p.pixels.insert(p.pixels.end(), bottom_up.begin() + static_cast<std::ptrdiff_t>(y) * framebuffer.x,
                            bottom_up.begin() + static_cast<std::ptrdiff_t>(y + 1) * framebuffer.x);
        return p;
    }
    picture draw(glm::ivec2 framebuffer, const std::string& line, glm::ivec2 at, int size,
                 glm::vec4 colour = {1, 1, 1, 1}) {
        return draw(text, framebuffer, line, at, size, colour);
    }
};

TEST_F(text_renderer_test, a_line_lies_in_its_measured_box_in_its_colour) {
    const struct {
        const char* line;
        int size;
    } cases[] = {
        {"Gr\u00fc\u00dfe, \u00c6r\u00f8", 16}, {"Gr\u00fc\u00dfe, \u00c6r\u00f8", 33},
        {"\u00c5ngstr\u00f6m \u00c9t\u00e9 na\u00efve", 24}, {"Hello, world", 12},
    };
    const glm::ivec2 framebuffer{480, 90};
    const glm::ivec2 at{17, 9};
    // Orange, so that each channel shows its own share of the colour.
    const glm::vec4 orange{1.0f, 0.5f, 0.25f, 1.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.size) + " px");
        const text_extent extent = text.measure(c.line, c.size);
        const picture p = draw(framebuffer, c.line, at, c.size, orange);
        const ink_box ink = ink_of(p);
        ASSERT_GT(ink.inked, 0);
        // Nothing outside the box, and the box no larger than the ink with the glyphs' side bearings.
        EXPECT_GE(ink.left, at.x);
        EXPECT_LE(ink.right, at.x + extent.width);
        EXPECT_GE(ink.top, at.y);
        EXPECT_LE(ink.bottom, at.y + extent.height());
        EXPECT_LE(ink.left, at.x + c.size / 4);
        EXPECT_GE(ink.right, at.x + extent.width - c.size / 4);
        // The accents reach up near the box's top, the descender below the baseline.
        EXPECT_LE(ink.top, at.y + extent.ascent / 4);
        EXPECT_GT(ink.bottom, at.y + extent.ascent);

        // Every pixel is the colour at its coverage (blended over black), and at full coverage the
        // colour itself (from 16 px on, horizontal strokes cover some pixels whole).
        int full = 0;
        for (const rgba px : p.pixels) {
            if (px == black)
                continue;
            EXPECT_EQ(px.r, px.a);
            EXPECT_NEAR(px.g, px.a * 0.5, 1.0);
            EXPECT_NEAR(px.b, px.a * 0.25, 1.0);
            if (px.a == 255) {
                ++full;
                EXPECT_EQ(px, (rgba{255, 128, 64, 255}));
            }
        }
        if (c.size >= 16) {
            EXPECT_GT(full, 0);
        }
    }
}

TEST_F(text_renderer_test, each_glyph_is_freetypes_coverage_at_the_size_drawn_one_texel_a_pixel) {
    font_face font(default_font_file);
    // The same text at twice the size in a framebuffer twice as large, as in a window made larger.
    const struct {
        glm::ivec2 framebuffer;
        int size;
        glm::ivec2 at;
    } cases[] = {{{200, 100}, 20, {13, 7}}, {{400, 200}, 40, {26, 14}}};
    std::vector<double> partial_share;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " px in " + std::to_string(c.framebuffer.x) + "x" +
                     std::to_string(c.framebuffer.y));
        for (const char* letter : {"H", "\u00df", "\u00c6", "g"}) {
            SCOPED_TRACE(letter);
            font.set_pixel_size(c.size);
            const shaped_glyph glyph = font.shape(letter).at(0);
            const glyph_bitmap bitmap = font.rasterise(glyph.index);
            ASSERT_GT(bitmap.width, 0);
            const int left = c.at.x + (glyph.x_offset + 32) / 64 + bitmap.left;
            const int top = c.at.y + font.ascent() - bitmap.top;

            const picture p = draw(c.framebuffer, letter, c.at, c.size);
            int wrong = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const int bx = x - left;
                    const int by = y - top;
                    const bool inside = bx >= 0 && by >= 0 && bx < bitmap.width && by < bitmap.rows;
                    const int expected =
                        inside ? bitmap.coverage[static_cast<std::size_t>(by) * bitmap.width + bx] : 0;
                    const rgba px = p.at(x, y);
                    if (std::abs(px.a - expected) > 1 || std::abs(px.r - expected) > 1)
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
        // Crisp: the edges, the only partly covered pixels, grow with the size, the ink with its square.
        const ink_box ink = ink_of(draw(c.framebuffer, "Gr\u00fc\u00dfe, \u00c6r\u00f8", c.at, c.size));
        partial_share.push_back(static_cast<double>(ink.partial) / ink.inked);
    }
    EXPECT_LT(partial_share[1], partial_share[0] * 0.75);
}

// A line over its shadow in one quad: every pixel as the shadow drawn first, a pixel down and right,
// and the line blended over it (within two steps of 8-bit rounding: each pass rounds what it blends),
// over a background that is not black so that what lies under shows through; the line's own texels
// only, never its neighbours' in the atlas.
TEST_F(text_renderer_test, a_shadowed_line_is_its_shadow_drawn_first_and_the_line_over_it) {
    const glm::ivec2 framebuffer{240, 40};
    const glm::vec4 fill{1.0f, 0.85f, 0.3f, 1.0f};
    const glm::vec4 shadow{0.05f, 0.05f, 0.08f, 0.9f};
    // Neighbours in the atlas, right beside and under the line, that a shadow reading past its line's
    // texels would show.
    for (const char* other : {"\u2588\u2588\u2588\u2588\u2588\u2588", "|||||||||||||||||"}) {
        const picture p = draw(framebuffer, other, {3, 3}, 17);
        ASSERT_GT(ink_of(p).inked, 0);
    }
    const std::string line = "Gr\u00fc\u00dfe, \u0141\u00f3d\u017a \u2713";
    const glm::ivec2 at{9, 7};
    const auto drawn = [&](bool one_quad) {
        const offscreen_target target(framebuffer.x, framebuffer.y);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        text.start(framebuffer);
        if (one_quad) {
            text.add_shadowed(line, at, 17, fill, shadow);
        } else {
            text.add(line, at + glm::ivec2{1, 1}, 17, shadow);
            text.add(line, at, 17, fill);
        }
        text.finish();
        return target.pixels();
    };
    const std::vector<rgba> one = drawn(true), two = drawn(false);
    ASSERT_EQ(one.size(), two.size());
    int differing = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_NEAR(one[i].r, two[i].r, 2) << "pixel " << i;
        EXPECT_NEAR(one[i].g, two[i].g, 2) << "pixel " << i;
        EXPECT_NEAR(one[i].b, two[i].b, 2) << "pixel " << i;
        EXPECT_NEAR(one[i].a, two[i].a, 2) << "pixel " << i;
        differing += one[i] != rgba{51, 102, 153, 255};
    }
    EXPECT_GT(differing, 300) << "nothing drawn";
}

// Quads cut to a line's ink draw exactly the pixels of the line's one quad: alone and over a shadow,
// at sizes from small to large and at odd places, with a shadow in a colour of its own, and for a line
// as wide as the atlas, whose ink and shadow are cut at its side.
TEST_F(text_renderer_test, quads_cut_to_the_ink_draw_the_pixels_of_the_whole_line) {
    const struct {
        const char* line;
        int size;
        int atlas_side;
    } cases[] = {
        {"ada: anyone near the spawn? I need a hand with the tower", 16, line_atlas::default_side},
        {"Ångström Été naïve, jüüp Qg|_ ☕", 12, line_atlas::default_side},
        {"Grüße, Łódź ✓   i  .  ,", 33, line_atlas::default_side},
        {"Grüße, Ærø and more", 20, 128},
    };
    const glm::ivec2 framebuffer{480, 60};
    const glm::vec4 fill{1.0f, 0.85f, 0.3f, 0.9f};
    const glm::vec4 shadow{0.05f, 0.05f, 0.08f, 0.9f};
    for (const auto& c : cases) {
        text_renderer cut(default_font_file, c.atlas_side);
        text_renderer whole(default_font_file, c.atlas_side, text_renderer::quads::whole_line);
        for (const bool shadowed : {false, true})
            for (const glm::ivec2 at : {glm::ivec2{8, 5}, glm::ivec2{11, 7}}) {
                SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.size) + " px" +
                             (shadowed ? ", shadowed" : ""));
                const auto drawn = [&](text_renderer& with) {
                    const offscreen_target target(framebuffer.x, framebuffer.y);
                    glClearColor(0.45f, 0.65f, 0.9f, 1.0f);
                    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                    with.start(framebuffer);
                    if (shadowed)
                        with.add_shadowed(c.line, at, c.size, fill, shadow);
                    else
                        with.add(c.line, at, c.size, fill);
                    with.finish();
                    return read_top_down(target);
                };
                const picture expected = drawn(whole);
                int changed = 0;
                for (const rgba px : expected.pixels)
                    changed += px != rgba{115, 166, 230, 255};
                EXPECT_GT(changed, 200);
                EXPECT_EQ(drawn(cut).pixels, expected.pixels);
            }
    }
}

TEST_F(text_renderer_test, invalid_utf8_is_drawn_as_the_replacement_character) {
    const struct {
        const char* name;
        std::string invalid;
        std::string as_drawn;
    } cases[] = {
        {"a byte no UTF-8 has", "A\xff" "B", "A\uFFFD" "B"},
        {"a stray continuation byte", "A\x80" "B", "A\uFFFD" "B"},
        {"a sequence cut short at the end", "AB\xc3", "AB\uFFFD"},
        {"a lead byte followed by a letter", "A\xe2" "B", "A\uFFFD" "B"},
    };
    const glm::ivec2 framebuffer{160, 48};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text.measure(c.invalid, 20).width, text.measure(c.as_drawn, 20).width);
        const picture drawn = draw(framebuffer, c.invalid, {4, 4}, 20);
        EXPECT_EQ(drawn.pixels, draw(framebuffer, c.as_drawn, {4, 4}, 20).pixels);
        // U+FFFD has a glyph of its own in the font, wider than the two letters' gap.
        EXPECT_GT(text.measure(c.invalid, 20).width, text.measure("AB", 20).width + 8);
    }
}

// Many lines in one frame, as a chat history shows them.
void add_words(text_renderer& text, glm::ivec2 framebuffer) {
    const char* words[] = {"Gr\u00fc\u00dfe,", "\u00c6r\u00f8", "quick", "brown", "fox", "jumps", "over",
                           "the", "lazy", "dog", "na\u00efve", "caf\u00e9"};
    text.start(framebuffer);
    int i = 0;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 4; ++column, ++i)
            text.add(words[i % 12], {4 + column * 96, 4 + row * 26}, 18 + i % 5, {1, 1, 1, 1});
    text.finish();
}

picture words_through(text_renderer& text) {
    const offscreen_target target(400, 164);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    add_words(text, {target.width(), target.height()});
    return read_top_down(target);
}

TEST_F(text_renderer_test, a_full_atlas_is_emptied_and_every_pixel_is_still_right) {
    // 96 texels a side hold a few words: the frame's 24 fill it several times over.
    text_renderer small(default_font_file, 96);
    const picture through_small = words_through(small);
    EXPECT_GT(small.atlas_clears(), 1);
    const picture through_large = words_through(text);
    EXPECT_EQ(text.atlas_clears(), 0);
    EXPECT_EQ(text.lines_in_atlas(), 24u);
    EXPECT_EQ(through_small.pixels, through_large.pixels);
    // And again, from the atlas as the last clear left it.
    EXPECT_EQ(words_through(small).pixels, through_large.pixels);
    // A line drawn again is found, not added.
    words_through(text);
    EXPECT_EQ(text.lines_in_atlas(), 24u);
}

TEST_F(text_renderer_test, a_line_is_inked_up_to_the_atlas_side_and_cut_beyond) {
    text_renderer narrow(default_font_file, 128);
    const glm::ivec2 framebuffer{400, 40};
    const struct {
        const char* line;
        bool cut;
    } cases[] = {{"Gr\u00fc\u00dfe, \u00c6r", false}, {"Gr\u00fc\u00dfe, \u00c6r\u00f8 and more", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const picture whole = draw(framebuffer, c.line, {5, 5}, 20);
        const picture drawn = draw(narrow, framebuffer, c.line, {5, 5}, 20);
        const ink_box ink = ink_of(whole);
        ASSERT_EQ(ink.right - ink.left > 128, c.cut);
        for (int y = 0; y < framebuffer.y; ++y)
            for (int x = 0; x < framebuffer.x; ++x)
                ASSERT_EQ(drawn.at(x, y), x < ink.left + 128 ? whole.at(x, y) : black) << x << ", " << y;
    }
}

TEST_F(text_renderer_test, the_atlas_holds_max_lines_and_refuses_the_next) {
    line_atlas atlas(64);
    line_bitmap dot{{0, 0}, {1, 1}, {255}};
    line_bitmap no_ink;
    // Lines without ink take no texels but count, so the bound holds for them too.
    for (std::size_t line = 0; line + 1 < line_atlas::max_lines; ++line)
        ASSERT_TRUE(atlas.insert("empty " + std::to_string(line), no_ink).has_value()) << line;
    ASSERT_TRUE(atlas.insert("the last", dot).has_value());
    EXPECT_EQ(atlas.line_count(), line_atlas::max_lines);
    EXPECT_FALSE(atlas.insert("one more", dot).has_value());
    // A line already held is still found.
    EXPECT_TRUE(atlas.find("the last").has_value());
    atlas.clear();
    EXPECT_FALSE(atlas.find("the last").has_value());
    EXPECT_TRUE(atlas.insert("one more", dot).has_value());
}

TEST_F(text_renderer_test, the_atlas_holds_max_key_bytes_of_text_and_refuses_more) {
    line_atlas atlas(64);
    const line_bitmap no_ink;
    const std::size_t key_size = line_atlas::max_key_bytes / 256;
    for (std::size_t line = 0; line < 256; ++line) {
        std::string key(key_size, 'k');
        key.replace(0, 8, std::to_string(10000000 + line));
        ASSERT_TRUE(atlas.insert(key, no_ink).has_value()) << line;
    }
    EXPECT_FALSE(atlas.insert("x", no_ink).has_value());
    atlas.clear();
    EXPECT_TRUE(atlas.insert("x", no_ink).has_value());
}

TEST_F(text_renderer_test, sizes_outside_the_fonts_range_are_refused) {
    EXPECT_NO_THROW(text.measure("A", font_face::min_pixel_size));
    EXPECT_NO_THROW(text.measure("A", font_face::max_pixel_size));
    EXPECT_THROW(text.measure("A", font_face::min_pixel_size - 1), std::invalid_argument);
    EXPECT_THROW(text.measure("A", font_face::max_pixel_size + 1), std::invalid_argument);
    text.start({64, 64});
    EXPECT_THROW(text.add("A", {0, 0}, font_face::max_pixel_size + 1, {1, 1, 1, 1}), std::invalid_argument);
    text.finish();
    EXPECT_THROW(text.add("A", {0, 0}, 16, {1, 1, 1, 1}), std::logic_error);
}

TEST_F(text_renderer_test, drawing_leaves_the_gl_state_it_found) {
    const offscreen_target target(64, 64);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);

    text_renderer other; // making one binds nothing of its own either
    for (text_renderer* r : {&text, &other}) {
        r->start({64, 64});
        r->add("Ab\u00e7", {2, 2}, 20, {1, 1, 1, 1});
        r->finish();
    }
    EXPECT_EQ(get_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    EXPECT_EQ(get_integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vao));
    EXPECT_EQ(get_integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(get_integer(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(get_integer(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
}

} // namespace

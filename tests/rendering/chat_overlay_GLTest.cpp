// The chat over the frame, read back from an offscreen framebuffer: a line with non-ASCII letters in
// its row above the typed line is drawn pixel for pixel as the same line drawn alone in the chat's
// style (over its shadow, at its size and place), so nothing of the chat's layout garbles or moves it; the
// typed line likewise in the bottom row; and the letters beyond ASCII are really drawn. The chat's
// quads cut to the ink draw exactly the pixels of one quad a line.

#include <array>
#include <tuple>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "gl_test_context.hpp"
#include "rendering/chat_overlay.hpp"
#include "rendering/text_renderer.hpp"

namespace {

constexpr glm::ivec2 framebuffer{480, 160};

class chat_overlay_test : public gl_test {
protected:
    // What `draw` puts on a framebuffer cleared to `background`.
    template <typename Draw> static std::vector<rgba> picture_of(Draw draw, glm::vec4 background = glm::vec4(0.0f)) {
        const offscreen_target target(framebuffer.x, framebuffer.y);
        glViewport(0, 0, framebuffer.x, framebuffer.y);
        glClearColor(background.r, background.g, background.b, background.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        return target.pixels();
    }

    // The line alone, as the chat draws one: a dark copy a pixel down and right, then the line.
    static std::vector<rgba> alone(text_renderer& text, const std::string& line, glm::ivec2 top_left, glm::vec4 colour) {
        return picture_of([&] {
            text.start(framebuffer);
            text.add_shadowed(line, top_left, chat_overlay::pixel_size, colour, chat_overlay::shadow);
            text.finish();
        });
    }

    static int inked(const std::vector<rgba>& pixels) {
        int count = 0;
        for (const rgba& p : pixels)
            count += p != rgba{0, 0, 0, 0};
        return count;
    }
};

TEST_F(chat_overlay_test, a_line_of_non_ascii_letters_is_drawn_as_the_line_drawn_alone) {
    chat_overlay overlay;
    text_renderer text;
    const std::string line = "\u00c6sa: Gr\u00fc\u00dfe, \u0141\u00f3d\u017a! \u0436\u0443\u043a \u03a9 \u20ac";
    const glm::vec4 colour{1.0f, 0.85f, 0.3f, 1.0f};
    const int step = overlay.line_step();
    // The newest line sits right above the row of the typed line, at the left margin.
    const glm::ivec2 row{chat_overlay::margin, framebuffer.y - chat_overlay::margin - 2 * step};

    const std::array<chat_text, 1> one{{{line, colour}}};
    const auto shown = picture_of([&] { overlay.draw(one, nullptr, false, {}); });
    const auto expected = alone(text, line, row, colour);
    EXPECT_GT(inked(expected), 300);
    EXPECT_EQ(shown, expected);

    // The typed line, open: "> ", the text and the cursor bar in the bottom row, the line above it.
    const std::string typed = "\u00e9t\u00e9 \u00e0 \u0141\u00f3d\u017a";
    const auto with_typing = picture_of([&] { overlay.draw(one, &typed, false, {}); });
    const auto both = picture_of([&] {
        text.start(framebuffer);
        for (const auto& [t, at, c] : {std::tuple{line, row, colour},
                                       std::tuple{"> " + typed + "|", row + glm::ivec2{0, step}, chat_overlay::white}}) {
            text.add_shadowed(t, at, chat_overlay::pixel_size, c, chat_overlay::shadow);
        }
        text.finish();
    });
    EXPECT_EQ(with_typing, both);

    // The letters beyond ASCII are drawn as themselves, not as the ASCII letters they look like.
    const std::string folded = "Asa: Gruse, Lodz! zuk O E";
    EXPECT_NE(shown, alone(text, folded, row, colour));
}

// Every pixel the same whether each line is one quad or quads cut to its ink, for the lines, the typed
// line and the players' table together, over a sky-like background that shows any pixel blended twice
// or left out.
TEST_F(chat_overlay_test, the_chat_cut_to_its_ink_is_the_chat_drawn_a_quad_a_line) {
    chat_overlay cut, whole(default_font_file, text_renderer::quads::whole_line);
    const std::array<chat_text, 6> lines{{
        {"ada: anyone near the spawn? I need a hand with the tower"},
        {"grace: on my way, café first ☕", {0.6f, 1.0f, 0.6f, 1.0f}},
        {"[server] the world is saved every second", {1.0f, 0.85f, 0.3f, 0.8f}},
        {"björn: Grüße aus dem Norden, Ærø is that way"},
        {"łucja: dziękuję! żółw found, jüüp, Qg|"},
        {"grace: 12:34 meet at the tower, bring white cubes ... a line too long for one row of it"},
    }};
    const std::string typed = "wähle den Weg über den Hügel";
    const std::array<player_row, 2> rows{{{"ada", "23 ms"}, {"björn", "140 ms"}}};
    const glm::vec4 sky{0.45f, 0.65f, 0.9f, 1.0f};
    const auto drawn = [&](chat_overlay& overlay) {
        return picture_of([&] { overlay.draw(lines, &typed, true, rows); }, sky);
    };
    const auto expected = drawn(whole);
    const auto background = picture_of([] {}, sky);
    int differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        differing += expected[i] != background[i];
    EXPECT_GT(differing, 4000) << "too little drawn to tell";
    EXPECT_EQ(drawn(cut), expected);
}

TEST_F(chat_overlay_test, a_line_wider_than_the_window_takes_rows_broken_at_spaces) {
    chat_overlay overlay;
    const std::string line = "b\u00f8rk: the longest line a player may say goes on and on, \u00fcber H\u00fcgel und "
                             "T\u00e4ler, past the window's edge and onto the next row";
    const int width = framebuffer.x - 2 * chat_overlay::margin;
    const std::vector<std::string>& rows = overlay.wrapped(line, width);
    ASSERT_GE(rows.size(), 2u);
    std::string joined;
    for (const std::string& row : rows) {
        EXPECT_LE(overlay.width_of(row), width) << row;
        EXPECT_NE(row.front(), ' ');
        joined += (joined.empty() ? "" : " ") + row;
    }
    EXPECT_EQ(joined, line) << "a row lost or cut a word";
    // A word longer than a row is cut inside, at a character's start.
    const std::string word(200, 'w');
    for (const std::string& row : overlay.wrapped("\u00e9" + word + "\u00e9", width))
        EXPECT_LE(overlay.width_of(row), width);

    // Drawn: ink in the rows above the newest one, none past the right margin but the shadow's pixel.
    const std::array<chat_text, 1> one{{{line, chat_overlay::white}}};
    const auto shown = picture_of([&] { overlay.draw(one, nullptr, false, {}); });
    const auto inked_at = [&](int top_row_from_top, int bottom_row_from_top, int from_x, int to_x) {
        int count = 0;
        for (int y = top_row_from_top; y < bottom_row_from_top; ++y)
            for (int x = from_x; x < to_x; ++x)
                count += shown[static_cast<std::size_t>(framebuffer.y - 1 - y) * framebuffer.x + x] != rgba{0, 0, 0, 0};
        return count;
    };
    const int step = overlay.line_step();
    const int newest = framebuffer.y - chat_overlay::margin - 2 * step;
    EXPECT_GT(inked_at(newest, newest + step, 0, framebuffer.x), 0);
    EXPECT_GT(inked_at(newest - step, newest, 0, framebuffer.x), 0) << "no second row";
    EXPECT_EQ(inked_at(0, framebuffer.y, framebuffer.x - chat_overlay::margin + 1, framebuffer.x), 0);
}

} // namespace

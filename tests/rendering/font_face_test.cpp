// The font without a window: HarfBuzz's shaping in use (composed marks, Arabic joining forms), the
// bounds on the font file from both sides, and the bound on the text shaped.

#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "rendering/font_face.hpp"

namespace {

std::int64_t advance_of(const std::vector<shaped_glyph>& glyphs) {
    return std::accumulate(glyphs.begin(), glyphs.end(), std::int64_t{0},
                           [](std::int64_t sum, const shaped_glyph& g) { return sum + g.x_advance; });
}

std::vector<std::uint32_t> indices_of(const std::vector<shaped_glyph>& glyphs) {
    std::vector<std::uint32_t> out;
    for (const shaped_glyph& g : glyphs)
        out.push_back(g.index);
    return out;
}

TEST(font_face, text_is_shaped_as_the_font_intends) {
    font_face font(default_font_file);
    font.set_pixel_size(20);
    // A letter and its combining accent become the font's precomposed letter.
    const auto composed = indices_of(font.shape("e\u0301"));
    EXPECT_EQ(composed, indices_of(font.shape("\u00e9")));
    EXPECT_EQ(composed.size(), 1u);
    // Arabic letters take their joined forms: beh alone is not the beh that starts a word.
    const auto alone = indices_of(font.shape("\u0628"));
    const auto joined = indices_of(font.shape("\u0628\u0628"));
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_NE(joined[0], alone[0]);
    EXPECT_NE(joined[1], alone[0]);
    EXPECT_NE(joined[0], joined[1]);
    // Every letter of the test line has a glyph of its own (index 0 is the font's empty box).
    for (const shaped_glyph& g : font.shape("Gr\u00fc\u00dfe, \u00c6r\u00f8"))
        EXPECT_NE(g.index, 0u);
}

TEST(font_face, advances_follow_the_size) {
    font_face font(default_font_file);
    font.set_pixel_size(16);
    const std::int64_t at_16 = advance_of(font.shape("Gr\u00fc\u00dfe, \u00c6r\u00f8"));
    font.set_pixel_size(32);
    const std::int64_t at_32 = advance_of(font.shape("Gr\u00fc\u00dfe, \u00c6r\u00f8"));
    EXPECT_NEAR(static_cast<double>(at_32) / static_cast<double>(at_16), 2.0, 0.05);
}

TEST(font_face, only_max_text_bytes_of_a_line_are_shaped) {
    font_face font(default_font_file);
    const auto glyphs_of = [&font](std::size_t bytes) { return font.shape(std::string(bytes, 'i')).size(); };
    EXPECT_EQ(glyphs_of(font_face::max_text_bytes - 1), font_face::max_text_bytes - 1);
    EXPECT_EQ(glyphs_of(font_face::max_text_bytes), font_face::max_text_bytes);
    EXPECT_EQ(glyphs_of(font_face::max_text_bytes + 1), font_face::max_text_bytes);
}

class font_files : public ::testing::Test {
protected:
    std::filesystem::path folder;
    void SetUp() override {
        std::string name = (std::filesystem::temp_directory_path() / "font_files.XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A file of that many zero bytes, sparse, so that a large one costs no disk.
    std::filesystem::path zeros(std::uintmax_t bytes) const {
        const auto path = folder / ("zeros-" + std::to_string(bytes));
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, bytes);
        return path;
    }

    static std::string refusal(const std::filesystem::path& file) {
        try {
            font_face font(file);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "accepted";
    }
};

TEST_F(font_files, a_file_that_is_no_font_or_too_large_is_refused) {
    const struct {
        const char* name;
        std::filesystem::path file;
        const char* reason;
    } cases[] = {
        {"missing", folder / "missing.ttf", "cannot be read"},
        {"empty", zeros(0), "no font FreeType can read"},
        {"as large as allowed, read and found no font", zeros(font_face::max_font_file_bytes),
         "no font FreeType can read"},
        {"one byte larger, refused unread", zeros(font_face::max_font_file_bytes + 1), "is larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(refusal(c.file).find(c.reason), std::string::npos) << refusal(c.file);
    }
    EXPECT_EQ(refusal(default_font_file), "accepted");
}

} // namespace

// The three cube textures as shipped: 8-bit RGBA PNGs, opaque, with block edges that show on a white
// background, and a reference cube whose picture tells its top from its bottom; every texture a kind
// names, 32 by 32, drawn in the pass its kind needs. Run from the repository root.

#include <cstdlib>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "rendering/texture_image.hpp"
#include "rendering/texture_pass.hpp"
#include "world/cube_kinds.hpp"

namespace {

struct decoded {
    int width = 0;
    int height = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};

    const stbi_uc* at(int x, int y) const { return pixels.get() + (y * width + x) * 4; } // y = 0: top row
    int brightness(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2]; }
};

decoded decode(const std::string& path) {
    decoded image;
    int channels = 0;
    const std::vector<unsigned char> file = read_texture_file(path);
    image.pixels.reset(stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &image.width,
                                             &image.height, &channels, 4));
    return image;
}

const char* const texture_files[] = {
    "resource/texture/reference_cube.png",
    "resource/texture/green_cube.png",
    "resource/texture/white_cube.png",
};

TEST(texture_files, are_opaque_8_bit_rgba_pngs) {
    for (const char* path : texture_files) {
        SCOPED_TRACE(path);
        const std::vector<unsigned char> file = read_texture_file(path);
        const int size = static_cast<int>(file.size());
        int width = 0, height = 0, channels = 0;
        ASSERT_EQ(stbi_info_from_memory(file.data(), size, &width, &height, &channels), 1)
            << stbi_failure_reason();
        EXPECT_EQ(channels, 4);
        EXPECT_EQ(stbi_is_16_bit_from_memory(file.data(), size), 0);
        EXPECT_GT(width, 0);
        EXPECT_EQ(width, height);

        const decoded image = decode(path);
        ASSERT_TRUE(image.pixels);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                ASSERT_EQ(image.at(x, y)[3], 255) << "at " << x << ", " << y;
    }
}

// White cubes stand on a white clear colour: only a darker rim keeps one block apart from the next.
TEST(texture_files, every_edge_is_darker_than_the_face_centre) {
    for (const char* path : texture_files) {
        SCOPED_TRACE(path);
        const decoded image = decode(path);
        ASSERT_TRUE(image.pixels);
        const int n = image.width;
        const int centre = image.brightness(n / 4, n / 2); // off the reference cube's arrow
        for (int i = 0; i < n; ++i) {
            EXPECT_LT(image.brightness(i, 0), centre - 60) << "top edge at " << i;
            EXPECT_LT(image.brightness(i, n - 1), centre - 60) << "bottom edge at " << i;
            EXPECT_LT(image.brightness(0, i), centre - 60) << "left edge at " << i;
            EXPECT_LT(image.brightness(n - 1, i), centre - 60) << "right edge at " << i;
        }
    }
}

TEST(texture_files, white_cube_face_reads_as_white) {
    const decoded image = decode("resource/texture/white_cube.png");
    ASSERT_TRUE(image.pixels);
    const int n = image.width;
    for (int y = n / 4; y < 3 * n / 4; ++y)
        for (int x = n / 4; x < 3 * n / 4; ++x)
            ASSERT_GT(image.brightness(x, y), 3 * 215) << "at " << x << ", " << y;
}

// Drawn upside down, the reference cube must look different: its rows are far from symmetric.
TEST(texture_files, reference_cube_differs_from_its_upside_down_copy) {
    const decoded image = decode("resource/texture/reference_cube.png");
    ASSERT_TRUE(image.pixels);
    int differing_pixels = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (std::abs(image.brightness(x, y) - image.brightness(x, image.height - 1 - y)) > 90)
                ++differing_pixels;
    EXPECT_GT(differing_pixels, image.width * image.height / 10);
}

// The mark: a yellow bar along the top edge only.
TEST(texture_files, reference_cube_has_yellow_bar_along_its_top_edge) {
    const decoded image = decode("resource/texture/reference_cube.png");
    ASSERT_TRUE(image.pixels);
    auto yellow_in_row = [&](int y) {
        int count = 0;
        for (int x = 0; x < image.width; ++x) {
            const stbi_uc* p = image.at(x, y);
            if (p[0] > 200 && p[1] > 180 && p[2] < 100)
                ++count;
        }
        return count;
    };
    int top = 0;
    int bottom = 0;
    for (int y = 0; y < image.height / 4; ++y) {
        top += yellow_in_row(y);
        bottom += yellow_in_row(image.height - 1 - y);
    }
    EXPECT_GT(top, image.width);
    EXPECT_EQ(bottom, 0);
}

// Each texture a kind names is drawn in the pass its alpha says: water blended, glass's frame opaque
// round a blended pane, leaves cut out, everything else opaque; and how much shows through is what
// the frames were tuned for (water at 150 to 180).
TEST(texture_files, every_kinds_texture_is_drawn_in_its_pass) {
    const std::map<std::string, texture_pass> see_through = {
        {"water", texture_pass::blended}, {"glass", texture_pass::partly_blended}, {"leaves", texture_pass::cut_out}};
    for (const std::string_view name : voxel_grid::texture_names) {
        const std::string path = "resource/texture/" + std::string(name) + ".png";
        SCOPED_TRACE(path);
        const decoded image = decode(path);
        ASSERT_TRUE(image.pixels);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 32);
        const std::span<const unsigned char> pixels(image.pixels.get(), static_cast<std::size_t>(32 * 32 * 4));
        const auto found = see_through.find(std::string(name));
        EXPECT_EQ(pass_of(pixels), found == see_through.end() ? texture_pass::opaque : found->second);
        if (name == "water")
            for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) {
                ASSERT_GE(pixels[alpha], 150);
                ASSERT_LE(pixels[alpha], 180);
            }
    }
}

TEST(texture_pass, follows_the_alpha_of_the_texels) {
    const struct {
        const char* name;
        std::vector<unsigned char> alphas;
        texture_pass pass;
    } cases[] = {
        {"all_whole", {255, 255, 255}, texture_pass::opaque},
        {"holes", {255, 0, 255}, texture_pass::cut_out},
        {"only_holes", {0, 0}, texture_pass::cut_out},
        {"in_between", {160, 160}, texture_pass::blended},
        {"holes_and_in_between", {0, 160}, texture_pass::blended},
        {"whole_and_in_between", {255, 40}, texture_pass::partly_blended},
        {"all_three", {255, 0, 1}, texture_pass::partly_blended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> rgba;
        for (const unsigned char alpha : c.alphas)
            rgba.insert(rgba.end(), {10, 20, 30, alpha});
        EXPECT_EQ(pass_of(rgba), c.pass);
    }
    // The cut-out pass keeps exactly the wholly opaque texels of a partly blended texture, which the
    // blended pass leaves out.
    EXPECT_GT(cut_below(texture_pass::partly_blended), 254.0f / 255.0f);
    EXPECT_LT(cut_below(texture_pass::partly_blended), 1.0f);
    EXPECT_EQ(cut_below(texture_pass::cut_out), 0.5f);
}

} // namespace

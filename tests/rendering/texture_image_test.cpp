// Texture files decoded for upload, from PNGs built here: every channel count, 16-bit samples, a
// palette and interlacing give the same RGBA picture bottom row first; hostile, broken and foreign
// files are refused with a message that names the file and says why, before they cost much memory.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "rendering/texture_image.hpp"
#include "png_builder.hpp"

namespace {

using namespace std::string_view_literals;

// A private temporary directory, removed with everything in it.
class temp_dir {
public:
    temp_dir()
        : path_(std::filesystem::temp_directory_path() /
                ("zib_texture_image_test_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string path(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const byte_vector& contents) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(contents.data()),
                   static_cast<std::streamsize>(contents.size()));
        return path(name);
    }

private:
    std::filesystem::path path_;
};

struct rgba {
    unsigned char r, g, b, a;
    bool operator==(const rgba&) const = default;
};

void PrintTo(const rgba& p, std::ostream* out) {
    *out << "(" << +p.r << ", " << +p.g << ", " << +p.b << ", " << +p.a << ")";
}

// The test picture, 5 x 3: odd sides, so a middle row stays in place when flipped and interlacing has
// an empty pass; every pixel differs from every other. y = 0 is the top row.
constexpr int picture_width = 5;
constexpr int picture_height = 3;
rgba picture(int x, int y) {
    const int i = x + picture_width * y;
    return {static_cast<unsigned char>(20 + 40 * x), static_cast<unsigned char>(30 + 70 * y),
            static_cast<unsigned char>(5 + 11 * i), static_cast<unsigned char>(255 - 13 * i)};
}

byte_vector rgba_samples(int x, int y) {
    const rgba p = picture(x, y);
    return {p.r, p.g, p.b, p.a};
}

rgba pixel_of(const rgba_image& image, int x, int row) { // row 0: bottom
    const auto p = image.pixels().subspan(static_cast<std::size_t>((row * image.width() + x) * 4), 4);
    return {p[0], p[1], p[2], p[3]};
}

std::string message_of(const std::string& file) {
    try {
        load_texture_image(file);
    } catch (const texture_load_error& e) {
        return e.what();
    }
    return "no texture_load_error";
}

byte_vector text(std::string_view characters) {
    return {characters.begin(), characters.end()};
}

std::string refusal(const std::string& file, const std::string& reason) {
    return "The file " + file + " could not be loaded by STB_image. " + reason;
}

// Four colours, the second half transparent (tRNS), indexed by (x + y) % 4.
const byte_vector palette = {200, 10, 10, 10, 200, 10, 10, 10, 200, 250, 250, 250};
const byte_vector palette_alpha = {255, 128};
rgba palette_colour(int x, int y) {
    const int i = (x + y) % 4;
    return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2],
            i < 2 ? palette_alpha[i] : static_cast<unsigned char>(255)};
}

TEST(texture_image, every_png_layout_gives_rgba_bottom_row_first) {
    struct layout_case {
        const char* name;
        png_header header;
        // The file's samples for one pixel, and the pixel the game must get.
        byte_vector (*samples)(int x, int y);
        rgba (*expected)(int x, int y);
    };
    const std::uint32_t w = picture_width, h = picture_height;
    const layout_case cases[] = {
        {"grey",
         {w, h, 8, 0},
         [](int x, int y) { return byte_vector{picture(x, y).r}; },
         [](int x, int y) {
             const auto p = picture(x, y);
             return rgba{p.r, p.r, p.r, 255};
         }},
        {"grey_alpha",
         {w, h, 8, 4},
         [](int x, int y) {
             return byte_vector{picture(x, y).r, picture(x, y).a};
         },
         [](int x, int y) {
             const auto p = picture(x, y);
             return rgba{p.r, p.r, p.r, p.a};
         }},
        {"rgb",
         {w, h, 8, 2},
         [](int x, int y) {
             const auto p = picture(x, y);
             return byte_vector{p.r, p.g, p.b};
         },
         [](int x, int y) {
             const auto p = picture(x, y);
             return rgba{p.r, p.g, p.b, 255};
         }},
        {"rgba", {w, h, 8, 6}, rgba_samples, picture},
        // 16-bit samples keep their high byte; the low byte is noise that must not leak in.
        {"rgba_16_bit",
         {w, h, 16, 6},
         [](int x, int y) {
             const auto p = picture(x, y);
             return byte_vector{p.r, 0xff, p.g, 0x01, p.b, 0x80, p.a, 0x7f};
         },
         picture},
        {"palette_with_transparency",
         {w, h, 8, 3},
         [](int x, int y) { return byte_vector{static_cast<unsigned char>((x + y) % 4)}; },
         palette_colour},
        {"rgba_interlaced", {w, h, 8, 6, true}, rgba_samples, picture},
        {"grey_16_bit_interlaced",
         {w, h, 16, 0, true},
         [](int x, int y) {
             return byte_vector{picture(x, y).g, 0xee};
         },
         [](int x, int y) {
             const auto p = picture(x, y);
             return rgba{p.g, p.g, p.g, 255};
         }},
    };
    const temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        byte_vector samples;
        for (int y = 0; y < picture_height; ++y)
            for (int x = 0; x < picture_width; ++x) {
                const byte_vector pixel = c.samples(x, y);
                samples.insert(samples.end(), pixel.begin(), pixel.end());
            }
        std::vector<std::pair<std::string, byte_vector>> chunks;
        if (c.header.colour_type == 3)
            chunks = {{"PLTE", palette}, {"tRNS", palette_alpha}};
        const std::string file =
            dir.write(std::string(c.name) + ".png",
                      png_file(c.header, zlib_stored(png_rows(c.header, samples)), chunks));

        const rgba_image image = load_texture_image(file);
        ASSERT_EQ(image.width(), picture_width);
        ASSERT_EQ(image.height(), picture_height);
        ASSERT_EQ(image.pixels().size(), std::size_t{picture_width * picture_height * 4});
        for (int row = 0; row < picture_height; ++row)
            for (int x = 0; x < picture_width; ++x)
                EXPECT_EQ(pixel_of(image, x, row), c.expected(x, picture_height - 1 - row))
                    << "pixel " << x << " of row " << row << " from the bottom";
    }
}

byte_vector grey_png(std::uint32_t width, std::uint32_t height) {
    const png_header header{width, height, 8, 0};
    return png_file(header, zlib_stored(png_rows(header, byte_vector(std::size_t{width} * height, 77))));
}

// The largest picture takes the most memory to decode: 16-bit RGBA, 4096 a side. The decoder's
// allocation cap must leave room for it (its zeros are 128 MiB inflated, 0.8 MB in the file).
TEST(texture_image, largest_picture_decodes) {
    const temp_dir dir;
    const png_header header{max_texture_side, max_texture_side, 16, 6};
    const std::size_t rows_bytes = std::size_t{max_texture_side} * (std::size_t{max_texture_side} * 8 + 1);
    const rgba_image image =
        load_texture_image(dir.write("largest.png", png_file(header, zlib_zeros(rows_bytes))));
    EXPECT_EQ(image.width(), max_texture_side);
    EXPECT_EQ(image.height(), max_texture_side);
    EXPECT_EQ(pixel_of(image, max_texture_side - 1, max_texture_side - 1), (rgba{0, 0, 0, 0}));
}

TEST(texture_image, sides_up_to_4096_are_accepted) {
    const temp_dir dir;
    for (const auto& [width, height] : {std::pair{4096u, 1u}, std::pair{1u, 4096u}}) {
        const rgba_image image = load_texture_image(dir.write("long.png", grey_png(width, height)));
        EXPECT_EQ(image.width(), static_cast<int>(width));
        EXPECT_EQ(image.height(), static_cast<int>(height));
        EXPECT_EQ(pixel_of(image, image.width() - 1, image.height() - 1), (rgba{77, 77, 77, 255}));
    }
}

// An empty data chunk ahead of the data is legal PNG. stb_image copies its zero bytes before it has a
// buffer to copy them to, which the sanitizer builds must let pass.
TEST(texture_image, an_empty_first_data_chunk_is_read_past) {
    const temp_dir dir;
    const png_header header{2, 2, 8, 0};
    const byte_vector contents =
        png_file(header, zlib_stored(png_rows(header, byte_vector(4, 77))), {{"IDAT", byte_vector{}}});
    const rgba_image image = load_texture_image(dir.write("empty_first_idat.png", contents));
    EXPECT_EQ(pixel_of(image, 1, 1), (rgba{77, 77, 77, 255}));
}

// Palette indices beyond the file's palette: the decoder reads them from entries the file never set,
// which start at zero, so they show black and transparent, the same on every decoding.
TEST(texture_image, palette_indices_beyond_the_palette_show_black_and_transparent) {
    const temp_dir dir;
    const png_header header{2, 1, 8, 3};
    const byte_vector contents = png_file(header, zlib_stored(png_rows(header, byte_vector{0, 200})),
                                          {{"PLTE", byte_vector{10, 20, 30}}});
    const std::string file = dir.write("beyond_palette.png", contents);
    for (int decoding = 0; decoding < 2; ++decoding) {
        const rgba_image image = load_texture_image(file);
        EXPECT_EQ(pixel_of(image, 0, 0), (rgba{10, 20, 30, 255}));
        EXPECT_EQ(pixel_of(image, 1, 0), (rgba{0, 0, 0, 0}));
    }
}

TEST(texture_image, hostile_broken_and_foreign_contents_are_refused_with_the_reason) {
    const png_header rgba_5x3{picture_width, picture_height, 8, 6};
    const byte_vector valid = png_file(
        rgba_5x3, zlib_stored(png_rows(rgba_5x3, byte_vector(picture_width * picture_height * 4, 90))));
    const byte_vector signature(valid.begin(), valid.begin() + 8);
    byte_vector chunk_before_header = signature;
    for (const byte_vector& part :
         {png_chunk("CgBI", byte_vector{0, 0, 0, 0}), byte_vector(valid.begin() + 8, valid.end())})
        chunk_before_header.insert(chunk_before_header.end(), part.begin(), part.end());
    byte_vector unknown_chunk(valid.begin(), valid.begin() + 8 + 25);
    for (const byte_vector& part :
         {png_chunk("\x01\nAB", byte_vector{}), byte_vector(valid.begin() + 8 + 25, valid.end())})
        unknown_chunk.insert(unknown_chunk.end(), part.begin(), part.end());
    const std::string damaged = "It is a damaged or unsupported PNG: ";

    struct refused_case {
        const char* name;
        byte_vector contents;
        std::string reason; // the start of the reason, or all of it
    };
    const refused_case cases[] = {
        {"wide", png_file({100000, 1, 8, 6}, zlib_stored(byte_vector(8, 0))),
         "It is 100000x1 pixels; at most 4096 on a side are accepted."},
        {"one_over_tall", grey_png(1, 4097), "It is 1x4097 pixels; at most 4096 on a side are accepted."},
        {"one_over_wide", grey_png(4097, 1), "It is 4097x1 pixels; at most 4096 on a side are accepted."},
        // 2 KB whose header asks for 1.6 GB of pixels.
        {"huge_header_bomb", png_file({20000, 20000, 8, 6}, zlib_zeros(258000)),
         "It is 20000x20000 pixels; at most 4096 on a side are accepted."},
        // 3.4 MB whose one pixel comes with 512 MiB of zeros: the decoder's buffer stops growing at
        // the largest a picture within the cap needs.
        {"inflation_bomb", png_file({1, 1, 8, 6}, zlib_zeros(std::size_t{512} << 20)),
         "It needs more memory to decode than a picture of 4096x4096 pixels."},
        {"zero_width", png_file({0, 3, 8, 6}, zlib_stored(byte_vector(3, 0))), damaged},
        {"truncated",
         byte_vector(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2)), damaged},
        {"header_without_data", byte_vector(valid.begin(), valid.begin() + 8 + 25),
         damaged + "no reason given."},
        {"unknown_chunk_named_with_control_characters", unknown_chunk, damaged + "??AB PNG chunk not known."},
        {"signature_only", signature, "It does not start with a PNG header (IHDR)."},
        {"chunk_before_header", chunk_before_header, "It does not start with a PNG header (IHDR)."},
        {"empty", {}, "It is empty."},
        {"bmp", text("BM:\0\0\0\0\0\0\0006\0\0\0(\0\0\0\1\0\0\0\1\0\0\0\1\0\030\0"sv),
         "It is not a PNG file."},
        {"gif", text("GIF89a\1\0\1\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;"sv), "It is not a PNG file."},
        {"text", text("not a picture\n"sv), "It is not a PNG file."},
    };
    const temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.write(std::string(c.name) + ".png", c.contents);
        EXPECT_EQ(message_of(file).substr(0, refusal(file, c.reason).size()), refusal(file, c.reason));
    }
}

TEST(texture_image, files_that_cannot_be_read_in_full_are_refused_with_the_reason) {
    const temp_dir dir;
    const std::string sparse = dir.write("sparse.png", grey_png(1, 1));
    std::filesystem::resize_file(sparse, max_texture_file_bytes + 1); // a hole: nothing is written
    std::filesystem::create_directory(dir.path("directory.png"));

    struct file_case {
        std::string file;
        std::string reason;
    };
    const file_case cases[] = {
        {dir.path("missing.png"), "It cannot be opened: No such file or directory."},
        {dir.path("directory.png"), "It cannot be read: Is a directory."},
        {sparse, "It is over 64 MiB; at most 64 MiB are accepted."},
        // No size to check in advance: the read itself stops.
        {"/dev/zero", "It is over 64 MiB; at most 64 MiB are accepted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(message_of(c.file), refusal(c.file, c.reason));
    }
}

} // namespace

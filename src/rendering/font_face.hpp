#pragma once
// One font, read from its file: HarfBuzz shapes UTF-8 text into its glyphs and their positions, and
// FreeType rasterises each glyph as the 8-bit coverage of the pixels it falls on, at the pixel size it
// is drawn at.
//
// Why FreeType with HarfBuzz and not Dear ImGui: ImGui bakes a font into a texture at a few sizes and
// for code points chosen in advance, and draws them without shaping (no combining marks, no
// right-to-left text, no ligatures), so a window twice as large gets blurred, enlarged glyphs or a new
// atlas. HarfBuzz shapes any UTF-8 text as the font intends, and FreeType rasterises each glyph at the
// very size it is drawn, one texel per pixel, so the text stays crisp at any window size. ImGui also
// rebuilds and uploads every widget's vertices each frame, where the game's few lines can be cached;
// and a menu of a few buttons and fields is a small thing to build on this text.
//
// The font file is read whole into memory, within max_font_file_bytes, before FreeType sees a byte;
// a file that is no scalable font with Unicode characters is refused.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <freetype/freetype.h>
#include <hb-ft.h>
#include <hb.h>

// The font the game's text is drawn in (Debian's fonts-dejavu-core).
inline const std::filesystem::path default_font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One glyph of shaped text, in 1/64 pixel: where it sits relative to the pen, and how far it moves the pen.
struct shaped_glyph {
    std::uint32_t index = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::int32_t x_advance = 0;
};

// A glyph's coverage, one byte a pixel, rows top down; left and top place its top-left pixel relative
// to the pen on the baseline (top upwards).
struct glyph_bitmap {
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    std::vector<unsigned char> coverage;
};

class font_face {
public:
    // Larger than any font Debian ships for text (DejaVu Sans is under 1 MiB; Noto CJK is 20 MiB).
    static constexpr std::uintmax_t max_font_file_bytes = 32u << 20;
    // The sizes text may be drawn at, in pixels of the em: below, nothing is legible; above, a glyph
    // would crowd the atlas.
    static constexpr int min_pixel_size = 4;
    static constexpr int max_pixel_size = 256;
    // Text beyond this many bytes of one call is not shaped: a line longer than any screen shows.
    static constexpr std::size_t max_text_bytes = 4096;

    explicit font_face(const std::filesystem::path& file) : bytes(read_bounded(file)) {
        FT_Library library_handle = nullptr;
        if (FT_Init_FreeType(&library_handle) != 0)
            throw std::runtime_error("FreeType could not start");
        library.reset(library_handle);
        FT_Face face_handle = nullptr;
        if (FT_New_Memory_Face(library.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                               &face_handle) != 0)
            throw std::runtime_error("the font " + file.string() + " is no font FreeType can read");
        face.reset(face_handle);
        if (!FT_IS_SCALABLE(face.get()))
            throw std::runtime_error("the font " + file.string() + " has no outlines to draw at any size");
        if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0)
            throw std::runtime_error("the font " + file.string() + " maps no Unicode characters");
        set_pixel_size(16);
        font.reset(hb_ft_font_create_referenced(face.get()));
        // HarfBuzz measures the glyphs with the same hinting they are rasterised with.
        hb_ft_font_set_load_flags(font.get(), load_flags);
        buffer.reset(hb_buffer_create());
        if (!hb_buffer_allocation_successful(buffer.get()))
            throw std::runtime_error("HarfBuzz could not make a buffer");
    }

    int pixel_size() const { return size; }

    // Throws std::invalid_argument outside [min_pixel_size, max_pixel_size].
    void set_pixel_size(int pixels) {
        if (pixels < min_pixel_size || pixels > max_pixel_size)
            throw std::invalid_argument("text size " + std::to_string(pixels) + " px is outside " +
                                        std::to_string(min_pixel_size) + " to " +
                                        std::to_string(max_pixel_size) + " px");
        if (pixels == size)
            return;
        if (FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(pixels)) != 0)
            throw std::runtime_error("the font cannot be drawn at " + std::to_string(pixels) + " px");
        size = pixels;
        if (font)
            hb_ft_font_changed(font.get());
    }

    // In whole pixels at the current size: how far the line's top lies above the baseline, and its
    // bottom below it.
    int ascent() const { return static_cast<int>((face->size->metrics.ascender + 63) >> 6); }
    int descent() const { return static_cast<int>((-face->size->metrics.descender + 63) >> 6); }

    // The glyphs of one line of UTF-8, left to right as they are seen. An invalid byte sequence becomes
    // U+FFFD (HarfBuzz's replacement), a character the font lacks its empty box. The line is one run,
    // its script and direction those of its first letters: a line in Arabic or Hebrew alone is shaped
    // and ordered right, but words of another direction inside a line keep their typed order, as
    // splitting a line into runs of one direction (the Unicode bidirectional algorithm) is not done.
    const std::vector<shaped_glyph>& shape(std::string_view utf8) {
        if (utf8.size() > max_text_bytes)
            utf8 = utf8.substr(0, max_text_bytes);
        hb_buffer_clear_contents(buffer.get());
        hb_buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()), 0,
                           static_cast<int>(utf8.size()));
        hb_buffer_guess_segment_properties(buffer.get());
        hb_shape(font.get(), buffer.get(), nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
        shaped.clear();
        for (unsigned int i = 0; i < count; ++i)
            shaped.push_back({infos[i].codepoint, positions[i].x_offset, positions[i].y_offset,
                              positions[i].x_advance});
        return shaped;
    }

    // The glyph's coverage at the current size; an empty bitmap for a glyph with no ink (a space) or
    // one FreeType cannot render.
    glyph_bitmap rasterise(std::uint32_t glyph_index) const {
        glyph_bitmap bitmap;
        if (FT_Load_Glyph(face.get(), glyph_index, load_flags) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0)
            return bitmap;
        const FT_Bitmap& source = face->glyph->bitmap;
        if (source.pixel_mode != FT_PIXEL_MODE_GRAY || source.width == 0 || source.rows == 0)
            return bitmap;
        bitmap.width = static_cast<int>(source.width);
        bitmap.rows = static_cast<int>(source.rows);
        bitmap.left = face->glyph->bitmap_left;
        bitmap.top = face->glyph->bitmap_top;
        bitmap.coverage.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.rows));
        // A negative pitch means the rows are stored bottom up, from buffer onwards all the same.
        for (int row = 0; row < bitmap.rows; ++row) {
            const unsigned char* from = source.pitch >= 0
                                            ? source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch
                                            : source.buffer - static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) * source.pitch;
            std::copy(from, from + bitmap.width,
                      bitmap.coverage.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width);
        }
        return bitmap;
    }

private:
    // Light hinting: outlines fitted to the pixel grid vertically only, so that stems and baselines are
    // sharp while the advances stay the font's own.
    static constexpr FT_Int32 load_flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;

    static std::vector<unsigned char> read_bounded(const std::filesystem::path& file) {
        std::error_code error;
        const std::uintmax_t length = std::filesystem::file_size(file, error);
        if (error)
            throw std::runtime_error("the font " + file.string() + " cannot be read: " + error.message());
        if (length > max_font_file_bytes)
            throw std::runtime_error("the font " + file.string() + " is larger than " +
                                     std::to_string(max_font_file_bytes) + " bytes");
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in || static_cast<std::size_t>(in.gcount()) != bytes.size())
            throw std::runtime_error("the font " + file.string() + " cannot be read whole");
        return bytes;
    }

    struct library_closer {
        void operator()(FT_Library library) const { FT_Done_FreeType(library); }
    };
    struct face_closer {
        void operator()(FT_Face face) const { FT_Done_Face(face); }
    };
    struct font_closer {
        void operator()(hb_font_t* font) const { hb_font_destroy(font); }
    };
    struct buffer_closer {
        void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
    };

    // FreeType reads the face from these bytes as long as it lives. Members die in reverse order: the
    // HarfBuzz font (which holds a reference to the face) before the face, the face before its library.
    std::vector<unsigned char> bytes;
    std::unique_ptr<std::remove_pointer_t<FT_Library>, library_closer> library;
    std::unique_ptr<std::remove_pointer_t<FT_Face>, face_closer> face;
    std::unique_ptr<hb_font_t, font_closer> font;
    std::unique_ptr<hb_buffer_t, buffer_closer> buffer;
    int size = 0;
    std::vector<shaped_glyph> shaped;
};

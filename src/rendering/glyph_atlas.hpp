#pragma once
// The glyphs drawn so far, each rasterised once at the size it is drawn and kept in one texture of a
// fixed size: one byte of coverage a texel, sampled texel for texel, never filtered or scaled.
//
// When full (no room for a new glyph, or max_glyphs of them, spaces included), find answers nothing
// and the drawer empties it with clear, after drawing what it still holds: the glyphs in use come back
// as they are drawn again, and the memory stays what it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>
#include <glm/vec2.hpp>

#include "VORR/src/texture.hpp"
#include "rendering/font_face.hpp"
#include "rendering/shelf_packer.hpp"

// Where one glyph of one size lies in the atlas, and where it goes relative to the pen. An empty size
// is a glyph with no ink.
struct atlas_glyph {
    glm::ivec2 corner{0, 0};
    glm::ivec2 size{0, 0};
    int left = 0;
    int top = 0;
};

class glyph_atlas {
public:
    // 1 MiB of texture holds the glyphs of several screens of text at the usual sizes.
    static constexpr int default_side = 1024;
    static constexpr std::size_t max_glyphs = 4096;

    // Needs the current GL context. Neither making the atlas nor adding to it changes the texture
    // bound on the active unit.
    explicit glyph_atlas(int side = default_side) : side(side), packer({side, side}, 1) {
        const kept_binding keep;
        texture.setFiltering(vorr::textureOptions::FilterDirection::Minification,
                             vorr::textureOptions::FilterMode::Nearest);
        texture.setFiltering(vorr::textureOptions::FilterDirection::Magnification,
                             vorr::textureOptions::FilterMode::Nearest);
        const std::vector<unsigned char> empty(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, empty.data());
    }

    // The glyph at the font's current size, rasterised and uploaded on first use; nothing when the
    // atlas is full, or the glyph larger than all of it.
    std::optional<atlas_glyph> find(font_face& font, std::uint32_t glyph_index) {
        const std::uint64_t key = (std::uint64_t{glyph_index} << 16) | static_cast<std::uint64_t>(font.pixel_size());
        if (const auto known = glyphs.find(key); known != glyphs.end())
            return known->second;
        if (glyphs.size() >= max_glyphs)
            return std::nullopt;
        const glyph_bitmap bitmap = font.rasterise(glyph_index);
        atlas_glyph glyph{{0, 0}, {bitmap.width, bitmap.rows}, bitmap.left, bitmap.top};
        if (bitmap.width > 0) {
            const auto corner = packer.place(glyph.size);
            if (!corner)
                return std::nullopt;
            glyph.corner = *corner;
            const kept_binding keep;
            texture.bind();
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, corner->x, corner->y, bitmap.width, bitmap.rows, GL_RED,
                            GL_UNSIGNED_BYTE, bitmap.coverage.data());
        }
        glyphs.emplace(key, glyph);
        return glyph;
    }

    // Forgets every glyph; their texels stay until overwritten, but nothing refers to them any more.
    void clear() {
        glyphs.clear();
        packer.clear();
        ++clear_count;
    }

    // How often the atlas was emptied since it was made.
    int clears() const { return clear_count; }
    std::size_t glyph_count() const { return glyphs.size(); }
    int side_length() const { return side; }

    void bind() const { texture.bind(); }

private:
    class kept_binding {
    public:
        kept_binding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture); }
        ~kept_binding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture)); }
        kept_binding(const kept_binding&) = delete;
        kept_binding& operator=(const kept_binding&) = delete;

    private:
        GLint texture = 0;
    };

    int side;
    vorr::Texture2d texture;
    shelf_packer packer;
    std::unordered_map<std::uint64_t, atlas_glyph> glyphs;
    int clear_count = 0;
};

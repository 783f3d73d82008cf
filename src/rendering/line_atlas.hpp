#pragma once
// The lines of text drawn lately, each composed once at the size it is drawn and kept in one texture
// of a fixed size: one byte of coverage a texel, sampled texel for texel, never filtered or scaled. A
// frame's lines are found here by their text and size, so a line that stays on screen costs neither
// shaping nor an upload again.
//
// When full (no room for a new line, max_lines of them, or max_key_bytes of their texts), insert answers nothing and the drawer
// empties it with clear, after drawing what it still holds: the lines in use come back as they are
// drawn again, and the memory stays what it was.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>
#include <glm/vec2.hpp>

#include "VORR/src/texture.hpp"
#include "rendering/line_bitmap.hpp"
#include "rendering/shelf_packer.hpp"

// Where one line lies in the atlas, and where its ink goes relative to its box's top-left corner. An
// empty size is a line with no ink.
struct atlas_line {
    glm::ivec2 corner{0, 0};
    glm::ivec2 size{0, 0};
    glm::ivec2 offset{0, 0};
};

class line_atlas {
public:
    // 4 MiB of texture: a full-screen window's worth of lines at the usual sizes, each up to 2048 pixels
    // wide.
    static constexpr int default_side = 2048;
    static constexpr std::size_t max_lines = 4096;
    // The texts the lines are found by: a screen's worth many times over.
    static constexpr std::size_t max_key_bytes = 1u << 20;

    // Needs the current GL context. Neither making the atlas nor adding to it changes the texture
    // bound on the active unit.
    explicit line_atlas(int side = default_side) : side(side), packer({side, side}, 1) {
        const kept_binding keep;
        texture.setFiltering(vorr::textureOptions::FilterDirection::Minification,
                             vorr::textureOptions::FilterMode::Nearest);
        texture.setFiltering(vorr::textureOptions::FilterDirection::Magnification,
                             vorr::textureOptions::FilterMode::Nearest);
        const std::vector<unsigned char> empty(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, empty.data());
    }

    std::optional<atlas_line> find(const std::string& key) const {
        if (const auto known = lines.find(key); known != lines.end())
            return known->second;
        return std::nullopt;
    }

    // Uploads the line (at most side_length() pixels each way); nothing when the atlas is full.
    std::optional<atlas_line> insert(const std::string& key, const line_bitmap& bitmap) {
        if (lines.size() >= max_lines || key_bytes + key.size() > max_key_bytes)
            return std::nullopt;
        atlas_line line{{0, 0}, bitmap.size, bitmap.offset};
        if (bitmap.size.x > 0 && bitmap.size.y > 0) {
            const auto corner = packer.place(bitmap.size);
            if (!corner)
                return std::nullopt;
            line.corner = *corner;
            const kept_binding keep;
            texture.bind();
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, corner->x, corner->y, bitmap.size.x, bitmap.size.y, GL_RED,
                            GL_UNSIGNED_BYTE, bitmap.coverage.data());
        }
        lines.emplace(key, line);
        key_bytes += key.size();
        return line;
    }

    // Forgets every line; their texels stay until overwritten, but nothing refers to them any more.
    void clear() {
        lines.clear();
        key_bytes = 0;
        packer.clear();
        ++clear_count;
    }

    // How often the atlas was emptied since it was made.
    int clears() const { return clear_count; }
    std::size_t line_count() const { return lines.size(); }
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
    std::unordered_map<std::string, atlas_line> lines;
    std::size_t key_bytes = 0;
    int clear_count = 0;
};

#pragma once
// The lines of text drawn lately, each composed once at the size it is drawn and kept in one texture
// of a fixed size, sampled texel for texel, never filtered or scaled: in red the line's coverage, in
// green its shadow's, the same coverage a texel down and right, in a place a texel wider and taller
// than the line. A line over its shadow is then one read of the texture a pixel, with nothing to
// check about its edges. A frame's lines are found here by their text and size, so a line that stays
// on screen costs neither shaping nor an upload again.
//
// Each line keeps the boxes of its ink (ink_boxes.hpp), alone and over its shadow, so that it is drawn
// as quads cut to its ink.
//
// When full (no room for a new line, max_lines of them, or max_key_bytes of their texts), insert answers nothing and the drawer
// empties it with clear, after drawing what it still holds: the lines in use come back as they are
// drawn again, and the memory stays what it was.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>
#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "VORR/src/texture.hpp"
#include "rendering/ink_boxes.hpp"
#include "rendering/line_bitmap.hpp"
#include "rendering/shelf_packer.hpp"

// Where one line lies in the atlas, and where its ink goes relative to its box's top-left corner. An
// empty size is a line with no ink. Its ink's boxes are line_atlas::boxes_of it.
struct atlas_line {
    glm::ivec2 corner{0, 0};
    glm::ivec2 size{0, 0};
    glm::ivec2 offset{0, 0};
    std::size_t first_box = 0;
    std::size_t plain_boxes = 0;    // then as many with the shadow
    std::size_t shadowed_boxes = 0;
};

class line_atlas {
public:
    // 8 MiB of texture: a full-screen window's worth of lines at the usual sizes, each up to 2048 pixels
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
        const std::vector<unsigned char> empty(2 * static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, side, side, 0, GL_RG, GL_UNSIGNED_BYTE, empty.data());
    }

    std::optional<atlas_line> find(const std::string& key) const {
        if (const auto known = lines.find(key); known != lines.end())
            return known->second;
        return std::nullopt;
    }

    // Uploads the line (at most side_length() pixels each way, and its shadow as far as that goes);
    // nothing when the atlas is full.
    std::optional<atlas_line> insert(const std::string& key, const line_bitmap& bitmap) {
        if (lines.size() >= max_lines || key_bytes + key.size() > max_key_bytes)
            return std::nullopt;
        atlas_line line{{0, 0}, bitmap.size, bitmap.offset, boxes.size(), 0, 0};
        if (bitmap.size.x > 0 && bitmap.size.y > 0) {
            const glm::ivec2 kept = glm::min(bitmap.size + 1, glm::ivec2(side));
            const auto corner = packer.place(kept);
            if (!corner)
                return std::nullopt;
            line.corner = *corner;
            upload(bitmap, *corner, kept);
            const std::vector<ink_box> plain = ink_boxes(bitmap, false), shadowed = ink_boxes(bitmap, true);
            boxes.insert(boxes.end(), plain.begin(), plain.end());
            for (ink_box box : shadowed) {
                // The shadow beyond the atlas's side is cut, as the line's ink is.
                box.size = glm::min(box.corner + box.size, kept) - box.corner;
                if (box.size.x > 0 && box.size.y > 0)
                    boxes.push_back(box);
            }
            line.plain_boxes = plain.size();
            line.shadowed_boxes = boxes.size() - line.first_box - plain.size();
        }
        lines.emplace(key, line);
        key_bytes += key.size();
        return line;
    }

    // The boxes of a line this atlas holds, relative to its ink's top-left corner; `shadowed`, those of
    // the line over its shadow. Valid until the next insert or clear.
    std::span<const ink_box> boxes_of(const atlas_line& line, bool shadowed) const {
        const std::span<const ink_box> all(boxes);
        return shadowed ? all.subspan(line.first_box + line.plain_boxes, line.shadowed_boxes)
                        : all.subspan(line.first_box, line.plain_boxes);
    }

    // Forgets every line; their texels stay until overwritten, but nothing refers to them any more.
    void clear() {
        lines.clear();
        boxes.clear();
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
    // The line's coverage in red and its shadow's in green, `kept` texels of them from `corner`.
    void upload(const line_bitmap& bitmap, glm::ivec2 corner, glm::ivec2 kept) {
        texels.assign(2 * static_cast<std::size_t>(kept.x) * static_cast<std::size_t>(kept.y), 0);
        const auto coverage = [&bitmap](int x, int y) {
            return x >= 0 && y >= 0 && x < bitmap.size.x && y < bitmap.size.y
                       ? bitmap.coverage[static_cast<std::size_t>(y) * bitmap.size.x + x]
                       : static_cast<unsigned char>(0);
        };
        for (int y = 0; y < kept.y; ++y)
            for (int x = 0; x < kept.x; ++x) {
                const std::size_t at = 2 * (static_cast<std::size_t>(y) * kept.x + x);
                texels[at] = coverage(x, y);
                texels[at + 1] = coverage(x - 1, y - 1);
            }
        const kept_binding keep;
        texture.bind();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, corner.x, corner.y, kept.x, kept.y, GL_RG, GL_UNSIGNED_BYTE, texels.data());
    }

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
    std::vector<ink_box> boxes;
    std::vector<unsigned char> texels; // of the upload, kept for its memory
    std::size_t key_bytes = 0;
    int clear_count = 0;
};

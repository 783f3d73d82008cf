#pragma once
// Other players' names over their heads: each name at a fixed pixel size whatever its distance, white
// with a dark outline one pixel wide so it reads on sky and on land alike, centred above the head on
// whole pixels. A name is drawn whole or not at all: when the world drawn at its anchor is nearer than
// the anchor, the head is behind land and the name is left out, rather than a label cut in pieces by
// every cube in front of it. The depth is read back at the anchors only (one pixel each, at most
// max_names a frame); the first read waits for the world to be drawn, which the swap waits for anyway.

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "rendering/name_placement.hpp"
#include "rendering/text_renderer.hpp"

class name_labels {
public:
    static constexpr int pixel_size = 17;
    static constexpr std::size_t max_names = 16;
    static constexpr glm::vec4 fill{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr glm::vec4 outline{0.05f, 0.05f, 0.08f, 0.9f};

    // Needs the current GL context; leaves the bindings it found.
    explicit name_labels(const std::filesystem::path& font_file = default_font_file) : text(font_file) {}

    // The names of these bodies over the frame drawn so far, into the framebuffer bound now, whose
    // viewport (from its corner) covers it and whose depth holds the world. The GL state is as it was.
    void draw(const glm::mat4& projection_view, std::span<const named_body> bodies) {
        if (bodies.empty())
            return;
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        const glm::ivec2 framebuffer{viewport[2], viewport[3]};
        const std::vector<placed_name> placed = place_names(projection_view, framebuffer, bodies, max_names);
        bool started = false;
        for (const placed_name& name : placed) {
            if (!anchor_in_sight(name, depth_at(depth_pixel_of(name, framebuffer))))
                continue;
            if (!started) {
                text.start(framebuffer);
                started = true;
            }
            const std::string_view label = bodies[name.body].name;
            const glm::ivec2 size = label_size(label);
            const glm::ivec2 top_left{static_cast<int>(std::floor(name.pixel.x)) - size.x / 2,
                                      static_cast<int>(std::floor(name.pixel.y)) - size.y};
            for (const glm::ivec2 step : outline_steps)
                text.add(label, top_left + step, pixel_size, outline);
            text.add(label, top_left, pixel_size, fill);
        }
        if (started)
            text.finish();
    }

private:
    // Four copies, not eight: the diagonals add little to a one-pixel outline and would nearly double
    // what a name costs a software rasteriser.
    static constexpr std::array<glm::ivec2, 4> outline_steps = {{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};
    // Measured names are kept so that a name is shaped once, not every frame; the few players on a
    // server never fill this, and past it the kept sizes are forgotten at once.
    static constexpr std::size_t max_sizes_kept = 256;

    static float depth_at(glm::ivec2 pixel) {
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        float depth = 1.0f;
        glReadPixels(pixel.x, pixel.y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        return depth;
    }

    glm::ivec2 label_size(std::string_view label) {
        const auto kept = sizes.find(std::string(label));
        if (kept != sizes.end())
            return kept->second;
        if (sizes.size() >= max_sizes_kept)
            sizes.clear();
        const text_extent extent = text.measure(label, pixel_size);
        const glm::ivec2 size{extent.width, extent.height()};
        sizes.emplace(std::string(label), size);
        return size;
    }

    text_renderer text;
    std::unordered_map<std::string, glm::ivec2> sizes;
};

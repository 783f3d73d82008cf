#pragma once
// Places rectangles in a fixed area, shelf by shelf: each goes right of the last one on the first shelf
// from the top that is high enough and has room, or opens a new shelf below, as high as itself. Glyphs of one size share a
// height, so shelves waste little; nothing is ever taken out, only everything at once (clear).
// A gap is kept right of and below every rectangle, so that nothing sampled next to one reads another.

#include <optional>
#include <vector>

#include <glm/vec2.hpp>

class shelf_packer {
public:
    shelf_packer(glm::ivec2 area, int gap) : area(area), gap(gap) {}

    // The top-left corner of a free place for a rectangle of that size, now taken; nothing when none is
    // left (or the rectangle is larger than the whole area, or empty).
    std::optional<glm::ivec2> place(glm::ivec2 size) {
        if (size.x <= 0 || size.y <= 0 || size.x > area.x || size.y > area.y)
            return std::nullopt;
        const glm::ivec2 padded = size + gap;
        for (shelf& s : shelves) {
            if (padded.y <= s.height && s.used + size.x <= area.x) {
                const glm::ivec2 corner{s.used, s.top};
                s.used += padded.x;
                return corner;
            }
        }
        const int top = shelves.empty() ? 0 : shelves.back().top + shelves.back().height;
        if (top + size.y > area.y)
            return std::nullopt;
        shelves.push_back({top, padded.y, padded.x});
        return glm::ivec2{0, top};
    }

    void clear() { shelves.clear(); }

private:
    struct shelf {
        int top;
        int height;
        int used;
    };

    glm::ivec2 area;
    int gap;
    std::vector<shelf> shelves;
};

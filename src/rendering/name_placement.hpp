#pragma once
// Where other players' names go on the screen this frame: each name's anchor, a point a little above
// its body's head, projected to a framebuffer pixel (y downwards from the top, as text is placed) and to
// the depth the frame's depth buffer holds there. Anchors behind the eye or outside the view are left
// out, and of the rest only the nearest few are kept, so a crowd costs the frame no more than a few
// names. Pure arithmetic: no GL.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// A body to name: where its feet are (the centre of its bottom face), and the name.
struct named_body {
    glm::vec3 feet;
    std::string_view name;
};

// A name on the screen: which body it names (its index in the list given), the anchor's pixel, the
// depth the anchor has in a depth buffer with the default depth range, and how far ahead of the eye
// it is (the clip w, larger further away).
struct placed_name {
    std::size_t body = 0;
    glm::vec2 pixel{0.0f};
    float depth = 0.0f;
    float distance = 0.0f;
};

// The anchor is this far above the top of the head (the body is 1.72 high), so the name clears it.
inline constexpr float name_anchor_height = 1.72f + 0.3f;

inline glm::vec3 name_anchor_of(const glm::vec3& feet) { return feet + glm::vec3(0.0f, name_anchor_height, 0.0f); }

// The names of bodies whose anchor is in front of the eye and inside the view (between the near and far
// planes, within the framebuffer), nearest first, at most max_names of them.
inline std::vector<placed_name> place_names(const glm::mat4& projection_view, glm::ivec2 framebuffer,
                                            std::span<const named_body> bodies, std::size_t max_names) {
    std::vector<placed_name> placed;
    if (framebuffer.x <= 0 || framebuffer.y <= 0 || max_names == 0)
        return placed;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const glm::vec4 clip = projection_view * glm::vec4(name_anchor_of(bodies[i].feet), 1.0f);
        // At or behind the eye's plane the division would mirror the point into the view.
        if (!(clip.w > 0.0f))
            continue;
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        if (!(std::abs(ndc.x) <= 1.0f && std::abs(ndc.y) <= 1.0f && std::abs(ndc.z) <= 1.0f))
            continue;
        const glm::vec2 pixel{(ndc.x * 0.5f + 0.5f) * static_cast<float>(framebuffer.x),
                              (0.5f - ndc.y * 0.5f) * static_cast<float>(framebuffer.y)};
        placed.push_back({i, pixel, ndc.z * 0.5f + 0.5f, clip.w});
    }
    const auto nearer = [](const placed_name& a, const placed_name& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.body < b.body);
    };
    const std::size_t kept = std::min(max_names, placed.size());
    std::partial_sort(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(kept), placed.end(), nearer);
    placed.resize(kept);
    return placed;
}

// The pixel of a framebuffer of that size (x from the left, y from the bottom, as glReadPixels counts)
// that holds a placed name's anchor.
inline glm::ivec2 depth_pixel_of(const placed_name& name, glm::ivec2 framebuffer) {
    const int x = std::clamp(static_cast<int>(std::floor(name.pixel.x)), 0, framebuffer.x - 1);
    const int y_down = std::clamp(static_cast<int>(std::floor(name.pixel.y)), 0, framebuffer.y - 1);
    return {x, framebuffer.y - 1 - y_down};
}

// Whether the world drawn at the anchor's pixel (its depth there) leaves the anchor in sight. A 24-bit
// depth buffer keeps depths to within 2^-24; twice that is allowed for its rounding.
inline bool anchor_in_sight(const placed_name& name, float depth_there) {
    return name.depth <= depth_there + 2.0f / 16777216.0f;
}

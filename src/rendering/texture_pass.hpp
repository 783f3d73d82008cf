#pragma once
// Which passes of a frame draw the faces of a texture, from the texture's own alpha. A picture that is
// opaque everywhere is drawn with the land. One whose texels are either wholly there or wholly not
// (leaves) is drawn with the land too, after it, its holes cut out: a fragment below half alpha is
// discarded and writes no depth. One with texels in between (water) is drawn after all the land,
// blended over it, farthest first. One with both (glass: an opaque frame round a clear pane) is drawn
// in both: its opaque texels with the land, so that they hide and are hidden by depth as the land
// is, and the rest blended. Cut-out and blended faces need programs and GL state of their own; a frame
// with only opaque textures, as the classic land has, draws exactly as it did before they existed.

#include <cstddef>
#include <span>

#include <epoxy/gl.h>

enum class texture_pass { opaque, cut_out, blended, partly_blended };

// Pixels: RGBA, four bytes each.
inline texture_pass pass_of(std::span<const unsigned char> rgba) {
    bool holes = false, between = false, whole = false;
    for (std::size_t alpha = 3; alpha < rgba.size(); alpha += 4) {
        holes = holes || rgba[alpha] == 0;
        whole = whole || rgba[alpha] == 255;
        between = between || (rgba[alpha] != 0 && rgba[alpha] != 255);
    }
    if (between)
        return whole ? texture_pass::partly_blended : texture_pass::blended;
    return holes ? texture_pass::cut_out : texture_pass::opaque;
}

// The passes a frame draws: the land, what is cut out, what is blended.
enum class frame_pass { land, cut_out, blended };

inline bool draws(frame_pass pass, texture_pass texture) {
    switch (pass) {
    case frame_pass::land:
        return texture == texture_pass::opaque;
    case frame_pass::cut_out:
        return texture == texture_pass::cut_out || texture == texture_pass::partly_blended;
    case frame_pass::blended:
        return texture == texture_pass::blended || texture == texture_pass::partly_blended;
    }
    return false;
}

// Below which alpha the cut-out pass discards a texture's fragment: half for holes; for a partly
// blended texture everything but its wholly opaque texels, which the blended pass leaves out in turn.
inline float cut_below(texture_pass texture) {
    return texture == texture_pass::partly_blended ? 254.5f / 255.0f : 0.5f;
}

// The fragment shaders' last lines for the cut-out and the blended pass (outputColor already holds the
// texel's alpha), with the uniform the cut-out one reads.
inline constexpr const char* cut_out_uniform = "uniform float cut_below;\n";
inline constexpr const char* cut_out_discard = "    if (outputColor.a < cut_below) discard;\n";
inline constexpr const char* blended_discard = "    if (outputColor.a >= 254.5 / 255.0) discard;\n";

// While it lives, faces blend over what is drawn (their alpha of their colour) and test depth but write
// none, so a blended face never hides another drawn after it, and are drawn from both sides: the
// surface of water seen from under it is its top face's back.
class blending_on {
public:
    blending_on() {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
    }
    ~blending_on() {
        glEnable(GL_CULL_FACE);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    blending_on(const blending_on&) = delete;
    blending_on& operator=(const blending_on&) = delete;
};

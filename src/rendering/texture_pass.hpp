#pragma once
// Which pass of a frame draws the faces of a texture, from the texture's own alpha: a picture that is
// opaque everywhere with the land; one whose texels are either wholly there or wholly not (leaves) with
// the land too, its holes cut out (a fragment below half alpha is discarded, so it writes no depth);
// and one with texels in between (water, glass) after all the land, blended over it, nearest last.
// Cut-out and blended faces need programs and GL state of their own; a frame with only opaque
// textures, as the classic land has, draws exactly as it did before they existed.

#include <algorithm>
#include <cstddef>
#include <span>

#include <epoxy/gl.h>

enum class texture_pass { opaque, cut_out, blended };

// Pixels: RGBA, four bytes each.
inline texture_pass pass_of(std::span<const unsigned char> rgba) {
    bool holes = false;
    for (std::size_t alpha = 3; alpha < rgba.size(); alpha += 4) {
        if (rgba[alpha] != 0 && rgba[alpha] != 255)
            return texture_pass::blended;
        holes = holes || rgba[alpha] == 0;
    }
    return holes ? texture_pass::cut_out : texture_pass::opaque;
}

// The fragment shader's last line for a pass: a cut-out texel below half alpha leaves no trace; the
// others keep their alpha, which only blending reads.
inline constexpr const char* cut_out_discard = "    if (outputColor.a < 0.5) discard;\n";

// While it lives, faces blend over what is drawn ("over": their alpha of their colour), test depth but
// write none, so a blended face never hides another drawn after it, and are drawn from both sides: the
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

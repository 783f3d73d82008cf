#pragma once
// The texture table: the textures the kinds of cube name (voxel_grid::texture_names), by texture number,
// built once at start-up.

#include <vector>

#include <epoxy/gl.h>

#include "VORR/src/texture.hpp"
#include "rendering/texture_pass.hpp"
#include "world/cube_kinds.hpp"

// One texture per entry of voxel_grid::texture_names, in its order, and the pass that draws it.
struct texture_table {
    std::vector<vorr::Texture2d> by_number;
    // Where it is shorter (a table filled by hand), the rest are opaque.
    std::vector<texture_pass> passes;

    texture_pass pass(voxel_grid::texture_id texture) const {
        return texture < passes.size() ? passes[texture] : texture_pass::opaque;
    }
};

// A number the table does not hold binds no texture, so such a face shows black instead of borrowing
// the previous texture.
inline void bind_texture(const texture_table& textures, voxel_grid::texture_id texture) {
    if (texture < textures.by_number.size())
        textures.by_number[texture].bind();
    else
        glBindTexture(GL_TEXTURE_2D, 0);
}

// What a whole cube of the kind is drawn with where one texture stands for it (the reference frame's
// cubes, the chosen cube on the HUD): its sides'.
inline void bind_kind_texture(const texture_table& textures, voxel_grid::kind_id kind) {
    bind_texture(textures, voxel_grid::is_kind(kind) ? voxel_grid::texture_of(kind, voxel_grid::face_side::sides)
                                                     : voxel_grid::no_texture);
}

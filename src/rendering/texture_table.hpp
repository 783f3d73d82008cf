#pragma once
// The texture table: texture name to texture, built once at start-up. Cube templates carry the names.

#include <map>
#include <string>

#include <epoxy/gl.h>

#include "VORR/src/texture.hpp"

using texture_table = std::map<std::string, vorr::Texture2d>;

// A name the table does not hold binds no texture, so such a cube shows black instead of borrowing the
// previous cube's texture.
inline void bind_texture(const texture_table& textures, const std::string& name) {
    const auto found = textures.find(name);
    if (found != textures.end())
        found->second.bind();
    else
        glBindTexture(GL_TEXTURE_2D, 0);
}

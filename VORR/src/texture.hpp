#pragma once
// Texture<dimension>: one texture object of the given kind; Texture2d is the one the game uses.
// Parameter setters bind the texture and leave it bound; imageData fills whatever texture is bound on
// the active unit, so bind first (setFiltering does).

#include <type_traits>

#include <epoxy/gl.h>

#include "VORR/src/glid.hpp"
#include "VORR/src/textureOptions.hpp"

namespace vorr {

template <textureOptions::Dimension dimension> struct Texture {
    Texture() = default;
    Texture(Texture&&) noexcept = default;
    Texture& operator=(Texture&&) noexcept = default;

    static GLuint create() noexcept {
        GLuint id = 0;
        glGenTextures(1, &id);
        return id;
    }
    static void destroy(GLuint& id) noexcept { glDeleteTextures(1, &id); }

    // Binds on the active texture unit.
    void bind() const {
        if (textureID.get() != 0)
            glBindTexture(static_cast<GLenum>(dimension), textureID.get());
    }

    void setFiltering(textureOptions::FilterDirection direction, textureOptions::FilterMode mode) {
        setParameter(static_cast<GLenum>(direction), static_cast<GLint>(mode));
    }

    void setWrapMode(textureOptions::WrapDirection direction, textureOptions::WrapMode mode) {
        setParameter(static_cast<GLenum>(direction), static_cast<GLint>(mode));
    }

    // Level 0 only, no mipmaps (generateMipmaps adds them). `data` must hold width * height pixels of
    // `format` and `dataType`, with rows padded to GL's unpack alignment (4 bytes by default).
    void imageData(unsigned int width, unsigned int height, textureOptions::Format format,
                   textureOptions::InternalFormat internalFormat, textureOptions::DataType dataType,
                   const void* data) requires(dimension == textureOptions::Dimension::Texture_2D) {
        glTexImage2D(static_cast<GLenum>(dimension), 0, static_cast<GLint>(internalFormat),
                     static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     static_cast<GLenum>(format), static_cast<GLenum>(dataType), data);
    }

    // Fills the mipmap levels from level 0 of the bound texture's image; binds it first.
    void generateMipmaps() {
        if (textureID.get() == 0)
            return;
        bind();
        glGenerateMipmap(static_cast<GLenum>(dimension));
    }

private:
    void setParameter(GLenum name, GLint value) {
        if (textureID.get() == 0)
            return;
        bind();
        glTexParameteri(static_cast<GLenum>(dimension), name, value);
    }

    Glid<Texture> textureID;
};

using Texture2d = Texture<textureOptions::Dimension::Texture_2D>;

static_assert(!std::is_copy_constructible_v<Texture2d> && !std::is_copy_assignable_v<Texture2d>);
static_assert(std::is_nothrow_move_constructible_v<Texture2d> &&
              std::is_nothrow_move_assignable_v<Texture2d>);

} // namespace vorr

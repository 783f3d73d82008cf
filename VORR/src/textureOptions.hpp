#pragma once
// textureOptions: the texture kinds, parameters and pixel formats the texture wrapper accepts. Each
// enumerator is the OpenGL enumerant itself, so a value goes to GL unchanged.

#include <type_traits>

#include <epoxy/gl.h>

namespace vorr::textureOptions {

enum class Dimension : GLenum {
    Texture_1D = GL_TEXTURE_1D,
    Texture_2D = GL_TEXTURE_2D,
    Texture_3D = GL_TEXTURE_3D,
};

enum class FilterDirection : GLenum {
    Minification = GL_TEXTURE_MIN_FILTER,  // texel larger than the pixel
    Magnification = GL_TEXTURE_MAG_FILTER, // texel smaller than the pixel
};

enum class FilterMode : GLenum {
    Linear = GL_LINEAR,
    LinearMipmapLinear = GL_LINEAR_MIPMAP_LINEAR,
    LinearMipmapNearest = GL_LINEAR_MIPMAP_NEAREST,
    Nearest = GL_NEAREST,
    NearestMipmapLinear = GL_NEAREST_MIPMAP_LINEAR,
    NearestMipmapNearest = GL_NEAREST_MIPMAP_NEAREST,
};

enum class WrapDirection : GLenum {
    S = GL_TEXTURE_WRAP_S, // along u
    T = GL_TEXTURE_WRAP_T, // along v
};

enum class WrapMode : GLenum {
    EdgeClamp = GL_CLAMP_TO_EDGE,
    BoderClamp = GL_CLAMP_TO_BORDER,
    Mirrored = GL_MIRRORED_REPEAT,
    Repeat = GL_REPEAT,
};

// How GL stores the texels.
enum class InternalFormat : GLenum {
    RGB = GL_RGB,
    RGBA = GL_RGBA,
    SRGB = GL_SRGB8,
    SRGBA = GL_SRGB8_ALPHA8,
    Depth = GL_DEPTH_COMPONENT,
};

// How the uploaded pixels are laid out.
enum class Format : GLenum {
    RGB = GL_RGB,
    RGBA = GL_RGBA,
    BGR = GL_BGR,
    BGRA = GL_BGRA,
    Depth = GL_DEPTH_COMPONENT,
};

// The type of one channel of an uploaded pixel.
enum class DataType : GLenum {
    Float = GL_FLOAT,
    UnsignedByte = GL_UNSIGNED_BYTE,
};

static_assert(std::is_same_v<std::underlying_type_t<Dimension>, GLenum> &&
              std::is_same_v<std::underlying_type_t<FilterDirection>, GLenum> &&
              std::is_same_v<std::underlying_type_t<FilterMode>, GLenum> &&
              std::is_same_v<std::underlying_type_t<WrapDirection>, GLenum> &&
              std::is_same_v<std::underlying_type_t<WrapMode>, GLenum> &&
              std::is_same_v<std::underlying_type_t<InternalFormat>, GLenum> &&
              std::is_same_v<std::underlying_type_t<Format>, GLenum> &&
              std::is_same_v<std::underlying_type_t<DataType>, GLenum>);

} // namespace vorr::textureOptions

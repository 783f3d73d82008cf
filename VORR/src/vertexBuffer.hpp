#pragma once
// VertexBuffer<type>: one buffer object bound as vertex data (DATA) or as element indices (INDEX).
// The usage hint is fixed at construction; each bufferData replaces the whole store and leaves the
// buffer bound.

#include <type_traits>
#include <vector>

#include <epoxy/gl.h>

#include "VORR/src/glid.hpp"

namespace vorr {

namespace VertexBufferOptions {
enum class Type : GLenum {
    DATA = GL_ARRAY_BUFFER,
    INDEX = GL_ELEMENT_ARRAY_BUFFER,
};
enum class Usage : GLenum {
    STATIC_DRAW = GL_STATIC_DRAW,   // written once, drawn many times
    DYNAMIC_DRAW = GL_DYNAMIC_DRAW, // rewritten often
};
} // namespace VertexBufferOptions

template <VertexBufferOptions::Type type> struct VertexBuffer {
    explicit VertexBuffer(VertexBufferOptions::Usage usage) : usage(usage) {}

    static GLuint create() noexcept {
        GLuint id = 0;
        glGenBuffers(1, &id);
        return id;
    }
    static void destroy(GLuint& id) noexcept { glDeleteBuffers(1, &id); }

    void bind() const {
        if (vboID.get() != 0)
            glBindBuffer(static_cast<GLenum>(type), vboID.get());
    }

    template <typename T> void bufferData(std::vector<T> data) {
        static_assert(std::is_trivially_copyable_v<T>, "GL copies the elements byte for byte");
        if (vboID.get() == 0)
            return;
        bind();
        glBufferData(static_cast<GLenum>(type), static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(),
                     static_cast<GLenum>(usage));
    }

private:
    Glid<VertexBuffer> vboID;
    VertexBufferOptions::Usage usage;
};

using dataVertexBuffer = VertexBuffer<VertexBufferOptions::Type::DATA>;
using indexVertexBuffer = VertexBuffer<VertexBufferOptions::Type::INDEX>;

static_assert(std::is_same_v<std::underlying_type_t<VertexBufferOptions::Type>, GLenum>);
static_assert(std::is_same_v<std::underlying_type_t<VertexBufferOptions::Usage>, GLenum>);
static_assert(!std::is_copy_constructible_v<dataVertexBuffer> &&
              !std::is_copy_assignable_v<dataVertexBuffer>);
static_assert(std::is_nothrow_move_constructible_v<indexVertexBuffer> &&
              std::is_nothrow_move_assignable_v<indexVertexBuffer>);

} // namespace vorr

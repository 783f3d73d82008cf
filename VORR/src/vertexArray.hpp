#pragma once
// VertexArray: one vertex array object, which records the element buffer and the attribute layout
// set while it is bound.

#include <type_traits>

#include <epoxy/gl.h>

#include "VORR/src/glid.hpp"

namespace vorr {

struct VertexArray {
    VertexArray() = default;

    static GLuint create() noexcept {
        GLuint id = 0;
        glGenVertexArrays(1, &id);
        return id;
    }
    static void destroy(GLuint& id) noexcept { glDeleteVertexArrays(1, &id); }

    void bind() const {
        if (vaoID.get() != 0)
            glBindVertexArray(vaoID.get());
    }

private:
    Glid<VertexArray> vaoID;
};

static_assert(!std::is_copy_constructible_v<VertexArray> && !std::is_copy_assignable_v<VertexArray>);
static_assert(std::is_nothrow_move_constructible_v<VertexArray> &&
              std::is_nothrow_move_assignable_v<VertexArray>);

} // namespace vorr

#pragma once
// Glid<T>: the owner of one OpenGL object name. The wrapper T supplies `static GLuint create()` and
// `static void destroy(GLuint&)`; the owner is move-only and a moved-from owner holds 0, the name that
// every GL delete call ignores.

#include <type_traits>
#include <utility>

#include <epoxy/gl.h>

namespace vorr {

template <typename T> class Glid {
public:
    Glid() : id(T::create()) {}
    Glid(Glid&& other) noexcept : id(std::exchange(other.id, 0)) {}
    // Releases the name held so far before taking over the other one.
    Glid& operator=(Glid&& other) noexcept {
        if (this != &other) {
            release();
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    ~Glid() { release(); }

    GLuint get() const { return id; }

private:
    Glid(const Glid&) = delete;
    Glid& operator=(const Glid&) = delete;

    // A moved-from owner makes no GL call at all, so it may even outlive the context harmlessly.
    void release() noexcept {
        if (id != 0) {
            T::destroy(id);
            id = 0;
        }
    }

    GLuint id;
};

} // namespace vorr

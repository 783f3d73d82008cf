#pragma once
// Records the GL calls that frame rendering makes (clears, texture binds, indexed draws) by standing
// in for libepoxy's dispatch pointers while an instance lives, passing every call on to GL.

#include <vector>

#include <epoxy/gl.h>

namespace app_test {

struct draw_call {
    GLenum mode;
    GLsizei count;
    GLenum type;
    const void* indices;
};

class gl_call_log {
public:
    std::vector<GLbitfield> clears;
    std::vector<GLuint> texture_binds;
    std::vector<draw_call> draws;

    gl_call_log() {
        // libepoxy's pointers start at stubs that resolve on first call and then call through the
        // pointer again, which would be the logger: resolve each one first with a call that changes
        // nothing.
        glClear(0);
        GLint bound_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_texture);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_texture));
        glDrawElements(GL_TRIANGLES, 0, GL_UNSIGNED_INT, nullptr);

        active = this;
        real_clear = epoxy_glClear;
        real_bind_texture = epoxy_glBindTexture;
        real_draw_elements = epoxy_glDrawElements;
        epoxy_glClear = log_clear;
        epoxy_glBindTexture = log_bind_texture;
        epoxy_glDrawElements = log_draw_elements;
    }
    ~gl_call_log() {
        epoxy_glClear = real_clear;
        epoxy_glBindTexture = real_bind_texture;
        epoxy_glDrawElements = real_draw_elements;
        active = nullptr;
    }
    gl_call_log(const gl_call_log&) = delete;
    gl_call_log& operator=(const gl_call_log&) = delete;

    void clear() {
        clears.clear();
        texture_binds.clear();
        draws.clear();
    }

private:
    static inline gl_call_log* active = nullptr;
    static inline PFNGLCLEARPROC real_clear = nullptr;
    static inline PFNGLBINDTEXTUREPROC real_bind_texture = nullptr;
    static inline PFNGLDRAWELEMENTSPROC real_draw_elements = nullptr;

    // libepoxy's first call through a pointer resolves the function and overwrites the pointer; put the
    // recorder back whenever that happened.
    template <typename F> static void keep(F& pointer, F recorder, F& real) {
        if (pointer != recorder) {
            real = pointer;
            pointer = recorder;
        }
    }

    static void APIENTRY log_clear(GLbitfield mask) {
        active->clears.push_back(mask);
        real_clear(mask);
        keep(epoxy_glClear, log_clear, real_clear);
    }
    static void APIENTRY log_bind_texture(GLenum target, GLuint texture) {
        if (target == GL_TEXTURE_2D)
            active->texture_binds.push_back(texture);
        real_bind_texture(target, texture);
        keep(epoxy_glBindTexture, log_bind_texture, real_bind_texture);
    }
    static void APIENTRY log_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
        active->draws.push_back({mode, count, type, indices});
        real_draw_elements(mode, count, type, indices);
        keep(epoxy_glDrawElements, log_draw_elements, real_draw_elements);
    }
};

} // namespace app_test

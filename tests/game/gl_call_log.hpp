#pragma once
// Records the GL calls that frame rendering makes (clears, texture binds, indexed draws) by standing
// in for libepoxy's dispatch pointers while an instance lives, passing every call on to GL.

#include <vector>

#include <epoxy/gl.h>

#include "gl_entry_override.hpp"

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

    gl_call_log() { active = this; }
    ~gl_call_log() { active = nullptr; }
    gl_call_log(const gl_call_log&) = delete;
    gl_call_log& operator=(const gl_call_log&) = delete;

    void clear() {
        clears.clear();
        texture_binds.clear();
        draws.clear();
    }

private:
    static inline gl_call_log* active = nullptr;

    // Resolves each entry with a call that changes nothing, before the overrides below take it over.
    struct entries_resolved {
        entries_resolved() {
            glClear(0);
            GLint bound_texture = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_texture);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_texture));
            glDrawElements(GL_TRIANGLES, 0, GL_UNSIGNED_INT, nullptr);
        }
    } resolved;
    gl_entry_override<PFNGLCLEARPROC> clear_entry{epoxy_glClear, log_clear};
    gl_entry_override<PFNGLBINDTEXTUREPROC> bind_texture_entry{epoxy_glBindTexture, log_bind_texture};
    gl_entry_override<PFNGLDRAWELEMENTSPROC> draw_elements_entry{epoxy_glDrawElements, log_draw_elements};

    static void APIENTRY log_clear(GLbitfield mask) {
        active->clears.push_back(mask);
        active->clear_entry.original()(mask);
    }
    static void APIENTRY log_bind_texture(GLenum target, GLuint texture) {
        if (target == GL_TEXTURE_2D)
            active->texture_binds.push_back(texture);
        active->bind_texture_entry.original()(target, texture);
    }
    static void APIENTRY log_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
        active->draws.push_back({mode, count, type, indices});
        active->draw_elements_entry.original()(mode, count, type, indices);
    }
};

} // namespace app_test

#pragma once
// The bindings and the depth test as a scope found them, put back when it ends: what an overlay drawn
// over the world uses, so that the world's next frame finds its state as it left it.

#include <epoxy/gl.h>

class restored_bindings {
public:
    restored_bindings() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    }
    ~restored_bindings() {
        glUseProgram(static_cast<GLuint>(program));
        glBindVertexArray(static_cast<GLuint>(vertex_array));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        if (depth_test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    restored_bindings(const restored_bindings&) = delete;
    restored_bindings& operator=(const restored_bindings&) = delete;

private:
    GLint program = 0;
    GLint vertex_array = 0;
    GLint array_buffer = 0;
    GLint texture = 0;
    bool depth_test = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
};

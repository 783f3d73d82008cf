#pragma once
// Program: one GLSL program object. Shaders are attached and linked through it; a shader that did not
// compile is reported on standard error and attached all the same.

#include <iostream>
#include <string>
#include <type_traits>

#include <epoxy/gl.h>

#include "VORR/src/glid.hpp"
#include "VORR/src/shader.hpp"

namespace vorr {

struct Program {
    Program() = default;

    static GLuint create() noexcept { return glCreateProgram(); }
    static void destroy(GLuint& id) noexcept { glDeleteProgram(id); }

    template <shaderOptions::Type type> void attach(const Shader<type>& shader) {
        if (!shader.didCompile())
            std::cerr << "Shader is not compiled or fialed to compile\n" << shader.getLog() << "\n";
        glAttachShader(programID.get(), shader.shaderID.get());
    }

    // Attaches one after the other, in argument order.
    template <shaderOptions::Type type, typename... More>
    void attach(const Shader<type>& shader, const More&... more) {
        attach(shader);
        (attach(more), ...);
    }

    void link() { glLinkProgram(programID.get()); }

    bool didLink() const {
        GLint status = 0;
        glGetProgramiv(programID.get(), GL_LINK_STATUS, &status);
        return status == GL_TRUE;
    }

    std::string getLog() const {
        return detail::info_log(programID.get(), glGetProgramiv, glGetProgramInfoLog);
    }

    GLint getUniformLocation(const std::string& name) const {
        if (programID.get() == 0)
            return -1;
        return glGetUniformLocation(programID.get(), name.c_str());
    }

    GLint getAttribLocation(const std::string& name) const {
        if (programID.get() == 0)
            return -1;
        return glGetAttribLocation(programID.get(), name.c_str());
    }

    void use() const {
        if (programID.get() != 0)
            glUseProgram(programID.get());
    }

private:
    Glid<Program> programID;
};

static_assert(!std::is_copy_constructible_v<Program> && !std::is_copy_assignable_v<Program>);
static_assert(std::is_nothrow_move_constructible_v<Program> && std::is_nothrow_move_assignable_v<Program>);

} // namespace vorr

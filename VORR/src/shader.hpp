#pragma once
// Shader<type>: one compiled GLSL shader object. The constructor compiles; whether it worked is asked
// through didCompile/getLog, the constructor never checks or throws.

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <epoxy/gl.h>

#include "VORR/src/glid.hpp"

namespace vorr {

namespace shaderOptions {
enum class Type : GLenum {
    Vertex = GL_VERTEX_SHADER,
    Fragment = GL_FRAGMENT_SHADER,
};
} // namespace shaderOptions

namespace detail {

// The info log of a shader or program object, read through the matching pair of GL queries.
template <typename GetParameter, typename GetInfoLog>
std::string info_log(GLuint id, GetParameter get_parameter, GetInfoLog get_info_log) {
    GLint logSize = 0;
    get_parameter(id, GL_INFO_LOG_LENGTH, &logSize);
    if (logSize < 0)
        logSize = 0;
    // One spare zero byte, so the text is terminated even if GL writes the full length.
    std::vector<GLchar> log(static_cast<std::size_t>(logSize) + 1, '\0');
    get_info_log(id, logSize, nullptr, log.data());
    return std::string(log.data());
}

} // namespace detail

struct Program;

template <shaderOptions::Type type> struct Shader {
    explicit Shader(const std::string& source) {
        const GLchar* source_glcstr = source.c_str();
        glShaderSource(shaderID.get(), 1, &source_glcstr, nullptr);
        glCompileShader(shaderID.get());
    }

    static GLuint create() noexcept { return glCreateShader(static_cast<GLenum>(type)); }
    static void destroy(GLuint& id) noexcept { glDeleteShader(id); }

    bool didCompile() const {
        GLint status = 0;
        glGetShaderiv(shaderID.get(), GL_COMPILE_STATUS, &status);
        return status == GL_TRUE;
    }

    std::string getLog() const { return detail::info_log(shaderID.get(), glGetShaderiv, glGetShaderInfoLog); }

private:
    friend struct Program; // attaches by name

    Glid<Shader> shaderID;
};

using VertexShader = Shader<shaderOptions::Type::Vertex>;
using FragmentShader = Shader<shaderOptions::Type::Fragment>;

static_assert(std::is_same_v<std::underlying_type_t<shaderOptions::Type>, GLenum>);
static_assert(!std::is_copy_constructible_v<VertexShader> && !std::is_copy_assignable_v<VertexShader>);
static_assert(std::is_nothrow_move_constructible_v<VertexShader>);

} // namespace vorr

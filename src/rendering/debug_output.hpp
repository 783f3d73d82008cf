#pragma once
// The OpenGL debug message reporter: DebugFunc turns one message into a two-line report on standard
// output, and install_debug_reporter registers it when the context offers ARB_debug_output.

#include <cstdio>
#include <type_traits>

#include <epoxy/gl.h>

// Called by GL, synchronously, for each debug message. Codes outside the tables print as empty words.
inline void APIENTRY DebugFunc(GLenum source, GLenum type, GLuint /*id*/, GLenum severity, GLsizei /*length*/,
                               const GLchar* message, const void* /*userParam*/) {
    struct word {
        GLenum code;
        const char* text;
    };
    static constexpr word sources[] = {
        {GL_DEBUG_SOURCE_API_ARB, "API"},
        {GL_DEBUG_SOURCE_WINDOW_SYSTEM_ARB, "Window System"},
        {GL_DEBUG_SOURCE_SHADER_COMPILER_ARB, "Shader Compiler"},
        {GL_DEBUG_SOURCE_THIRD_PARTY_ARB, "Third Party"},
        {GL_DEBUG_SOURCE_APPLICATION_ARB, "Application"},
        {GL_DEBUG_SOURCE_OTHER_ARB, "Other"},
    };
    static constexpr word types[] = {
        {GL_DEBUG_TYPE_ERROR_ARB, "Error"},
        {GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR_ARB, "Deprecated Functionality"},
        {GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR_ARB, "Undefined Behavior"},
        {GL_DEBUG_TYPE_PORTABILITY_ARB, "Portability"},
        {GL_DEBUG_TYPE_PERFORMANCE_ARB, "Performance"},
        {GL_DEBUG_TYPE_OTHER_ARB, "Other"},
    };
    static constexpr word severities[] = {
        {GL_DEBUG_SEVERITY_HIGH_ARB, "High"},
        {GL_DEBUG_SEVERITY_MEDIUM_ARB, "Medium"},
        {GL_DEBUG_SEVERITY_LOW_ARB, "Low"},
    };
    auto word_for = [](GLenum code, const auto& table) {
        for (const word& w : table)
            if (w.code == code)
                return w.text;
        return "";
    };

    const char* srcName = word_for(source, sources);
    const char* errorType = word_for(type, types);
    const char* typeSeverity = word_for(severity, severities);
    std::printf("%s from %s,\t%s priority\nMessage: %s\n", errorType, srcName, typeSeverity,
                message != nullptr ? message : "");
}

static_assert(std::is_same_v<decltype(&DebugFunc), GLDEBUGPROCARB>);

// Registers DebugFunc, reporting synchronously on the thread of the GL call that raised the message.
// Returns whether it was registered. Where the context also knows KHR_debug, debug output is switched
// on as well: Mesa, for one, emits nothing in a context that was not created as a debug context until
// it is.
inline bool install_debug_reporter() {
    if (!epoxy_has_gl_extension("GL_ARB_debug_output"))
        return false;
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_ARB);
    glDebugMessageCallbackARB(DebugFunc, nullptr);
    if (epoxy_has_gl_extension("GL_KHR_debug"))
        glEnable(GL_DEBUG_OUTPUT);
    return true;
}

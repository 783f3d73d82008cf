// The text DebugFunc prints for a debug message: the words for each source, type and severity, empty
// words for codes it does not know, and the message cut at its NUL.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "rendering/debug_output.hpp"

namespace {

// Each test feeds codes and a message to DebugFunc and compares everything it wrote to stdout with
// the exact expected text, so no GL context is needed. This helper wraps a single call in a stdout
// capture, with a fixed id that the expected texts never contain. The table tests vary one code
// while holding the other two fixed, so a mismatch points at one word lookup. The last test
// captures by hand because it needs two calls in one capture.
std::string report(GLenum source, GLenum type, GLenum severity, const char* message, GLsizei length = -1) {
    testing::internal::CaptureStdout();
    DebugFunc(source, type, 7, severity, length, message, nullptr);
    // Moves text still in the stdio buffer into the redirected stream before the capture is read
    // back.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

constexpr GLenum api = GL_DEBUG_SOURCE_API_ARB;
constexpr GLenum error = GL_DEBUG_TYPE_ERROR_ARB;
constexpr GLenum high = GL_DEBUG_SEVERITY_HIGH_ARB;
constexpr GLenum notification = 0x826B; // a severity of later GL versions

TEST(debug_report, error_from_api_names_type_first_then_source) {
    EXPECT_EQ(report(api, error, high, "GL_INVALID_ENUM in glBindTexture"),
              "Error from API,\tHigh priority\nMessage: GL_INVALID_ENUM in glBindTexture\n");
}

// One table row: name labels a failure through SCOPED_TRACE, code goes to DebugFunc, and word is
// the text expected in its place.
struct word_case {
    const char* name;
    GLenum code;
    const char* word;
};

TEST(debug_report, every_source_has_its_word) {
    const word_case cases[] = {
        {"api", GL_DEBUG_SOURCE_API_ARB, "API"},
        {"window_system", GL_DEBUG_SOURCE_WINDOW_SYSTEM_ARB, "Window System"},
        {"shader_compiler", GL_DEBUG_SOURCE_SHADER_COMPILER_ARB, "Shader Compiler"},
        {"third_party", GL_DEBUG_SOURCE_THIRD_PARTY_ARB, "Third Party"},
        {"application", GL_DEBUG_SOURCE_APPLICATION_ARB, "Application"},
        {"other", GL_DEBUG_SOURCE_OTHER_ARB, "Other"},
        {"unknown", 0x1234, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report(c.code, error, high, "m"),
                  std::string("Error from ") + c.word + ",\tHigh priority\nMessage: m\n");
    }
}

// The unknown row uses a real GL constant outside the six ARB types, so a valid but unmapped type
// must also give an empty word.
TEST(debug_report, every_type_has_its_word) {
    const word_case cases[] = {
        {"error", GL_DEBUG_TYPE_ERROR_ARB, "Error"},
        {"deprecated", GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR_ARB, "Deprecated Functionality"},
        {"undefined", GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR_ARB, "Undefined Behavior"},
        {"portability", GL_DEBUG_TYPE_PORTABILITY_ARB, "Portability"},
        {"performance", GL_DEBUG_TYPE_PERFORMANCE_ARB, "Performance"},
        {"other", GL_DEBUG_TYPE_OTHER_ARB, "Other"},
        {"unknown", GL_DEBUG_TYPE_MARKER, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report(api, c.code, high, "m"),
                  std::string(c.word) + " from API,\tHigh priority\nMessage: m\n");
    }
}

// An unmapped severity drops only its word; the notification row expects "Error from API,\t
// priority".
TEST(debug_report, every_severity_has_its_word) {
    const word_case cases[] = {
        {"high", GL_DEBUG_SEVERITY_HIGH_ARB, "High"},
        {"medium", GL_DEBUG_SEVERITY_MEDIUM_ARB, "Medium"},
        {"low", GL_DEBUG_SEVERITY_LOW_ARB, "Low"},
        {"notification", notification, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(report(api, error, c.code, "m"),
                  std::string("Error from API,\t") + c.word + " priority\nMessage: m\n");
    }
}

TEST(debug_report, all_codes_unknown_leave_three_empty_words) {
    // The separators stay when all three lookups come back empty, hence the leading space and the
    // one after the tab.
    EXPECT_EQ(report(0, 0, 0, "text"), " from ,\t priority\nMessage: text\n");
}

TEST(debug_report, message_ends_at_its_nul_whatever_the_length) {
    const char text[] = "before\0after";
    // The array holds 13 bytes: 6 + NUL + 5 + the closing NUL. The length passed is therefore 12,
    // reaching past the inner NUL, yet only "before" may appear.
    EXPECT_EQ(report(api, error, high, text, sizeof text - 1),
              "Error from API,\tHigh priority\nMessage: before\n");
}

TEST(debug_report, two_messages_give_two_whole_reports_in_order) {
    // One capture spans both calls, so a lost line end or swapped order would show.
    testing::internal::CaptureStdout();
    DebugFunc(api, error, 1, high, -1, "first", nullptr);
    DebugFunc(GL_DEBUG_SOURCE_SHADER_COMPILER_ARB, GL_DEBUG_TYPE_OTHER_ARB, 2, GL_DEBUG_SEVERITY_LOW_ARB, -1,
              "second", nullptr);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error from API,\tHigh priority\nMessage: first\n"
              "Other from Shader Compiler,\tLow priority\nMessage: second\n");
}

} // namespace

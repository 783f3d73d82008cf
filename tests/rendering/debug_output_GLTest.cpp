// The debug reporter installed on a real context of the kind the game opens (not a debug context):
// a GL error is reported once, and setting up and drawing the cube scene reports nothing.

#include <cstdio>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "rendering/cube_scene.hpp"
#include "rendering/debug_output.hpp"
#include "gl_test_context.hpp"

namespace {

std::string captured_stdout() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

int count_lines(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

using debug_output = gl_test;

TEST_F(debug_output, gl_error_gives_one_report) {
    ASSERT_TRUE(install_debug_reporter());

    testing::internal::CaptureStdout();
    glBindTexture(0x1234, 1); // not a texture target
    const std::string out = captured_stdout();

    const std::string head = "Error from API,\tHigh priority\nMessage: ";
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_EQ(count_lines(out), 2) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)); // the report does not swallow the error
}

TEST_F(debug_output, two_errors_give_two_reports) {
    ASSERT_TRUE(install_debug_reporter());
    testing::internal::CaptureStdout();
    glEnable(0x1234);
    glBindBuffer(0x1234, 1);
    const std::string out = captured_stdout();
    EXPECT_EQ(count_lines(out), 4) << out;
}

TEST_F(debug_output, cube_scene_start_up_and_a_frame_report_nothing) {
    ASSERT_TRUE(install_debug_reporter());
    testing::internal::CaptureStdout();
    {
        const texture_table textures = load_cube_textures();
        const cube_scene scene;

        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.cubeVao.bind();
        scene.cubeShader.use();
        const glm::mat4 mvp(1.0f);
        glUniformMatrix4fv(scene.cubeShader.getUniformLocation("mvpMat"), 1, GL_FALSE, glm::value_ptr(mvp));
        for (const vorr::Texture2d& texture : textures.by_number) {
            texture.bind();
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    EXPECT_EQ(captured_stdout(), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

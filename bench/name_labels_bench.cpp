// What other players' names cost a frame: ten bodies in view, 5 to 50 m away, drawn into the game's
// 800x600 window with and without their names over them. The names frame does everything the game
// does for them: placing, reading the depth at each anchor (the first read waits for the bodies to be
// drawn) and drawing ten outlined lines, whose letters the atlas holds after the first frame.
// Needs a display: run it through scripts/with-display.sh.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "rendering/body_renderer.hpp"
#include "rendering/name_labels.hpp"
#include "util/glfw_window.hpp"

namespace {

util::glfw_window& window() {
    static util::glfw_window made;
    return made;
}

struct scene {
    body_renderer bodies;
    name_labels names;
    std::vector<body_to_draw> drawn;
    std::vector<std::string> name_texts;
    std::vector<named_body> named;
    glm::mat4 projection_view;

    scene() {
        glm::ivec2 size{0, 0};
        glfwGetFramebufferSize(window().glfw_handle(), &size.x, &size.y);
        glViewport(0, 0, size.x, size.y);
        glEnable(GL_DEPTH_TEST);
        projection_view = glm::perspective(glm::radians(70.0f), float(size.x) / float(size.y), 0.1f, 200.0f) *
                          glm::lookAt(glm::vec3(0.0f, 1.7f, 0.0f), glm::vec3(0.0f, 1.7f, -1.0f),
                                      glm::vec3(0.0f, 1.0f, 0.0f));
        for (int i = 0; i < 10; ++i) {
            const float distance = 5.0f + 5.0f * static_cast<float>(i);
            const glm::vec3 feet{(static_cast<float>(i % 5) - 2.0f) * distance * 0.25f, 0.0f, -distance};
            drawn.push_back({feet, static_cast<std::uint32_t>(i)});
            name_texts.push_back("player_" + std::to_string(i + 1));
        }
        for (std::size_t i = 0; i < drawn.size(); ++i)
            named.push_back({drawn[i].feet, name_texts[i]});
    }
};

scene& the_scene() {
    window();
    static scene made;
    return made;
}

void frame(bool with_names) {
    scene& s = the_scene();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.bodies.draw(s.projection_view, s.drawn);
    if (with_names)
        s.names.draw(s.projection_view, s.named);
    // Wait until the frame is drawn, not only queued.
    glFinish();
}

// Arg: 1 with the ten names, 0 without.
void ten_bodies(benchmark::State& state) {
    const bool with_names = state.range(0) != 0;
    frame(with_names);
    for (auto _ : state)
        frame(with_names);
}
BENCHMARK(ten_bodies)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

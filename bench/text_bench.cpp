// What text costs a frame: a screen of it (the game's 800x600 window filled with 16 px lines of mixed
// Latin text, accents and all) or a chat's eight of those lines, drawn and finished, against the same
// frame with nothing on it; and the
// shaping of those lines alone, which is the part of the work done on the frame thread's CPU before
// any GL call. The atlas holds every glyph after the first frame, as it does in play.
// Needs a display: run it through scripts/with-display.sh.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "rendering/text_renderer.hpp"
#include "util/glfw_window.hpp"

namespace {

constexpr int line_size = 16;

util::glfw_window& window() {
    static util::glfw_window made;
    return made;
}

// The window's framebuffer in pixels, which text is placed in.
glm::ivec2 framebuffer() {
    glm::ivec2 size{0, 0};
    glfwGetFramebufferSize(window().glfw_handle(), &size.x, &size.y);
    return size;
}

text_renderer& text() {
    window();
    static text_renderer made;
    return made;
}

// As many lines as fill the window, each about as wide as it.
const std::vector<std::string>& screen_of_lines() {
    static const std::vector<std::string> lines = [] {
        const std::vector<std::string> words = {
            "Gr\u00fc\u00dfe,", "\u00c6r\u00f8", "the", "quick", "brown", "fox", "jumps", "over", "lazy",
            "dog;", "na\u00efve", "caf\u00e9", "\u00c5ngstr\u00f6m", "12:34", "[server]", "player_7", "said:"};
        std::vector<std::string> all;
        const int rows = (framebuffer().y - 8) / text().measure("Ag", line_size).height();
        for (int row = 0; row < rows; ++row) {
            std::string s;
            for (std::size_t w = static_cast<std::size_t>(row);; ++w) {
                const std::string next = s + words[w % words.size()] + " ";
                if (text().measure(next, line_size).width > framebuffer().x - 8)
                    break;
                s = next;
            }
            all.push_back(s);
        }
        return all;
    }();
    return lines;
}

void frame(std::size_t lines) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (lines > 0) {
        text_renderer& t = text();
        static const int line_height = t.measure("Ag", line_size).height();
        t.start(framebuffer());
        int y = 4;
        for (std::size_t i = 0; i < lines; ++i) {
            t.add(screen_of_lines()[i], {4, y}, line_size, {1.0f, 1.0f, 1.0f, 1.0f});
            y += line_height;
        }
        t.finish();
    }
    // Wait until the frame is drawn, not only queued.
    glFinish();
}

// Arg: how many of the screen's lines are drawn, -1 for all of them.
void screen_of_text(benchmark::State& state) {
    const std::size_t lines = state.range(0) < 0 ? screen_of_lines().size()
                                                 : std::min(screen_of_lines().size(), static_cast<std::size_t>(state.range(0)));
    glViewport(0, 0, framebuffer().x, framebuffer().y);
    frame(lines);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines; ++i)
        bytes += screen_of_lines()[i].size();
    for (auto _ : state)
        frame(lines);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(screen_of_text)->Arg(0)->Arg(8)->Arg(-1)->Unit(benchmark::kMicrosecond);

// Shaping and measuring the same lines: HarfBuzz's share of the work.
void shape_screen_of_lines(benchmark::State& state) {
    text_renderer& t = text();
    for (auto _ : state)
        for (const std::string& line : screen_of_lines())
            benchmark::DoNotOptimize(t.measure(line, line_size));
}
BENCHMARK(shape_screen_of_lines)->Unit(benchmark::kMicrosecond);

} // namespace

// Frame time of the game as it stands after start-up: the player has fallen from (0, 50, 0) and landed
// on the terrain, and every frame draws the 125 chunks around it, either one draw per cube (the
// reference frame) or from the chunks' batched face buffers. A third measurement times the batched
// frame's own CPU work with every GL call it makes stubbed out; two more time the HUD that --hud draws
// over the frame, and the camera positions drawn per second while walking, with and without --smooth.
// The batched frame is also timed with the shaded look, against the plain one, by view distance, and
// with parts of the shaded look's work done twice or not at all, to tell what each costs.
// Needs a display: run it through scripts/with-display.sh.

#include <algorithm>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "world/fixed_step.hpp"
#include "process/freed_memory.hpp"
#include "game/hud.hpp"
#include "rendering/chat_overlay.hpp"
#include "game/smooth_view.hpp"
#include "../tests/game/app_scene.hpp"
#include "game/world_keeping.hpp"
#include "../tests/game/gl_entry_override.hpp"

namespace {

// One game for the whole run: the world, its display caches, the batched buffers and the landed player
// carry over between the benchmark's repetitions, as they do between frames of the game.
app_test::running_game& landed_game() {
    static const auto game = [] {
        keep_freed_memory_for_reuse(); // as the game does before its window
        auto made = std::make_unique<app_test::running_game>();
        // Fall and land, as the fixed steps of the first seconds do; the frame before the first step
        // creates the terrain's displays around the spawn point, as in the game.
        made->frame();
        glm::vec3 previous = made->app.player.position;
        for (int step = 0; step < 1000; ++step) {
            made->app.update(physics_step);
            if (made->app.player.grounded && made->app.player.position == previous && step > 1)
                break;
            previous = made->app.player.position;
        }
        made->frame();
        return made;
    }();
    return *game;
}

std::size_t cubes_in_range(const application& app) {
    std::size_t cubes = 0;
    const auto coord = voxel_grid::world_coord::fromGlmVec3(app.player.position);
    app.world.visit_display_chunks(coord, app.drawn_range,
                                   [&cubes](const auto&, const voxel_grid::display_chunk& chunk) {
                                       cubes += chunk.renderable_cubes.size();
                                   });
    return cubes;
}

// Arg 0: one draw per cube; arg 1: batched.
void frame_at_spawn(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    game.app.frame =
        state.range(0) == 0 ? application::frame_path::each_cube : application::frame_path::batched;
    game.frame(); // builds what the path keeps between frames
    for (auto _ : state) {
        game.frame();
        // The buffer swap only queues the frame; wait until it is drawn.
        glFinish();
    }
    state.counters["cubes_in_range"] = static_cast<double>(cubes_in_range(game.app));
    if (game.app.frame == application::frame_path::batched) {
        const auto& stats = game.app.batched_frame.last_frame();
        state.counters["faces_drawn"] = static_cast<double>(stats.faces_drawn);
        state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
        state.counters["chunks_drawn"] = static_cast<double>(stats.chunks_drawn);
    }
}
BENCHMARK(frame_at_spawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The batched frame at spawn at a view distance of arg 0 (chunks across; 2 up and down), every chunk
// built before timing starts: what the view distance costs once the world has streamed in.
void batched_frame_at_view_distance(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    application& app = game.app;
    const voxel_grid::view_range saved = app.drawn_range;
    app.frame = application::frame_path::batched;
    app.drawn_range = voxel_grid::view_range::for_view_distance(static_cast<int>(state.range(0)));
    game.frame();
    for (auto _ : state) {
        game.frame();
        glFinish();
    }
    const auto& stats = app.batched_frame.last_frame();
    state.counters["faces_drawn"] = static_cast<double>(stats.faces_drawn);
    state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
    state.counters["chunks_drawn"] = static_cast<double>(stats.chunks_drawn);
    app.drawn_range = saved;
    game.frame();
}
BENCHMARK(batched_frame_at_view_distance)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

// The shaded frame at a view distance of arg 0, drawn with `textures`; `then` runs after each frame,
// before the wait for it to be drawn.
void time_shaded_frame(benchmark::State& state, const texture_table& textures, const std::function<void()>& then) {
    app_test::running_game& game = landed_game();
    application& app = game.app;
    const voxel_grid::view_range saved = app.drawn_range;
    app.frame = application::frame_path::batched;
    app.drawn_range = voxel_grid::view_range::for_view_distance(static_cast<int>(state.range(0)));
    app.batched_frame.set_look(frame_look::shaded);
    const auto frame = [&] {
        app.cam.pos = app.player.eye_point();
        app.display(game.scene.cubeShader, game.scene.cubeVao, textures);
        then();
    };
    frame();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    const auto& stats = app.batched_frame.last_frame();
    state.counters["faces_drawn"] = static_cast<double>(stats.faces_drawn);
    state.counters["draw_calls"] = static_cast<double>(stats.draw_calls);
    state.counters["chunks_drawn"] = static_cast<double>(stats.chunks_drawn);
    app.batched_frame.set_look(frame_look::plain);
    app.drawn_range = saved;
    game.frame();
}

const texture_table& mipmapped_textures() {
    static const texture_table textures = load_cube_textures(frame_look::shaded);
    return textures;
}

// The same with the shaded frame (lit faces, corner shading, sky and fog, mipmapped textures): the
// figure to hold against the plain one's at the same view distance.
void shaded_batched_frame_at_view_distance(benchmark::State& state) {
    time_shaded_frame(state, mipmapped_textures(), [] {});
}
BENCHMARK(shaded_batched_frame_at_view_distance)
    ->Arg(2)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

// Where the shaded frame's time goes beyond the plain one's, without changing what it draws: arg 1 = 0,
// the frame with the plain frame's textures (level 0 alone, filtered linearly): the difference to the
// shaded frame is what reading mipmaps costs; arg 1 = 1, the frame with its sky painted a second time
// (the same pixels: those the world left at the far plane): the difference is what the sky costs.
void shaded_frame_parts(benchmark::State& state) {
    static const texture_table level_0_textures = load_cube_textures(frame_look::plain);
    if (state.range(1) == 0) {
        time_shaded_frame(state, level_0_textures, [] {});
        return;
    }
    static const shaded_frame::programs sky;
    const application& app = landed_game().app;
    time_shaded_frame(state, mipmapped_textures(), [&] {
        sky.draw_sky(app.cam.projectionMatrix() * app.cam.viewMatrix());
    });
}
BENCHMARK(shaded_frame_parts)
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

// Streaming while walking: the eye moves along +x at walking speed (8 cubes a second) for 16 s, with
// one worker thread and the view distance of arg 0; every frame is drawn and finished. Counted: the
// frames per second, and for each crossing into another chunk the time until every chunk in range had
// its mesh again (settle), which bounds how long a chunk that entered the range waited to appear.
void streaming_while_walking(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    application& app = game.app;
    const voxel_grid::view_range saved = app.drawn_range;
    const glm::vec3 start = app.player.position;
    app.frame = application::frame_path::batched;
    app.drawn_range = voxel_grid::view_range::for_view_distance(static_cast<int>(state.range(0)));
    app.batched_frame.use_worker_threads(1);
    app.cam.dir = glm::normalize(glm::vec3(1.0f, -0.1f, 0.2f));
    using clock = std::chrono::steady_clock;
    const auto settle_first = clock::now() + std::chrono::seconds(20);
    do
        game.frame();
    while (app.batched_frame.last_frame().chunks_waiting > 0 && clock::now() < settle_first);
    glFinish();

    double longest_settle = 0, settle_sum = 0, frames = 0, walked_seconds = 0;
    int crossings = 0;
    for (auto _ : state) {
        const clock::time_point begin = clock::now();
        clock::time_point crossed = begin;
        bool waiting = false;
        auto chunk =
            voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(app.player.position)).first;
        for (clock::time_point now = begin; now - begin < std::chrono::seconds(16); now = clock::now()) {
            app.player.position.x = start.x + 8.0f * std::chrono::duration<float>(now - begin).count();
            const auto here =
                voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(app.player.position)).first;
            if (here != chunk) {
                chunk = here;
                crossed = now;
                waiting = true;
                ++crossings;
            }
            game.frame();
            glFinish();
            ++frames;
            if (waiting && app.batched_frame.last_frame().chunks_waiting == 0) {
                const double settle = std::chrono::duration<double>(clock::now() - crossed).count();
                longest_settle = std::max(longest_settle, settle);
                settle_sum += settle;
                waiting = false;
            }
        }
        walked_seconds += std::chrono::duration<double>(clock::now() - begin).count();
    }
    state.counters["fps"] = frames / walked_seconds;
    state.counters["crossings"] = crossings;
    state.counters["longest_settle_ms"] = 1000 * longest_settle;
    state.counters["mean_settle_ms"] = crossings > 0 ? 1000 * settle_sum / crossings : 0;
    app.player.position = start;
    app.drawn_range = saved;
    app.batched_frame.use_worker_threads(0);
    game.frame();
}
BENCHMARK(streaming_while_walking)->Arg(2)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

// Play that edits on every frame: a cube placed or taken away in view each frame, then the frame drawn
// and finished, 600 frames; arg 0 without a saved world, arg 1 with every edit and the player kept in a
// world file (in a fresh temporary folder). Counted: the median and p99 frame time.
void editing_every_frame(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    application& app = game.app;
    app.frame = application::frame_path::batched;
    std::string folder = (std::filesystem::temp_directory_path() / "zib-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::optional<world_save::saved_world> saved;
    if (state.range(0) == 1) {
        saved.emplace(std::filesystem::path(folder) / "world.zib");
        app.world.edit_listeners.push_back(
            [&saved](const voxel_grid::chunk_coord& coord, const voxel_grid::data_chunk& chunk) {
                saved->save_chunk(coord, chunk);
            });
    }
    std::vector<double> frame_ms;
    const glm::vec3 ahead =
        app.player.position + 3.0f * glm::normalize(glm::vec3(app.cam.dir.x, 0, app.cam.dir.z));
    for (auto _ : state) {
        for (int frame = 0; frame < 600; ++frame) {
            const auto begin = std::chrono::steady_clock::now();
            const voxel_grid::world_coord cell(static_cast<int>(ahead.x) + frame % 3, 12,
                                               static_cast<int>(ahead.z));
            app.world.set(cell, frame % 2 == 0 ? app.red_cube_template : voxel_grid::cube_template());
            if (saved)
                saved->save_player(player_state_of(app));
            game.frame();
            glFinish();
            frame_ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        }
    }
    std::sort(frame_ms.begin(), frame_ms.end());
    state.counters["median_ms"] = frame_ms[frame_ms.size() / 2];
    state.counters["p99_ms"] = frame_ms[(frame_ms.size() * 99 + 99) / 100 - 1];
    app.world.edit_listeners.clear();
    saved.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(editing_every_frame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// While an instance lives, the GL calls of the batched frame do nothing, so what is timed is the
// renderer's own work: visiting the displays, checking change stamps, the frustum test, bookkeeping.
struct gl_calls_stubbed {
    app_test::gl_entry_override<PFNGLUSEPROGRAMPROC> use_program{epoxy_glUseProgram, [](GLuint) {}};
    app_test::gl_entry_override<PFNGLGETUNIFORMLOCATIONPROC> uniform_location{
        epoxy_glGetUniformLocation, [](GLuint, const GLchar*) -> GLint { return 0; }};
    app_test::gl_entry_override<PFNGLUNIFORMMATRIX4FVPROC> uniform_matrix{
        epoxy_glUniformMatrix4fv, [](GLint, GLsizei, GLboolean, const GLfloat*) {}};
    app_test::gl_entry_override<PFNGLBINDTEXTUREPROC> bind_texture{epoxy_glBindTexture,
                                                                   [](GLenum, GLuint) {}};
    app_test::gl_entry_override<PFNGLBINDVERTEXARRAYPROC> bind_vertex_array{epoxy_glBindVertexArray,
                                                                            [](GLuint) {}};
    app_test::gl_entry_override<PFNGLDRAWARRAYSPROC> draw_arrays{epoxy_glDrawArrays,
                                                                 [](GLenum, GLint, GLsizei) {}};
};

void batched_frame_cpu_work(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    application& app = game.app;
    app.frame = application::frame_path::batched;
    game.frame(); // every chunk's buffers built, and every GL entry point resolved
    const glm::mat4 projection_view = app.cam.projectionMatrix() * app.cam.viewMatrix();
    const auto coord = voxel_grid::world_coord::fromGlmVec3(app.player.position);
    const gl_calls_stubbed stubs;
    for (auto _ : state)
        app.batched_frame.draw(app.world, coord, app.drawn_range, projection_view, app.cam.pos,
                               game.scene.cubeShader, game.textures);
    state.counters["chunks_in_range"] = static_cast<double>(app.batched_frame.last_frame().chunks_in_range);
    state.counters["chunks_rebuilt"] = static_cast<double>(app.batched_frame.last_frame().chunks_rebuilt);
}
BENCHMARK(batched_frame_cpu_work)->Unit(benchmark::kMicrosecond);

// The view tilted down onto the terrain, so that a cube is within reach and the HUD outlines it;
// the game's own view is put back afterwards for the other measurements.
struct aiming_down {
    application& app;
    const glm::vec3 saved_dir = app.cam.dir;
    explicit aiming_down(application& app) : app(app) {
        app.cam.dir = glm::normalize(glm::vec3(-10.0f, -12.0f, 15.0f));
    }
    ~aiming_down() { app.cam.dir = saved_dir; }
};

// Arg 0: the batched frame alone; arg 1: with the HUD drawn over it, as --hud does.
void frame_with_hud(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    application& app = game.app;
    app.frame = application::frame_path::batched;
    const aiming_down aim(app);
    std::optional<hud> overlay;
    if (state.range(0) == 1)
        overlay.emplace();
    // The game loop's frame: the world, the overlay over it, the swap.
    const auto frame = [&game, &app, &overlay] {
        app.cam.pos = app.player.eye_point();
        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        if (overlay)
            overlay->draw(app, game.textures);
        app.window.swap_buffers();
    };
    frame();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    state.counters["outlined"] = aimed_cell(app).has_value() ? 1.0 : 0.0;
}
BENCHMARK(frame_with_hud)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The lines of a chat as players write it, accents and all.
const std::vector<std::string>& chat_said() {
    static const std::vector<std::string> said = {
        "ada: anyone near the spawn? I need a hand with the tower",
        "grace joined",
        "grace: on my way, caf\u00e9 first \u2615",
        "[server] the world is saved every second",
        "bj\u00f6rn: Gr\u00fc\u00dfe aus dem Norden, \u00c6r\u00f8 is that way",
        "ada: the green cubes are by the lake, dig left of the tree",
        "\u0142ucja: dzi\u0119kuj\u0119! \u017c\u00f3\u0142w found",
        "grace: 12:34 meet at the tower, bring white cubes"};
    return said;
}

// The landed game's batched frame with the chat over it and without, timed in alternating blocks of
// 100 frames (the machine's speed drifts from one minute to the next; blocks side by side see the same
// machine), 15 blocks of each. Arg 1: the chat's 8 newest lines, as a joined game shows them for 10 s;
// arg 2: the line open, with the 50 kept lines (as many as fit) above the typed line; arg 3: the 8
// lines each drawn as one quad of its whole box, not cut to its ink (the same pixels). The atlas holds
// the lines after the first frame, as it does in play. Counters: the median block's ms per frame of
// each, and the frame rate with the chat over the frame rate without.
void frame_with_chat(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    app_test::running_game& game = landed_game();
    application& app = game.app;
    app.frame = application::frame_path::batched;
    const std::size_t lines = state.range(0) == 2 ? 50 : 8;
    chat_overlay overlay(default_font_file,
                         state.range(0) == 3 ? text_renderer::quads::whole_line : text_renderer::quads::to_ink);
    std::vector<chat_text> shown;
    for (std::size_t i = 0; i < lines; ++i)
        shown.push_back({chat_said()[i % chat_said().size()], {1.0f, 1.0f, 1.0f, 1.0f}});
    const std::string typed = "on my way, w\u00e4hle den Weg \u00fcber den H\u00fcgel";
    const std::string* typing = lines > 8 ? &typed : nullptr;
    const auto frame = [&](bool chat) {
        app.cam.pos = app.player.eye_point();
        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        if (chat)
            overlay.draw(shown, typing, false, {});
        app.window.swap_buffers();
    };
    const auto block = [&](bool chat) {
        glFinish();
        const auto start = clock::now();
        for (int i = 0; i < 100; ++i)
            frame(chat);
        glFinish();
        return std::chrono::duration<double, std::milli>(clock::now() - start).count() / 100.0;
    };
    frame(true);
    std::vector<double> without, with;
    for (auto _ : state)
        for (int round = 0; round < 15; ++round) {
            without.push_back(block(false));
            with.push_back(block(true));
        }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ms_without"] = median(without);
    state.counters["ms_with"] = median(with);
    state.counters["rate_ratio"] = median(without) / median(with);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(frame_with_chat)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chat's lines alone (arg: how many), drawn again and again over the same finished frame.
void chat_draw(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    chat_overlay overlay;
    std::vector<chat_text> shown;
    for (std::size_t i = 0; i < static_cast<std::size_t>(state.range(0)); ++i)
        shown.push_back({chat_said()[i % chat_said().size()], {1.0f, 1.0f, 1.0f, 1.0f}});
    game.app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
    overlay.draw(shown, nullptr, false, {});
    for (auto _ : state) {
        overlay.draw(shown, nullptr, false, {});
        glFinish();
    }
}
BENCHMARK(chat_draw)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The HUD alone, drawn again and again over the same finished frame.
void hud_draw(benchmark::State& state) {
    app_test::running_game& game = landed_game();
    const aiming_down aim(game.app);
    const hud overlay;
    game.app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
    for (auto _ : state) {
        overlay.draw(game.app, game.textures);
        glFinish();
    }
    state.counters["outlined"] = aimed_cell(game.app).has_value() ? 1.0 : 0.0;
}
BENCHMARK(hud_draw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Distinct camera positions drawn per second while the player walks, with the real clock and the
// loop's fixed steps: arg 0 draws from the body's eye as stepped, 30 times a second; arg 1 draws
// between the last two steps, as --smooth does. Walks away from spawn, so it runs last.
void camera_positions_while_walking(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    app_test::running_game& game = landed_game();
    application& app = game.app;
    const bool smooth = state.range(0) == 1;
    for (auto _ : state) {
        step_accumulator steps;
        glm::vec3 eye_before_step = app.player.eye_point();
        glm::vec3 last_drawn(std::nanf(""));
        int frames = 0;
        int positions = 0;
        const clock::time_point start = clock::now();
        clock::time_point last = start;
        while (clock::now() - start < std::chrono::seconds(2)) {
            const clock::time_point now = clock::now();
            steps.advance(now - last, [&app, &eye_before_step](float dt) {
                eye_before_step = app.player.eye_point();
                app.player.move(zib::player::forward);
                app.update(dt);
            });
            last = now;
            const glm::vec3 drawn = smooth ? smooth_view::drawn_eye(eye_before_step, app.player.eye_point(),
                                                                    steps.temporal_accumulator)
                                           : app.player.eye_point();
            positions += drawn != last_drawn;
            last_drawn = drawn;
            app.cam.pos = drawn;
            app.display(game.scene.cubeShader, game.scene.cubeVao, game.textures);
            ++frames;
        }
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        state.counters["frames_per_s"] = frames / seconds;
        state.counters["camera_positions_per_s"] = positions / seconds;
    }
}
BENCHMARK(camera_positions_while_walking)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

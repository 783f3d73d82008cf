// The HUD drawn over the real game's frame, read back from the framebuffer and compared with the same
// frame without it: what it adds (a crosshair at the centre of the viewport, the edges of the cube a
// click would break, the chosen cube in the corner) and that it changes nothing else, neither pixels
// nor the GL state the next world frame is drawn with.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "app_scene.hpp"
#include "game/hud.hpp"
#include "world/fixed_step.hpp"
#include "x_input.hpp"

namespace {

using voxel_grid::world_coord;
constexpr int window_width = 800;
constexpr int window_height = 600;

struct rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const rgb&) const = default;
    friend void PrintTo(const rgb& c, std::ostream* os) {
        *os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
    }
};

// Pixels [x0, x1) x [y0, y1) of the window, y upwards.
struct box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    void add(int x, int y) {
        if (empty()) {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
    }
};

struct viewport {
    int x, y, width, height;
};

// Generous bounds for what the HUD may touch outside the outline: a crosshair is small and central, the
// picture of the chosen cube sits in the bottom-right corner.
box crosshair_bounds(const viewport& v) {
    const int cx = v.x + v.width / 2, cy = v.y + v.height / 2;
    return {cx - 16, cy - 16, cx + 16, cy + 16};
}
box icon_bounds(const viewport& v) {
    return {v.x + v.width - 100, v.y, v.x + v.width, v.y + 100};
}

struct frame {
    std::vector<rgb> pixels;
    rgb at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * window_width + x)); }
};

bool black(const rgb& c) {
    return c.r < 50 && c.g < 50 && c.b < 50;
}

// The mean colour of a picture's middle columns (the middle half) over a band of rows, given as
// fractions of its height from the bottom; pixel(x, y) gives the picture's colours.
template <typename Pixel> rgb band_mean(int width, int height, float from, float to, Pixel pixel) {
    std::array<long, 3> sum{};
    long count = 0;
    for (int y = static_cast<int>(from * height); y < static_cast<int>(to * height); ++y) {
        for (int x = width / 4; x < width - width / 4; ++x) {
            const rgb c = pixel(x, y);
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
            ++count;
        }
    }
    return rgb{int(sum[0] / count), int(sum[1] / count), int(sum[2] / count)};
}

class hud_GLTest : public ::testing::Test {
protected:
    app_test::running_game game;
    application& app = game.app;
    hud overlay;
    viewport view{0, 0, window_width, window_height};

    // High in the sky, where nothing is within the drawn chunks but what a test puts there. The eye is
    // at (0.5, 101.72, 0.5).
    void stand_in_the_sky(const glm::vec3& dir) {
        app.player.position = glm::vec3(0.5f, 100.0f, 0.5f);
        app.cam.pos = app.player.eye_point();
        app.cam.dir = glm::normalize(dir);
        app.player.view_vector = app.cam.dir;
    }

    void set_viewport(const viewport& v) {
        view = v;
        glViewport(v.x, v.y, v.width, v.height);
    }

    // The whole window after the world, and after the HUD when asked, before any swap.
    frame draw(bool with_hud) {
        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        if (with_hud)
            overlay.draw(app, game.textures);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<std::array<unsigned char, 4>> raw(window_width * window_height);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, window_width, window_height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        frame f;
        f.pixels.reserve(raw.size());
        for (const auto& p : raw)
            f.pixels.push_back({p[0], p[1], p[2]});
        return f;
    }

    // Every pixel the HUD changed must lie in one of the allowed boxes; returns the bounding box of the
    // changed pixels within each of them.
    static std::vector<box> changes_within(const frame& without, const frame& with,
                                           const std::vector<box>& allowed) {
        std::vector<box> changed(allowed.size());
        int outside = 0;
        for (int y = 0; y < window_height; ++y) {
            for (int x = 0; x < window_width; ++x) {
                if (without.at(x, y) == with.at(x, y))
                    continue;
                const auto in = std::find_if(allowed.begin(), allowed.end(),
                                             [&](const box& b) { return b.contains(x, y); });
                if (in == allowed.end()) {
                    if (++outside <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") changed outside the HUD's places";
                    continue;
                }
                changed[static_cast<std::size_t>(in - allowed.begin())].add(x, y);
            }
        }
        EXPECT_EQ(outside, 0);
        return changed;
    }

    // A texture's colours, as read back from GL.
    struct texture_colours {
        int width = 0, height = 0;
        std::vector<rgb> texels;
        // Row 0 is the picture's bottom row.
        rgb operator()(int x, int y) const { return texels.at(static_cast<std::size_t>(y * width + x)); }
    };
    texture_colours colours_of(voxel_grid::texture_id texture) const {
        texture_colours c;
        game.textures.by_number.at(texture).bind();
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &c.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &c.height);
        std::vector<std::array<unsigned char, 4>> raw(static_cast<std::size_t>(c.width * c.height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        for (const auto& t : raw)
            c.texels.push_back({t[0], t[1], t[2]});
        return c;
    }

    // Where a world point lands in the window, in pixels.
    glm::vec2 on_screen(const glm::vec3& point) const {
        const glm::vec4 clip = app.cam.projectionMatrix() * app.cam.viewMatrix() * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {view.x + (ndc.x + 1.0f) / 2.0f * view.width, view.y + (ndc.y + 1.0f) / 2.0f * view.height};
    }

    // Whether a black pixel lies within one pixel of a point.
    static bool black_near(const frame& f, const glm::vec2& p) {
        const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
        for (int y = py - 1; y <= py + 1; ++y)
            for (int x = px - 1; x <= px + 1; ++x)
                if (black(f.at(x, y)))
                    return true;
        return false;
    }
};

TEST_F(hud_GLTest, a_crosshair_and_the_chosen_cube_keep_their_size_and_place_in_any_viewport) {
    // Into the sky: nothing within reach, so no outline.
    stand_in_the_sky({1.0f, 0.3f, 0.2f});
    const viewport viewports[] = {{0, 0, 800, 600}, {0, 0, 640, 480}, {100, 50, 501, 401}, {0, 0, 300, 500}};
    std::optional<std::array<int, 4>> first;
    for (const viewport& v : viewports) {
        SCOPED_TRACE(testing::Message()
                     << "viewport " << v.x << " " << v.y << " " << v.width << "x" << v.height);
        set_viewport(v);
        const frame without = draw(false);
        const frame with = draw(true);
        const auto changed = changes_within(without, with, {crosshair_bounds(v), icon_bounds(v)});
        const box crosshair = changed[0], icon = changed[1];
        ASSERT_FALSE(crosshair.empty());
        ASSERT_FALSE(icon.empty());

        const int cx = v.x + v.width / 2, cy = v.y + v.height / 2;
        EXPECT_NE(without.at(cx, cy), with.at(cx, cy)) << "the centre pixel";
        EXPECT_NE(without.at(cx - 1, cy - 1), with.at(cx - 1, cy - 1));
        EXPECT_LE(std::abs((crosshair.x0 + crosshair.x1) / 2 - cx), 1);
        EXPECT_LE(std::abs((crosshair.y0 + crosshair.y1) / 2 - cy), 1);
        EXPECT_EQ(crosshair.width(), crosshair.height());
        EXPECT_EQ(icon.width(), icon.height());
        // Clear of the viewport's edges, against its bottom-right corner.
        EXPECT_GT(icon.x0, v.x + v.width - 100);
        EXPECT_LT(icon.x1, v.x + v.width);
        EXPECT_GT(icon.y0, v.y);
        // The same size and distance from the corner in every viewport.
        const std::array<int, 4> measures{crosshair.width(), icon.width(), v.x + v.width - icon.x1,
                                          icon.y0 - v.y};
        if (!first)
            first = measures;
        EXPECT_EQ(measures, *first);
    }
}

TEST_F(hud_GLTest, the_cube_a_click_breaks_gets_its_visible_edges_outlined_and_nothing_else_changes) {
    struct scene {
        const char* name;
        world_coord cube;
        const char* texture;
        glm::vec3 aim; // a point the view goes through
        bool within_reach;
        // On a floor of 3x3 cubes, whose top faces meet the cube's bottom edges, as on the terrain.
        bool on_floor = false;
    };
    const scene scenes[] = {
        // Three faces seen from above, the view on the top face near the closest corner.
        {"white_on_a_floor_below_and_aside",
         world_coord(2, 101, 3),
         "white_cube",
         {2.3f, 101.0f, 3.25f},
         true,
         true},
        {"green_below_on_the_other_side", world_coord(-3, 101, 2), "green_cube", {-2.2f, 101.0f, 2.4f}, true},
        // One face seen head on, its near face 4.5 units away.
        {"green_straight_ahead", world_coord(5, 102, 0), "green_cube", {5.0f, 101.72f, 0.5f}, true},
        // Its near face 5.5 units away: out of reach, so no outline although it is in view.
        {"white_straight_ahead_out_of_reach",
         world_coord(6, 102, 0),
         "white_cube",
         {6.0f, 101.72f, 0.5f},
         false},
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const auto floor = [&](const voxel_grid::cube_template& cube) {
            for (int x = -1; x <= 1; ++x)
                for (int z = -1; z <= 1; ++z)
                    app.world.set(world_coord(s.cube.x + x, s.cube.y - 1, s.cube.z + z), cube);
        };
        if (s.on_floor)
            floor(app.white_cube_template);
        app.world.set(s.cube, voxel_grid::cube_template(s.texture));
        stand_in_the_sky(s.aim - glm::vec3(0.5f, 101.72f, 0.5f));
        const frame without = draw(false);
        const frame with = draw(true);

        const glm::vec3 centre = voxel_grid::cell_centre(s.cube);
        std::vector<box> allowed{crosshair_bounds(view), icon_bounds(view)};
        if (s.within_reach) {
            box outline;
            for (int corner = 0; corner < 8; ++corner) {
                const glm::vec3 offset((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f,
                                       (corner & 4) ? 0.5f : -0.5f);
                const glm::vec2 p = on_screen(centre + offset);
                outline.add(static_cast<int>(p.x), static_cast<int>(p.y));
            }
            allowed.push_back({outline.x0 - 2, outline.y0 - 2, outline.x1 + 2, outline.y1 + 2});
        }
        changes_within(without, with, allowed);

        // Each edge along one axis at the signs (sa, sb) of the other two borders two faces; it shows
        // when either faces the eye.
        const glm::vec3 eye = app.cam.pos;
        for (int axis = 0; axis < 3; ++axis) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            for (const float sa : {-0.5f, 0.5f}) {
                for (const float sb : {-0.5f, 0.5f}) {
                    const bool seen =
                        sa * (eye[a] - centre[a] - sa) > 0.0f || sb * (eye[b] - centre[b] - sb) > 0.0f;
                    // Along the whole of a seen edge, so that gaps show; on a hidden one away from its
                    // ends, which may meet seen edges.
                    for (int step = -3; step <= 3; ++step) {
                        const float t = 0.125f * static_cast<float>(step);
                        if (!seen && std::abs(step) == 3)
                            continue;
                        glm::vec3 point = centre;
                        point[a] += sa;
                        point[b] += sb;
                        point[axis] += t;
                        const glm::vec2 p = on_screen(point);
                        SCOPED_TRACE(testing::Message()
                                     << "edge along axis " << axis << " at " << sa << ", " << sb << ", t "
                                     << t << ": pixel " << p.x << ", " << p.y);
                        EXPECT_FALSE(black_near(without, p));
                        EXPECT_EQ(black_near(with, p), s.within_reach && seen);
                    }
                }
            }
        }

        // The outlined cube is the one a left click breaks.
        break_block(app);
        EXPECT_EQ(app.world.get(s.cube).textureName == "empty", s.within_reach);
        app.world.set(s.cube, voxel_grid::cube_template());
        if (s.on_floor)
            floor(voxel_grid::cube_template());
    }
}

TEST_F(hud_GLTest, the_corner_shows_the_texture_of_the_chosen_cube_upright) {
    stand_in_the_sky({1.0f, 0.3f, 0.2f});
    const box corner = icon_bounds(view);
    const frame without = draw(false);
    const std::array<std::array<float, 2>, 2> halves{{{0.0f, 0.5f}, {0.5f, 1.0f}}};
    std::map<std::string, rgb> shown;
    for (const auto* name : {"red_cube", "white_cube", "green_cube", "red_cube"}) {
        SCOPED_TRACE(name);
        app.cube_creation_template = voxel_grid::cube_template(name);
        const frame with = draw(true);
        // The picture is what the HUD changed in the corner inside its black frame.
        box changed, picture;
        for (int y = corner.y0; y < corner.y1; ++y)
            for (int x = corner.x0; x < corner.x1; ++x)
                if (without.at(x, y) != with.at(x, y))
                    changed.add(x, y);
        for (int y = changed.y0; y < changed.y1; ++y)
            for (int x = changed.x0; x < changed.x1; ++x)
                if (!black(with.at(x, y)))
                    picture.add(x, y);
        ASSERT_FALSE(picture.empty());

        const texture_colours texture = colours_of(voxel_grid::sides_texture_of(name));
        for (const auto& [from, to] : halves) {
            SCOPED_TRACE(from == 0.0f ? "bottom half" : "top half");
            const rgb on_icon = band_mean(picture.width(), picture.height(), from, to, [&](int x, int y) {
                return with.at(picture.x0 + x, picture.y0 + y);
            });
            const rgb in_texture = band_mean(texture.width, texture.height, from, to, texture);
            EXPECT_NEAR(on_icon.r, in_texture.r, 10);
            EXPECT_NEAR(on_icon.g, in_texture.g, 10);
            EXPECT_NEAR(on_icon.b, in_texture.b, 10);
            if (from == 0.0f) {
                // The same choice shows the same picture again.
                if (const auto before = shown.find(name); before != shown.end()) {
                    EXPECT_EQ(before->second, on_icon);
                }
                shown[name] = on_icon;
            }
        }
    }
    const auto apart = [](const rgb& p, const rgb& q) {
        return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 60;
    };
    EXPECT_TRUE(apart(shown["red_cube"], shown["white_cube"]));
    EXPECT_TRUE(apart(shown["red_cube"], shown["green_cube"]));
    EXPECT_TRUE(apart(shown["white_cube"], shown["green_cube"]));
}

TEST_F(hud_GLTest, the_next_world_frame_finds_the_gl_state_it_left) {
    const auto state = [] {
        std::map<std::string, std::vector<GLint>> s;
        const auto get = [&s](const char* name, GLenum what, int count) {
            std::vector<GLint> values(static_cast<std::size_t>(count));
            glGetIntegerv(what, values.data());
            s[name] = values;
        };
        get("program", GL_CURRENT_PROGRAM, 1);
        get("vertex array", GL_VERTEX_ARRAY_BINDING, 1);
        get("array buffer", GL_ARRAY_BUFFER_BINDING, 1);
        get("texture", GL_TEXTURE_BINDING_2D, 1);
        get("active texture", GL_ACTIVE_TEXTURE, 1);
        get("viewport", GL_VIEWPORT, 4);
        get("depth test", GL_DEPTH_TEST, 1);
        get("depth function", GL_DEPTH_FUNC, 1);
        get("depth writes", GL_DEPTH_WRITEMASK, 1);
        get("face culling", GL_CULL_FACE, 1);
        get("culled face", GL_CULL_FACE_MODE, 1);
        get("blending", GL_BLEND, 1);
        get("polygon mode", GL_POLYGON_MODE, 2);
        GLfloat line_width = 0;
        glGetFloatv(GL_LINE_WIDTH, &line_width);
        s["line width"] = {static_cast<GLint>(line_width * 1000)};
        return s;
    };
    // Aiming at a cube, so that all three parts are drawn.
    app.world.set(world_coord(2, 101, 2), app.green_cube_template);
    stand_in_the_sky({1.8f, -0.72f, 1.8f});
    ASSERT_TRUE(aimed_cell(app).has_value());
    // The hotbar, in the natural land, keeps the state as well.
    for (const auto& [land, path] :
         {std::pair{voxel_grid::land_kind::classic, application::frame_path::each_cube},
          std::pair{voxel_grid::land_kind::classic, application::frame_path::batched},
          std::pair{voxel_grid::land_kind::natural, application::frame_path::batched}}) {
        SCOPED_TRACE(path == application::frame_path::each_cube ? "each cube" : "batched");
        SCOPED_TRACE(voxel_grid::land_name(land));
        app.world.ground.kind = land;
        app.frame = path;
        const frame reference = draw(false);
        const auto before = state();
        overlay.draw(app, game.textures);
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(draw(false).pixels == reference.pixels);

        // State other than the world's own is found and left as it was too.
        game.textures.by_number.at(voxel_grid::sides_texture_of("red_cube")).bind();
        glDisable(GL_DEPTH_TEST);
        glBindVertexArray(0);
        const auto unusual = state();
        overlay.draw(app, game.textures);
        EXPECT_EQ(state(), unusual);
        glEnable(GL_DEPTH_TEST);
    }
}

// The hotbar, with the choices made by real keys and wheel notches through the game's step.
class hotbar_GLTest : public hud_GLTest {
protected:
    x_input::fake_input input;

    // One step's input, as a user gives it.
    struct turn {
        // A number key, held for one step, or notches of the wheel (positive up) taken by one step.
        enum { key, wheel } by;
        int value;
    };

    void give(const turn& t) {
        GLFWwindow* const window = app.window.glfw_handle();
        // Swaps until GLFW has seen a key in the given state: events come in the order sent, so the
        // wheel's notches sent before a key have arrived once the key has.
        const auto gather_key = [&](int glfw_key, int state) {
            for (int frame = 0; frame < 50 && glfwGetKey(window, glfw_key) != state; ++frame)
                app.window.swap_buffers();
            ASSERT_EQ(glfwGetKey(window, glfw_key), state);
        };
        const KeySym keysym = t.by == turn::key ? static_cast<KeySym>(XK_0 + t.value) : XK_F12;
        const int glfw_key = t.by == turn::key ? GLFW_KEY_0 + t.value : GLFW_KEY_F12;
        if (t.by == turn::wheel)
            input.wheel(t.value);
        {
            x_input::held held(input, keysym);
            gather_key(glfw_key, GLFW_PRESS);
            // The step's physics moves the body; the frame is drawn from where the test puts it.
            app.update(physics_step);
        }
        gather_key(glfw_key, GLFW_RELEASE);
    }

    // In pixels, y up: the hotbar as a whole (with the chosen frame's reach beyond it), and a slot's
    // picture, from its header's measures in this 800x600 window.
    static box hotbar_bounds() {
        const int left = window_width / 2 - hotbar::bar_width / 2 - hotbar::frame_reach;
        return {left, hotbar::bottom_margin - hotbar::frame_reach,
                window_width - left, hotbar::bottom_margin + hotbar::slot_pitch + hotbar::frame_reach};
    }
    static box picture_of(std::size_t slot) {
        const int x0 = window_width / 2 - hotbar::bar_width / 2 + hotbar::border +
                       static_cast<int>(slot) * hotbar::slot_pitch;
        const int y0 = hotbar::bottom_margin + hotbar::border;
        return {x0, y0, x0 + hotbar::picture_size, y0 + hotbar::picture_size};
    }

    // Looking up into the empty sky, far above where any land is generated.
    void look_up_in_the_sky() {
        app.player.position = glm::vec3(0.5f, 300.0f, 0.5f);
        app.player.velocity = glm::vec3(0.0f);
        app.cam.pos = app.player.eye_point();
        app.cam.dir = glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f));
        app.player.view_vector = app.cam.dir;
    }
};

bool white(const rgb& c) {
    return c.r > 240 && c.g > 240 && c.b > 240;
}

TEST_F(hotbar_GLTest, keys_and_the_wheel_choose_and_the_hotbar_frames_the_chosen_kind_on_its_page) {
    using namespace voxel_grid;
    using turns = std::vector<turn>;
    const auto natural = palette_of(land_kind::natural);
    const struct {
        const char* name;
        land_kind land;
        kind_id start;
        turns given;
        kind_id expected;
        // Where the chosen kind shows, in the natural land.
        std::size_t page, slot;
    } cases[] = {
        {"white_is_the_third_slot", land_kind::natural, white_kind, {}, white_kind, 0, 2},
        {"wheel_down_moves_right", land_kind::natural, white_kind, {{turn::wheel, -1}}, stone_kind, 0, 3},
        {"wheel_up_moves_left", land_kind::natural, white_kind, {{turn::wheel, 1}}, green_kind, 0, 1},
        {"down_over_the_page_end", land_kind::natural, log_kind, {{turn::wheel, -1}}, leaves_kind, 1, 0},
        {"up_from_the_first_wraps_to_the_last", land_kind::natural, red_kind, {{turn::wheel, 1}}, ice_kind, 1,
         natural.size() - hotbar_slots - 1},
        {"down_from_the_last_wraps_to_the_first", land_kind::natural, ice_kind, {{turn::wheel, -1}}, red_kind, 0, 0},
        {"three_notches_in_one_step", land_kind::natural, white_kind, {{turn::wheel, -3}}, grass_kind, 0, 5},
        {"key_9_on_the_first_page", land_kind::natural, white_kind, {{turn::key, 9}}, log_kind, 0, 8},
        {"key_2_on_the_second_page", land_kind::natural, ice_kind, {{turn::key, 2}}, planks_kind, 1, 1},
        {"key_9_past_the_second_pages_end_keeps_the_choice", land_kind::natural, leaves_kind, {{turn::key, 9}},
         leaves_kind, 1, 0},
        {"wheel_to_the_second_page_then_key_3", land_kind::natural, white_kind,
         {{turn::wheel, -8}, {turn::key, 3}}, cobblestone_kind, 1, 2},
        // The classic land: keys 1, 2, 3 and nothing else; no hotbar.
        {"classic_wheel_changes_nothing", land_kind::classic, white_kind, {{turn::wheel, -1}, {turn::wheel, 2}},
         white_kind, 0, 0},
        {"classic_key_4_changes_nothing", land_kind::classic, green_kind, {{turn::key, 4}, {turn::key, 9}},
         green_kind, 0, 0},
        {"classic_key_1_red", land_kind::classic, white_kind, {{turn::wheel, -1}, {turn::key, 1}}, red_kind, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.world.ground.kind = c.land;
        app.cube_creation_template = template_of(c.start);
        for (const turn& t : c.given)
            give(t);
        EXPECT_EQ(app.cube_creation_template.kind, c.expected);
        look_up_in_the_sky();
        const frame without = draw(false);
        const frame with = draw(true);
        const auto changed = changes_within(without, with, {crosshair_bounds(view), icon_bounds(view), hotbar_bounds()});
        if (c.land == land_kind::classic) {
            EXPECT_TRUE(changed[2].empty()) << "no hotbar in the classic land";
            continue;
        }
        ASSERT_FALSE(changed[2].empty());
        // The page's kinds, slot by slot, each in its picture, the chosen one in a bright frame; past
        // the page's end, the bar's dark.
        for (std::size_t slot = 0; slot < hotbar_slots; ++slot) {
            SCOPED_TRACE(testing::Message() << "slot " << slot);
            const box picture = picture_of(slot);
            const std::size_t index = c.page * hotbar_slots + slot;
            // A column and a row of the frame just outside the picture, inside the slot.
            int bright = 0, ring = 0;
            for (int y = picture.y0; y < picture.y1; ++y, ++ring)
                bright += white(with.at(picture.x0 - 2, y)) + white(with.at(picture.x1 + 1, y));
            for (int x = picture.x0; x < picture.x1; ++x, ++ring)
                bright += white(with.at(x, picture.y0 - 2)) + white(with.at(x, picture.y1 + 1));
            EXPECT_EQ(bright, slot == c.slot ? 2 * ring : 0);
            // And the chosen frame's dark rim, so that it shows on a white sky.
            if (slot == c.slot) {
                const int rim = hotbar::frame_reach - 1, mid = (picture.y0 + picture.y1) / 2;
                EXPECT_TRUE(black(with.at(picture.x0 - rim, mid)));
                EXPECT_TRUE(black(with.at(picture.x1 - 1 + rim, mid)));
                EXPECT_FALSE(black(without.at(picture.x0 - rim, mid)));
            }

            const rgb shown = band_mean(picture.width(), picture.height(), 0.0f, 1.0f, [&](int x, int y) {
                return with.at(picture.x0 + x, picture.y0 + y);
            });
            if (index >= natural.size()) {
                EXPECT_TRUE(black(shown)) << "an empty slot";
                continue;
            }
            const texture_colours texture = colours_of(texture_of(natural[index], face_side::sides));
            const rgb expected = band_mean(texture.width, texture.height, 0.0f, 1.0f, texture);
            EXPECT_NEAR(shown.r, expected.r, 12);
            EXPECT_NEAR(shown.g, expected.g, 12);
            EXPECT_NEAR(shown.b, expected.b, 12);
        }
        // The picture of the chosen kind is the one right clicks place.
        EXPECT_EQ(natural[c.page * hotbar_slots + c.slot], app.cube_creation_template.kind);
    }
}

TEST_F(hotbar_GLTest, nothing_of_it_shows_without_the_hud_or_in_the_classic_land) {
    using voxel_grid::land_kind;
    const struct {
        const char* name;
        land_kind land;
        bool with_hud;
    } cases[] = {
        {"natural_without_the_hud", land_kind::natural, false},
        {"classic_with_the_hud", land_kind::classic, true},
        {"classic_without_the_hud", land_kind::classic, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.world.ground.kind = c.land;
        look_up_in_the_sky();
        const frame f = draw(c.with_hud);
        // Under an empty sky, the bottom band is all one colour: the sky's.
        const box bounds = hotbar_bounds();
        const rgb sky = f.at(0, 0);
        int other = 0;
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x)
                other += !(f.at(x, y) == sky);
        EXPECT_EQ(other, 0);
    }
}

} // namespace

// The cube scene resources against a real context: the shader program, the mesh and its layout,
// texture loading (row order, channel counts, bad files) and what a drawn cube looks like, read back
// from an offscreen framebuffer.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
// The game links no PNG writer; the test pictures are written with stb_image_write, compiled here
// without the warnings about its own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#include <unistd.h>

#include "rendering/cube_scene.hpp"
#include "gl_test_context.hpp"

namespace {

// A file in a private temporary directory, removed with the object.
class temp_file {
public:
    // Only builds the name; nothing is created on disk, which the missing-file case below relies
    // on. The process id keeps test programs running at the same time apart, but two live objects
    // with the same name in one process would share a file.
    explicit temp_file(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("zib_gl_test_" + std::to_string(::getpid()) + "_" + name)) {}
    // The error_code overload keeps the destructor from throwing. A file that was never created is
    // not an error for remove.
    ~temp_file() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would remove the file while the other object still names it. Declaring these also
    // suppresses moving, so a function can return such an object only by constructing it directly
    // in the caller's variable, as quadrant_png does.
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    // Returns a fresh string, so a c_str() taken from it lasts only until the end of the full
    // expression.
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A PNG of `channels` channels; `pixels` lists the rows top row first, as the file stores them.
class temp_png : public temp_file {
public:
    // The base is complete before the body runs, so if the body throws, the base destructor still
    // removes a partly written file.
    temp_png(const std::string& name, int width, int height, int channels,
             const std::vector<unsigned char>& pixels)
        : temp_file(name + ".png") {
        // The size is checked first because stbi_write_png reads height rows of width * channels
        // bytes without knowing the vector's length. It returns 0 on failure; its last argument is
        // the distance between rows in bytes, here without padding.
        if (pixels.size() != static_cast<std::size_t>(width * height * channels) ||
            stbi_write_png(path().c_str(), width, height, channels, pixels.data(), width * channels) == 0)
            throw std::runtime_error("could not write " + path());
    }
};

// One cube through the game's program and mesh, with its own matrix and texture.
void draw_cube(const cube_scene& scene, const glm::mat4& mvp, const vorr::Texture2d& texture) {
    // Draws over whatever the framebuffer holds, so callers clear first unless they want to test
    // the overlap.
    scene.cubeVao.bind();
    scene.cubeShader.use();
    // glUniformMatrix4fv writes to the program in use, so use() has to come before it.
    glUniformMatrix4fv(scene.cubeShader.getUniformLocation("mvpMat"), 1, GL_FALSE, glm::value_ptr(mvp));
    texture.bind();
    // Six faces of two triangles make 36 indices. The null pointer is offset 0 into the element
    // buffer that the bound vertex array carries.
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
}

// Looks at the cube from `eye`; the orthographic box is exactly one cube face wide.
glm::mat4 face_on_view(glm::vec3 eye, glm::vec3 up) {
    // With the eye 2 from the centre, the near face is 1.5 away and the far one 2.5, both inside
    // the 0.1 to 10 depth range. up must not be parallel to the line of sight, or lookAt has no
    // sideways direction to work with.
    return glm::ortho(-0.5f, 0.5f, -0.5f, 0.5f, 0.1f, 10.0f) * glm::lookAt(eye, glm::vec3(0.0f), up);
}

// The channels are promoted to int before subtracting, so a negative difference does not wrap. The
// small tolerance absorbs rounding in interpolation and filtering.
bool near(rgba a, rgba b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// What a cleared pixel reads as. Tests take any other colour as drawn, so their pictures must not
// contain white.
constexpr rgba white{255, 255, 255, 255};

// GoogleTest builds a new fixture for each test, so every test starts with its own target and
// scene.
class cube_scene_test : public gl_test {
protected:
    offscreen_target target{64, 64};
    cube_scene scene;

    // Depth has to go along with colour: depth left from an earlier draw could hide the next cube.
    void clear() const { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
};

// Program and mesh ----------------------------------------------------------------------------------

TEST_F(cube_scene_test, shader_program_links_from_the_two_sources_and_keeps_them) {
    EXPECT_TRUE(scene.cubeShader.didLink()) << scene.cubeShader.getLog();
    // A location of -1 would mean that the linked program has no such active uniform.
    EXPECT_GE(scene.cubeShader.getUniformLocation("mvpMat"), 0);
    // The vertex array test below queries its attributes by these same two numbers, so shader and
    // mesh must agree on them.
    EXPECT_EQ(scene.cubeShader.getAttribLocation("position"), 0);
    EXPECT_EQ(scene.cubeShader.getAttribLocation("texture_coord"), 1);

    scene.cubeShader.use();
    // The program's id is read back from the context, which works only after use().
    const auto program = static_cast<GLuint>(get_integer(GL_CURRENT_PROGRAM));
    GLuint shaders[2] = {};
    GLsizei count = 0;
    // Lists only shaders still attached, so detaching them after linking would make the count fall
    // short of 2.
    glGetAttachedShaders(program, 2, &count, shaders);
    ASSERT_EQ(count, 2);
    std::vector<GLint> source_bytes;
    for (GLuint shader : shaders) {
        GLint length = 0; // includes the terminating NUL
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
        source_bytes.push_back(length - 1);
    }
    // The order in which GL returns the attached shaders is not fixed, so the lengths are sorted
    // before comparing. Any edit to a shader source that changes its length, even in a comment,
    // changes these numbers.
    std::sort(source_bytes.begin(), source_bytes.end());
    EXPECT_EQ(source_bytes, (std::vector<GLint>{197, 259}));
}

TEST_F(cube_scene_test, mesh_buffers_and_layout_are_recorded_in_the_vertex_array) {
    // Unbinding first makes sure that the state read below comes from cubeVao and not from an
    // earlier binding.
    glBindVertexArray(0);
    scene.cubeVao.bind();

    // The element buffer binding is stored in the vertex array, so binding the array alone must
    // bring it back.
    const auto element_buffer = static_cast<GLuint>(get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    ASSERT_NE(element_buffer, 0u);
    GLint size = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // 36 indices of 4 bytes each.
    EXPECT_EQ(size, 144);
    std::vector<unsigned int> indices(36);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 144, indices.data());
    // Each of the six faces has four corners of its own, 24 vertices in all, so the highest valid
    // index is 23. Corners are not shared between faces because their texture coordinates differ.
    for (unsigned int index : indices)
        EXPECT_LT(index, 24u);

    struct attribute_case {
        const char* name;
        GLuint index;
        GLint components;
        GLint buffer_bytes;
    };
    // 24 vertices of three 4-byte floats take 288 bytes; with two floats each they take 192.
    const attribute_case cases[] = {{"position", 0, 3, 288}, {"texture_coord", 1, 2, 192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // normalized and stride start at -1 because 0 is the expected answer: a query that wrote
        // nothing would otherwise pass.
        GLint enabled = 0, components = 0, type = 0, normalized = -1, stride = -1, buffer = 0;
        glGetVertexAttribiv(c.index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(c.index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
        glGetVertexAttribiv(c.index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(c.index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribiv(c.index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(c.index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        EXPECT_EQ(enabled, GL_TRUE);
        EXPECT_EQ(components, c.components);
        EXPECT_EQ(type, GL_FLOAT);
        EXPECT_EQ(normalized, GL_FALSE);
        // A stride of 0 means tightly packed values, which fits one buffer per attribute.
        EXPECT_EQ(stride, 0);
        ASSERT_NE(buffer, 0);
        // Buffer sizes are queried through a binding point, and binding the vertex array does not
        // set GL_ARRAY_BUFFER, so the attribute's buffer is bound here. Buffer 0 has no size to
        // query, hence the assertion before it.
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        EXPECT_EQ(size, c.buffer_bytes);
    }
    GLint position_buffer = 0, coord_buffer = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &position_buffer);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &coord_buffer);
    EXPECT_NE(position_buffer, coord_buffer);
}

// A 4x4 picture in four single-coloured quadrants, so a face shows which way its u and v run.
const rgba top_left{230, 30, 30, 255};
const rgba top_right{30, 200, 30, 255};
const rgba bottom_left{30, 30, 220, 255};
const rgba bottom_right{240, 220, 20, 255};

// Each quadrant is 2x2 texels, so a sample near its middle blends only texels of one colour even
// with linear filtering.
temp_png quadrant_png() {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Here y counts from the top row, the order in which the PNG stores its rows.
            const rgba p = y < 2 ? (x < 2 ? top_left : top_right) : (x < 2 ? bottom_left : bottom_right);
            pixels.insert(pixels.end(), {p.r, p.g, p.b, p.a});
        }
    return temp_png("quadrants", 4, 4, 4, pixels);
}

// The colour expected at a texture coordinate. v grows upwards because loadTexture puts the bottom
// row first, so u = 0.26, v = 0.76 gives top_left.
rgba quadrant_at(float u, float v) {
    if (v >= 0.5f)
        return u < 0.5f ? top_left : top_right;
    return u < 0.5f ? bottom_left : bottom_right;
}

// Each face seen straight on from outside shows the whole picture, with u and v following the face's
// rule. Seeing it at all also shows both its triangles wind counter-clockwise from outside.
TEST_F(cube_scene_test, every_face_shows_the_picture_the_right_way_round) {
    const temp_png file = quadrant_png();
    const vorr::Texture2d texture = loadTexture(file.path());

    // normal is the side the eye looks from and up is the camera's upward direction. u and v turn
    // a point on the cube's surface into the texture coordinates expected there.
    struct face_case {
        const char* name;
        glm::vec3 normal;
        glm::vec3 up;
        float (*u)(glm::vec3);
        float (*v)(glm::vec3);
    };
    // On the two x faces u follows y and v follows z, so the picture lies on its side there. The
    // bottom face alone runs u against x. The top and bottom faces need an up along z, since y is
    // their line of sight.
    const face_case cases[] = {
        {"x_minus",
         {-1, 0, 0},
         {0, 1, 0},
         [](glm::vec3 p) { return p.y + 0.5f; },
         [](glm::vec3 p) { return p.z + 0.5f; }},
        {"x_plus",
         {1, 0, 0},
         {0, 1, 0},
         [](glm::vec3 p) { return p.y + 0.5f; },
         [](glm::vec3 p) { return p.z + 0.5f; }},
        {"z_plus",
         {0, 0, 1},
         {0, 1, 0},
         [](glm::vec3 p) { return p.x + 0.5f; },
         [](glm::vec3 p) { return p.y + 0.5f; }},
        {"z_minus",
         {0, 0, -1},
         {0, 1, 0},
         [](glm::vec3 p) { return p.x + 0.5f; },
         [](glm::vec3 p) { return p.y + 0.5f; }},
        {"top",
         {0, 1, 0},
         {0, 0, -1},
         [](glm::vec3 p) { return p.x + 0.5f; },
         [](glm::vec3 p) { return p.z + 0.5f; }},
        {"bottom",
         {0, -1, 0},
         {0, 0, 1},
         [](glm::vec3 p) { return 0.5f - p.x; },
         [](glm::vec3 p) { return p.z + 0.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        draw_cube(scene, face_on_view(2.0f * c.normal, c.up), texture);

        const glm::vec3 forward = -c.normal;
        // Rebuilds the axes lookAt uses, so that a pixel can be traced back to a point on the
        // cube. For z_plus, forward is (0, 0, -1) and right comes out as (1, 0, 0).
        const glm::vec3 right = glm::normalize(glm::cross(forward, c.up));
        const glm::vec3 up = glm::cross(right, forward);
        // The four pixels lie near the middles of the quadrants, away from the blended borders.
        for (int py : {16, 48})
            for (int px : {16, 48}) {
                // Pixel 16 gives 16.5 / 64 - 0.5 = -0.242 and pixel 48 gives 0.258. On z_plus, px
                // = 16 and py = 48 therefore mean u = 0.258 and v = 0.758, the top left quadrant.
                const float sx = (px + 0.5f) / 64.0f - 0.5f; // -0.5 .. 0.5 across the face
                const float sy = (py + 0.5f) / 64.0f - 0.5f;
                const glm::vec3 point = 0.5f * c.normal + sx * right + sy * up;
                const rgba expected = quadrant_at(c.u(point), c.v(point));
                const rgba seen = target.pixel(px, py);
                EXPECT_TRUE(near(seen, expected))
                    << "pixel " << px << ", " << py << ": " << testing::PrintToString(seen) << " expected "
                    << testing::PrintToString(expected);
            }
    }
}

TEST_F(cube_scene_test, from_inside_no_face_is_drawn) {
    const temp_png file = quadrant_png();
    const vorr::Texture2d texture = loadTexture(file.path());
    // From the centre a face spans 90 degrees, so a 100 degree view is filled by the face ahead
    // and the edges of its neighbours. If back faces were drawn, no pixel would stay white. The
    // near plane at 0.01 lies well before the faces at 0.5.
    const glm::mat4 projection = glm::perspective(glm::radians(100.0f), 1.0f, 0.01f, 10.0f);
    const glm::vec3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
    for (glm::vec3 d : directions) {
        SCOPED_TRACE(testing::Message() << "looking along " << d.x << ", " << d.y << ", " << d.z);
        clear();
        // Looking along y needs another up direction, as y would be parallel to the line of sight.
        const glm::vec3 up = d.y != 0.0f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        draw_cube(scene, projection * glm::lookAt(glm::vec3(0.0f), d, up), texture);
        // ASSERT stops at the first wrong pixel instead of reporting up to 4096 of them.
        for (const rgba& p : target.pixels())
            ASSERT_EQ(p, white);
    }
}

// The shipped reference cube: its yellow bar is along the top of a side face.
TEST_F(cube_scene_test, reference_texture_shows_its_top_edge_at_the_top_of_a_z_face) {
    // The path is relative, so the test must run from a directory that contains resource/texture.
    const vorr::Texture2d texture = loadTexture("resource/texture/reference_cube.png");
    clear();
    draw_cube(scene, face_on_view({0, 0, 2}, {0, 1, 0}), texture);
    // The blue limit also keeps the white background from counting as yellow.
    auto yellow = [](rgba p) { return p.r > 200 && p.g > 180 && p.b < 100; };
    int yellow_near_top = 0;
    int yellow_near_bottom = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 64; ++x) {
            // Pixel rows count from the bottom, so 63 - y walks down from the top edge. Each bool
            // adds 0 or 1.
            yellow_near_top += yellow(target.pixel(x, 63 - y));
            yellow_near_bottom += yellow(target.pixel(x, y));
        }
    // More than one full row's worth of the 768 pixels looked at, so a few stray yellow pixels are
    // not enough.
    EXPECT_GT(yellow_near_top, 64);
    EXPECT_EQ(yellow_near_bottom, 0);
}

// All four texels are fully transparent. The texture keeps no alpha, so sampling gives an alpha of
// 1 and the colour arrives unchanged.
TEST_F(cube_scene_test, transparent_picture_draws_opaque) {
    const std::vector<unsigned char> invisible = {40, 160, 220, 0, 40, 160, 220, 0,
                                                  40, 160, 220, 0, 40, 160, 220, 0};
    const temp_png file("transparent", 2, 2, 4, invisible);
    const vorr::Texture2d texture = loadTexture(file.path());
    clear();
    draw_cube(scene, face_on_view({0, 0, 2}, {0, 1, 0}), texture);
    // Exact equality holds here because filtering between equal texels cannot change the colour.
    EXPECT_EQ(target.pixel(32, 32), (rgba{40, 160, 220, 255}));
}

// Drawing the same cube again at the same depth shows the second texture: equal depth passes.
TEST_F(cube_scene_test, redrawing_at_equal_depth_replaces_the_picture) {
    const temp_png file = quadrant_png();
    const vorr::Texture2d quadrants = loadTexture(file.path());
    const temp_png grey_file("grey", 1, 1, 4, {128, 128, 128, 255});
    const vorr::Texture2d grey = loadTexture(grey_file.path());

    // The slanted view makes depth vary across each visible face. Both draws use the same matrix
    // and mesh, so every pixel gets the same depth twice, and a strict less-than test would keep
    // the first picture.
    const glm::mat4 slanted = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 10.0f) *
                              glm::lookAt(glm::vec3(1.6f, 1.3f, 2.2f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    clear();
    draw_cube(scene, slanted, quadrants);
    // There is no clear in between: the second cube has to win against the depth the first one
    // left.
    draw_cube(scene, slanted, grey);
    int grey_pixels = 0;
    for (const rgba& p : target.pixels()) {
        if (p == white)
            continue;
        // A quadrant colour still showing means that the second draw lost the depth test there.
        ASSERT_TRUE(near(p, {128, 128, 128, 255})) << testing::PrintToString(p);
        ++grey_pixels;
    }
    // At least 410 pixels must be covered, so the loop cannot pass on an empty picture.
    EXPECT_GT(grey_pixels, 64 * 64 / 10);
}

// Loading --------------------------------------------------------------------------------------------

std::vector<rgba> texture_image(int width, int height) {
    // Reads level 0 of whichever texture is bound, so it must follow loadTexture directly. width
    // and height must match that texture, since GL writes its full size into the vector.
    std::vector<rgba> texels(static_cast<std::size_t>(width * height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Asking for RGBA from a texture without alpha fills in 255, which is why every expected texel
    // ends in 255.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

using load_texture = gl_test;

// Every channel count becomes the same RGB texture, rows bottom first. 3 by 3 pixels: an odd row
// length and a middle row that stays in place.
TEST_F(load_texture, any_channel_count_gives_rgb_bottom_row_first) {
    constexpr int n = 3;
    // The nine values run from 20 to 160 and all differ, so a swapped row or column shows, and g +
    // 1 still fits in a byte.
    auto value = [](int x, int y) { return static_cast<unsigned char>(20 + 60 * y + 10 * x); }; // y = 0: top
    struct channel_case {
        const char* name;
        int channels;
        rgba (*expected)(unsigned char);
    };
    // The files store an alpha of 0 wherever they have one, yet 255 is expected: alpha must be
    // dropped, not copied. Grey has to be repeated in all three colour channels.
    const channel_case cases[] = {
        {"grey", 1,
         [](unsigned char g) {
             return rgba{g, g, g, 255};
         }},
        {"grey_alpha", 2,
         [](unsigned char g) {
             return rgba{g, g, g, 255};
         }},
        {"rgb", 3,
         [](unsigned char g) {
             return rgba{g, static_cast<unsigned char>(g + 1), 7, 255};
         }},
        {"rgba", 4,
         [](unsigned char g) {
             return rgba{g, static_cast<unsigned char>(g + 1), 7, 255};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> pixels;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const unsigned char g = value(x, y);
                // Three different values per pixel reveal swapped colour channels.
                const unsigned char channel_values[4] = {g, static_cast<unsigned char>(g + 1), 7, 0};
                // Grey pictures store g and, with two channels, a zero alpha. The others take the
                // first three or four entries of channel_values.
                if (c.channels <= 2) {
                    pixels.push_back(g);
                    if (c.channels == 2)
                        pixels.push_back(0);
                } else {
                    pixels.insert(pixels.end(), channel_values, channel_values + c.channels);
                }
            }
        const temp_png file(c.name, n, n, c.channels, pixels);

        const vorr::Texture2d texture = loadTexture(file.path());
        const std::vector<rgba> texels = texture_image(n, n);
        for (int row = 0; row < n; ++row) // row 0 of the texture is the bottom row of the picture
            for (int x = 0; x < n; ++x)
                EXPECT_EQ(texels[static_cast<std::size_t>(row * n + x)], c.expected(value(x, n - 1 - row)))
                    << "texel " << x << ", " << row;
    }
}

TEST_F(load_texture, texture_is_linear_single_level_rgb_and_left_bound) {
    const temp_png file("plain", 2, 2, 4, std::vector<unsigned char>(16, 90));
    // Clears the binding so that a texture found bound afterwards can only come from loadTexture.
    glBindTexture(GL_TEXTURE_2D, 0);
    const vorr::Texture2d texture = loadTexture(file.path());

    const GLint bound = get_integer(GL_TEXTURE_BINDING_2D);
    EXPECT_NE(bound, 0);
    // Unbinding and binding again shows that the id left bound belongs to the returned texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    texture.bind();
    EXPECT_EQ(get_integer(GL_TEXTURE_BINDING_2D), bound);

    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_RGB);
    // A level that was never given an image reports a width of 0.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 0) << "no mipmap levels";
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    // GL_REPEAT is also GL's initial wrap mode, so this holds as long as nothing sets another one.
    EXPECT_EQ(value, GL_REPEAT);
}

TEST_F(load_texture, shipped_textures_load) {
    for (const char* path : {"resource/texture/reference_cube.png", "resource/texture/green_cube.png",
                             "resource/texture/white_cube.png"}) {
        SCOPED_TRACE(path);
        const vorr::Texture2d texture = loadTexture(path);
        // Starts at 0 so that a query that writes nothing fails the check below.
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_GT(width, 0);
    }
}

TEST_F(load_texture, unreadable_file_throws_naming_the_path) {
    const temp_png valid("valid", 8, 8, 4, std::vector<unsigned char>(8 * 8 * 4, 200));
    std::ifstream in(valid.path(), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string png_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct bad_case {
        const char* name;
        std::string contents; // no file at all when empty and `exists` is false
        bool exists;
    };
    // Both damaged files are cut from a valid PNG: one breaks off halfway, the other keeps just
    // the 8-byte signature, so recognising the format is not enough to load it.
    const bad_case cases[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"text", "this is not a picture\n", true},
        {"truncated", png_bytes.substr(0, png_bytes.size() / 2), true},
        {"header_only", png_bytes.substr(0, 8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names the file without creating it; in the missing case it stays that way.
        const temp_file file(std::string(c.name) + ".png");
        // The temporary stream is closed at the end of this statement, so the contents are on disk
        // before loadTexture opens the file.
        if (c.exists)
            std::ofstream(file.path(), std::ios::binary) << c.contents;
        try {
            loadTexture(file.path());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // The handler catches the base class, so a plain runtime_error shows up as a failed
            // check here rather than escaping the test.
            EXPECT_NE(dynamic_cast<const texture_load_error*>(&e), nullptr);
            const std::string start = "The file " + file.path() + " could not be loaded by STB_image. ";
            // Only the start of the message is fixed, and what follows it may vary. A shorter
            // message does not throw in substr; it just compares unequal.
            EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start);
        }
    }
}

} // namespace

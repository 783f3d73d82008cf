// The OpenGL wrappers against a real context: ownership (moves, deletion), shader compilation and its
// report, buffer uploads and texture parameters and images.

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"
#include "VORR/src/texture.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "gl_test_context.hpp"

namespace {

using vorr::VertexBufferOptions::Usage;
namespace to = vorr::textureOptions;

const std::string good_vertex_source = "#version 330\n"
                                       "layout(location = 0) in vec4 position;\n"
                                       "void main() { gl_Position = position; }\n";
// tint feeds the output, so the linker keeps it as an active uniform and its location can be
// looked up. An unused uniform could be optimized away and answer -1.
const std::string good_fragment_source = "#version 330\n"
                                         "out vec4 outputColor;\n"
                                         "uniform vec4 tint;\n"
                                         "void main() { outputColor = tint; }\n";
// The undeclared identifier makes compilation fail and doubles as the word searched for in the
// compile log.
const std::string broken_fragment_source = "#version 330\n"
                                           "out vec4 outputColor;\n"
                                           "void main() { outputColor = undeclared_thing; }\n";

// Both shader wrappers are locals and die on return, after the link. The program is thus handed
// back with its shaders still attached but their wrappers gone.
void link_good_shaders(vorr::Program& program) {
    vorr::VertexShader vertex(good_vertex_source);
    vorr::FragmentShader fragment(good_fragment_source);
    program.attach(vertex, fragment);
    program.link();
}

// For each wrapper kind: how to make one, how to learn the name it holds (by binding it, since the
// wrappers do not hand their names out; a wrapper holding 0 binds nothing) and whether GL still knows
// a name. Only a linked program can be put in use, so the program kind makes linked ones.
struct program_kind {
    using type = vorr::Program;
    static type make() {
        type program;
        link_good_shaders(program);
        return program;
    }
    // Use is cleared first because an empty wrapper leaves the current program as it is; without
    // that, a stale name would be read instead of 0. Callers must expect no program in use
    // afterwards.
    static GLuint name_of(const type& w) {
        glUseProgram(0);
        w.use();
        const auto name = static_cast<GLuint>(get_integer(GL_CURRENT_PROGRAM));
        glUseProgram(0); // a program in use would outlive its deletion
        return name;
    }
    static bool exists(GLuint name) { return glIsProgram(name) == GL_TRUE; }
};
struct vertex_array_kind {
    using type = vorr::VertexArray;
    static type make() { return type(); }
    static GLuint name_of(const type& w) {
        glBindVertexArray(0);
        w.bind();
        const auto name = static_cast<GLuint>(get_integer(GL_VERTEX_ARRAY_BINDING));
        glBindVertexArray(0);
        return name;
    }
    // A name from glGenVertexArrays does not count as a vertex array until it is first bound.
    // Calling name_of() beforehand does that binding, so the tests learn the name before asking
    // whether it exists. Generated buffer and texture names follow the same rule.
    static bool exists(GLuint name) { return glIsVertexArray(name) == GL_TRUE; }
};
// target is what glBindBuffer takes and binding is the matching query for what is bound there. The
// two must be passed as a pair, since a mismatch would read the binding of another target. For the
// element array target, the binding belongs to the current vertex array.
template <typename Buffer, GLenum target, GLenum binding> struct buffer_kind {
    using type = Buffer;
    // The usage hint has no bearing on the ownership tests, which upload no data; the constructor
    // just requires one.
    static type make() { return type(Usage::STATIC_DRAW); }
    static GLuint name_of(const type& w) {
        glBindBuffer(target, 0);
        w.bind();
        const auto name = static_cast<GLuint>(get_integer(binding));
        glBindBuffer(target, 0);
        return name;
    }
    static bool exists(GLuint name) { return glIsBuffer(name) == GL_TRUE; }
};
struct texture_kind {
    using type = vorr::Texture2d;
    static type make() { return type(); }
    static GLuint name_of(const type& w) {
        glBindTexture(GL_TEXTURE_2D, 0);
        w.bind();
        const auto name = static_cast<GLuint>(get_integer(GL_TEXTURE_BINDING_2D));
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    }
    static bool exists(GLuint name) { return glIsTexture(name) == GL_TRUE; }
};

// Each typed test runs once per kind and reaches the wrapper through make(), name_of() and
// exists(). With five kinds and three tests that makes 15 runs, and a new wrapper joins by
// supplying those three functions and an entry in wrapper_kinds.
template <typename Kind> class wrapper_ownership : public gl_test {};
using wrapper_kinds = ::testing::Types<
    program_kind, vertex_array_kind,
    buffer_kind<vorr::dataVertexBuffer, GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING>,
    buffer_kind<vorr::indexVertexBuffer, GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING>,
    texture_kind>;
TYPED_TEST_SUITE(wrapper_ownership, wrapper_kinds);

TYPED_TEST(wrapper_ownership, destruction_deletes_the_object) {
    using K = TypeParam;
    // The optional lets the test end the wrapper's life at a chosen point with reset(), while the
    // name stays in a local for the check afterwards.
    std::optional<typename K::type> wrapper(K::make());
    const GLuint name = K::name_of(*wrapper);
    // Stops here on 0, because 0 is not an existing object and the final EXPECT_FALSE would then
    // pass without proving anything.
    ASSERT_NE(name, 0u);
    ASSERT_TRUE(K::exists(name));
    wrapper.reset();
    EXPECT_FALSE(K::exists(name));
}

TYPED_TEST(wrapper_ownership, moved_from_holds_zero_and_its_destruction_leaves_the_moved_object_alive) {
    using K = TypeParam;
    std::optional<typename K::type> source(K::make());
    const GLuint name = K::name_of(*source);
    ASSERT_NE(name, 0u);

    typename K::type target(std::move(*source));
    // Reads the moved-from wrapper on purpose: holding 0, it binds nothing, so name_of() reports
    // the cleared binding.
    EXPECT_EQ(K::name_of(*source), 0u);
    // Destroys the emptied wrapper while target still owns the name; a wrapper that kept its old
    // name would delete the object here.
    source.reset();
    EXPECT_TRUE(K::exists(name));
    EXPECT_EQ(K::name_of(target), name);
}

TYPED_TEST(wrapper_ownership, move_assignment_deletes_the_replaced_object) {
    using K = TypeParam;
    typename K::type target = K::make();
    typename K::type source = K::make();
    const GLuint replaced = K::name_of(target);
    const GLuint kept = K::name_of(source);

    target = std::move(source);
    // Checked while source is still alive, so the replaced object must be deleted by the
    // assignment itself and not later by source's destructor.
    EXPECT_FALSE(K::exists(replaced));
    EXPECT_TRUE(K::exists(kept));
    EXPECT_EQ(K::name_of(target), kept);
    EXPECT_EQ(K::name_of(source), 0u);
}

using texture_table = gl_test;

// The texture table is filled this way: the temporary's destructor must not take the texture along.
TEST_F(texture_table, texture_moved_into_a_map_survives_its_temporary) {
    std::map<std::string, vorr::Texture2d> textures;
    GLuint name = 0;
    {
        vorr::Texture2d temporary;
        name = texture_kind::name_of(temporary);
        // The texture moves twice: into the pair, whose key is still a const char*, and then into
        // the map node when insert converts the pair. Both emptied wrappers are destroyed by the
        // end of this block, and neither may delete the name.
        textures.insert(std::make_pair("red_cube", std::move(temporary)));
    }
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_EQ(texture_kind::name_of(textures.at("red_cube")), name);
}

// Shaders -------------------------------------------------------------------------------------------

// Records the names of the program objects created while it lives, by wrapping the loader's entry point
// (a program that is not linked cannot be put in use, which is the other way to learn its name).
class created_programs {
public:
    created_programs() {
        glDeleteProgram(glCreateProgram()); // resolves the entry point, so the real function is saved
        // In libepoxy this pointer may first refer to a resolver that overwrites it with the real
        // function when called. Saving the resolver would let the first recorded call replace the
        // hook, and later programs would go unrecorded.
        original = epoxy_glCreateProgram;
        names.clear();
        epoxy_glCreateProgram = &record;
    }
    // Puts the real function back. Only one instance may live at a time: a second would save
    // record() itself as original, and record() would then call itself without end.
    ~created_programs() { epoxy_glCreateProgram = original; }
    created_programs(const created_programs&) = delete;
    created_programs& operator=(const created_programs&) = delete;

    // Gives 0 when no program was created since construction, so the recorder has to be
    // constructed before the Program whose name is wanted.
    GLuint last() const { return names.empty() ? 0 : names.back(); }

private:
    // Installed as a plain GL function pointer, so it must be static and use the GL calling
    // convention. Having no object to work on, it keeps the saved pointer and the names in static
    // members.
    static GLuint GLAPIENTRY record() {
        const GLuint name = original();
        names.push_back(name);
        return name;
    }
    static inline PFNGLCREATEPROGRAMPROC original = nullptr;
    static inline std::vector<GLuint> names;
};

class shader_wrapper : public gl_test {
protected:
    // Asks for the count first to size the array, so the returned length is not needed and nullptr
    // is passed for it. A program without shaders gives an empty vector.
    static std::vector<GLuint> attached_shaders(GLuint program) {
        GLint count = 0;
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
        std::vector<GLuint> shaders(static_cast<std::size_t>(count));
        glGetAttachedShaders(program, count, nullptr, shaders.data());
        return shaders;
    }
};

TEST_F(shader_wrapper, compiled_shader_is_attached_silently_and_has_an_empty_log) {
    // Declared before program so that the hook is in place when the program object is created.
    const created_programs created;
    vorr::Program program;
    vorr::VertexShader shader(good_vertex_source);
    EXPECT_TRUE(shader.didCompile());
    EXPECT_EQ(shader.getLog(), "");

    // Capture starts after compilation, so the comparison covers just what attach() writes to
    // stderr.
    testing::internal::CaptureStderr();
    program.attach(shader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The program is not linked here, so its name comes from the recorder rather than from
    // program_kind::name_of().
    EXPECT_EQ(attached_shaders(created.last()).size(), 1u);
}

TEST_F(shader_wrapper, broken_shader_is_reported_with_its_log_and_still_attached) {
    const created_programs created;
    vorr::Program program;
    vorr::FragmentShader shader(broken_fragment_source);
    EXPECT_FALSE(shader.didCompile());
    const std::string log = shader.getLog();
    // Log wording differs between drivers, so the test looks only for the offending identifier and
    // prints the whole log if it is absent.
    EXPECT_NE(log.find("undeclared_thing"), std::string::npos) << log;

    testing::internal::CaptureStderr();
    program.attach(shader);
    // Compared character for character: the fixed message, a newline, the log exactly as getLog()
    // returned it, and one more newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Shader is not compiled or fialed to compile\n" + log + "\n");
    EXPECT_EQ(attached_shaders(created.last()).size(), 1u);

    program.link();
    EXPECT_FALSE(program.didLink());
}

TEST_F(shader_wrapper, shaders_attached_together_link_and_outlive_their_wrappers) {
    vorr::Program program;
    link_good_shaders(program);
    // name_of() works here because the program is linked, and it leaves the program out of use,
    // which the deletion check further down relies on.
    const std::vector<GLuint> attached = attached_shaders(program_kind::name_of(program));
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_TRUE(program.didLink()) << program.getLog();
    // Deleted wrappers only flag attached shaders for deletion; the program keeps working.
    for (GLuint shader : attached)
        EXPECT_TRUE(glIsShader(shader));
    // The driver chooses the uniform's location, so any value from 0 up is accepted; -1 is GL's
    // answer for a name it does not find.
    EXPECT_GE(program.getUniformLocation("tint"), 0);
    EXPECT_EQ(program.getUniformLocation("no_such_uniform"), -1);
    EXPECT_GE(program.getAttribLocation("position"), 0);

    const GLuint name = program_kind::name_of(program);
    { vorr::Program gone(std::move(program)); }
    // gone took over the name and died at its closing brace, deleting the program. That detaches
    // the shaders, and since they were already flagged for deletion, GL now frees them too.
    EXPECT_FALSE(glIsProgram(name));
    for (GLuint shader : attached)
        EXPECT_FALSE(glIsShader(shader));
}

TEST_F(shader_wrapper, empty_program_answers_minus_one_and_changes_no_binding) {
    vorr::Program linked;
    link_good_shaders(linked);
    vorr::Program source;
    vorr::Program target(std::move(source));

    // A real program is put in use first so that a change of the binding would show. With nothing
    // in use, glUseProgram(0) would go unnoticed.
    linked.use();
    const GLint in_use = get_integer(GL_CURRENT_PROGRAM);
    ASSERT_NE(in_use, 0);
    source.use(); // glUseProgram(0) would switch the program off
    EXPECT_EQ(get_integer(GL_CURRENT_PROGRAM), in_use);
    // The program in use does have tint and position, so -1 shows that the empty wrapper is not
    // answering for it.
    EXPECT_EQ(source.getUniformLocation("tint"), -1);
    EXPECT_EQ(source.getAttribLocation("position"), -1);
    // Takes linked out of use so that its destructor deletes it at once instead of merely flagging
    // it.
    glUseProgram(0);
}

// Buffers -------------------------------------------------------------------------------------------

GLint buffer_parameter(GLenum target, GLenum what) {
    GLint value = 0;
    glGetBufferParameteriv(target, what, &value);
    return value;
}

using buffer_wrapper = gl_test;

TEST_F(buffer_wrapper, buffer_data_uploads_every_element_with_the_usage_hint_and_stays_bound) {
    vorr::VertexArray vao; // the element buffer binding lives in a vertex array
    vao.bind();

    vorr::indexVertexBuffer indices(Usage::STATIC_DRAW);
    std::vector<unsigned int> index_values(36);
    for (unsigned int i = 0; i < 36; ++i)
        index_values[i] = i * 7;
    indices.bufferData(index_values);
    using index_kind =
        buffer_kind<vorr::indexVertexBuffer, GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING>;
    // Saved before name_of() is called, because that function clears the binding this check is
    // about.
    const auto bound_after_upload = static_cast<GLuint>(get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    EXPECT_EQ(bound_after_upload, index_kind::name_of(indices));
    // name_of() left 0 bound, so the buffer must be bound again before its parameters and contents
    // are read.
    indices.bind();
    // 36 indices of 4 bytes make 144. A size passed as an element count would give 36.
    EXPECT_EQ(buffer_parameter(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE), 144);
    EXPECT_EQ(buffer_parameter(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_USAGE), GL_STATIC_DRAW);
    std::vector<unsigned int> read_back(36);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 144, read_back.data());
    // The values run 0, 7, 14 up to 245, all different, so a shifted or truncated upload would
    // show.
    EXPECT_EQ(read_back, index_values);

    vorr::dataVertexBuffer data(Usage::DYNAMIC_DRAW);
    const std::vector<float> floats(72, 0.25f);
    data.bufferData(floats);
    // 72 floats of 4 bytes make 288. There is no bind() before this query, so it also relies on
    // bufferData() leaving the buffer bound.
    EXPECT_EQ(buffer_parameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE), 288);
    EXPECT_EQ(buffer_parameter(GL_ARRAY_BUFFER, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);

    // A second upload replaces the whole store.
    data.bufferData(std::vector<float>{1.0f, 2.0f});
    // Two floats take 8 bytes; had the upload only overwritten the start of the old store, the
    // size would still be 288.
    EXPECT_EQ(buffer_parameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE), 8);
    glBindVertexArray(0);
}

TEST_F(buffer_wrapper, moved_from_buffer_uploads_nothing) {
    vorr::dataVertexBuffer source(Usage::STATIC_DRAW);
    vorr::dataVertexBuffer target(std::move(source));
    target.bufferData(std::vector<float>{1.0f});
    source.bufferData(std::vector<float>(100, 0.0f)); // would land in whatever buffer is bound
    // target's single float leaves a 4-byte store bound. Had the empty source passed its 100
    // floats on to GL, this same buffer would now hold 400 bytes.
    EXPECT_EQ(buffer_parameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE), 4);
}

// Textures ------------------------------------------------------------------------------------------

GLint texture_parameter(GLenum what) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &value);
    return value;
}

using texture_wrapper = gl_test;

TEST_F(texture_wrapper, parameters_go_to_the_texture_and_leave_it_bound) {
    vorr::Texture2d texture;
    // Clears the binding so that the non-zero name read after setFiltering() must come from that
    // call.
    glBindTexture(GL_TEXTURE_2D, 0);
    texture.setFiltering(to::FilterDirection::Minification, to::FilterMode::NearestMipmapLinear);
    const GLint bound = get_integer(GL_TEXTURE_BINDING_2D);
    EXPECT_NE(bound, 0);
    // This filter and the two wrap modes differ from GL's initial values, linear and repeat, so a
    // call that had no effect would fail the checks below.
    texture.setFiltering(to::FilterDirection::Magnification, to::FilterMode::Nearest);
    texture.setWrapMode(to::WrapDirection::S, to::WrapMode::EdgeClamp);
    texture.setWrapMode(to::WrapDirection::T, to::WrapMode::Mirrored);

    // Binds the texture found after the first call, so the four parameters are read from that one
    // object whatever the later calls bound.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
}

TEST_F(texture_wrapper, image_data_after_set_filtering_fills_that_texture) {
    struct image_case {
        const char* name;
        to::Format format;
        to::InternalFormat internal;
        to::DataType type;
        // Raw memory in the layout given by format and type: 8 bytes for two RGBA byte pixels, 32
        // for two RGBA float pixels.
        std::vector<unsigned char> bytes; // 2x1 pixels
        GLint expected_internal;
        std::vector<unsigned char> expected_rgba;
    };
    // Two RGBA pixels, (1, 0.5, 0, 0) and (0, 0, 1, 1). Stored in 8 bits, 0.5 becomes 127.5 and is
    // expected back as 128.
    const float half_and_one[] = {1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    const auto* float_bytes = reinterpret_cast<const unsigned char*>(half_and_one);
    // Input and output differ where a conversion is expected. With an RGB store the alpha of 0 is
    // dropped and reads back as 255; with BGRA input the bytes 10, 20, 30 come back as 30, 20, 10.
    // Passing format and internal format in the wrong order would break these results.
    const image_case cases[] = {
        {"rgba_bytes_kept_whole",
         to::Format::RGBA,
         to::InternalFormat::RGBA,
         to::DataType::UnsignedByte,
         {10, 20, 30, 40, 50, 60, 70, 80},
         GL_RGBA,
         {10, 20, 30, 40, 50, 60, 70, 80}},
        {"rgba_bytes_into_rgb_drop_alpha",
         to::Format::RGBA,
         to::InternalFormat::RGB,
         to::DataType::UnsignedByte,
         {10, 20, 30, 0, 50, 60, 70, 0},
         GL_RGB,
         {10, 20, 30, 255, 50, 60, 70, 255}},
        {"bgra_bytes_swap_red_and_blue",
         to::Format::BGRA,
         to::InternalFormat::RGBA,
         to::DataType::UnsignedByte,
         {10, 20, 30, 40, 50, 60, 70, 80},
         GL_RGBA,
         {30, 20, 10, 40, 70, 60, 50, 80}},
        {"floats_read_as_floats",
         to::Format::RGBA,
         to::InternalFormat::RGBA,
         to::DataType::Float,
         std::vector<unsigned char>(float_bytes, float_bytes + sizeof half_and_one),
         GL_RGBA,
         {255, 128, 0, 0, 0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vorr::Texture2d texture;
        vorr::Texture2d other; // bound last; imageData must not need the texture bound by itself
        other.bind();
        // Takes the binding over from other and leaves texture bound, so the upload and the level
        // queries below work on texture. Without this step, other would still be bound at this
        // point.
        texture.setFiltering(to::FilterDirection::Minification, to::FilterMode::Linear);
        texture.imageData(2, 1, c.format, c.internal, c.type, c.bytes.data());

        GLint width = 0, internal = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(width, 2);
        EXPECT_EQ(internal, c.expected_internal);
        // Two pixels of four one-byte channels, whatever the upload type was, because the read
        // asks GL to convert to RGBA bytes.
        std::vector<unsigned char> read_back(8);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read_back.data());
        EXPECT_EQ(read_back, c.expected_rgba);

        other.bind();
        // Starts at -1 so that a query that wrote nothing cannot pass for the expected 0, the
        // width of a level that was given no image.
        GLint other_width = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &other_width);
        EXPECT_EQ(other_width, 0);
    }
}

} // namespace

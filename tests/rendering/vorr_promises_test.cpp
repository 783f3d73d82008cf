// Promises of the OpenGL wrappers that hold without a context: ownership rules of Glid (checked with a
// fake object kind that records creations and deletions) and the GL enumerants behind every option.

#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "VORR/src/glid.hpp"
#include "VORR/src/program.hpp"
#include "VORR/src/shader.hpp"
#include "VORR/src/texture.hpp"
#include "VORR/src/textureOptions.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"

namespace {

// True for a type that cannot be copied and whose two move operations are noexcept. A copy would
// leave two wrappers holding one GL name, and both destructors would then delete it.
template <typename W>
constexpr bool move_only_owner =
    !std::is_copy_constructible_v<W> && !std::is_copy_assignable_v<W> &&
    std::is_nothrow_move_constructible_v<W> && std::is_nothrow_move_assignable_v<W>;

static_assert(move_only_owner<vorr::Program>);
static_assert(move_only_owner<vorr::VertexShader>);
static_assert(move_only_owner<vorr::FragmentShader>);
static_assert(move_only_owner<vorr::VertexArray>);
static_assert(move_only_owner<vorr::dataVertexBuffer>);
static_assert(move_only_owner<vorr::indexVertexBuffer>);
static_assert(move_only_owner<vorr::Texture2d>);
// A shader needs its source, a buffer its usage hint: neither can be made empty by accident.
static_assert(!std::is_default_constructible_v<vorr::VertexShader>);
static_assert(!std::is_default_constructible_v<vorr::dataVertexBuffer>);
// A non-convertible Usage means the constructor is explicit: a bare usage hint passed where a
// buffer is expected fails to compile instead of quietly creating a new buffer.
static_assert(!std::is_convertible_v<vorr::VertexBufferOptions::Usage, vorr::indexVertexBuffer>);

// The option values go to GL unchanged, so each must be the GL enumerant it names.
template <typename E> constexpr GLenum gl(E e) {
    return static_cast<GLenum>(e);
}
namespace to = vorr::textureOptions;
namespace vbo = vorr::VertexBufferOptions;
namespace so = vorr::shaderOptions;
// Expected values are decimal literals rather than GL macros, so a mismatch stops the build
// without needing a context or a test run.
static_assert(gl(so::Type::Vertex) == 35633 && gl(so::Type::Fragment) == 35632);
static_assert(gl(vbo::Type::DATA) == 34962 && gl(vbo::Type::INDEX) == 34963);
static_assert(gl(vbo::Usage::STATIC_DRAW) == 35044 && gl(vbo::Usage::DYNAMIC_DRAW) == 35048);
static_assert(gl(to::Dimension::Texture_1D) == 3552 && gl(to::Dimension::Texture_2D) == 3553 &&
              gl(to::Dimension::Texture_3D) == 32879);
static_assert(gl(to::FilterDirection::Minification) == 10241 &&
              gl(to::FilterDirection::Magnification) == 10240);
static_assert(gl(to::FilterMode::Linear) == 9729 && gl(to::FilterMode::LinearMipmapLinear) == 9987 &&
              gl(to::FilterMode::LinearMipmapNearest) == 9985 && gl(to::FilterMode::Nearest) == 9728 &&
              gl(to::FilterMode::NearestMipmapLinear) == 9986 &&
              gl(to::FilterMode::NearestMipmapNearest) == 9984);
static_assert(gl(to::WrapDirection::S) == 10242 && gl(to::WrapDirection::T) == 10243);
static_assert(gl(to::WrapMode::EdgeClamp) == 33071 && gl(to::WrapMode::BoderClamp) == 33069 &&
              gl(to::WrapMode::Mirrored) == 33648 && gl(to::WrapMode::Repeat) == 10497);
static_assert(gl(to::InternalFormat::RGB) == 6407 && gl(to::InternalFormat::RGBA) == 6408 &&
              gl(to::InternalFormat::SRGB) == 35905 && gl(to::InternalFormat::SRGBA) == 35907 &&
              gl(to::InternalFormat::Depth) == 6402);
// RGB, RGBA and Depth have the same numbers here as in InternalFormat, so GL could not tell those
// two arguments apart by value; the separate enum types do that.
static_assert(gl(to::Format::RGB) == 6407 && gl(to::Format::RGBA) == 6408 && gl(to::Format::BGR) == 32992 &&
              gl(to::Format::BGRA) == 32993 && gl(to::Format::Depth) == 6402);
static_assert(gl(to::DataType::Float) == 5126 && gl(to::DataType::UnsignedByte) == 5121);

// An object kind that hands out names 1, 2, 3, ... and records every delete.
struct fake_object {
    // Counting starts at 1 because 0 stands for an owner that holds nothing.
    static inline GLuint next_name = 1;
    static inline std::vector<GLuint> deleted;
    static GLuint create() { return next_name++; }
    // Records whatever it is given, zero included, and leaves id unchanged. Tests therefore
    // compare through deleted_names(), which tolerates a destroy call on an empty owner.
    static void destroy(GLuint& id) noexcept { deleted.push_back(id); }
};
using owner = vorr::Glid<fake_object>;

class glid_test : public ::testing::Test {
protected:
    void SetUp() override {
        // Both members are static and outlive a single test, so without this reset the expected
        // names 1 and 2 would depend on which tests ran earlier.
        fake_object::next_name = 1;
        fake_object::deleted.clear();
    }
    // Name 0 is nothing to delete; only real names count.
    static std::vector<GLuint> deleted_names() {
        std::vector<GLuint> names;
        for (GLuint id : fake_object::deleted)
            if (id != 0)
                names.push_back(id);
        return names;
    }
};

TEST_F(glid_test, owner_deletes_its_name_once_on_destruction) {
    {
        owner a;
        EXPECT_EQ(a.get(), 1u);
        EXPECT_TRUE(fake_object::deleted.empty());
    }
    // Comparing the whole list catches a missing deletion as well as a double one, which would
    // give {1, 1}.
    EXPECT_EQ(deleted_names(), std::vector<GLuint>{1});
}

TEST_F(glid_test, move_construction_leaves_source_zero_and_target_alive) {
    std::vector<GLuint> deleted_when_source_died;
    {
        // The returned owner is built directly in target, and source dies as the lambda returns.
        // The moved-from destructor has therefore already run when target is first inspected.
        owner target = [] {
            owner source;
            return owner(std::move(source));
        }();
        EXPECT_EQ(target.get(), 1u);
        deleted_when_source_died = deleted_names();

        owner source2;
        owner target2(std::move(source2));
        EXPECT_EQ(source2.get(), 0u);
        EXPECT_EQ(target2.get(), 2u);
    }
    EXPECT_TRUE(deleted_when_source_died.empty());
    // Locals die in reverse order: target2 releases 2, source2 holds 0 and is filtered out, then
    // target releases 1.
    EXPECT_EQ(deleted_names(), (std::vector<GLuint>{2, 1}));
}

TEST_F(glid_test, move_assignment_deletes_the_replaced_name_and_takes_the_other) {
    owner a;
    owner b;
    a = std::move(b);
    // Name 1 must be gone right after the assignment. A move assignment that merely swapped would
    // leave 1 alive inside b until the end of the test.
    EXPECT_EQ(deleted_names(), std::vector<GLuint>{1});
    EXPECT_EQ(a.get(), 2u);
    EXPECT_EQ(b.get(), 0u);

    // Assigning an empty owner empties the target and deletes what it held.
    a = std::move(b);
    EXPECT_EQ(a.get(), 0u);
    EXPECT_EQ(deleted_names(), (std::vector<GLuint>{1, 2}));
}

TEST_F(glid_test, self_move_assignment_keeps_the_name) {
    owner a;
    // The reference makes both operands the same object without spelling out a direct self-move,
    // which compilers may warn about.
    owner& alias = a;
    a = std::move(alias);
    // An assignment that deleted the old name before checking for self-move would record 1 as
    // deleted here.
    EXPECT_EQ(a.get(), 1u);
    EXPECT_TRUE(deleted_names().empty());
}

} // namespace

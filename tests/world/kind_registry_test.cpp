#include <array>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "world/cube_kinds.hpp"
#include "world/cube_template.hpp"

using namespace voxel_grid;

namespace {

// The kinds every world has held keep their names, textures and behaviour, and their numbers: saved
// chunks and messages name them by number.
TEST(kind_registry, keeps_the_first_kinds_as_they_were) {
    const struct {
        kind_id number;
        std::string_view name, texture;
        bool passable, opaque, placeable;
    } kinds[] = {
        {0, "empty", "", true, false, false},
        {1, "red_cube", "reference_cube", false, true, true},
        {2, "green_cube", "green_cube", false, true, true},
        {3, "white_cube", "white_cube", false, true, true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(is_kind(k.number));
        const cube_kind& kind = kind_of(k.number);
        EXPECT_EQ(kind.name, k.name);
        EXPECT_EQ(kind_named(k.name), k.number);
        for (const std::string_view texture : kind.textures)
            EXPECT_EQ(texture, k.texture);
        EXPECT_EQ(kind.passable, k.passable);
        EXPECT_EQ(kind.opaque, k.opaque);
        EXPECT_EQ(kind.placeable, k.placeable);
        const cube_template& cube = template_of(k.number);
        EXPECT_EQ(cube, cube_template(std::string(k.name), k.passable));
        EXPECT_EQ(cube.kind, k.number);
    }
    // In the classic land the keys 1, 2 and 3 choose red, green and white.
    EXPECT_EQ(classic_palette, (std::array<kind_id, 3>{1, 2, 3}));
    EXPECT_GE(placeable_count, 16u);
}

// Every texture a kind names is loaded once, and each face of a drawn kind finds its texture by number.
TEST(kind_registry, names_each_texture_once_and_every_face_finds_its_own) {
    std::set<std::string_view> named;
    for (const cube_kind& kind : cube_kinds)
        for (const std::string_view texture : kind.textures)
            if (!texture.empty())
                named.insert(texture);
    EXPECT_EQ(std::set<std::string_view>(texture_names.begin(), texture_names.end()), named);
    EXPECT_EQ(texture_names.size(), named.size()) << "a texture is listed twice";
    for (kind_id k = 0; k < kind_count; ++k)
        for (const face_side side : {face_side::top, face_side::sides, face_side::bottom}) {
            SCOPED_TRACE(std::string(kind_of(k).name) + " face " + std::to_string(static_cast<int>(side)));
            const texture_id texture = texture_of(k, side);
            if (!kind_of(k).drawn()) {
                EXPECT_EQ(texture, no_texture);
                continue;
            }
            ASSERT_LT(texture, texture_count);
            EXPECT_EQ(texture_names[texture], kind_of(k).textures[static_cast<std::size_t>(side)]);
        }
}

// A template that matches no kind, by name or by passability, carries no kind's number: a peer or an old
// file can name such a thing, but it never becomes a kind of its own.
TEST(kind_registry, a_name_or_passability_of_no_kind_is_no_kind) {
    const struct {
        const char* name;
        cube_template made;
        kind_id kind;
    } cases[] = {
        {"air", cube_template(), empty_kind},
        {"a name alone is solid", cube_template("green_cube"), 2},
        {"a made-up name", cube_template("zzz_no_such_texture", false), no_kind},
        {"a solid empty", cube_template("empty", false), no_kind},
        {"a walk-through green cube", cube_template("green_cube", true), no_kind},
        {"a name alone of air is solid, so no kind", cube_template("empty"), no_kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.made.kind, c.kind);
        EXPECT_EQ(c.made.is_known(), c.kind != no_kind);
    }
    EXPECT_FALSE(is_kind(kind_count));
    EXPECT_FALSE(is_kind(no_kind));
}

// Templates read back before the process began to end, and while it ends.
bool templates_read_back() {
    for (kind_id k = 0; k < kind_count; ++k)
        if (template_of(k).textureName != kind_of(k).name || template_of(k).kind != k)
            return false;
    return true;
}

// Meant to run in a process of its own in which nothing has touched the templates yet. A handler
// registered with atexit before the templates first come into being runs after whatever static
// destructors they have; a worker thread keeps reading them while the main thread ends the process with
// exit(0), as a library may do from inside the game's loop.
[[noreturn]] void exit_while_a_worker_reads_the_templates() {
    std::atexit([] {
        if (!templates_read_back())
            std::_Exit(3);
    });
    static std::atomic<int> rounds{0};
    std::thread([] {
        for (int i = 0;; ++i) {
            if (!templates_read_back())
                std::_Exit(2);
            rounds.store(i, std::memory_order_relaxed);
        }
    }).detach();
    while (rounds.load(std::memory_order_relaxed) < 1000)
        std::this_thread::yield();
    std::exit(0);
}

TEST(kind_registry, outlives_every_user_when_the_process_exits) {
    // A fresh process, started anew rather than forked, so that the templates do not exist yet in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_while_a_worker_reads_the_templates(), testing::ExitedWithCode(0), "");
}

} // namespace

// A world read on demand: what was saved comes back whether it is still waiting for the writer, was
// written since, or was in the file at open; a box query finds exactly the chunks kept in it; and
// opening reads no chunk, so a file whose every chunk is damaged still opens, and says so only for the
// chunk that is asked for. Which chunks are stored is known without the disk, from the file and from
// what was saved since; a read asked for is answered later, without waiting, and never over a newer copy.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "saving/on_demand_world.hpp"
#include "saving/sqlite_handle.hpp"

using namespace voxel_grid;
using namespace world_save;
using std::chrono::hours;

namespace {

// The generated chunk with one cell changed to `kind`: each kind makes a copy told apart from the others.
data_chunk edited(const chunk_coord& coord, const std::string& kind) {
    data_chunk chunk;
    chunk.generate(coord);
    chunk.set(intra_chunk_coord(3, 9, 5), cube_template(kind, false));
    return chunk;
}

std::string kind_restored(on_demand_world& world, const chunk_coord& coord) {
    data_chunk chunk;
    if (!world.restore_chunk(coord, chunk))
        return "none";
    return chunk.get(intra_chunk_coord(3, 9, 5)).textureName;
}

TEST(OnDemandWorld, GivesBackTheLatestCopyWhetherWaitingWrittenOrReadFromTheFile) {
    temp_folder dir;
    const auto file = dir.path / "world.zib";
    const chunk_coord a(1, -2, 3), b(-4, 0, 7);
    {
        // An hour's delay: only a flush writes, so the copies stay unwritten until then.
        on_demand_world world(file, hours(1));
        EXPECT_EQ(kind_restored(world, a), "none");
        world.save_chunk(a, edited(a, "red_cube"));
        EXPECT_EQ(kind_restored(world, a), "red_cube") << "a copy not yet written";
        EXPECT_TRUE(world.has_chunk(a));
        EXPECT_FALSE(world.has_chunk(b));

        world.flush();
        EXPECT_EQ(world.unwritten_count(), 0u) << "a written copy is forgotten from memory";
        EXPECT_EQ(kind_restored(world, a), "red_cube") << "read back from the file";

        // The file holds the red copy; the newer copy waits for the writer and must win over it.
        world.save_chunk(a, edited(a, "green_cube"));
        world.save_chunk(b, edited(b, "white_cube"));
        EXPECT_EQ(world.unwritten_count(), 2u);
        EXPECT_EQ(kind_restored(world, a), "green_cube");
        world.flush();
        EXPECT_EQ(world.unwritten_count(), 0u);
        EXPECT_EQ(kind_restored(world, a), "green_cube");
        EXPECT_EQ(kind_restored(world, b), "white_cube");
    }
    on_demand_world reopened(file);
    EXPECT_EQ(kind_restored(reopened, a), "green_cube");
    EXPECT_EQ(kind_restored(reopened, b), "white_cube");
    EXPECT_TRUE(reopened.has_chunk(b));
    EXPECT_FALSE(reopened.has_chunk(chunk_coord(-4, 0, 8)));
}

TEST(OnDemandWorld, FindsExactlyTheChunksKeptInABox) {
    temp_folder dir;
    on_demand_world world(dir.path / "world.zib", hours(1));
    // Kept in the file: a 5^3 lattice every other chunk around the origin; one more still unwritten.
    for (int x = -4; x <= 4; x += 2)
        for (int y = -4; y <= 4; y += 2)
            for (int z = -4; z <= 4; z += 2)
                world.save_chunk(chunk_coord(x, y, z), edited(chunk_coord(x, y, z), "red_cube"));
    world.flush();
    world.save_chunk(chunk_coord(1, 1, 1), edited(chunk_coord(1, 1, 1), "green_cube"));

    struct box_case {
        chunk_coord low, high;
        std::size_t expected;
    };
    const box_case cases[] = {
        {{-4, -4, -4}, {4, 4, 4}, 126},   // everything, the waiting copy once
        {{-1, -1, -1}, {1, 1, 1}, 2},     // the origin and the waiting one
        {{2, -4, -4}, {2, 4, 4}, 25},     // one x plane, bounds inclusive
        {{-4, 3, -4}, {4, 3, 4}, 0},      // a y plane between the kept ones
        {{-4, -4, 4}, {4, 4, 9}, 25},     // the last z plane and beyond
        {{0, 0, 0}, {-1, 0, 0}, 0},       // an empty box
    };
    for (const box_case& c : cases) {
        const std::vector<chunk_coord> found = world.chunks_in(c.low, c.high);
        EXPECT_EQ(found.size(), c.expected) << "box from " << c.low.x << "," << c.low.y << "," << c.low.z;
        for (const chunk_coord& coord : found) {
            EXPECT_TRUE(coord.x >= c.low.x && coord.x <= c.high.x && coord.y >= c.low.y &&
                        coord.y <= c.high.y && coord.z >= c.low.z && coord.z <= c.high.z);
            EXPECT_TRUE(world.has_chunk(coord));
        }
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    }
}

// Every blob of a large file overwritten with bytes that do not decode: a whole read refuses the file at
// open, an on-demand open does not look at them and reports only the chunk it is asked for.
TEST(OnDemandWorld, OpeningReadsNoChunk) {
    temp_folder dir;
    const auto file = dir.path / "world.zib";
    constexpr int chunks = 3000;
    {
        world_writer writer{world_file(file)};
        world_batch batch;
        const std::vector<std::uint8_t> blob = encode_chunk_blob(edited(chunk_coord(0, 0, 0), "red_cube"));
        for (int i = 0; i < chunks; ++i)
            batch.chunks.emplace(chunk_coord(i % 20, i / 400, (i / 20) % 20), blob);
        batch.player = player_state{{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}, cube_template("green_cube", false)};
        writer.submit(std::move(batch));
    }
    {
        const sqlite_connection db = open_connection(file.string(), SQLITE_OPEN_READWRITE);
        exec(db.get(), "UPDATE chunks SET cells = x'ff'");
    }
    EXPECT_THROW(world_file{file}, world_file_error);

    on_demand_world world(file);
    ASSERT_TRUE(world.player());
    EXPECT_EQ(world.player()->position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(world.chunks_in({0, 0, 0}, {19, 20, 19}).size(), static_cast<std::size_t>(chunks));
    data_chunk chunk;
    try {
        world.restore_chunk(chunk_coord(5, 2, 7), chunk);
        ADD_FAILURE() << "a damaged chunk was restored";
    } catch (const world_file_error& e) {
        EXPECT_NE(std::string(e.what()).find("the chunk at 5, 2, 7 is damaged"), std::string::npos) << e.what();
    }
}

} // namespace

namespace {

// Takes the answered reads until `coord` is among them, for at most 5 s.
::testing::AssertionResult answered_within_5s(on_demand_world& world, const chunk_coord& coord) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<chunk_coord> seen;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const chunk_coord& read : world.take_reads()) {
            if (read == coord)
                return ::testing::AssertionSuccess();
            seen.push_back(read);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure()
           << "no answer in 5 s; " << seen.size() << " other chunks were answered, "
           << world.reads_under_way() << " reads still under way";
}

// Reopened: the coordinates of the chunks in the file are known at once, those saved since join them,
// and a box finds both, whether it is searched row by row or by walking every chunk.
TEST(OnDemandWorld, KnowsTheChunksOfTheFileAndThoseSavedSinceWithoutTheDisk) {
    temp_folder dir;
    const auto file = dir.path / "world.zib";
    {
        on_demand_world world(file, hours(1));
        for (int x = 0; x <= 4; x += 2)
            world.save_chunk(chunk_coord(x, 0, 0), edited(chunk_coord(x, 0, 0), "red_cube"));
    }
    on_demand_world world(file, hours(1));
    world.save_chunk(chunk_coord(1, 0, 0), edited(chunk_coord(1, 0, 0), "green_cube"));
    world.save_chunk(chunk_coord(2, 0, 0), edited(chunk_coord(2, 0, 0), "white_cube")); // in both parts
    const struct {
        const char* what;
        chunk_coord low, high;
        std::vector<chunk_coord> expected;
    } cases[] = {
        {"a row", {0, 0, 0}, {4, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
        {"inside the row", {1, 0, 0}, {3, 0, 0}, {{1, 0, 0}, {2, 0, 0}}},
        {"more rows than chunks",
         {-100, -100, -100},
         {100, 100, 100},
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
        {"the whole world",
         {-(1 << 27), -(1 << 27), -(1 << 27)},
         {(1 << 27) - 1, (1 << 27) - 1, (1 << 27) - 1},
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
        {"beside them", {0, 1, 0}, {4, 1, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(world.chunks_in(c.low, c.high), c.expected);
    }
    EXPECT_TRUE(world.has_chunk(chunk_coord(4, 0, 0)));
    EXPECT_TRUE(world.has_chunk(chunk_coord(1, 0, 0)));
    EXPECT_FALSE(world.has_chunk(chunk_coord(3, 0, 0)));
}

// A read asked while a commit takes half a second returns at once and is answered after it; the chunk is
// then restored without waiting. A chunk saved while its read is under way keeps the newer copy: the
// answer, older, is dropped.
TEST(OnDemandWorld, AReadIsAnsweredWithoutWaitingAndACopySavedSinceWinsOverIt) {
    temp_folder dir;
    const auto file = dir.path / "world.zib";
    const chunk_coord kept(5, 1, -3), saved_since(6, 1, -3), never(7, 1, -3);
    {
        on_demand_world world(file, hours(1));
        world.save_chunk(kept, edited(kept, "red_cube"));
        world.save_chunk(saved_since, edited(saved_since, "green_cube"));
    }
    {
        on_demand_world world(file, std::chrono::milliseconds(0));
        EXPECT_TRUE(world.can_restore_now(never)) << "a chunk never stored is generated, with no read";
        EXPECT_FALSE(world.can_restore_now(kept));

        world.slow_commits_by(std::chrono::milliseconds(500));
        world.save_places({{"someone", glm::vec3(1.0f)}}); // a commit that takes half a second
        world.read_later(kept);
        world.read_later(kept); // asked once
        world.read_later(saved_since);
        EXPECT_EQ(world.reads_under_way(), 2u);
        world.save_chunk(saved_since, edited(saved_since, "white_cube"));
        EXPECT_EQ(world.reads_under_way(), 1u);

        ASSERT_TRUE(answered_within_5s(world, kept));
        EXPECT_TRUE(world.can_restore_now(kept));
        EXPECT_EQ(kind_restored(world, kept), "red_cube");
        EXPECT_EQ(kind_restored(world, saved_since), "white_cube");
        EXPECT_EQ(kind_restored(world, never), "none");
        EXPECT_EQ(world.reads_waited_for(), 0u);
        EXPECT_EQ(world.reads_under_way(), 0u);
    }
    // Not asked first: restored all the same, waiting for the writer, and counted.
    on_demand_world reopened(file);
    EXPECT_EQ(kind_restored(reopened, kept), "red_cube");
    EXPECT_EQ(reopened.reads_waited_for(), 1u);
}

// The coordinates a file's chunks take in memory are bounded: a file of exactly the bound is read, one
// more chunk is refused.
TEST(OnDemandWorld, TheStoredCoordinatesReadAtOpenAreBounded) {
    temp_folder dir;
    const auto file = dir.path / "world.zib";
    {
        on_demand_world world(file, hours(1));
        for (int x = 0; x < 5; ++x)
            world.save_chunk(chunk_coord(x, 0, 0), edited(chunk_coord(x, 0, 0), "red_cube"));
    }
    world_file opened(file, world_file::reading::on_demand);
    EXPECT_EQ(opened.stored_chunk_coords(5).size(), 5u);
    try {
        opened.stored_chunk_coords(4);
        ADD_FAILURE() << "five chunks read with a bound of four";
    } catch (const world_file_error& e) {
        EXPECT_NE(std::string(e.what()).find("more than 4 chunks"), std::string::npos) << e.what();
    }
}

} // namespace

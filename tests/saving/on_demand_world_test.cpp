// A world read on demand: what was saved comes back whether it is still waiting for the writer, was
// written since, or was in the file at open; a box query finds exactly the chunks kept in it; and
// opening reads no chunk, so a file whose every chunk is damaged still opens, and says so only for the
// chunk that is asked for.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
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

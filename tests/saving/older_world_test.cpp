// A world saved by the game before kinds had numbers, when a chunk blob named its kinds (version 1):
// tests/saving/fixtures/kinds_v1.zib, written by the game's own code of that time. Its chunk (0, 0, 0)
// is terrain with a red, a green and a white cube put above the ground and a cell dug out of it; its
// chunk (1, 0, 0) is terrain holding what hostile clients got a server to store: a solid "empty", a
// walk-through green cube, a made-up kind, and a red cube. Its player holds a green cube.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/saved_world.hpp"
#include "saving/world_file.hpp"
#include "voxel_grid.hpp"

using namespace voxel_grid;
using namespace world_save;

namespace {

struct cell_case {
    intra_chunk_coord cell;
    const char* kind;
};

// Every cell of the chunk as restored from the world: the terrain of its place, but for the cells named.
void expect_cells(const saved_world& world, const chunk_coord& coord, const std::vector<cell_case>& changed) {
    auto expected = std::make_unique<data_chunk>();
    expected->generate(coord);
    for (const cell_case& c : changed)
        expected->set(c.cell, template_of(*kind_named(c.kind)));
    auto restored = std::make_unique<data_chunk>();
    ASSERT_TRUE(world.restore_chunk(coord, *restored));
    for (std::size_t i = 0; i < cells_per_chunk; ++i)
        ASSERT_EQ(restored->get(cell_at(i)), expected->get(cell_at(i)))
            << "cell " << cell_at(i).x << ", " << cell_at(i).y << ", " << cell_at(i).z;
}

const std::vector<cell_case> edited_cells = {
    {{1, 8, 1}, "red_cube"}, {{2, 8, 2}, "green_cube"}, {{3, 8, 3}, "white_cube"}, {{4, 0, 4}, "empty"}};
// What no kind is now is air; a kind's name is that kind, whatever passability the file said.
const std::vector<cell_case> junk = {
    {{0, 8, 0}, "empty"}, {{1, 8, 0}, "green_cube"}, {{2, 8, 0}, "empty"}, {{3, 8, 0}, "red_cube"}};

TEST(older_world, opens_with_the_same_cells_and_player_and_saves_them_by_number) {
    const temp_folder folder;
    const std::filesystem::path file = folder.path / "kinds_v1.zib";
    std::filesystem::copy_file(std::filesystem::path(ZIB_FIXTURES) / "kinds_v1.zib", file);
    {
        saved_world world(file);
        ASSERT_TRUE(world.player());
        EXPECT_EQ(world.player()->chosen, cube_template("green_cube"));
        EXPECT_EQ(world.player()->position, glm::vec3(8.5f, 9.0f, 8.5f));
        expect_cells(world, chunk_coord(0, 0, 0), edited_cells);
        expect_cells(world, chunk_coord(1, 0, 0), junk);
        // The junk is said, once a kind, naming its chunk; the honest chunk says nothing.
        EXPECT_EQ(world.mended(),
                  (std::vector<std::string>{
                      "the chunk at 1, 0, 0 held \"empty\" (solid) is taken as empty, passable",
                      "the chunk at 1, 0, 0 held \"green_cube\" (passable) is taken as green_cube, solid",
                      "the chunk at 1, 0, 0 held \"zzz_no_such_texture\" (solid) is no kind of cube: taken as air"}));
        // Saved again, the junk chunk is kept by number.
        auto chunk = std::make_unique<data_chunk>();
        ASSERT_TRUE(world.restore_chunk(chunk_coord(1, 0, 0), *chunk));
        world.save_chunk(chunk_coord(1, 0, 0), *chunk);
        world.flush();
    }
    saved_world again(file);
    EXPECT_TRUE(again.mended().empty());
    expect_cells(again, chunk_coord(0, 0, 0), edited_cells);
    expect_cells(again, chunk_coord(1, 0, 0), junk);
}

} // namespace

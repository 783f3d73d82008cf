#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "voxel_grid.hpp"
#include "world/terrain.hpp"

using namespace voxel_grid;

namespace {

// Saved worlds keep only the chunks the player changed and generate every other chunk again, so the
// terrain a version of the generator makes must never change. What it made, at places chosen to cover
// both signs of x and z, bare ground, columns held at the cap and chunks off the ground layer, recorded
// for the version below.
constexpr std::int64_t recorded_version = 1;

struct recorded_chunk {
    chunk_coord chunk;
    int column_x, column_z; // one column of it, in chunk cells
    int column_height;      // white cubes from the bottom of that column up to the first air cell
    int solid_cells;        // cells of the whole chunk that are not air
};

const recorded_chunk recorded[] = {
    {{0, 0, 0}, 0, 0, 3, 148},   {{-1, 0, 2}, 0, 1, 8, 1837},   {{-7, 0, -7}, 7, 11, 5, 1410},
    {{12, 0, 9}, 7, 11, 2, 470}, {{-20, 0, 15}, 15, 15, 2, 12}, {{3, 0, -5}, 7, 11, 0, 0},
    {{2, 1, -3}, 7, 11, 0, 0},   {{0, -1, 0}, 0, 0, 0, 0},
};

constexpr const char* output_changed =
    "the generator's output changed, so raise terrain_generator_version (saved worlds would otherwise "
    "put new terrain beside old edited chunks), then record the new output in this table";

TEST(terrain, makes_what_was_recorded_for_its_version) {
    ASSERT_EQ(terrain_generator_version, recorded_version)
        << "terrain_generator_version was raised: record the new generator's output in this table";
    const cube_template white_cube("white_cube", false);
    for (const auto& r : recorded) {
        SCOPED_TRACE(testing::Message() << "chunk " << r.chunk.x << "," << r.chunk.y << "," << r.chunk.z);
        // Chunks are large; kept off the stack.
        const auto chunk = std::make_unique<data_chunk>();
        chunk->generate(r.chunk);
        int height = 0;
        while (height < chunk_size &&
               chunk->get(intra_chunk_coord(r.column_x, height, r.column_z)) == white_cube)
            ++height;
        int solid = 0;
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z)
                    solid += chunk->get(intra_chunk_coord(x, y, z)) != cube_template();
        EXPECT_EQ(height, r.column_height)
            << "column " << r.column_x << "," << r.column_z << ": " << output_changed;
        EXPECT_EQ(solid, r.solid_cells) << output_changed;
    }
}

} // namespace

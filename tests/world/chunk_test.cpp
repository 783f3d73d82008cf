#include <gtest/gtest.h>

#include "voxel_grid.hpp"

using namespace voxel_grid;

namespace {

TEST(data_chunk, column_at_origin_is_three_cubes_high) {
    data_chunk chunk;
    chunk.generate(chunk_coord(0, 0, 0));
    for (int y = 0; y < chunk_size; ++y) {
        SCOPED_TRACE(y);
        const cube_template& cell = chunk.get(intra_chunk_coord(0, y, 0));
        if (y < 3)
            EXPECT_EQ(cell, cube_template("white_cube", false));
        else
            EXPECT_EQ(cell, cube_template());
    }
}

} // namespace

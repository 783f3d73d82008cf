#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "simplex.hpp"
#include "voxel_grid.hpp"
#include "test_cubes.hpp"

using namespace voxel_grid;

namespace {

using test_cubes::white_cube;

// Chunks are large; keep them off the stack (the sanitizer build has small frames to spare).
std::unique_ptr<data_chunk> generated(const chunk_coord& coord) {
    auto chunk = std::make_unique<data_chunk>();
    chunk->generate(coord);
    return chunk;
}

// The number of white cubes from the bottom of a column up to the first air cell.
int column_height(const data_chunk& chunk, int x, int z) {
    int h = 0;
    while (h < chunk_size && chunk.get(intra_chunk_coord(x, h, z)) == white_cube)
        ++h;
    return h;
}

TEST(cube_template, constructors_set_name_and_passability) {
    struct template_case {
        std::string name;
        cube_template made;
        std::string textureName;
        bool is_passable;
    };
    const template_case cases[] = {
        {"default_is_air", cube_template(), "empty", true},
        {"name_alone_is_solid", cube_template("red_cube"), "red_cube", false},
        // The members keep what they were given; such a template is no kind (kind_registry_test).
        {"passable_by_request", cube_template("red_cube", true), "red_cube", true},
        {"impassable_by_request", cube_template("green_cube", false), "green_cube", false},
        {"solid_air_keeps_its_fields", cube_template("empty", false), "empty", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.made.textureName, c.textureName);
        EXPECT_EQ(c.made.is_passable, c.is_passable);
    }
}

TEST(cube_template, model_matrix_moves_the_unit_cube_onto_the_cell) {
    struct matrix_case {
        std::string name;
        world_coord cell;
        glm::vec3 centre;
    };
    const matrix_case cases[] = {
        {"origin", world_coord(0, 0, 0), {0.5f, -0.5f, 0.5f}},
        {"mixed_signs", world_coord(-3, 2, 7), {-2.5f, 1.5f, 7.5f}},
        {"all_negative", world_coord(-17, -1, -100), {-16.5f, -1.5f, -99.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The template's own fields play no part.
        for (const auto& cube : {cube_template(), cube_template("red_cube")}) {
            const glm::mat4 model = cube.getModelMatrix(c.cell);
            EXPECT_EQ(model[3], glm::vec4(c.centre, 1.0f));
            EXPECT_EQ(glm::mat3(model), glm::mat3(1.0f)) << "no rotation and no scale";
            // The cube mesh spans -0.5..0.5: its corners land on the cell's extent x..x+1, y-1..y, z..z+1.
            EXPECT_EQ(model * glm::vec4(-0.5f, -0.5f, -0.5f, 1.0f),
                      glm::vec4(c.cell.x, c.cell.y - 1, c.cell.z, 1.0f));
            EXPECT_EQ(model * glm::vec4(0.5f, 0.5f, 0.5f, 1.0f),
                      glm::vec4(c.cell.x + 1, c.cell.y, c.cell.z + 1, 1.0f));
        }
    }
}

TEST(data_chunk, new_chunk_is_all_air) {
    const auto chunk = std::make_unique<data_chunk>();
    for (int x = 0; x < chunk_size; ++x)
        for (int y = 0; y < chunk_size; ++y)
            for (int z = 0; z < chunk_size; ++z)
                ASSERT_EQ(chunk->get(intra_chunk_coord(x, y, z)), cube_template())
                    << x << "," << y << "," << z;
}

TEST(data_chunk, every_cell_has_its_own_storage) {
    // Two patterns of kinds over the 4096 cells, each read back whole: two coordinates sharing an index
    // would show in one of them, as the patterns tell every pair of cells apart somewhere.
    const auto chunk = std::make_unique<data_chunk>();
    const std::function<int(int, int, int)> patterns[] = {
        [](int x, int y, int z) { return (x + 2 * y + 3 * z) % static_cast<int>(kind_count); },
        [](int x, int y, int z) { return (x * 16 + y * 256 + z) % 4093 % static_cast<int>(kind_count); },
        [](int x, int y, int z) { return (x + y * 16 + z * 256) / 7 % static_cast<int>(kind_count); },
    };
    for (std::size_t p = 0; p < std::size(patterns); ++p) {
        SCOPED_TRACE(p);
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z)
                    chunk->set(intra_chunk_coord(x, y, z), template_of(static_cast<kind_id>(patterns[p](x, y, z))));
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z)
                    ASSERT_EQ(chunk->get(intra_chunk_coord(x, y, z)), template_of(static_cast<kind_id>(patterns[p](x, y, z))))
                        << x << "," << y << "," << z;
    }
}

// A template that is no kind never gets into a chunk: the chunk refuses it and stays as it was.
TEST(data_chunk, refuses_what_is_no_kind) {
    const auto chunk = std::make_unique<data_chunk>();
    chunk->set(intra_chunk_coord(1, 1, 1), white_cube);
    for (const cube_template& cube : {cube_template("zzz_no_such_texture", false), cube_template("empty", false),
                                      cube_template("green_cube", true)}) {
        SCOPED_TRACE(cube.textureName);
        EXPECT_THROW(chunk->set(intra_chunk_coord(1, 1, 1), cube), std::invalid_argument);
        EXPECT_EQ(chunk->get(intra_chunk_coord(1, 1, 1)), white_cube);
        EXPECT_EQ(chunk->kind_count(), 2u);
    }
}

// The compact cells read back as a plain array of templates would, through every change of their
// storage from air: the first solid cell, and every kind written over and over.
TEST(data_chunk, compact_cells_read_back_as_a_plain_array_would) {
    const struct {
        const char* name;
        int kinds; // kinds drawn from; 0: a new kind every set
        int sets;
    } phases[] = {{"two kinds", 2, 3000}, {"every kind", static_cast<int>(kind_count), 12000}};
    const auto chunk = std::make_unique<data_chunk>();
    std::vector<cube_template> plain(chunk_size * chunk_size * chunk_size);
    std::mt19937 random(7);
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        for (int i = 0; i < phase.sets; ++i) {
            const int x = static_cast<int>(random() % chunk_size);
            const int y = static_cast<int>(random() % chunk_size);
            const int z = static_cast<int>(random() % chunk_size);
            const cube_template& cube = template_of(static_cast<kind_id>(random() % phase.kinds));
            chunk->set(intra_chunk_coord(x, y, z), cube);
            plain[static_cast<std::size_t>((y * chunk_size + x) * chunk_size + z)] = cube;
        }
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z)
                    ASSERT_EQ(chunk->get(intra_chunk_coord(x, y, z)),
                              plain[static_cast<std::size_t>((y * chunk_size + x) * chunk_size + z)])
                        << x << "," << y << "," << z;
        EXPECT_LE(chunk->kind_count(), kind_count);
    }
}

TEST(data_chunk, column_at_origin_is_three_cubes_high) {
    // The noise is 0 at the origin, so the column's value is 0.2 and its height 16 * 0.2 = 3.
    const auto chunk = generated(chunk_coord(0, 0, 0));
    for (int y = 0; y < chunk_size; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(chunk->get(intra_chunk_coord(0, y, 0)), y < 3 ? white_cube : cube_template());
    }
}

TEST(data_chunk, chunks_outside_layer_zero_stay_empty) {
    const chunk_coord outside[] = {{0, 1, 0}, {5, -1, 2}, {-3, 7, -4}, {0, -1, 0}};
    for (const auto& coord : outside) {
        SCOPED_TRACE(testing::Message() << coord.x << "," << coord.y << "," << coord.z);
        const auto chunk = generated(coord);
        for (int x = 0; x < chunk_size; ++x)
            for (int y = 0; y < chunk_size; ++y)
                for (int z = 0; z < chunk_size; ++z)
                    ASSERT_EQ(chunk->get(intra_chunk_coord(x, y, z)), cube_template())
                        << x << "," << y << "," << z;
    }
}

TEST(data_chunk, layer_zero_columns_are_solid_from_the_bottom_and_below_eight) {
    int lowest = chunk_size;
    int highest = 0;
    for (int cx = -30; cx <= 30; cx += 6) {
        for (int cz = -30; cz <= 30; cz += 6) {
            SCOPED_TRACE(testing::Message() << "chunk " << cx << ",0," << cz);
            const auto chunk = generated(chunk_coord(cx, 0, cz));
            for (int x = 0; x < chunk_size; ++x) {
                for (int z = 0; z < chunk_size; ++z) {
                    const int h = column_height(*chunk, x, z);
                    ASSERT_LE(h, 8) << "column " << x << "," << z;
                    for (int y = h; y < chunk_size; ++y)
                        ASSERT_EQ(chunk->get(intra_chunk_coord(x, y, z)), cube_template())
                            << "cell " << x << "," << y << "," << z;
                    lowest = std::min(lowest, h);
                    highest = std::max(highest, h);
                }
            }
        }
    }
    // The sample covers both ends: bare ground and columns held at the cap.
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 8);
}

TEST(data_chunk, column_height_follows_the_noise_at_the_column_world_position) {
    // One sample per column at (world x / 96, world z / 96): x first, world coordinates, not the
    // chunk-relative ones.
    const chunk_coord chunks[] = {{0, 0, 0}, {-1, 0, 2}, {3, 0, -5}, {-7, 0, -7}};
    for (const auto& coord : chunks) {
        SCOPED_TRACE(testing::Message() << "chunk " << coord.x << ",0," << coord.z);
        const auto chunk = generated(coord);
        for (int x = 0; x < chunk_size; x += 5) {
            for (int z = 0; z < chunk_size; z += 3) {
                const world_coord cell = to_world_coord(coord, intra_chunk_coord(x, 0, z));
                const double noise = util::simplex_noise(1, static_cast<float>(cell.x / 96.0),
                                                         static_cast<float>(cell.z / 96.0));
                const int expected =
                    std::clamp(static_cast<int>(16.0 * std::min(1.0, 0.2 + 0.7 * noise)), 0, 8);
                EXPECT_EQ(column_height(*chunk, x, z), expected) << "column " << x << "," << z;
            }
        }
    }
}

TEST(data_chunk, terrain_is_continuous_across_chunk_borders) {
    // Neighbouring columns sample the noise 1/96 apart and never differ by more than one cube; a chunk
    // that sampled at its own local coordinates would jump at its borders.
    const chunk_coord chunks[] = {{0, 0, 0}, {-1, 0, -1}, {4, 0, -3}};
    for (const auto& coord : chunks) {
        SCOPED_TRACE(testing::Message() << "chunk " << coord.x << ",0," << coord.z);
        const auto chunk = generated(coord);
        const auto east = generated(chunk_coord(coord.x + 1, 0, coord.z));
        const auto south = generated(chunk_coord(coord.x, 0, coord.z + 1));
        int differing_columns = 0;
        for (int i = 0; i < chunk_size; ++i) {
            EXPECT_LE(std::abs(column_height(*chunk, 15, i) - column_height(*east, 0, i)), 1)
                << "x border " << i;
            EXPECT_LE(std::abs(column_height(*chunk, i, 15) - column_height(*south, i, 0)), 1)
                << "z border " << i;
            for (int j = 0; j < chunk_size; ++j)
                differing_columns += column_height(*chunk, i, j) != column_height(*east, i, j);
        }
        EXPECT_GT(differing_columns, 0) << "neighbouring chunks must not repeat each other";
    }
}

} // namespace

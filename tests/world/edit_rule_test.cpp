// The rule of an edit as it stands with the kinds of the natural land: bedrock stays, water is taken
// like air by a cube put into it but is no cube to break or to build against.

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "world/edit_rule.hpp"

namespace {

using namespace voxel_grid;

// A few cells by hand; every other one is air.
struct few_cells {
    std::map<world_coord, kind_id> kinds;
    const cube_template& get(const world_coord& cell) const {
        const auto found = kinds.find(cell);
        return template_of(found == kinds.end() ? empty_kind : found->second);
    }
};

TEST(edit_rule, bedrock_and_water) {
    // The edited cell (2, 1, 0), in reach of the eye; its neighbour along -x is (1, 1, 0).
    const world_coord cell(2, 1, 0), beside(1, 1, 0);
    const glm::vec3 eye(0.5f, 0.5f, 0.5f);
    const struct {
        const char* name;
        kind_id in_cell, in_beside, put;
        std::optional<std::string> refusal;
    } cases[] = {
        {"break_stone", stone_kind, empty_kind, empty_kind, std::nullopt},
        {"break_bedrock", bedrock_kind, stone_kind, empty_kind, "the kind bedrock cannot be broken"},
        {"break_water", water_kind, stone_kind, empty_kind, "there is no solid cube to break"},
        {"break_air", empty_kind, stone_kind, empty_kind, "there is no solid cube to break"},
        {"place_into_water_beside_stone", water_kind, stone_kind, planks_kind, std::nullopt},
        {"place_into_water_beside_bedrock", water_kind, bedrock_kind, glass_kind, std::nullopt},
        {"place_into_water_beside_water_only", water_kind, water_kind, planks_kind, "the cell is next to no solid cube"},
        {"place_into_air_beside_water_only", empty_kind, water_kind, planks_kind, "the cell is next to no solid cube"},
        {"place_into_air_beside_stone", empty_kind, stone_kind, leaves_kind, std::nullopt},
        {"place_into_stone", stone_kind, stone_kind, planks_kind, "the cell is not air"},
        {"place_into_bedrock", bedrock_kind, stone_kind, planks_kind, "the cell is not air"},
        {"place_water", empty_kind, stone_kind, water_kind, "the kind water cannot be placed"},
        {"place_bedrock", empty_kind, stone_kind, bedrock_kind, "the kind bedrock cannot be placed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        few_cells world;
        world.kinds[cell] = c.in_cell;
        world.kinds[beside] = c.in_beside;
        EXPECT_EQ(edit_refusal(world, eye, cell, template_of(c.put), {}), c.refusal);
    }
}

} // namespace

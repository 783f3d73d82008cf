#pragma once
// A small hand-built world of kinds for the body and spawn tests: every cell is air unless set, and a
// floor of stone lies at and below `floor_top`. It answers get(world_coord) as the grid does.

#include <climits>
#include <map>

#include "coord.hpp"
#include "world/cube_kinds.hpp"
#include "world/cube_template.hpp"

struct kind_cells {
    int floor_top = INT_MIN;
    std::map<voxel_grid::world_coord, voxel_grid::kind_id> cells;

    const voxel_grid::cube_template& get(const voxel_grid::world_coord& c) const {
        const auto found = cells.find(c);
        if (found != cells.end())
            return voxel_grid::template_of(found->second);
        return voxel_grid::template_of(c.y <= floor_top ? voxel_grid::stone_kind : voxel_grid::empty_kind);
    }

    void fill(int x0, int x1, int y0, int y1, int z0, int z1, voxel_grid::kind_id kind) {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                for (int z = z0; z <= z1; ++z)
                    cells[voxel_grid::world_coord(x, y, z)] = kind;
    }
};

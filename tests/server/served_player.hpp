#pragma once
// What the server tests ask of a player who plays on while others misbehave: a cell near the spawn the
// click rules let it fill, and edits there that must go through (placed, then dug out, and so on).

#include <gtest/gtest.h>

#include <cstdint>

#include "free_cells.hpp"
#include "net/protocol.hpp"
#include "test_client.hpp"
#include "voxel_grid.hpp"

// An air cell on top of the terrain near the spawn, next to the solid cell below it and outside the
// bodies standing at `feet`: a placement the click rules allow.
inline voxel_grid::world_coord free_cell_beside(const glm::vec3& feet) {
    const auto cells = free_cells_near(feet);
    if (cells.empty()) {
        ADD_FAILURE() << "no free cell near the spawn";
        return {2, 8, 0};
    }
    return cells.front();
}

// A player standing at the spawn whose every edit the server must apply: each call fills the free
// cell beside it, or empties it again, and waits for the answer.
class served_player {
public:
    served_player(test_client& client, const glm::vec3& feet) : client(client), cell(free_cell_beside(feet)) {}

    testing::AssertionResult edit_goes_through() {
        const voxel_grid::cube_template cube = filled ? voxel_grid::cube_template() : voxel_grid::cube_template("green_cube", false);
        const net::edit_request asked{++request, cell, cube};
        client.send(asked);
        const auto answer = client.wait_for<net::edit_result>();
        if (!answer || *answer != net::edit_result{request, true, cell, cube})
            return testing::AssertionFailure() << text_of(asked) << " was not applied: " << client.what_came();
        filled = !filled;
        return testing::AssertionSuccess();
    }

    // The cell it edits, filled after an odd number of edits that went through.
    const voxel_grid::world_coord& where() const { return cell; }

private:
    test_client& client;
    voxel_grid::world_coord cell;
    std::uint32_t request = 1000;
    bool filled = false;
};

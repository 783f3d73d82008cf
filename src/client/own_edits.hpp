#pragma once
// The player's own edits, shown at once and sent to the server, until its answers come. The server takes
// edits in order and answers each with the cell as it now is; while a later request for the same cell
// waits, an earlier answer (or another player's edit the server took before it) would only flash the
// cell back, so the cell is left to the last answer.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "net/protocol.hpp"
#include "voxel_grid.hpp"

namespace client {

class own_edits {
public:
    struct request {
        std::uint32_t id;
        voxel_grid::world_coord cell;
        voxel_grid::cube_template cube;
    };

    // A new request for an edit already shown.
    net::edit_request made(const voxel_grid::world_coord& cell, const voxel_grid::cube_template& cube) {
        waiting.push_back({++last_id, cell, cube});
        return net::edit_request{last_id, cell, cube};
    }

    // Whether the server's word on the result's cell is to be shown now; an answer ends its request.
    bool settles(const net::edit_result& r) {
        if (r.request_id != 0)
            std::erase_if(waiting, [&r](const request& q) { return q.id == r.request_id; });
        return !waits_for(r.cell);
    }

    bool waits_for(const voxel_grid::world_coord& cell) const {
        return std::any_of(waiting.begin(), waiting.end(), [&cell](const request& q) { return q.cell == cell; });
    }

    // The requests not yet answered in a chunk, oldest first: shown again over a chunk the server sent.
    std::vector<request> waiting_in(const voxel_grid::chunk_coord& chunk) const {
        std::vector<request> out;
        for (const request& q : waiting)
            if (voxel_grid::from_world_coord(q.cell).first == chunk)
                out.push_back(q);
        return out;
    }

    std::size_t unanswered() const { return waiting.size(); }

private:
    std::uint32_t last_id = 0;
    std::deque<request> waiting;
};

} // namespace client

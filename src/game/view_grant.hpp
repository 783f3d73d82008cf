#pragma once
// The view of a joined game: the server keeps a player's changes and bodies only within the range it
// granted at the join, so land drawn beyond it would show the terrain without the edits made there.

#include <algorithm>

#include "game/game_options.hpp"
#include "net/protocol.hpp"

static_assert(game_options::max_view_distance == net::max_view_distance,
              "a server grants what the game's --view-distance may ask for");

// The range the game asks for: its view distance, and never less than every player was kept before the
// range was agreed, so that a game of a short view is shown as many bodies around it as it was.
inline int view_distance_asked(int view_distance) {
    return std::max(view_distance, net::kept_view_distance);
}

// How far the game draws once the server granted `granted` chunks: its own view, cut to the grant.
inline int view_distance_drawn(int view_distance, int granted) {
    return std::min(view_distance, granted);
}

// The view of a joined game: what it asks the server for, and how far it draws once granted.

#include <gtest/gtest.h>

#include "game/view_grant.hpp"

namespace {

TEST(JoinedView, TheGameDrawsNoFartherThanGrantedAndAsksForAtLeastTheOldRange) {
    const struct {
        int view_distance, asked, granted, drawn;
    } cases[] = {
        {2, 4, 4, 2},   // the plain game: its view is within any grant
        {1, 4, 1, 1},   // a server that keeps only 1
        {8, 8, 6, 6},   // more than the server keeps: cut to the grant
        {8, 8, 8, 8},   // granted all it asked
        {32, 32, 8, 8}, // the farthest view, from a server of the default most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("view distance " + std::to_string(c.view_distance) + ", granted " + std::to_string(c.granted));
        EXPECT_EQ(view_distance_asked(c.view_distance), c.asked);
        EXPECT_EQ(view_distance_drawn(c.view_distance, c.granted), c.drawn);
    }
}

} // namespace

// The atlas's packing: places never overlap and stay inside the area, with the gap between them; a
// full area answers nothing until cleared; a rectangle as large as the area fits, one larger never.

#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "rendering/shelf_packer.hpp"

namespace {

struct placed {
    glm::ivec2 corner;
    glm::ivec2 size;
};

bool apart(const placed& a, const placed& b, int gap) {
    return a.corner.x + a.size.x + gap <= b.corner.x || b.corner.x + b.size.x + gap <= a.corner.x ||
           a.corner.y + a.size.y + gap <= b.corner.y || b.corner.y + b.size.y + gap <= a.corner.y;
}

TEST(shelf_packer, places_are_apart_and_inside_until_the_area_is_full) {
    const glm::ivec2 area{64, 48};
    shelf_packer packer(area, 1);
    std::vector<placed> all;
    // Glyph-like sizes of three heights, until nothing fits.
    for (int i = 0;; ++i) {
        const glm::ivec2 size{3 + (i * 7) % 9, 5 + (i % 3) * 4};
        const auto corner = packer.place(size);
        if (!corner)
            break;
        all.push_back({*corner, size});
        ASSERT_LT(all.size(), 1000u);
    }
    ASSERT_GT(all.size(), 20u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_GE(all[i].corner.x, 0);
        EXPECT_GE(all[i].corner.y, 0);
        EXPECT_LE(all[i].corner.x + all[i].size.x, area.x);
        EXPECT_LE(all[i].corner.y + all[i].size.y, area.y);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_TRUE(apart(all[i], all[j], 1)) << i << " and " << j;
    }
    // Full stays full, also for the smallest rectangle that opens a new shelf...
    EXPECT_FALSE(packer.place({1, 20}).has_value());
    // ...and a clear makes the whole area free again.
    packer.clear();
    EXPECT_EQ(packer.place({3, 5}), glm::ivec2(0, 0));
}

TEST(shelf_packer, a_rectangle_as_large_as_the_area_fits_and_no_larger_one) {
    const struct {
        glm::ivec2 size;
        bool fits;
    } cases[] = {
        {{32, 32}, true}, {{33, 32}, false}, {{32, 33}, false}, {{0, 4}, false}, {{4, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + "x" + std::to_string(c.size.y));
        shelf_packer packer({32, 32}, 1);
        EXPECT_EQ(packer.place(c.size).has_value(), c.fits);
    }
}

} // namespace

// Choosing the cube to place from a land's palette: which page shows, which slot a key picks, where the
// wheel's steps land, on the real registry's palettes.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "world/cube_palette.hpp"

namespace {

using namespace voxel_grid;

// Slots count from 0, so key 1 is slot 0. Three kinds fill part of a single page, and the slots
// beyond them must come back empty.
TEST(cube_palette, the_classic_land_keeps_its_three_on_one_page_without_a_hotbar) {
    EXPECT_FALSE(has_hotbar(land_kind::classic));
    const auto palette = palette_of(land_kind::classic);
    ASSERT_EQ(std::vector<kind_id>(palette.begin(), palette.end()),
              (std::vector<kind_id>{red_kind, green_kind, white_kind}));
    // Keys 1, 2, 3 give red, green, white whatever is chosen; no other key gives anything.
    for (const kind_id chosen : {red_kind, white_kind, stone_kind, no_kind}) {
        // Stone and no_kind are not among the three, so this also covers a chosen kind that the
        // palette does not hold.
        SCOPED_TRACE(chosen);
        EXPECT_EQ(kind_in_slot(palette, chosen, 0), red_kind);
        EXPECT_EQ(kind_in_slot(palette, chosen, 1), green_kind);
        EXPECT_EQ(kind_in_slot(palette, chosen, 2), white_kind);
        for (std::size_t slot = 3; slot < hotbar_slots; ++slot)
            EXPECT_EQ(kind_in_slot(palette, chosen, slot), std::nullopt);
    }
}

TEST(cube_palette, the_natural_land_builds_with_every_placeable_kind_in_number_order) {
    EXPECT_TRUE(has_hotbar(land_kind::natural));
    const auto palette = palette_of(land_kind::natural);
    std::vector<kind_id> expected;
    // The expected list comes from the registry itself, so the order follows the kind numbers and
    // a newly placeable kind is picked up without editing this loop.
    for (std::size_t k = 0; k < kind_count; ++k)
        if (kind_of(static_cast<kind_id>(k)).placeable)
            expected.push_back(static_cast<kind_id>(k));
    EXPECT_EQ(std::vector<kind_id>(palette.begin(), palette.end()), expected);
    // Long enough for the paging below to mean something.
    ASSERT_GT(palette.size(), hotbar_slots);
    // The paging cases treat the second page as the last. Beyond two pages, palette.size() -
    // hotbar_slots would no longer be the size of the last page, and those cases would need
    // rewriting.
    ASSERT_LE(palette.size(), 2 * hotbar_slots);
}

// Pages start at multiples of the hotbar length, and the chosen kind's index decides which one
// shows: index 8 is slot 8 of the first page, index 9 is slot 0 of the second. A kind outside the
// palette shows the first page with no slot chosen.
TEST(cube_palette, the_page_shown_is_the_chosen_kinds) {
    const auto palette = palette_of(land_kind::natural);
    // The subtraction is unsigned, so it is meaningful only while the palette is longer than one
    // page.
    const std::size_t last_page_size = palette.size() - hotbar_slots;
    const struct {
        const char* name;
        kind_id chosen;
        std::size_t first_index, size;
        std::optional<std::size_t> chosen_slot;
    } cases[] = {
        {"first_kind", palette[0], 0, hotbar_slots, 0},
        {"white_third", white_kind, 0, hotbar_slots, 2},
        {"ninth_ends_the_first_page", palette[8], 0, hotbar_slots, 8},
        {"tenth_starts_the_second", palette[9], 9, last_page_size, 0},
        {"last_kind", palette.back(), 9, last_page_size, last_page_size - 1},
        {"water_is_no_placeable_kind", water_kind, 0, hotbar_slots, std::nullopt},
        {"no_kind", no_kind, 0, hotbar_slots, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const hotbar_page page = page_showing(palette, c.chosen);
        // Comparing addresses requires the page to be a view into the palette itself; a copy with
        // equal contents would fail.
        EXPECT_EQ(page.kinds.data(), palette.data() + c.first_index);
        EXPECT_EQ(page.kinds.size(), c.size);
        EXPECT_EQ(page.chosen_slot, c.chosen_slot);
    }
}

// The slot is relative to the page showing the chosen kind, so slot 0 gives palette[0] or
// palette[9]. A slot past the page's end gives nothing, even on the full first page, where running
// on would reach palette[9].
TEST(cube_palette, keys_choose_a_slot_of_the_page_shown) {
    const auto palette = palette_of(land_kind::natural);
    const std::size_t last_page_size = palette.size() - hotbar_slots;
    const struct {
        const char* name;
        kind_id chosen;
        std::size_t slot;
        std::optional<kind_id> expected;
    } cases[] = {
        {"key_1_on_the_first_page", white_kind, 0, palette[0]},
        {"key_9_on_the_first_page", palette[0], 8, palette[8]},
        {"key_1_on_the_second_page", palette.back(), 0, palette[9]},
        {"key_2_on_the_second_page", palette[9], 1, palette[10]},
        {"the_last_pages_last_slot", palette[9], last_page_size - 1, palette.back()},
        {"past_the_last_pages_end", palette[9], last_page_size, std::nullopt},
        {"key_3_from_a_kind_not_held_is_the_first_pages", no_kind, 2, palette[2]},
        {"no_tenth_key", palette[0], hotbar_slots, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kind_in_slot(palette, c.chosen, c.slot), c.expected);
    }
}

// Steps wrap modulo the palette size in both directions. White has index 2, so -3 * size - 1 steps
// make three whole turns and one step back, to index 1. From index 1, three back is -2, which
// wraps to size - 2; a plain C++ remainder would stay negative there. From a kind not held, one
// step on enters at the first kind and one step back at the last.
TEST(cube_palette, steps_walk_the_whole_palette_and_wrap_at_both_ends) {
    const auto palette = palette_of(land_kind::natural);
    const int size = static_cast<int>(palette.size());
    const struct {
        const char* name;
        kind_id chosen;
        int steps;
        kind_id expected;
    } cases[] = {
        {"one_on", palette[0], 1, palette[1]},
        {"one_back", palette[1], -1, palette[0]},
        {"over_the_page_end", palette[8], 1, palette[9]},
        {"back_over_the_page_start", palette[9], -1, palette[8]},
        {"past_the_last_to_the_first", palette.back(), 1, palette[0]},
        {"before_the_first_to_the_last", palette[0], -1, palette.back()},
        {"three_back_across_the_wrap", palette[1], -3, palette[palette.size() - 2]},
        {"a_whole_turn_is_back_home", white_kind, size, white_kind},
        {"several_turns_back", white_kind, -3 * size - 1, palette[1]},
        {"none_stays", palette[4], 0, palette[4]},
        {"on_from_a_kind_not_held_is_the_first", water_kind, 1, palette[0]},
        {"back_from_a_kind_not_held_is_the_last", no_kind, -1, palette.back()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stepped(palette, c.chosen, c.steps), c.expected);
    }
    // Stepping one at a time visits every kind once before coming back.
    std::vector<kind_id> visited;
    // Each result feeds the next step, so after size steps the walk must be back at the start.
    kind_id at = palette[0];
    for (int i = 0; i < size; ++i) {
        visited.push_back(at);
        at = stepped(palette, at, 1);
    }
    EXPECT_EQ(at, palette[0]);
    // Equality with the palette rules out a skipped or repeated kind as well as a wrong order.
    EXPECT_EQ(visited, std::vector<kind_id>(palette.begin(), palette.end()));
}

} // namespace

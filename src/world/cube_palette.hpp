#pragma once
// What the player chooses the cube to place from, in a land: its palette of kinds, shown a page of
// nine slots at a time. The number keys choose a slot of the page shown, and in the natural land the
// wheel steps through the whole palette, wrapping at both ends; the page shown is the chosen kind's.
// Only the chosen kind is state (the game's cube to place), so everything here is a function of the
// palette and that kind: nothing can disagree with what a right click places.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "world/cube_kinds.hpp"
#include "world/land.hpp"

namespace voxel_grid {

inline constexpr std::size_t hotbar_slots = 9;

// The classic land keeps its three, chosen by keys 1 to 3 alone; the natural land builds with every
// placeable kind.
constexpr std::span<const kind_id> palette_of(land_kind land) {
    if (land == land_kind::natural)
        return placeable_kinds;
    return classic_palette;
}

// The natural land's palette is longer than a page: the wheel steps through it and the HUD shows the
// page. The classic land has neither, so that it plays as it always did.
constexpr bool has_hotbar(land_kind land) { return land == land_kind::natural; }

// The place of a kind in a palette; none for a kind it does not hold.
constexpr std::optional<std::size_t> palette_index(std::span<const kind_id> palette, kind_id kind) {
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == kind)
            return i;
    return std::nullopt;
}

struct hotbar_page {
    // The page's kinds, slot by slot: nine, or fewer on the last page.
    std::span<const kind_id> kinds;
    // The chosen kind's slot; none when the palette does not hold it (then the first page is shown).
    std::optional<std::size_t> chosen_slot;
};

constexpr hotbar_page page_showing(std::span<const kind_id> palette, kind_id chosen) {
    const std::optional<std::size_t> index = palette_index(palette, chosen);
    const std::size_t first = index ? *index / hotbar_slots * hotbar_slots : 0;
    const std::size_t count = std::min(hotbar_slots, palette.size() - std::min(first, palette.size()));
    hotbar_page page{palette.subspan(std::min(first, palette.size()), count), std::nullopt};
    if (index)
        page.chosen_slot = *index - first;
    return page;
}

// The kind of a slot (0 for key 1) of the page shown; none past the page's end.
constexpr std::optional<kind_id> kind_in_slot(std::span<const kind_id> palette, kind_id chosen, std::size_t slot) {
    const hotbar_page page = page_showing(palette, chosen);
    if (slot >= page.kinds.size())
        return std::nullopt;
    return page.kinds[slot];
}

// The kind steps places on from the chosen one (positive: later kinds), wrapping at both ends. From a
// kind the palette does not hold, one step forward is the first kind and one back the last.
constexpr kind_id stepped(std::span<const kind_id> palette, kind_id chosen, int steps) {
    if (palette.empty())
        return chosen;
    const auto size = static_cast<long long>(palette.size());
    const std::optional<std::size_t> index = palette_index(palette, chosen);
    // Not held: as if just before the first kind, so that a step forward lands on it.
    const long long from = index ? static_cast<long long>(*index) : (steps > 0 ? -1 : 0);
    const long long to = ((from + steps) % size + size) % size;
    return palette[static_cast<std::size_t>(to)];
}

} // namespace voxel_grid

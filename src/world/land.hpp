#pragma once
// The land a world is made of: which generator fills its chunks, and with which seed. A world keeps its
// land for good (its unchanged chunks are generated again whenever they are needed), so the saved file
// and the server's handshake carry it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace voxel_grid {

enum class land_kind : std::uint8_t {
    // White terraces on one layer of chunks, the same in every world: it takes no seed.
    classic = 0,
    // Hills, mountains, valleys, a sea, caves and trees, from layered noise shifted by the seed.
    natural = 1,
};

inline constexpr std::uint8_t land_kind_count = 2;

struct land {
    land_kind kind = land_kind::classic;
    // Ignored by the classic land, which is kept at 0.
    std::uint64_t seed = 0;

    bool operator==(const land&) const = default;
};

// What players type and files and messages say.
constexpr std::string_view land_name(land_kind kind) {
    switch (kind) {
    case land_kind::classic:
        return "classic";
    case land_kind::natural:
        return "natural";
    }
    return "unknown";
}

constexpr std::optional<land_kind> land_named(std::string_view name) {
    for (std::uint8_t k = 0; k < land_kind_count; ++k)
        if (land_name(static_cast<land_kind>(k)) == name)
            return static_cast<land_kind>(k);
    return std::nullopt;
}

constexpr std::optional<land_kind> land_numbered(std::uint32_t number) {
    if (number >= land_kind_count)
        return std::nullopt;
    return static_cast<land_kind>(number);
}

// The layers of chunks (chunk y) that generation may fill; every chunk above or below is air until
// someone builds there.
struct layer_band {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;

    bool contains(std::int32_t layer) const { return layer >= lowest && layer <= highest; }
    std::int32_t count() const { return highest - lowest + 1; }
};

} // namespace voxel_grid

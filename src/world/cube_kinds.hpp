#pragma once
// The kinds of cube the world knows, by number. The table is compiled in: no peer and no file ever adds
// a kind or changes what one is; they only name kinds by number (or, in old world files, by name).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace voxel_grid {

// What chunks, meshes, saved blobs and messages carry for a cell.
using kind_id = std::uint16_t;
// A texture by its place in texture_names.
using texture_id = std::uint16_t;

// The faces of a cube as far as textures go: the one looking up, the four around, the one looking down.
enum class face_side : std::uint8_t { top = 0, sides = 1, bottom = 2 };

struct cube_kind {
    // What old world files and people call it, and the cube_template's textureName.
    std::string_view name;
    // File names under resource/texture/ without ".png", by face_side; none for a kind never drawn.
    std::array<std::string_view, 3> textures;
    // A body moves through it.
    bool passable;
    // It hides the faces behind it: a face against it is never drawn, and it shades the corners next
    // to it. A transparent kind lets the faces behind it show.
    bool opaque;
    // A player may put it in a cell; a kind that only the world makes (and air, which digging leaves)
    // is refused in an edit.
    bool placeable;
    // A player may dig it out; the floor under the natural land is not.
    bool breakable = true;
    // The chunk mesh shows its side textures upright, the picture's top row at the top of the face and
    // not mirrored, so a fringe or courses read the right way round. The first three kinds keep the cube
    // mesh's own turn of the picture on each side, which their frames have always shown.
    bool upright_sides = true;

    constexpr bool drawn() const { return !textures[0].empty(); }
};

// Numbers are kept for good: chunks saved and messages sent name kinds by them, so a kind never changes
// its number and new kinds go at the end.
inline constexpr std::array cube_kinds{
    cube_kind{"empty", {"", "", ""}, true, false, false, false},
    cube_kind{"red_cube", {"reference_cube", "reference_cube", "reference_cube"}, false, true, true, true, false},
    cube_kind{"green_cube", {"green_cube", "green_cube", "green_cube"}, false, true, true, true, false},
    cube_kind{"white_cube", {"white_cube", "white_cube", "white_cube"}, false, true, true, true, false},
    cube_kind{"stone", {"stone", "stone", "stone"}, false, true, true},
    cube_kind{"dirt", {"dirt", "dirt", "dirt"}, false, true, true},
    cube_kind{"grass", {"grass_top", "grass_side", "dirt"}, false, true, true},
    cube_kind{"sand", {"sand", "sand", "sand"}, false, true, true},
    cube_kind{"snow", {"snow", "snow", "snow"}, false, true, true},
    cube_kind{"water", {"water", "water", "water"}, true, false, false, false},
    cube_kind{"log", {"log_end", "log_side", "log_end"}, false, true, true},
    cube_kind{"leaves", {"leaves", "leaves", "leaves"}, false, false, true},
    cube_kind{"bedrock", {"bedrock", "bedrock", "bedrock"}, false, true, false, false},
    cube_kind{"planks", {"planks", "planks", "planks"}, false, true, true},
    cube_kind{"cobblestone", {"cobblestone", "cobblestone", "cobblestone"}, false, true, true},
    cube_kind{"brick", {"brick", "brick", "brick"}, false, true, true},
    cube_kind{"glass", {"glass", "glass", "glass"}, false, false, true},
    cube_kind{"gravel", {"gravel", "gravel", "gravel"}, false, true, true},
    cube_kind{"sandstone", {"sandstone_top", "sandstone_side", "sandstone_top"}, false, true, true},
    cube_kind{"ice", {"ice", "ice", "ice"}, false, true, true},
};

inline constexpr kind_id empty_kind = 0;
inline constexpr kind_id red_kind = 1;
inline constexpr kind_id green_kind = 2;
inline constexpr kind_id white_kind = 3;
inline constexpr kind_id stone_kind = 4;
inline constexpr kind_id dirt_kind = 5;
inline constexpr kind_id grass_kind = 6;
inline constexpr kind_id sand_kind = 7;
inline constexpr kind_id snow_kind = 8;
inline constexpr kind_id water_kind = 9;
inline constexpr kind_id log_kind = 10;
inline constexpr kind_id leaves_kind = 11;
inline constexpr kind_id bedrock_kind = 12;
inline constexpr kind_id planks_kind = 13;
inline constexpr kind_id cobblestone_kind = 14;
inline constexpr kind_id brick_kind = 15;
inline constexpr kind_id glass_kind = 16;
inline constexpr kind_id gravel_kind = 17;
inline constexpr kind_id sandstone_kind = 18;
inline constexpr kind_id ice_kind = 19;
inline constexpr std::size_t kind_count = cube_kinds.size();
// What a cube_template carries when its name or passability is no kind's.
inline constexpr kind_id no_kind = 0xffff;

constexpr bool is_kind(std::uint32_t number) { return number < kind_count; }

constexpr const cube_kind& kind_of(kind_id kind) { return cube_kinds[kind]; }

// Whether a face of a cube of `kind` is left out because of what the cell it looks out to holds: an
// opaque cube hides it, and so does a cube of its own kind (water against water, glass against glass
// is inside one body). Against any other kind that lets light through it is drawn: the stone under
// water, the water behind glass.
constexpr bool face_hidden_by(kind_id kind, kind_id beside) { return kind_of(beside).opaque || beside == kind; }

constexpr std::optional<kind_id> kind_named(std::string_view name) {
    for (std::size_t k = 0; k < kind_count; ++k)
        if (cube_kinds[k].name == name)
            return static_cast<kind_id>(k);
    return std::nullopt;
}

namespace detail {
struct texture_list {
    std::array<std::string_view, 3 * kind_count> names{};
    std::size_t count = 0;
};
// Every texture a kind names, once each, in the order the kinds first name them: the order in which
// they are loaded and a chunk's faces are drawn.
constexpr texture_list distinct_textures() {
    texture_list list;
    for (const cube_kind& kind : cube_kinds)
        for (const std::string_view texture : kind.textures)
            if (!texture.empty() &&
                std::find(list.names.begin(), list.names.begin() + static_cast<std::ptrdiff_t>(list.count),
                          texture) == list.names.begin() + static_cast<std::ptrdiff_t>(list.count))
                list.names[list.count++] = texture;
    return list;
}
} // namespace detail

inline constexpr std::size_t texture_count = detail::distinct_textures().count;

// The textures to load, each file once.
inline constexpr std::array<std::string_view, texture_count> texture_names = [] {
    std::array<std::string_view, texture_count> names{};
    const detail::texture_list list = detail::distinct_textures();
    std::copy(list.names.begin(), list.names.begin() + static_cast<std::ptrdiff_t>(texture_count), names.begin());
    return names;
}();

inline constexpr texture_id no_texture = 0xffff;

// Each kind's texture per face_side; no_texture for a kind never drawn.
inline constexpr std::array<std::array<texture_id, 3>, kind_count> face_textures = [] {
    std::array<std::array<texture_id, 3>, kind_count> ids{};
    for (std::size_t k = 0; k < kind_count; ++k)
        for (std::size_t side = 0; side < 3; ++side) {
            const std::string_view name = cube_kinds[k].textures[side];
            ids[k][side] = name.empty() ? no_texture
                                        : static_cast<texture_id>(
                                              std::find(texture_names.begin(), texture_names.end(), name) -
                                              texture_names.begin());
        }
    return ids;
}();

constexpr texture_id texture_of(kind_id kind, face_side side) {
    return face_textures[kind][static_cast<std::size_t>(side)];
}

// The texture that stands for a whole cube of the named kind where one is drawn for all its faces (the
// reference frame's cubes, the chosen cube on the HUD): its sides'. no_texture for a name of no kind.
constexpr texture_id sides_texture_of(std::string_view kind_name) {
    const std::optional<kind_id> kind = kind_named(kind_name);
    return kind ? texture_of(*kind, face_side::sides) : no_texture;
}

// The kinds a player may put down, in number order.
inline constexpr std::size_t placeable_count = static_cast<std::size_t>(
    std::count_if(cube_kinds.begin(), cube_kinds.end(), [](const cube_kind& k) { return k.placeable; }));
inline constexpr std::array<kind_id, placeable_count> placeable_kinds = [] {
    std::array<kind_id, placeable_count> kinds{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < kind_count; ++k)
        if (cube_kinds[k].placeable)
            kinds[n++] = static_cast<kind_id>(k);
    return kinds;
}();

namespace detail {
// Names end up in file names and messages: letters, digits, '_' and '-', 1 to 64 of them.
constexpr bool is_plain_name(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

constexpr bool kinds_hold_together() {
    const cube_kind& air = cube_kinds[empty_kind];
    if (air.name != "empty" || !air.passable || air.opaque || air.placeable || air.drawn())
        return false;
    for (std::size_t k = 0; k < kind_count; ++k) {
        const cube_kind& kind = cube_kinds[k];
        if (!is_plain_name(kind.name) || kind_named(kind.name) != k)
            return false; // names are unique
        // A kind is drawn on every face or on none; one that is not drawn hides nothing.
        for (const std::string_view texture : kind.textures)
            if (texture.empty() == kind.drawn() || (!texture.empty() && !is_plain_name(texture)))
                return false;
        if (!kind.drawn() && kind.opaque)
            return false;
    }
    return true;
}
} // namespace detail

static_assert(detail::kinds_hold_together(), "kind 0 is air and every kind has a unique plain name");
static_assert(kind_named("water") == water_kind && kind_named("ice") == ice_kind &&
                  kind_named("grass") == grass_kind && kind_named("bedrock") == bedrock_kind,
              "the named numbers are the kinds' rows");
static_assert(kind_count <= no_kind, "every kind has a number apart from no_kind");
// What the keys 1, 2 and 3 choose in the classic land, and all they choose there.
inline constexpr std::array<kind_id, 3> classic_palette{red_kind, green_kind, white_kind};

} // namespace voxel_grid

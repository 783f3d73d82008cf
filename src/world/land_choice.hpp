#pragma once
// What a player asks of a world's land, and how an existing world meets it. A new world is made of the
// land asked for; an existing one keeps its own land for good, so what was asked yields to it, except
// what the player typed on the command line this time: that contradicting the world is refused, naming
// both, since it shows the player expects another world than the one the file holds.

#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "world/land.hpp"

namespace voxel_grid {

struct land_choice {
    // The land a new world is made of.
    land fresh;
    // What the command line itself said (not a settings file): an existing world must agree.
    std::optional<land_kind> insisted_kind;
    std::optional<std::uint64_t> insisted_seed;

    bool operator==(const land_choice&) const = default;
};

// "the natural land, seed 123", "the classic land": as a game and a server say it at start.
inline std::string land_line(const land& ground) {
    std::string line = "the " + std::string(land_name(ground.kind)) + " land";
    if (ground.kind != land_kind::classic)
        line += ", seed " + std::to_string(ground.seed);
    return line;
}

// "the natural land with seed 5", "the classic land": what a world is, in a refusal.
inline std::string land_phrase(const land& ground) {
    std::string phrase = "the " + std::string(land_name(ground.kind)) + " land";
    if (ground.kind != land_kind::classic)
        phrase += " with seed " + std::to_string(ground.seed);
    return phrase;
}

// What of the command line contradicts a world of the land `held`, as "--land classic asks for
// another"; none when it agrees (or said nothing).
inline std::optional<std::string> land_contradiction(const land& held, const land_choice& choice) {
    if (choice.insisted_kind && *choice.insisted_kind != held.kind)
        return "--land " + std::string(land_name(*choice.insisted_kind)) + " asks for another";
    if (choice.insisted_seed && (held.kind == land_kind::classic || *choice.insisted_seed != held.seed))
        return "--seed " + std::to_string(*choice.insisted_seed) + " asks for another";
    return std::nullopt;
}

// What is wrong with a seed as typed, empty when nothing is: decimal digits only, within 64 bits (a
// library's parse would take "-1" and numbers past 2^64 as some other seed).
inline std::string seed_text_problem(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return "a seed is a whole number from 0 to 18446744073709551615";
    return {};
}

// Why the options cannot make a choice: a seed given for the classic land, which has none.
inline std::optional<std::string> seed_refusal(land_kind kind, const std::optional<std::uint64_t>& seed) {
    if (kind != land_kind::classic || !seed)
        return std::nullopt;
    return "--seed " + std::to_string(*seed) +
           " asks for a seed, but the classic land has none (--land natural takes one)";
}

// The choice the options make: the land named, with the seed given or else `drawn`; what was typed on
// the command line is insisted on. The options passed seed_refusal.
inline land_choice land_choice_of(land_kind kind, const std::optional<std::uint64_t>& seed, bool kind_typed,
                                  bool seed_typed, std::uint64_t drawn) {
    land_choice choice;
    choice.fresh.kind = kind;
    choice.fresh.seed = kind == land_kind::classic ? 0 : seed.value_or(drawn);
    if (kind_typed)
        choice.insisted_kind = kind;
    if (seed_typed && seed)
        choice.insisted_seed = *seed;
    return choice;
}

// A seed for a new world when none was given: from the system's source of randomness, so that two new
// worlds differ.
inline std::uint64_t drawn_seed() {
    std::random_device source;
    std::uint64_t seed = 0;
    for (int i = 0; i < 2; ++i)
        seed = seed << 32 | static_cast<std::uint32_t>(source());
    return seed;
}

} // namespace voxel_grid

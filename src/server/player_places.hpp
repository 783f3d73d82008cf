#pragma once
// Where each player is kept, by name, so a player comes back where they were. The places live in the
// world file's places table and are written by its writer thread, in the same commits as the edits
// (world_authority.hpp sends them at each leave and once a second for the players who moved); here
// they are held in memory, read from the file at start, so a join never waits on the disk. Only names
// with an account get a place, and a server keeps no more accounts than the table's max_kept_places
// (world_save::max_kept_accounts, claim_limits.hpp).
//
// Servers before the places table kept them in a small text file beside the world (world.zib gave
// world.zib.places), one "NAME<TAB>X Y Z" line per player. A world whose table is still empty takes that
// file in once; the file itself is left as it was and not read again.

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <glm/vec3.hpp>

#include "net/private_file.hpp"
#include "net/protocol.hpp"
#include "saving/world_file.hpp"

namespace server {

// The places file of servers before the places table.
inline std::filesystem::path places_path(const std::filesystem::path& world_file) {
    return world_file.string() + ".places";
}

// The places in an old places file, none when there is no such file. Throws net::file_error naming a line
// that is no place.
inline std::optional<world_save::place_map> read_places_file(const std::filesystem::path& file) {
    const auto text = net::read_file_if_any(file, true, 16 << 20);
    if (!text)
        return std::nullopt;
    world_save::place_map places;
    for (const auto& [number, line] : net::numbered_lines(*text)) {
        const std::size_t tab = line.find('\t');
        const std::string name(line.substr(0, tab));
        glm::vec3 p{0.0f};
        std::istringstream numbers(tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1)));
        if (!net::is_player_name(name) || !(numbers >> p.x >> p.y >> p.z) || !world_save::is_storable_place(p))
            throw net::file_error("line " + std::to_string(number) + " of " + file.string() +
                                  " is no place (a name, a tab and three coordinates)");
        places[name] = p;
        if (places.size() > world_save::max_kept_places)
            throw net::file_error(file.string() + " holds more than " + std::to_string(world_save::max_kept_places) +
                                  " places, more than a world keeps");
    }
    return places;
}

class player_places {
public:
    explicit player_places(world_save::place_map kept = {}) : places(std::move(kept)) {}

    std::optional<glm::vec3> find(const std::string& name) const {
        const auto found = places.find(name);
        return found == places.end() ? std::nullopt : std::optional<glm::vec3>(found->second);
    }

    // False, and nothing kept, for a name or place no world file may hold.
    bool keep(const std::string& name, const glm::vec3& position) {
        if (!world_save::is_player_name(name) || !world_save::is_storable_place(position))
            return false;
        places.insert_or_assign(name, position);
        return true;
    }

    bool empty() const { return places.empty(); }
    const world_save::place_map& all() const { return places; }

private:
    world_save::place_map places;
};

} // namespace server

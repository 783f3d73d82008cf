#pragma once
// Where each player was when they left, by name, so a player comes back where they were. Kept in a small
// text file beside the world (world.zib gives world.zib.places), one "NAME<TAB>X Y Z" line per player,
// written whole and atomically. Not in the world file: its tables are checked word for word and hold the
// one player of a single-player world, and a server's players are its own concern, as its accounts are.
// Written when a player leaves and when the server stops, not at every step.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "net/private_file.hpp"
#include "net/protocol.hpp"

namespace server {

inline std::filesystem::path places_path(const std::filesystem::path& world_file) {
    return world_file.string() + ".places";
}

class player_places {
public:
    // Reads the file when there is one; throws net::file_error naming a line that is no place.
    explicit player_places(std::filesystem::path file) : file(std::move(file)) {
        const auto text = net::read_file_if_any(this->file, true, 16 << 20);
        if (!text)
            return;
        for (const auto& [number, line] : net::numbered_lines(*text)) {
            const std::size_t tab = line.find('\t');
            const std::string name(line.substr(0, tab));
            glm::vec3 p{0.0f};
            std::istringstream numbers(tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1)));
            if (!net::is_player_name(name) || !(numbers >> p.x >> p.y >> p.z) || !usable(p))
                throw net::file_error("line " + std::to_string(number) + " of " + this->file.string() +
                                      " is no place (a name, a tab and three coordinates)");
            places[name] = p;
        }
    }

    std::optional<glm::vec3> find(const std::string& name) const {
        const auto found = places.find(name);
        return found == places.end() ? std::nullopt : std::optional<glm::vec3>(found->second);
    }

    void keep(const std::string& name, const glm::vec3& position) {
        if (usable(position))
            places[name] = position;
    }

    // Throws net::file_error when the file cannot be written.
    void save() const {
        std::string text;
        char numbers[128];
        for (const auto& [name, p] : places) {
            std::snprintf(numbers, sizeof numbers, "%.9g %.9g %.9g", p.x, p.y, p.z);
            text += name + "\t" + numbers + "\n";
        }
        net::write_private_file(file, text);
    }

private:
    static bool usable(const glm::vec3& p) {
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(p[i]) || std::abs(p[i]) > net::max_position)
                return false;
        return true;
    }

    std::filesystem::path file;
    std::map<std::string, glm::vec3, std::less<>> places;
};

} // namespace server

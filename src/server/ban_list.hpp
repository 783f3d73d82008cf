#pragma once
// The names the server's host banned at its console, each with the reason given: a banned name's logins
// are refused with that reason (net::refusal_reason::banned), whatever its password. The list lives in
// memory, read from the world file's bans table at start; whoever changes it sends the change to the
// world file too (world_authority::save_bans), so the bans outlast a restart. A name may be banned before
// anyone claimed it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "saving/world_file.hpp"

namespace server {

// What a player the host put out (kicked or banned) reads: the host's reason, or that none was given.
inline std::string host_reason(std::string_view reason) {
    return reason.empty() ? std::string("no reason given") : std::string(reason);
}

class ban_list {
public:
    static constexpr std::size_t max_bans = world_save::max_kept_bans;

    ban_list() = default;
    // The bans a world file held, every row already checked by world_file.
    explicit ban_list(world_save::ban_map kept) : bans(std::move(kept)) {}

    // The reason `name` is banned for (empty: none given); none when it is not banned.
    std::optional<std::string> reason_for(std::string_view name) const {
        const auto found = bans.find(name);
        if (found == bans.end())
            return std::nullopt;
        return found->second;
    }

    enum class outcome { banned, reason_changed, full };

    // Bans the name (a name and reason as world_save::is_player_name and is_ban_reason take them); a
    // name banned already keeps its ban with the new reason. A list of max_bans names takes no new one.
    outcome ban(const std::string& name, std::string reason) {
        if (const auto found = bans.find(name); found != bans.end()) {
            found->second = std::move(reason);
            return outcome::reason_changed;
        }
        if (bans.size() >= max_bans)
            return outcome::full;
        bans.emplace(name, std::move(reason));
        return outcome::banned;
    }

    // Lifts the name's ban; false when it was not banned.
    bool unban(std::string_view name) {
        const auto found = bans.find(name);
        if (found == bans.end())
            return false;
        bans.erase(found);
        return true;
    }

    std::size_t size() const { return bans.size(); }

private:
    world_save::ban_map bans;
};

} // namespace server

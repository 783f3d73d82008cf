#pragma once
// How fast new names may be claimed: per address, per network (its /24 or /64, peer_address.hpp) and in
// all, and how many accounts a server keeps at most. A claim costs the server an Argon2id hash and a
// synced commit, and every name claimed is a row it keeps for good, so a flood of claims would take the
// login desk from the players and grow the accounts past what the server opens. Only claims are
// counted: a name that has an account logs in however many names were claimed.
//
// The numbers: an honest player claims one name, once, but friends who arrive together behind one
// address (a household, a LAN party behind one router) claim theirs at once: an address claims 16 at
// once, as many as it may have logging in at once (connection_limits), and then one every 5 minutes; a
// network 32 at once (as many as --max-players lets play by default), then one a minute; the whole
// server 64 at once, then one a second, which keeps a flood from many networks to a twelfth of the
// desk's hashing (80 ms a hash) and to 86,400 names a day, while a crowd of new players still gets in
// within a minute. Each bucket starts full, so a quiet server takes a group at once. At 1,000,000
// accounts (world_save::max_kept_accounts, what a server opens) no more names are claimed.

#include <chrono>
#include <cstddef>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "saving/world_file.hpp"
#include "server/token_bucket.hpp"

namespace server {

struct claim_limits {
    static constexpr double per_address = 16, address_seconds_per_claim = 300;
    static constexpr double per_network = 32, network_seconds_per_claim = 60;
    static constexpr double in_all = 64, all_seconds_per_claim = 1;
    static constexpr std::size_t max_accounts = world_save::max_kept_accounts;
};

class claim_limiter {
public:
    using clock = std::chrono::steady_clock;

    explicit claim_limiter(clock::time_point now, std::size_t max_accounts = claim_limits::max_accounts)
        : max_accounts(max_accounts), all(1 / claim_limits::all_seconds_per_claim, claim_limits::in_all, now) {}

    // Whether a claim from `address` in `network` may be made now, with `accounts` kept: none when it may
    // (and it is counted), else the refusal's text, which says why and how long to wait.
    std::optional<std::string> refusal(const std::string& address, const std::string& network,
                                       std::size_t accounts, clock::time_point now) {
        if (accounts >= max_accounts)
            return "this server keeps no more new names (it holds " + std::to_string(accounts) + " accounts)";
        forget_full(now);
        token_bucket& from_address =
            addresses.try_emplace(address, 1 / claim_limits::address_seconds_per_claim, claim_limits::per_address, now)
                .first->second;
        token_bucket& from_network =
            networks.try_emplace(network, 1 / claim_limits::network_seconds_per_claim, claim_limits::per_network, now)
                .first->second;
        if (from_address.held(now) < 1)
            return "too many new names from this address; wait " + wait_text(from_address, now);
        if (from_network.held(now) < 1)
            return "too many new names from this network (" + network + "); wait " + wait_text(from_network, now);
        if (all.held(now) < 1)
            return "too many new names on this server just now; wait " + wait_text(all, now);
        from_address.take(1, now);
        from_network.take(1, now);
        all.take(1, now);
        return std::nullopt;
    }

    // How many addresses and networks are counted now: those that claimed lately.
    std::size_t counted() const { return addresses.size() + networks.size(); }

private:
    static std::string wait_text(const token_bucket& bucket, clock::time_point now) {
        return std::to_string(static_cast<long long>(std::ceil(bucket.seconds_until(1, now)))) + " s";
    }

    // A bucket full again is as good as none: the maps hold only the addresses that claimed within the
    // last hours, gone through at most once a minute.
    void forget_full(clock::time_point now) {
        if (now - last_forgotten < std::chrono::minutes(1))
            return;
        last_forgotten = now;
        std::erase_if(addresses, [now](const auto& entry) { return entry.second.full(now); });
        std::erase_if(networks, [now](const auto& entry) { return entry.second.full(now); });
    }

    std::size_t max_accounts;
    token_bucket all;
    std::map<std::string, token_bucket> addresses, networks;
    clock::time_point last_forgotten{};
};

} // namespace server

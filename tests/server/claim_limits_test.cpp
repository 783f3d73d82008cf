// The limits on claiming new names, with a clock of the test's own: per address, per network and in
// all, each from both sides, with the wait each refusal names; refused claims take nothing from the
// others; the accounts' bound; and addresses that claimed long ago are forgotten.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/claim_limits.hpp"

using namespace std::chrono_literals;
using server::claim_limiter;

namespace {

struct from {
    std::string address, network;
};

from address_in(int network, int host) {
    const std::string prefix = "10.0." + std::to_string(network) + ".";
    return {prefix + std::to_string(host), prefix + "0/24"};
}

// Claims `count` from `f` at `now`, all of which must pass.
void claims_pass(claim_limiter& limits, const from& f, int count, claim_limiter::clock::time_point now) {
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(limits.refusal(f.address, f.network, 0, now), std::nullopt) << f.address << ", claim " << i + 1;
}

TEST(ClaimLimits, EachBoundTakesItsBurstThenOneClaimPerItsInterval) {
    const auto t0 = claim_limiter::clock::now();
    struct bound_case {
        const char* name;
        std::vector<from> fillers; // each claims 16, an address's burst
        from past;                 // one more from here is refused
        std::string says;          // its refusal, but for the wait: "...; wait "
        std::chrono::seconds interval; // when one more passes again
    };
    const bound_case cases[] = {
        {"16 from one address", {address_in(0, 1)}, address_in(0, 1),
         "too many new names from this address; wait ", 300s},
        {"32 from one network", {address_in(0, 1), address_in(0, 2)}, address_in(0, 3),
         "too many new names from this network (10.0.0.0/24); wait ", 60s},
        {"64 in all", {address_in(0, 1), address_in(0, 2), address_in(1, 1), address_in(1, 2)}, address_in(2, 1),
         "too many new names on this server just now; wait ", 1s},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        claim_limiter limits(t0);
        for (const from& f : c.fillers) {
            claims_pass(limits, f, 16, t0);
            // A refused claim from a full address takes nothing from its network or the whole.
            if (&f != &c.fillers.back()) {
                EXPECT_NE(limits.refusal(f.address, f.network, 0, t0), std::nullopt);
            }
        }
        EXPECT_EQ(limits.refusal(c.past.address, c.past.network, 0, t0),
                  c.says + std::to_string(c.interval.count()) + " s");
        EXPECT_EQ(limits.refusal(c.past.address, c.past.network, 0, t0 + c.interval - 10ms), c.says + "1 s")
            << "just before a claim comes back";
        EXPECT_EQ(limits.refusal(c.past.address, c.past.network, 0, t0 + c.interval), std::nullopt)
            << "a claim came back";
        EXPECT_NE(limits.refusal(c.past.address, c.past.network, 0, t0 + c.interval), std::nullopt)
            << "only one came back";
    }
}

TEST(ClaimLimits, NoNameIsClaimedOnceTheServerKeepsAsManyAsItOpens) {
    const auto t0 = claim_limiter::clock::now();
    claim_limiter limits(t0, 3);
    EXPECT_EQ(limits.refusal("10.0.0.1", "10.0.0.0/24", 2, t0), std::nullopt);
    EXPECT_EQ(limits.refusal("10.0.0.2", "10.0.0.0/24", 3, t0),
              "this server keeps no more new names (it holds 3 accounts)");
    EXPECT_EQ(server::claim_limits::max_accounts, world_save::max_kept_accounts);
}

TEST(ClaimLimits, AddressesThatClaimedLongAgoAreForgotten) {
    const auto t0 = claim_limiter::clock::now();
    claim_limiter limits(t0);
    for (int n = 0; n < 8; ++n)
        claims_pass(limits, address_in(n, 1), 1, t0);
    EXPECT_EQ(limits.counted(), 16u);
    // Within 5 minutes an address's claim is back and a network's too; the next claim forgets them.
    claims_pass(limits, address_in(100, 1), 1, t0 + 301s);
    EXPECT_EQ(limits.counted(), 2u);
}

} // namespace

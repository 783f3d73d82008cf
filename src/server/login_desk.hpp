#pragma once
// The accounts' Argon2id hashing, on one helper thread so the network loop never waits for it (a hash
// takes a tenth of a second or more). The loop hands each login over by value through a mailbox and
// takes the answers from another on its next pass; only the helper touches the account store. A claim
// is limited here, on the helper, once the name is known to be new (claim_limits.hpp), so a name with
// an account is never slowed by it, and answered only once the store has kept it on the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sodium.h>

#include "net/accounts.hpp"
#include "server/claim_limits.hpp"
#include "threading/mailbox.hpp"

namespace server {

struct login_job {
    std::uint64_t connection = 0;
    std::string name;
    std::string password;
    bool new_names_allowed = true;
    std::string address, network; // where it comes from, for the limits on claims
};

struct login_answer {
    enum class verdict { claimed, verified, wrong_password, unknown_name, claims_limited, failed };
    std::uint64_t connection = 0;
    std::string name;
    verdict outcome = verdict::failed;
    std::string problem; // for failed: what went wrong, for the log; for claims_limited: the refusal's text
};

class login_desk {
public:
    explicit login_desk(net::account_store accounts)
        : store(std::move(accounts)), limiter(claim_limiter::clock::now()), helper([this] { serve(); }) {}

    login_desk(const login_desk&) = delete;
    login_desk& operator=(const login_desk&) = delete;

    ~login_desk() {
        jobs.close();
        helper.join();
    }

    void submit(login_job job) { jobs.put(std::move(job)); }

    // The answers ready now, without waiting.
    std::vector<login_answer> answers() { return done.take_all(); }

private:
    void serve() {
        while (std::optional<login_job> job = jobs.take()) {
            login_answer answer{job->connection, job->name, login_answer::verdict::failed, {}};
            try {
                const bool known = store.contains(job->name);
                std::optional<std::string> limited;
                if (!known && job->new_names_allowed)
                    limited = limiter.refusal(job->address, job->network, store.size(), claim_limiter::clock::now());
                if (!known && !job->new_names_allowed) {
                    answer.outcome = login_answer::verdict::unknown_name;
                } else if (limited) {
                    answer.outcome = login_answer::verdict::claims_limited;
                    answer.problem = std::move(*limited);
                } else
                    switch (store.join(job->name, job->password)) {
                    case net::account_store::outcome::claimed:
                        answer.outcome = login_answer::verdict::claimed;
                        break;
                    case net::account_store::outcome::verified:
                        answer.outcome = login_answer::verdict::verified;
                        break;
                    case net::account_store::outcome::wrong_password:
                        answer.outcome = login_answer::verdict::wrong_password;
                        break;
                    }
            } catch (const std::exception& e) {
                answer.problem = e.what();
            }
            // The password leaves no copy in this thread's freed memory.
            sodium_memzero(job->password.data(), job->password.size());
            done.put(std::move(answer));
        }
    }

    net::account_store store;
    claim_limiter limiter;
    mailbox<login_job> jobs;
    mailbox<login_answer> done;
    std::thread helper; // last: started once the rest exists
};

} // namespace server

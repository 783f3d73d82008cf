#pragma once
// The accounts' Argon2id hashing, on one helper thread so the network loop never waits for it (a hash
// takes a tenth of a second or more). The loop hands each login over by value through a mailbox and
// takes the answers from another on its next pass; only the helper touches the account store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sodium.h>

#include "net/accounts.hpp"
#include "threading/mailbox.hpp"

namespace server {

struct login_job {
    std::uint64_t connection = 0;
    std::string name;
    std::string password;
    bool new_names_allowed = true;
};

struct login_answer {
    enum class verdict { claimed, verified, wrong_password, unknown_name, failed };
    std::uint64_t connection = 0;
    std::string name;
    verdict outcome = verdict::failed;
    std::string problem; // for failed: what went wrong, for the log
};

class login_desk {
public:
    // Reads the accounts now, so a broken file stops the server before it listens (throws file_error).
    explicit login_desk(std::filesystem::path accounts_file)
        : store(std::move(accounts_file)), helper([this] { serve(); }) {}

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
                if (!job->new_names_allowed && !store.contains(job->name))
                    answer.outcome = login_answer::verdict::unknown_name;
                else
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
    mailbox<login_job> jobs;
    mailbox<login_answer> done;
    std::thread helper; // last: started once the rest exists
};

} // namespace server

#pragma once
// A game's link joined to a real zib-server (tests/server/server_process.hpp) under a name of its own,
// and the links pumped until a condition holds.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "../server/server_process.hpp"
#include "client/game_link.hpp"

inline client::game_link join(const server_process& server, const std::string& name, const temp_folder& dir,
                              voxel_grid::chunked_voxel_grid& grid) {
    using namespace std::chrono_literals;
    return client::game_link(client::server_session::join({"127.0.0.1", server.port}, name,
                                                          name + "'s secret", dir.path / ("pins-" + name),
                                                          client::clock::now() + 20s),
                             grid);
}

// Pumps every link until `done`, for 10 s at most; a failure tells where each link stood.
inline testing::AssertionResult pump_until(std::initializer_list<client::game_link*> links,
                                           const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto give_up = client::clock::now() + 10s;
    for (;;) {
        for (client::game_link* link : links)
            link->pump(client::clock::now());
        if (done())
            return testing::AssertionSuccess();
        if (client::clock::now() > give_up)
            break;
        std::this_thread::sleep_for(5ms);
    }
    testing::AssertionResult late = testing::AssertionFailure() << "not within 10 s:";
    int number = 0;
    for (const client::game_link* link : links) {
        late << " link " << ++number << (link->open() ? " open" : " closed")
             << (link->failure() ? " (" + *link->failure() + ")" : std::string()) << ", " << link->edits_waiting()
             << " edits unanswered, " << link->chunks_kept() << " chunks kept, "
             << link->players_at(client::clock::now()).size() << " players shown;";
    }
    return late;
}

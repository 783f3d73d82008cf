// One player for measuring a server: joins, rises above the terrain and glides CHUNKS chunks along x
// in steps a body could make, reading everything it is sent, then leaves.
//
//   server_walker PORT PIN_FILE CHUNKS

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <variant>

#include "../tests/server/glide_step.hpp"
#include "../tests/server/test_client.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: server_walker PORT PIN_FILE CHUNKS\n";
        return 2;
    }
    test_client client(static_cast<std::uint16_t>(std::atoi(argv[1])), argv[2]);
    const auto joined = client.join("walker", "walker's password");
    if (!std::holds_alternative<net::welcome>(joined)) {
        std::cerr << "server_walker: not let in\n";
        return 1;
    }
    glm::vec3 at = std::get<net::welcome>(joined).position;
    std::uint32_t sequence = 0;
    std::size_t chunks_received = 0;
    const auto glide = [&](const glm::vec3& target) {
        while (at != target) {
            at = glide_step(at, target);
            client.send(net::player_state{++sequence, at, glm::vec3(0.0f), false});
            // Paced under the server's message limit, reading what comes meanwhile.
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(12);
            while (std::chrono::steady_clock::now() < next)
                if (const auto m = client.receive(std::chrono::milliseconds(2)))
                    chunks_received += std::holds_alternative<net::chunk_data>(*m);
        }
    };
    glide({at.x, 40.0f, at.z});
    glide({at.x + 16.0f * std::atof(argv[3]), 40.0f, at.z});
    // Everything sent before the leap's correction has been read once the correction is.
    client.send(net::player_state{++sequence, at + glm::vec3(0.0f, 100.0f, 0.0f), glm::vec3(0.0f), false});
    while (const auto m = client.receive()) {
        chunks_received += std::holds_alternative<net::chunk_data>(*m);
        if (std::holds_alternative<net::player_state>(*m))
            break;
    }
    client.send(net::leave{});
    std::cout << chunks_received << "\n";
    return 0;
}

// One player for measuring a server: joins, walks CHUNKS chunks along x on the ground (or the first way
// of eight that goes that far), reading everything it is sent, then leaves.
//
//   server_walker PORT PIN_FILE CHUNKS

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <variant>

#include "../tests/server/body_probe.hpp"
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
    // Walked on the ground as a game walks (the server moves bodies by their inputs), at walking speed.
    const glm::vec3 start = std::get<net::welcome>(joined).position;
    ground_walker walker(client, start);
    const float distance = 16.0f * static_cast<float>(std::atof(argv[3]));
    const int steps = static_cast<int>(distance / 8.0f * 30.0f * 2.0f) + 300;
    if (!walker.walk({1.0f, 0.0f, 0.0f}, [&](const glm::vec3& p) { return std::abs(p.x - start.x) >= distance; }, steps)) {
        std::cerr << "server_walker: found no way that far\n";
        return 1;
    }
    std::size_t chunks_received = 0;
    for (const net::message& m : client.skipped)
        chunks_received += std::holds_alternative<net::chunk_data>(m);
    while (const auto m = client.receive(std::chrono::milliseconds(500)))
        chunks_received += std::holds_alternative<net::chunk_data>(*m);
    client.send(net::leave{});
    std::cout << chunks_received << "\n";
    return 0;
}

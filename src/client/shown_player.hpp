#pragma once
// Another player as the game draws it this frame.

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

namespace client {

struct shown_player {
    std::uint32_t id;
    std::string name;
    glm::vec3 position;
    glm::vec3 view;
};

} // namespace client

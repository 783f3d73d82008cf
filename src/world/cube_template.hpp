#pragma once
// What a cell holds (cube_template), and the registry that keeps every distinct kind once.

#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "coord.hpp"

namespace voxel_grid {

// The contents of one cell. A cell is air exactly when its texture name is "empty"; the passability
// flag only matters to bodies moving through the world.
class cube_template {
public:
    std::string textureName;
    bool is_passable;

    cube_template() : textureName("empty"), is_passable(true) {}
    explicit cube_template(std::string textureName)
        : textureName(std::move(textureName)), is_passable(false) {}
    cube_template(std::string textureName, bool can_move_through)
        : textureName(std::move(textureName)), is_passable(can_move_through) {}

    bool operator==(const cube_template&) const = default;

    // Places a unit cube at the centre of the cell; the template's own fields play no part.
    glm::mat4 getModelMatrix(world_coord coord) const {
        return glm::translate(glm::mat4(1.0f), cell_centre(coord));
    }
};

// Every distinct template the world has held, each kept once at an address that never changes (a
// set's nodes stay put): chunks name their kinds by pointer, and a reference that get hands out stays
// valid for the whole run.
inline const cube_template& interned(const cube_template& cube) {
    struct by_name_then_passability {
        bool operator()(const cube_template& a, const cube_template& b) const {
            return std::tie(a.textureName, a.is_passable) < std::tie(b.textureName, b.is_passable);
        }
    };
    struct registry {
        std::mutex guard;
        std::set<cube_template, by_name_then_passability> all;
    };
    // The registry is never destroyed, so it outlives everything that points into it. When the process
    // exits (a library may call exit() from inside the game's loop), static destructors run while
    // worker threads may still hold chunks naming kinds here, or intern new ones; a registry freed then
    // would leave them reading and writing freed memory. The holder's destructor does nothing; the
    // memory goes back with the process.
    union never_destroyed {
        registry kept;
        never_destroyed() : kept() {}
        ~never_destroyed() {}
    };
    static never_destroyed holder;
    const std::lock_guard<std::mutex> hold(holder.kept.guard);
    return *holder.kept.all.insert(cube).first;
}

} // namespace voxel_grid

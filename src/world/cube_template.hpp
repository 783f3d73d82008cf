#pragma once
// What a cell holds (cube_template): a kind of the registry (world/cube_kinds.hpp) under its name and
// passability, and the registry's one template per kind.

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "coord.hpp"
#include "world/cube_kinds.hpp"

namespace voxel_grid {

// The contents of one cell: its kind's name and passability, and beneath them the kind's number. A
// template built from a name no kind has, or from a passability that contradicts its kind's (a solid
// "empty", a walk-through green cube), is no kind at all: its number is no_kind, and a chunk refuses
// to hold it (data_chunk::set throws), so it can never become a kind of its own. The number is what a
// chunk keeps: another kind is a new template (or template_of), not a name written into this one.
class cube_template {
public:
    std::string textureName;
    bool is_passable;
    kind_id kind;

    cube_template() : textureName("empty"), is_passable(true), kind(empty_kind) {}
    explicit cube_template(std::string textureName)
        : textureName(std::move(textureName)), is_passable(false), kind(resolve(this->textureName, false)) {}
    cube_template(std::string textureName, bool can_move_through)
        : textureName(std::move(textureName)), is_passable(can_move_through),
          kind(resolve(this->textureName, can_move_through)) {}

    bool operator==(const cube_template&) const = default;

    bool is_known() const { return kind != no_kind; }

    // Places a unit cube at the centre of the cell; the template's own fields play no part.
    glm::mat4 getModelMatrix(world_coord coord) const {
        return glm::translate(glm::mat4(1.0f), cell_centre(coord));
    }

private:
    static kind_id resolve(const std::string& name, bool passable) {
        const std::optional<kind_id> kind = kind_named(name);
        return kind && kind_of(*kind).passable == passable ? *kind : no_kind;
    }
};

// The registry's template of a kind (a number below kind_count), the same object for the whole run.
inline const cube_template& template_of(kind_id kind) {
    struct templates {
        std::array<cube_template, kind_count> all;
        templates() {
            for (std::size_t k = 0; k < kind_count; ++k)
                all[k] = cube_template(std::string(cube_kinds[k].name), cube_kinds[k].passable);
        }
    };
    // Never destroyed: when the process exits (a library may call exit() from inside the game's loop),
    // static destructors run while worker threads may still read cells; templates freed then would
    // leave them reading freed memory. The holder's destructor does nothing; the memory goes back with
    // the process.
    union never_destroyed {
        templates kept;
        never_destroyed() : kept() {}
        ~never_destroyed() {}
    };
    static const never_destroyed holder;
    return holder.kept.all[kind];
}

} // namespace voxel_grid

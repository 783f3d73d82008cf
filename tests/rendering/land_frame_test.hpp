#pragma once
// A running game drawing one land in one look through the batched frame, for pixel tests that draw the
// same view two ways and compare them: every land and look as test parameters, the frame read back, and
// how many of its pixels differ from another.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "../game/app_scene.hpp"

namespace land_frames {

struct scene {
    std::string name;
    voxel_grid::land ground;
    frame_look look;
};

inline std::string name_of(const testing::TestParamInfo<scene>& info) { return info.param.name; }

inline const std::vector<scene> every_land_and_look = {
    {"classic_plain", {}, frame_look::plain},
    {"classic_shaded", {}, frame_look::shaded},
    {"natural_plain", {voxel_grid::land_kind::natural, 1}, frame_look::plain},
    {"natural_shaded", {voxel_grid::land_kind::natural, 1}, frame_look::shaded},
};

class land_frame_test : public ::testing::TestWithParam<scene> {
protected:
    app_test::running_game game{settings()};
    application& app = game.app;

    static application_settings settings() {
        application_settings made;
        made.ground = GetParam().ground;
        return made;
    }

    land_frame_test() {
        app.frame = application::frame_path::batched;
        app.batched_frame.set_look(GetParam().look);
    }

    // The body and the camera at the eye, looking that way.
    void look_from(const glm::vec3& eye, const glm::vec3& direction) {
        app.player.position = eye;
        app.cam.pos = eye;
        app.cam.dir = glm::normalize(direction);
    }
    static testing::Message view_named(const glm::vec3& eye, const glm::vec3& direction) {
        return testing::Message() << "eye " << eye.x << "," << eye.y << "," << eye.z << " looking " << direction.x
                                  << "," << direction.y << "," << direction.z;
    }

    // Draws a frame from the camera as it is and reads it back.
    std::vector<std::uint8_t> frame() {
        app.render(game.scene.cubeShader, game.scene.cubeVao, game.textures);
        std::vector<std::uint8_t> pixels(800 * 600 * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The pixels whose red, green or blue differ.
    static std::size_t pixels_differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 4)
            differ += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return differ;
    }
};

} // namespace land_frames

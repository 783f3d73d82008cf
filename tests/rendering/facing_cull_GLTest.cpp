// Leaving out the faces that look away from the eye draws exactly the frame that handing every face to
// GL draws, pixel for pixel, in both lands and both looks: from inside a chunk, from its border planes
// (where its outer faces are edge-on) and from the terrain's own face planes, looking several ways.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "land_frame_test.hpp"

namespace {

class facing_cull_GLTest : public land_frames::land_frame_test {
protected:
    std::vector<std::uint8_t> draw(bool leave_out) {
        app.batched_frame.leave_out_faces_looking_away(leave_out);
        return frame();
    }
};

TEST_P(facing_cull_GLTest, leaving_out_faces_that_look_away_changes_no_pixel) {
    // The surface under the middle of chunk (0, 0): the eye stands on its top faces' plane there.
    app.player.position = glm::vec3(8.5f, 60.0f, 8.5f);
    float surface = 60.0f;
    while (surface > -40.0f && !voxel_grid::kind_of(app.world.get(voxel_grid::world_coord(8, static_cast<int>(surface), 8)).kind).opaque)
        surface -= 1.0f;
    const glm::vec3 eyes[] = {
        {8.5f, surface + 1.7f, 8.5f},   // above the ground, inside a chunk
        {5.3f, surface - 3.4f, 9.1f},   // under it, inside a chunk
        {16.0f, surface + 2.0f, 32.0f}, // on two chunk border planes and a cell plane
        {0.0f, 0.0f, 0.0f},             // on every border plane of the chunk at the origin
        {8.5f, surface, 8.5f},          // in the plane of the ground's top faces
        {-16.0f, surface + 9.0f, 7.25f},
    };
    const glm::vec3 directions[] = {{1, 0, 0}, {-0.3f, -0.6f, 0.7f}, {0.2f, 0.9f, -0.3f}, {-0.7f, -0.2f, -0.6f}};
    std::size_t faces_left_out = 0;
    for (const glm::vec3& eye : eyes)
        for (const glm::vec3& direction : directions) {
            SCOPED_TRACE(view_named(eye, direction));
            look_from(eye, direction);
            draw(true); // the meshes of the range around the eye
            const std::vector<std::uint8_t> every_face = draw(false);
            const std::size_t faces_handed = app.batched_frame.last_frame().faces_drawn;
            const std::vector<std::uint8_t> facing = draw(true);
            const std::size_t faces_facing = app.batched_frame.last_frame().faces_drawn;
            EXPECT_EQ(pixels_differing(every_face, facing), 0u);
            EXPECT_LE(faces_facing, faces_handed);
            faces_left_out += faces_handed - faces_facing;
        }
    EXPECT_GT(faces_left_out, 0u);
}

INSTANTIATE_TEST_SUITE_P(lands_and_looks, facing_cull_GLTest, testing::ValuesIn(land_frames::every_land_and_look),
                         land_frames::name_of);

} // namespace

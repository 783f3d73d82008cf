/*
 * Pins down the box and ray geometry in util: how an AABB gets its corners, when two boxes or a
 * box and a point count as colliding, and which stretch of a ray lies inside a box. Boxes are
 * treated as closed, so mere touching counts as contact. The table-driven tests put each case's
 * name in the trace, so a failure names its row. box_between turns corners into the centre and
 * size that the constructor takes, so the tests using it rely on the corner arithmetic checked by
 * the first test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/vec3.hpp>

#include "util/collisionCheckers.hpp"
#include "util/volumes.hpp"
#include "expect_near.hpp"

using util::AABB;
using util::Ray;

namespace {

// Cases are repeated at these shifts so that a sign error or an axis mix-up cannot hide behind the
// origin. Integral shifts keep every sum exact in single precision.
const glm::vec3 shifts[] = {{0, 0, 0}, {-37, -3, -100}, {12, 64, -5}};

// Inverse of the constructor, which takes full sizes, not half extents: {0,0,0} and {1,1,1} become
// centre 0.5 and size 1 on each axis. Halves are exact in single precision, so unit boxes at the
// integral shifts keep exact corners and faces meant to touch do touch.
AABB box_between(glm::vec3 min, glm::vec3 max) {
    const glm::vec3 centre = (min + max) / 2.0f;
    const glm::vec3 size = max - min;
    return AABB(centre.x, centre.y, centre.z, size.x, size.y, size.z);
}

TEST(aabb, centre_and_size_give_the_corners) {
    struct box_case {
        std::string name;
        glm::vec3 centre;
        glm::vec3 size;
        glm::vec3 min;
        glm::vec3 max;
    };
    const box_case cases[] = {
        {"unit_cell_at_origin", {0.5f, -0.5f, 0.5f}, {1, 1, 1}, {0, -1, 0}, {1, 0, 1}},
        {"player_sized", {2, 3.86f, 5}, {0.8f, 1.72f, 0.8f}, {1.6f, 3.0f, 4.6f}, {2.4f, 4.72f, 5.4f}},
        {"width_height_depth_on_x_y_z", {0, 0, 0}, {2, 4, 6}, {-1, -2, -3}, {1, 2, 3}},
        {"negative_size_is_not_sorted", {0, 0, 0}, {-2, 1, 1}, {1, -0.5f, -0.5f}, {-1, 0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AABB from_scalars(c.centre.x, c.centre.y, c.centre.z, c.size.x, c.size.y, c.size.z);
        // Compared with a tolerance because values such as 3.86 and 1.72 have no exact binary
        // form.
        expect_vec3_near(from_scalars.min, c.min);
        expect_vec3_near(from_scalars.max, c.max);
        const AABB from_vector(c.centre, c.size.x, c.size.y, c.size.z);
        // Exact on purpose: given the same input, both constructors must agree whatever rounding
        // they do.
        EXPECT_EQ(from_vector.min, from_scalars.min);
        EXPECT_EQ(from_vector.max, from_scalars.max);
    }
}

// The two boxes coincide on the axes not under test, so the gap on the chosen axis alone decides
// the result.
TEST(check_collision, boxes_collide_unless_a_gap_separates_them_on_some_axis) {
    struct gap_case {
        std::string name;
        float gap; // between the unit box and its neighbour along the tested axis
        bool collide;
    };
    const gap_case cases[] = {
        {"overlapping", -0.5f, true},
        {"sharing_a_face", 0.0f, true},
        {"one_thousandth_apart", 0.001f, false},
        {"far_apart", 3.0f, false},
    };
    for (const auto& shift : shifts) {
        for (const auto& c : cases) {
            for (int axis = 0; axis < 3; ++axis) {
                for (const float side : {1.0f, -1.0f}) {
                    SCOPED_TRACE(c.name + " axis " + std::to_string(axis) + " side " + std::to_string(side) +
                                 " shift " + std::to_string(shift.x));
                    const AABB first = box_between(shift, shift + glm::vec3(1));
                    glm::vec3 offset(0);
                    // The boxes are 1 wide, so moving by 1 + gap leaves exactly that gap: -0.5
                    // moves by 0.5 and overlaps by half, 0 makes the faces meet, 0.001 moves by
                    // 1.001 and separates them.
                    offset[axis] = side * (1 + c.gap);
                    const AABB second = box_between(shift + offset, shift + offset + glm::vec3(1));
                    EXPECT_EQ(util::checkCollision(first, second), c.collide);
                    // Swapping the arguments must not change the answer, so a comparison missing
                    // in one direction shows up here.
                    EXPECT_EQ(util::checkCollision(second, first), c.collide);
                }
            }
        }
    }
}

TEST(check_collision, boxes_touching_at_an_edge_or_corner_collide) {
    const AABB unit = box_between({0, 0, 0}, {1, 1, 1});
    // Contact along the edge x = 1, y = 1 only; the next box shares just the corner (0,0,0), and
    // the third lies wholly inside, with no faces crossing.
    EXPECT_TRUE(util::checkCollision(unit, box_between({1, 1, 0}, {2, 2, 1})));
    EXPECT_TRUE(util::checkCollision(unit, box_between({-1, -1, -1}, {0, 0, 0})));
    EXPECT_TRUE(util::checkCollision(unit, box_between({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f})));
    // Apart on one axis only, overlapping on the other two.
    EXPECT_FALSE(util::checkCollision(unit, box_between({0.2f, 1.01f, 0.2f}, {0.8f, 2, 0.8f})));
}

TEST(check_collision, point_is_inside_the_closed_box) {
    struct point_case {
        std::string name;
        glm::vec3 point;
        bool inside;
    };
    const point_case cases[] = {
        {"centre", {0.5f, 0.5f, 0.5f}, true},
        {"max_corner", {1, 1, 1}, true},
        {"min_corner", {0, 0, 0}, true},
        {"on_a_face", {0.5f, 1, 0.5f}, true},
        {"past_max_x", {1.0001f, 0.5f, 0.5f}, false},
        {"past_max_y", {0.5f, 1.0001f, 0.5f}, false},
        {"past_max_z", {0.5f, 0.5f, 1.0001f}, false},
        {"below_min_x", {-0.0001f, 0.5f, 0.5f}, false},
        {"below_min_y", {0.5f, -0.0001f, 0.5f}, false},
        {"below_min_z", {0.5f, 0.5f, -0.0001f}, false},
    };
    for (const auto& shift : shifts) {
        // The 0.0001 overshoots survive the shifts: near 100 a float still resolves steps below
        // 0.00001, so a point just outside does not round onto the face.
        const AABB box = box_between(shift, shift + glm::vec3(1));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " shift " + std::to_string(shift.x));
            EXPECT_EQ(util::checkCollision(box, shift + c.point), c.inside);
        }
    }
}

// The direction is the whole segment, not a unit vector, and enter and exit are fractions of it.
// From z = -2 with direction 4, the box's z = 0 is reached at 2/4 = 0.5 and z = 1 at 3/4 = 0.75.
// Fractions are clamped to 0..1, so a start inside enters at 0. A miss reports -1 for both.
struct slab_case {
    std::string name;
    glm::vec3 source;
    glm::vec3 direction;
    bool hit;
    float enter;
    float exit;
};

// All against the unit box [0,1]^3 (shifted with the source).
const slab_case slab_cases[] = {
    {"straight_through", {0.5f, 0.5f, -2}, {0, 0, 4}, true, 0.5f, 0.75f},
    {"ends_before_the_box", {0.5f, 0.5f, -2}, {0, 0, 1}, false, -1, -1},
    {"ends_exactly_on_the_near_face", {0.5f, 0.5f, -2}, {0, 0, 2}, true, 1, 1},
    {"starts_inside_going_negative", {0.5f, 0.5f, 0.5f}, {0, 0, -4}, true, 0, 0.125f},
    {"starts_inside_ends_inside", {0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}, true, 0, 1},
    {"starts_after_the_box", {0.5f, 0.5f, 2}, {0, 0, 4}, false, -1, -1},
    {"diagonal_through_to_the_far_corner", {-1, -1, -1}, {2, 2, 2}, true, 0.5f, 1},
    {"grazes_an_edge", {2, 0, 0.5f}, {-2, 2, 0}, true, 0.5f, 0.5f},
    {"passes_just_beyond_an_edge", {2, 0.01f, 0.5f}, {-2, 2, 0}, false, -1, -1},
    // Zero direction components: both quotients are infinities of one sign when the source is outside
    // the slab, and of opposite signs when it is strictly inside.
    {"parallel_below_the_x_slab", {-1, 0.5f, 0.5f}, {0, 0, 1}, false, -1, -1},
    {"parallel_above_the_x_slab", {2, 0.5f, 0.5f}, {0, 0, 1}, false, -1, -1},
    {"parallel_above_the_y_slab", {0.5f, 1.5f, -2}, {0, 0, 4}, false, -1, -1},
    {"zero_direction_inside", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true, 0, 1},
    {"zero_direction_outside", {0.5f, 0.5f, 1.5f}, {0, 0, 0}, false, -1, -1},
    // A zero component with the source exactly on a face: the segment lies in the closed box's face.
    {"in_the_min_x_face", {0, 0.5f, -2}, {0, 0, 4}, true, 0.5f, 0.75f},
    {"in_the_max_x_face", {1, 0.5f, -2}, {0, 0, 4}, true, 0.5f, 0.75f},
    {"in_the_min_x_face_with_negative_zero", {0, 0.5f, -2}, {-0.0f, 0, 4}, true, 0.5f, 0.75f},
    {"in_the_max_y_face_with_negative_zero", {0.5f, 1, -2}, {0, -0.0f, 4}, true, 0.5f, 0.75f},
    {"in_the_face_plane_but_starting_after_the_box", {0, 0.5f, 3}, {0, 0, 4}, false, -1, -1},
    {"in_the_face_plane_but_ending_before_the_box", {1, 0.5f, -5}, {0, 0, 4}, false, -1, -1},
    {"zero_direction_on_a_corner", {1, 1, 1}, {0, 0, 0}, true, 0, 1},
};

TEST(find_enter_exit_fraction, slab_test_cases) {
    for (const auto& shift : shifts) {
        const AABB box = box_between(shift, shift + glm::vec3(1));
        for (const auto& c : slab_cases) {
            SCOPED_TRACE(c.name + " shift " + std::to_string(shift.x));
            // Only the source moves with the box; the direction is relative, so the expected
            // fractions hold at each shift.
            const Ray ray{shift + c.source, c.direction};
            const auto [hit, fractions] = util::findEnterExitFraction(ray, box);
            EXPECT_EQ(hit, c.hit);
            EXPECT_FLOAT_EQ(fractions.first, c.enter);
            EXPECT_FLOAT_EQ(fractions.second, c.exit);
        }
    }
}

// Crosses sources inside, outside and on the faces with short, long, diagonal and negative-zero
// directions. It checks only the ordering 0 <= enter <= exit <= 1, so no expected value is needed
// per pair.
TEST(find_enter_exit_fraction, fractions_stay_within_the_segment) {
    const AABB box = box_between({0, 0, 0}, {1, 1, 1});
    const glm::vec3 sources[] = {{-3, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0, -1}, {1, 0.5f, 2}, {-1, -1, 0}};
    const glm::vec3 directions[] = {{10, 0, 0}, {0.1f, 0, 0}, {0, 0, 3}, {1, 1, 1}, {0, -0.0f, -3}};
    for (const auto& source : sources) {
        for (const auto& direction : directions) {
            const auto [hit, fractions] = util::findEnterExitFraction(Ray{source, direction}, box);
            // A miss carries -1 in both fractions, which would break the bounds below.
            if (!hit)
                continue;
            SCOPED_TRACE(testing::Message() << source.x << "," << source.y << "," << source.z << " + "
                                            << direction.x << "," << direction.y << "," << direction.z);
            EXPECT_GE(fractions.first, 0.0f);
            EXPECT_LE(fractions.first, fractions.second);
            EXPECT_LE(fractions.second, 1.0f);
        }
    }
}

// The box and ray are templates over the vector type; this instantiates them with dvec3 and
// repeats the straight-through case.
TEST(find_enter_exit_fraction, works_with_double_precision_vectors) {
    const util::AxisAlignedBoundingBox<glm::dvec3> box(0.5, 0.5, 0.5, 1, 1, 1);
    const util::RAY<glm::dvec3> ray{{0.5, 0.5, -2}, {0, 0, 4}};
    // Spelling the type out requires the result to convert to a hit flag paired with two doubles.
    const std::pair<bool, std::pair<double, double>> result = util::findEnterExitFraction(ray, box);
    EXPECT_TRUE(result.first);
    EXPECT_DOUBLE_EQ(result.second.first, 0.5);
    EXPECT_DOUBLE_EQ(result.second.second, 0.75);
}

} // namespace

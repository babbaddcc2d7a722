/*
 * Checks the curve function for points at the start, on the way, at the end and past it, each
 * against a value worked out by hand.
 */
#include "board/MathParabola.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

TEST(BoardMathParabolaTest, MovesStraightInTheGroundPlaneUnderAnArc)
{
    struct Case
    {
        glm::vec3 start;
        glm::vec3 end;
        float height;
        float t;
        glm::vec3 expected;
    };
    // The height is the straight line from start to end plus 4 * height * t * (1 - t). At t 0.25
    // that adds 0.8 * 0.1875 = 0.15, and at t 1.5 it gives 0.8 * -0.75 = -0.6.
    const Case cases[] = {
        {{0, 0, 0}, {2, 0, 0}, 0.2f, 0.0f, {0, 0, 0}},
        {{0, 0, 0}, {2, 0, 0}, 0.2f, 0.5f, {1, 0.2f, 0}},
        {{0, 0, 0}, {2, 0, 0}, 0.2f, 0.25f, {0.5f, 0.15f, 0}},
        {{0, 0, 0}, {2, 0, 0}, 0.2f, 1.0f, {2, 0, 0}},
        {{0, 0, 0}, {0, 0.2f, 0}, 0.2f, 0.5f, {0, 0.3f, 0}},
        {{1, -0.051f, 3}, {2, 0.149f, 3}, 0.2f, 0.5f, {1.5f, 0.249f, 3}},
        // Past the end the ground position stays at the end, while the arc goes on below it.
        {{0, 0, 0}, {2, 0, 4}, 0.2f, 1.5f, {2, -0.6f, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        const glm::vec3 point = MathParabola::Parabola(c.start, c.end, c.height, c.t);
        EXPECT_NEAR(point.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(point.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(point.z, c.expected.z, 1e-5f);
    }
}

} // namespace
} // namespace velmora

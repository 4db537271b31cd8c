// Euler angles, the y-turn rule, look rotations and the angle and rounding helpers the game's
// arithmetic relies on.
#include "platform/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rv {
namespace {

void expectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol) << "got " << toString(a) << " want " << toString(b);
    EXPECT_NEAR(a.y, b.y, tol) << "got " << toString(a) << " want " << toString(b);
    EXPECT_NEAR(a.z, b.z, tol) << "got " << toString(a) << " want " << toString(b);
}

// Compared by what they do to the axes: float acos near 1 cannot resolve small angles.
void expectSameRotation(Quat a, Quat b, float tol = 1e-3f) {
    for (Vec3 axis : {Vec3::right(), Vec3::up(), Vec3::forward()})
        expectNear(a * axis, b * axis, tol);
}

TEST(Euler, SingleAxisTurnsFollowTheLeftHandedYUpFrame) {
    struct Case {
        Vec3 euler, v, want;
    };
    const Case cases[] = {
        {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}},  // right turns to back
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},   // forward turns to right
        {{90, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // pitching down by +x
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},   // rolling right to up by +z
    };
    for (const auto& c : cases) expectNear(Quat::euler(c.euler) * c.v, c.want);
}

TEST(Euler, AppliesZThenXThenY) {
    // Each case tells the order apart: any other order lands the vector elsewhere.
    struct Case {
        Vec3 euler, v, want;
    };
    const Case cases[] = {
        {{90, 90, 0}, {0, 0, 1}, {0, -1, 0}},  // x first sends forward down; y leaves down alone
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},   // z first sends right up; x sends up forward
        {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},   // z first sends right up; y leaves up alone
    };
    for (const auto& c : cases) expectNear(Quat::euler(c.euler) * c.v, c.want);
}

TEST(Euler, TurnAboutYFollowsTheRule) {
    // (x cos θ + z sin θ, y, −x sin θ + z cos θ) for any point and angle.
    const Vec3 points[] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, -1, -2}};
    for (float deg : {30.0f, 90.0f, -45.0f, 180.0f, 271.0f}) {
        float t = deg * kDeg2Rad;
        for (Vec3 p : points) {
            Vec3 want{p.x * std::cos(t) + p.z * std::sin(t), p.y,
                      -p.x * std::sin(t) + p.z * std::cos(t)};
            expectNear(Quat::euler(0, deg, 0) * p, want);
            expectNear(Quat::angleAxis(deg, Vec3::up()) * p, want);
        }
    }
}

TEST(Euler, ReadsBackEachAngleInZeroTo360) {
    struct Case {
        Vec3 in, want;
    };
    const Case cases[] = {
        {{0, -30, 0}, {0, 330, 0}},   {{-90 + 1, 0, 0}, {271, 0, 0}},
        {{0, 370, 0}, {0, 10, 0}},    {{0, 0, -180}, {0, 0, 180}},
        {{10, 20, 30}, {10, 20, 30}}, {{-10, -20, -30}, {350, 340, 330}},
        {{0, 720, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Vec3 got = Quat::euler(c.in).eulerAngles();
        // 359.9999 and 0 are the same reading; the range itself is checked below.
        EXPECT_NEAR(math::deltaAngle(got.x, c.want.x), 0, 2e-3f) << toString(c.in);
        EXPECT_NEAR(math::deltaAngle(got.y, c.want.y), 0, 2e-3f) << toString(c.in);
        EXPECT_NEAR(math::deltaAngle(got.z, c.want.z), 0, 2e-3f) << toString(c.in);
    }
}

TEST(Euler, ReadBackRebuildsTheSameRotationEverywhere) {
    // A sweep that includes the poles (x = ±90), where y and z share one degree of freedom.
    for (float x = -90; x <= 90; x += 15)
        for (float y = -180; y <= 360; y += 45)
            for (float z = -180; z <= 180; z += 60) {
                Quat q = Quat::euler(x, y, z);
                Vec3 e = q.eulerAngles();
                for (float a : {e.x, e.y, e.z}) {
                    EXPECT_GE(a, 0.0f);
                    EXPECT_LT(a, 360.0f);
                }
                expectSameRotation(Quat::euler(e), q);
            }
}

TEST(Euler, TinyNegativeAnglesStayBelow360) {
    // -1e-6 + 360 rounds to 360 in float; the read-back must still be below it.
    for (float tiny : {-1e-6f, -1e-7f, -0.0f}) {
        float w = math::wrap360(tiny);
        EXPECT_GE(w, 0.0f);
        EXPECT_LT(w, 360.0f);
        EXPECT_FALSE(std::signbit(w));
    }
    EXPECT_EQ(math::wrap360(NAN), 0.0f);
    EXPECT_EQ(math::wrap360(INFINITY), 0.0f);
}

TEST(Euler, PitchCloseToVerticalReadsBackExactly) {
    for (float pitch : {89.0f, 89.74f, 89.9f, 89.99f, -89.9f}) {
        Vec3 e = Quat::euler(pitch, 30, 0).eulerAngles();
        EXPECT_NEAR(e.x, math::wrap360(pitch), 2e-3f) << pitch;
        EXPECT_NEAR(e.y, 30.0f, 0.2f) << pitch;
    }
}

TEST(QuatAngle, MeasuresSmallTurns) {
    for (float deg : {0.01f, 0.05f, 1.0f, 90.0f, 179.0f})
        EXPECT_NEAR(Quat::angle(Quat::identity(), Quat::euler(0, deg, 0)), deg, deg * 0.01f + 1e-4f) << deg;
}

TEST(LookRotation, PointsForwardAtTheTargetWithUpKept) {
    struct Case {
        Vec3 dir;
        float yaw;
    };
    const Case cases[] = {{{1, 0, 0}, 90}, {{0, 0, -1}, 180}, {{-1, 0, 0}, 270}, {{0, 0, 5}, 0}};
    for (const auto& c : cases) {
        Quat q = Quat::lookRotation(c.dir);
        expectNear(q * Vec3::forward(), c.dir.normalized());
        expectNear(q * Vec3::up(), Vec3::up());
        EXPECT_NEAR(q.eulerAngles().y, c.yaw, 1e-3f);
    }
}

TEST(LookRotation, DegenerateDirectionsGiveAUsableRotation) {
    // Straight along up, and a zero direction: no NaN, a unit rotation.
    for (Vec3 dir : {Vec3{0, 1, 0}, Vec3{0, -3, 0}, Vec3{0, 0, 0}}) {
        Quat q = Quat::lookRotation(dir);
        float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        EXPECT_NEAR(n, 1.0f, 1e-4f);
        if (dir.sqrLength() > 0) expectNear(q * Vec3::forward(), dir.normalized());
    }
}

TEST(Angles, DeltaAngleIsTheShortestSignedDifference) {
    struct Case {
        float from, to, want;
    };
    const Case cases[] = {
        {0, 90, 90},   {0, 270, -90}, {350, 10, 20}, {10, 350, -20}, {0, 180, 180},
        {180, 0, 180}, {720, 0, 0},   {0, 540, 180}, {-30, 30, 60},  {179, -179, 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(math::deltaAngle(c.from, c.to), c.want, 1e-4f) << c.from << " -> " << c.to;
}

TEST(Angles, LerpAngleGoesTheShortWayAndClampsT) {
    struct Case {
        float a, b, t, want;
    };
    const Case cases[] = {
        {350, 10, 0.5f, 0}, {10, 350, 0.5f, 0}, {0, 90, 2, 90}, {0, 90, -1, 0}, {0, 270, 0.5f, -45},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(math::deltaAngle(c.want, math::lerpAngle(c.a, c.b, c.t)), 0, 1e-4f)
            << c.a << " -> " << c.b << " at " << c.t;
}

TEST(SmoothDamp, SettlesOnTheTargetWithoutOvershoot) {
    for (float target : {10.0f, -10.0f}) {
        float x = 0, v = 0;
        for (int i = 0; i < 180; ++i) {
            float next = math::smoothDamp(x, target, v, 0.3f, 1.0f / 60);
            // Monotone toward the target, never past it.
            EXPECT_LE(std::fabs(target - next), std::fabs(target - x) + 1e-6f);
            EXPECT_GE(next * target, x * target - 1e-6f);
            EXPECT_LE(std::fabs(next), std::fabs(target) + 1e-5f);
            x = next;
        }
        EXPECT_NEAR(x, target, 1e-3f);
        EXPECT_NEAR(v, 0, 1e-2f);
    }
}

TEST(SmoothDamp, MaxSpeedLimitsTheApproachAndZeroStepChangesNothing) {
    float x = 0, v = 0;
    for (int i = 0; i < 60; ++i) x = math::smoothDamp(x, 100, v, 0.1f, 1.0f / 60, 5);
    EXPECT_LT(x, 6.0f);  // about 5 units in one second
    EXPECT_GT(x, 3.0f);

    float v2 = 1.5f;
    EXPECT_EQ(math::smoothDamp(4, 10, v2, 0.3f, 0), 4);
    EXPECT_EQ(v2, 1.5f);
}

TEST(SmoothDamp, AngleVersionCrossesZeroTheShortWay) {
    float a = 350, v = 0;
    for (int i = 0; i < 240; ++i) a = math::smoothDampAngle(a, 10, v, 0.2f, 1.0f / 60);
    EXPECT_NEAR(math::deltaAngle(a, 10), 0, 1e-2f);
    EXPECT_GT(a, 355.0f);  // went up through 360, not down through 180
}

TEST(Rounding, TiesGoToTheEvenNeighbour) {
    struct Case {
        float in, want;
    };
    const Case cases[] = {
        {0.5f, 0},   {1.5f, 2},    {2.5f, 2},    {3.5f, 4},      {-0.5f, 0}, {-1.5f, -2},
        {-2.5f, -2}, {2.4999f, 2}, {2.5001f, 3}, {-2.5001f, -3}, {7.0f, 7},  {1e8f, 1e8f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(math::roundHalfEven(c.in), c.want) << c.in;
        EXPECT_EQ(math::roundToInt(c.in), int(c.want)) << c.in;
    }
}

TEST(Rounding, ToIntSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(math::roundToInt(3e9f), std::numeric_limits<int>::max());
    EXPECT_EQ(math::roundToInt(-3e9f), std::numeric_limits<int>::min());
    EXPECT_EQ(math::roundToInt(INFINITY), std::numeric_limits<int>::max());
    // NaN has no nearest integer; it must still give a defined value.
    int n = math::roundToInt(NAN);
    EXPECT_TRUE(n == 0 || n == std::numeric_limits<int>::min());
}

TEST(Rounding, SpeedShowsOneDecimalOfKmh) {
    EXPECT_FLOAT_EQ(math::speedKmh(10), 36.0f);
    EXPECT_FLOAT_EQ(math::speedKmh(-10), 36.0f);
    EXPECT_NEAR(math::speedKmh(12.3456f), 44.4f, 1e-4f);  // 44.444 km/h
}

TEST(Vectors, ZeroLengthInputsGiveZeroNotNaN) {
    EXPECT_EQ(Vec3::zero().normalized(), Vec3::zero());
    EXPECT_EQ(Vec3::angle(Vec3::zero(), Vec3::up()), 0.0f);
    EXPECT_NEAR(Vec3::angle({1, 0, 0}, {-1, 0, 0}), 180.0f, 1e-4f);
    Quat q = Quat::angleAxis(90, Vec3::zero());
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.w));
}

}  // namespace
}  // namespace rv

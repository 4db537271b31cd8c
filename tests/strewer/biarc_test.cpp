// Biarcs between two points: the worked constructions, the degenerate ones, and what holds for
// every pair of points and directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "strewer/biarc_interpolation.h"

namespace rv {
namespace {

using Arc = BiarcInterpolation::Arc;

constexpr float kTol = 1e-4f;

void expectNear(Vec3 got, Vec3 want, float tol = kTol) {
    EXPECT_NEAR(got.x, want.x, tol) << toString(got) << " vs " << toString(want);
    EXPECT_NEAR(got.y, want.y, tol) << toString(got) << " vs " << toString(want);
    EXPECT_NEAR(got.z, want.z, tol) << toString(got) << " vs " << toString(want);
}

struct WantArc {
    Vec3 center, axis1, axis2;
    float radius, angle, arcLen;
};

void expectArc(const Arc& a, const WantArc& w) {
    expectNear(a.m_center, w.center);
    expectNear(a.m_axis1, w.axis1);
    expectNear(a.m_axis2, w.axis2);
    EXPECT_NEAR(a.m_radius, w.radius, kTol);
    EXPECT_NEAR(a.m_angle, w.angle, kTol);
    EXPECT_NEAR(a.m_arcLen, w.arcLen, kTol);
}

struct Example {
    const char* name;
    Vec3 p1, t1, p2, t2;
    WantArc arc1, arc2;
    std::vector<std::pair<float, Vec3>> points;
};

constexpr float pi = 3.1415927f;
const float r2 = std::sqrt(2.0f) / 2;

TEST(Biarc, WorkedExamples) {
    const Example examples[] = {
        {"quarter turn",
         {0, 0, 0},
         {1, 0, 0},
         {10, 0, 10},
         {0, 0, 1},
         {{0, 0, 10}, {0, 0, -10}, {10, 0, 0}, 10, pi / 4, 2.5f * pi},
         {{0, 0, 10}, {10, 0, 0}, {0, 0, -10}, 10, pi / 4, 2.5f * pi},
         {{0.25f, {10 * std::sin(pi / 8), 0, 10 - 10 * std::cos(pi / 8)}},
          {0.5f, {10 * r2, 0, 10 - 10 * r2}},
          {0.75f, {10 * std::sin(3 * pi / 8), 0, 10 - 10 * std::cos(3 * pi / 8)}}}},
        {"half turn",
         {0, 0, 0},
         {0, 0, 1},
         {10, 0, 0},
         {0, 0, -1},
         {{5, 0, 0}, {-5, 0, 0}, {0, 0, 5}, 5, pi / 2, 2.5f * pi},
         {{5, 0, 0}, {5, 0, 0}, {0, 0, 5}, 5, pi / 2, 2.5f * pi},
         {{0.25f, {5 - 5 * r2, 0, 5 * r2}}, {0.5f, {5, 0, 5}}}},
        {"equal tangents across the chord: two semicircles",
         {0, 0, 0},
         {1, 0, 0},
         {0, 0, 4},
         {1, 0, 0},
         {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, 1, pi, pi},
         {{0, 0, 3}, {0, 0, 1}, {-1, 0, 0}, 1, pi, pi},
         {{0.25f, {1, 0, 1}}, {0.5f, {0, 0, 2}}, {0.75f, {-1, 0, 3}}}},
        {"collinear: two straight pieces",
         {0, 0, 0},
         {1, 0, 0},
         {10, 0, 0},
         {1, 0, 0},
         {{2.5f, 0, 0}, {-2.5f, 0, 0}, {0, 0, 0}, 0, 0, 5},
         {{7.5f, 0, 0}, {2.5f, 0, 0}, {0, 0, 0}, 0, 0, 5},
         {{0.25f, {2.5f, 0, 0}}, {0.5f, {5, 0, 0}}, {0.9f, {9, 0, 0}}}},
        // d < 0 gives the straight pieces a full turn, which they never use.
        {"tangents pointing backwards",
         {0, 0, 0},
         {-1, 0, 0},
         {10, 0, 0},
         {-1, 0, 0},
         {{2.5f, 0, 0}, {-2.5f, 0, 0}, {0, 0, 0}, 0, 2 * pi, 5},
         {{7.5f, 0, 0}, {2.5f, 0, 0}, {0, 0, 0}, 0, 2 * pi, 5},
         {{0.25f, {2.5f, 0, 0}}, {0.75f, {7.5f, 0, 0}}}},
        // The meeting point is p2 itself: all of the length is the first piece.
        {"opposite tangents along the chord",
         {0, 0, 0},
         {1, 0, 0},
         {10, 0, 0},
         {-1, 0, 0},
         {{5, 0, 0}, {-5, 0, 0}, {0, 0, 0}, 0, 0, 10},
         {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, 0},
         {{0.75f, {7.5f, 0, 0}}, {1, {10, 0, 0}}}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        Arc a1, a2;
        BiarcInterpolation::ComputeArcs(a1, a2, e.p1, e.t1, e.p2, e.t2);
        {
            SCOPED_TRACE("arc1");
            expectArc(a1, e.arc1);
        }
        {
            SCOPED_TRACE("arc2");
            expectArc(a2, e.arc2);
        }
        for (auto [frac, want] : e.points) {
            SCOPED_TRACE(frac);
            expectNear(BiarcInterpolation::Interpolate(a1, a2, frac), want);
        }
        expectNear(BiarcInterpolation::Interpolate(a1, a2, 0), e.p1);
        expectNear(BiarcInterpolation::Interpolate(a1, a2, 1), e.p2);
    }
}

TEST(Biarc, CoincidentPointsGiveTwoEmptyPiecesThatAnswerTheSecondPoint) {
    const Vec3 p1{3, 1, -2}, p2{3.005f, 1, -2};  // 0.005 apart: below the 0.01 threshold
    Arc a1, a2;
    BiarcInterpolation::ComputeArcs(a1, a2, p1, {1, 0, 0}, p2, {0, 0, 1});
    for (const Arc* a : {&a1, &a2}) {
        EXPECT_EQ(a->m_center, p1);
        EXPECT_EQ(a->m_axis1, p2 - p1);
        EXPECT_EQ(a->m_axis2, p2 - p1);
        EXPECT_EQ(a->m_radius, 0);
        EXPECT_EQ(a->m_angle, 0);
        EXPECT_EQ(a->m_arcLen, 0);
    }
    for (float frac : {0.0f, 0.5f, 1.0f, -3.0f}) {
        SCOPED_TRACE(frac);
        expectNear(BiarcInterpolation::Interpolate(a1, a2, frac), p2, 1e-6f);
    }
}

TEST(Biarc, EveryComputationStartsFromFreshRecords) {
    Arc a1, a2;
    a1.m_left = a2.m_left = true;
    a1.m_radius = a2.m_radius = 99;
    BiarcInterpolation::ComputeArcs(a1, a2, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(a1.m_left);
    EXPECT_FALSE(a2.m_left);
    EXPECT_EQ(a1.m_radius, 0);
    BiarcInterpolation::ComputeArcs(a1, a2, {0, 0, 0}, {1, 0, 0}, {10, 0, 10}, {0, 0, 1});
    a1.m_left = true;
    BiarcInterpolation::ComputeArcs(a1, a2, {0, 0, 0}, {1, 0, 0}, {10, 0, 10}, {0, 0, 1});
    EXPECT_FALSE(a1.m_left);
}

TEST(Biarc, FractionsBeyondTheEndsExtendTheEndPieces) {
    Arc a1, a2;
    BiarcInterpolation::ComputeArcs(a1, a2, {0, 0, 0}, {1, 0, 0}, {10, 0, 0}, {1, 0, 0});
    expectNear(BiarcInterpolation::Interpolate(a1, a2, -0.5f), {-5, 0, 0});
    expectNear(BiarcInterpolation::Interpolate(a1, a2, 1.5f), {15, 0, 0});
    // On a circle the first piece runs on backwards round it.
    BiarcInterpolation::ComputeArcs(a1, a2, {0, 0, 0}, {1, 0, 0}, {10, 0, 10}, {0, 0, 1});
    const Vec3 before = BiarcInterpolation::Interpolate(a1, a2, -0.5f);
    EXPECT_NEAR(Vec3::distance(before, {0, 0, 10}), 10, kTol);
    EXPECT_LT(before.x, 0);
}

// Horizontal unit direction at `deg` degrees from +x toward +z.
Vec3 dir(float deg) {
    const float a = deg * kDeg2Rad;
    return {std::cos(a), 0, std::sin(a)};
}

// p1 and p2 are where the pair starts and ends, and every field is a number. (Where the two
// pieces meet is only as exact as the sweep's single-precision arc cosine: docs/strewer.md.)
void expectWellFormed(Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2) {
    Arc arc1, arc2;
    BiarcInterpolation::ComputeArcs(arc1, arc2, p1, t1, p2, t2);
    for (const Arc* a : {&arc1, &arc2}) {
        ASSERT_TRUE(std::isfinite(a->m_angle) && std::isfinite(a->m_arcLen) &&
                    std::isfinite(a->m_radius));
        ASSERT_GE(a->m_arcLen, 0);
    }
    // Single precision: a few units in the last place of the largest number in the construction
    // (a nearly straight piece has a circle of hundreds of thousands of units).
    const float scale = std::max({(p2 - p1).length(), arc1.m_radius, arc2.m_radius,
                                  arc1.m_center.length(), arc2.m_center.length()});
    const float tol = 4e-6f * scale + 1e-4f;
    ASSERT_LT(Vec3::distance(BiarcInterpolation::Interpolate(arc1, arc2, 0), p1), tol);
    ASSERT_LT(Vec3::distance(BiarcInterpolation::Interpolate(arc1, arc2, 1), p2), tol);
}

TEST(Biarc, EveryPairRunsFromP1ToP2) {
    const Vec3 p1{-3, 0, 7};
    for (float a1 = 0; a1 < 360; a1 += 7.5f)
        for (float a2 = 0; a2 < 360; a2 += 7.5f)
            for (float chord : {0.0f, 45.0f, 90.0f, 210.0f})
                for (float len : {0.2f, 13.0f, 2000.0f}) {
                    SCOPED_TRACE(testing::Message()
                                 << a1 << " " << a2 << " " << chord << " " << len);
                    expectWellFormed(p1, dir(a1), p1 + dir(chord) * len, dir(a2));
                    if (HasFatalFailure()) return;
                }
}

// Gentle S-bends: one piece nearly straight, with a radius of 10^5 units and more, where the dot
// product of its two unit vectors rounds past 1 and an unclamped arc cosine has no answer.
TEST(Biarc, NearlyStraightPiecesKeepANumberForTheirSweep) {
    const Vec3 p1{-3, 0, 7};
    for (float a1 = -2; a1 <= 2; a1 += 0.01f)
        for (float a2 : {-0.15f, 0.22f, 0.59f, 1.7f}) {
            SCOPED_TRACE(testing::Message() << a1 << " " << a2);
            Arc arc1, arc2;
            BiarcInterpolation::ComputeArcs(arc1, arc2, p1, dir(a1), p1 + Vec3{300, 0, 0}, dir(a2));
            for (const Arc* a : {&arc1, &arc2}) {
                ASSERT_TRUE(std::isfinite(a->m_angle));
                ASSERT_TRUE(std::isfinite(a->m_arcLen));
            }
            for (float frac : {0.0f, 0.5f, 1.0f}) {
                const Vec3 p = BiarcInterpolation::Interpolate(arc1, arc2, frac);
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << frac;
            }
        }
}

// Long, nearly straight pairs: the sampled path must move steadily from p1 to p2, never jump or run
// back (with the sweep taken from a float arc cosine it did, by up to 159 units on a 300-unit pair).
TEST(Biarc, NearlyStraightLongPairsAreSampledWithoutJumps) {
    struct Case {
        Vec3 t1, t2;
        float length;
    } cases[] = {
        {{0.999495535f, 0, -0.0317596508f}, {0.999946982f, 0, 0.0102972606f}, 300},
        {{0.9999f, 0, 0.0141414f}, {0.99995f, 0, -0.0099999f}, 100},
        {{0.99999f, 0, -0.0044721f}, {0.999999f, 0, 0.0014142f}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Vec3 p1{0, 0, 0}, p2{c.length, 0, 0};
        Arc arc1, arc2;
        BiarcInterpolation::ComputeArcs(arc1, arc2, p1, c.t1, p2, c.t2);
        EXPECT_NEAR(arc1.m_arcLen + arc2.m_arcLen, c.length, c.length * 1e-3f);
        Vec3 last = BiarcInterpolation::Interpolate(arc1, arc2, 0);
        const int samples = 200;
        for (int i = 1; i <= samples; ++i) {
            const Vec3 p = BiarcInterpolation::Interpolate(arc1, arc2, float(i) / samples);
            const float step = Vec3::distance(p, last);
            ASSERT_GT(p.x, last.x) << i;
            ASSERT_LT(step, 1.01f * c.length / samples + 0.01f) << i;
            last = p;
        }
        EXPECT_LT(Vec3::distance(last, p2), 0.01f);
    }
}

}  // namespace
}  // namespace rv

#include "strewer/biarc_interpolation.h"

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

constexpr float kEps = 0.0001f;
// rv::kPi is the single-precision 3.1415927; twice it is exact.
constexpr float kTwoPi = 2 * kPi;

// +1 for zero too: a straight piece taken the long way round gets a full turn it never uses.
float sign(float x) {
    return x >= 0 ? 1.0f : -1.0f;
}

}  // namespace

void BiarcInterpolation::ComputeArcs(Arc& pArc1, Arc& pArc2, Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2) {
    pArc1 = Arc{};
    pArc2 = Arc{};

    const Vec3 v = p2 - p1;
    const float vv = Vec3::dot(v, v);
    if (vv < kEps) {
        for (Arc* a : {&pArc1, &pArc2}) {
            a->m_center = p1;
            a->m_radius = 0;
            a->m_axis1 = v;
            a->m_axis2 = v;
            a->m_angle = 0;
            a->m_arcLen = 0;
        }
        return;
    }

    const float t1t2 = Vec3::dot(t1, t2);
    const float denom = 2 * (1 - t1t2);
    const float vt = Vec3::dot(v, t1 + t2);
    float d;
    if (denom >= kEps) {
        d = (std::sqrt(vt * vt + vv * denom) - vt) / denom;
    } else {
        // Equal tangents.
        const float vt2 = Vec3::dot(v, t2);
        if (std::fabs(vt2) >= kEps) {
            d = vv / (4 * vt2);
        } else {
            // Both across the chord: two semicircles meeting at its midpoint.
            const float r = std::sqrt(vv) / 4;
            const Vec3 q = Vec3::cross(Vec3::cross(v, t2), v);
            const float k = (1 / vv) * r;
            pArc1.m_center = p1 + v / 4;
            pArc1.m_radius = r;
            pArc1.m_axis1 = -v / 4;
            pArc1.m_axis2 = q * k;
            pArc1.m_angle = kPi;
            pArc1.m_arcLen = r * kPi;
            pArc2.m_center = p2 - v / 4;
            pArc2.m_radius = r;
            pArc2.m_axis1 = v / 4;
            pArc2.m_axis2 = q * -k;
            pArc2.m_angle = kPi;
            pArc2.m_arcLen = r * kPi;
            return;
        }
    }

    const Vec3 pm = ((p2 + (t1 - t2) * d) + p1) * 0.5f;
    const Vec3 m1 = pm - p1;
    const Vec3 m2 = pm - p2;
    Vec3 c1, c2;
    float r1, r2, a1, a2;
    ComputeArc(c1, r1, a1, p1, t1, m1);
    ComputeArc(c2, r2, a2, p2, t2, m2);
    if (d < 0) {
        // The meeting point lies behind the tangents: both pieces go the long way round.
        a1 = sign(a1) * kTwoPi - a1;
        a2 = sign(a2) * kTwoPi - a2;
    }

    pArc1.m_center = c1;
    pArc1.m_radius = r1;
    pArc1.m_axis1 = p1 - c1;
    pArc1.m_axis2 = t1 * r1;
    pArc1.m_angle = a1;
    pArc1.m_arcLen = r1 == 0 ? m1.length() : std::fabs(r1 * a1);

    pArc2.m_center = c2;
    pArc2.m_radius = r2;
    pArc2.m_axis1 = p2 - c2;
    pArc2.m_axis2 = t2 * -r2;
    pArc2.m_angle = a2;
    pArc2.m_arcLen = r2 == 0 ? m2.length() : std::fabs(r2 * a2);
}

void BiarcInterpolation::ComputeArc(Vec3& pCenter, float& pRadius, float& pAngle, Vec3 point,
                                    Vec3 tangent, Vec3 pointToMid) {
    const Vec3 m = pointToMid;
    const Vec3 n = Vec3::cross(m, tangent);
    const Vec3 perp = Vec3::cross(tangent, n);
    const float den = 2 * Vec3::dot(perp, m);
    if (std::fabs(den) < kEps) {
        pCenter = point + m * 0.5f;
        pRadius = 0;
        pAngle = 0;
        return;
    }
    const float cd = Vec3::dot(m, m) / den;
    pCenter = point + perp * cd;
    pRadius = std::fabs(cd * perp.length());
    if (pRadius < kEps) {
        pAngle = 0;
        return;
    }
    const Vec3 a = (point - pCenter) * (1 / pRadius);
    const Vec3 b = ((point - pCenter) + m) * (1 / pRadius);
    // The angle between two unit vectors. The float arc cosine of their dot product only has
    // steps of about 3.5e-4 rad near 1, which on a nearly straight piece of a long pair gives a
    // sweep far off (or 0) and a path that jumps or runs backwards; the arc tangent of sine over
    // cosine keeps full precision there and is the same angle everywhere else. Its cosine is
    // still clamped to [-1, 1], as rounding can carry the dot product just past it.
    const float cosine = std::clamp(Vec3::dot(a, b), -1.0f, 1.0f);
    const float sine = Vec3::cross(a, b).length();
    pAngle = std::atan2(sine, cosine) * sign(Vec3::dot(perp, m));
}

Vec3 BiarcInterpolation::Interpolate(const Arc& arc1, const Arc& arc2, float frac) {
    const float l1 = arc1.m_arcLen;
    const float l2 = arc2.m_arcLen;
    const float dist = (l1 + l2) * frac;
    if (dist < l1) {
        if (l1 < kEps) return arc1.m_center + arc1.m_axis1;
        const float t = dist / l1;
        if (arc1.m_radius == 0) return arc1.m_center + arc1.m_axis1 * (1 - 2 * t);
        const float s = t * arc1.m_angle;
        return arc1.m_center + arc1.m_axis1 * std::cos(s) + arc1.m_axis2 * std::sin(s);
    }
    if (l2 < kEps) return arc2.m_center + arc2.m_axis1;
    const float t = (dist - l1) / l2;
    if (arc2.m_radius == 0) return arc2.m_center + arc2.m_axis1 * (2 * t - 1);
    const float s = (1 - t) * arc2.m_angle;
    return arc2.m_center + arc2.m_axis1 * std::cos(s) + arc2.m_axis2 * std::sin(s);
}

}  // namespace rv

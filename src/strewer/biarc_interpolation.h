#pragma once
// Biarc interpolation: two circular pieces (either may be straight) that leave p1 along t1, meet
// with a common tangent, and arrive at p2 along t2, the meeting point chosen so both tangent
// segments have the same length. Single precision throughout, as the planters sample it.
#include "platform/math.h"

namespace rv {

class BiarcInterpolation {
  public:
    // One piece. A point of a circular piece at sweep s from its input end point is
    // m_center + m_axis1 cos(s) + m_axis2 sin(s); the first arc runs from s = 0 (p1) to m_angle
    // (the meeting point), the second is stored from the far end, m_angle (meeting point) down to
    // 0 (p2).
    struct Arc {
        Vec3 m_center;        // circle centre; a straight piece's midpoint
        Vec3 m_axis1;         // centre to the input end point; its length is the radius
        Vec3 m_axis2;         // first arc t1 * radius, second t2 * -radius; zero when straight
        float m_radius = 0;   // world units; exactly 0 marks a straight piece
        float m_angle = 0;    // sweep in radians, input end point to the meeting point
        float m_arcLen = 0;   // world units
        bool m_left = false;  // side flag; the line planter sets it, nothing here reads it
    };

    // Replaces both records with the two pieces from p1 (tangent t1) to p2 (tangent t2). The
    // tangents are expected to be unit vectors. Coincident points (closer than 0.01) give two
    // empty pieces; equal tangents across the chord give two semicircles.
    static void ComputeArcs(Arc& pArc1, Arc& pArc2, Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2);

    // The point at `frac` of the pair's length: 0 is p1, 1 is p2; values beyond extend the end
    // pieces. Reads the stored fields only: one sine and one cosine, no allocation.
    static Vec3 Interpolate(const Arc& arc1, const Arc& arc2, float frac);

  private:
    // One piece from its end point, its tangent there and the vector to the meeting point.
    static void ComputeArc(Vec3& pCenter, float& pRadius, float& pAngle, Vec3 point, Vec3 tangent,
                           Vec3 pointToMid);
};

}  // namespace rv

/*
 * Implements the rotation, angle and smoothing arithmetic, with angles in degrees at the interface
 * and radians inside. Rotations are built from an axis, Euler angles or a direction, and
 * EulerMatrix reads the angles back in the same y, x, z order. The angle helpers build on wrap360,
 * which brings a value into 0 up to but not including 360, so differences and smoothing take the
 * short way round.
 */
#include "platform/math.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace rv {

float Vec3::angle(Vec3 a, Vec3 b) {
    float d = std::sqrt(a.sqrLength() * b.sqrLength());
    if (d < 1e-20f) return 0;
    // Rounding can push the quotient just past 1, where acos would return NaN.
    float c = math::clamp(dot(a, b) / d, -1.0f, 1.0f);
    return std::acos(c) * kRad2Deg;
}

Quat Quat::angleAxis(float degrees, Vec3 axis) {
    Vec3 n = axis.normalized();
    // A quaternion holds half the angle: 90 degrees about y gives y = w = 0.7071.
    float h = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quat Quat::euler(Vec3 d) {
    // z first, then x, then y: q = qy * qx * qz.
    Quat qx = angleAxis(d.x, Vec3::right());
    Quat qy = angleAxis(d.y, Vec3::up());
    Quat qz = angleAxis(d.z, Vec3::forward());
    return qy * qx * qz;
}

Quat Quat::normalized() const {
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n < 1e-20f) return {};
    return {x / n, y / n, z / n, w / n};
}

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.normalized();
    if (f.sqrLength() < 1e-12f) return {};
    Vec3 r = Vec3::cross(up, f);
    if (r.sqrLength() < 1e-12f) {
        // Looking straight along `up`: any right vector perpendicular to f will do.
        r = Vec3::cross(std::fabs(f.x) < 0.9f ? Vec3::right() : Vec3::forward(), f);
    }
    r = r.normalized();
    Vec3 u = Vec3::cross(f, r);
    // Columns r, u, f form the rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float tr = m00 + m11 + m22;
    Quat q;
    // Each branch divides by a component that is large enough. A half turn about y has the
    // diagonal -1, 1, -1 and trace -1, so the first formula would divide by 0; the m11 branch gets
    // s = 4 and y = 1.
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quat Quat::slerp(Quat a, Quat b, float t) {
    t = math::clamp01(t);
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation; flipping b makes the blend take the
    // shorter arc.
    if (c < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    // Here the angle th is under about 1.8 degrees and its sine close to 0, so a straight blend,
    // normalized afterwards, replaces the division by s.
    if (c > 0.9995f) {
        Quat r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
               a.w + (b.w - a.w) * t};
        return r.normalized();
    }
    float th = std::acos(c);
    float s = std::sin(th);
    float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
    return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .normalized();
}

float Quat::angle(Quat a, Quat b) {
    // The turn between them, from the relative rotation's vector and scalar parts (exact for
    // small angles, where acos of a value near 1 is not).
    Quat r = a.normalized().inverse() * b.normalized();
    float v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // The absolute value keeps the result within 0 to 180: a relative turn of 350 degrees reads as
    // 10.
    return 2.0f * std::atan2(v, std::fabs(r.w)) * kRad2Deg;
}

namespace {

// The rotation matrix entries of R = Ry * Rx * Rz that the Euler angles are read from, and the
// cosine of the pitch.
struct EulerMatrix {
    float r12, r02, r22, r10, r11, r00, r20, cx;
    explicit EulerMatrix(Quat r) {
        const Quat q = r.normalized();
        r12 = 2 * (q.y * q.z - q.w * q.x);
        r02 = 2 * (q.x * q.z + q.w * q.y);
        r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
        r10 = 2 * (q.x * q.y + q.w * q.z);
        r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
        r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
        r20 = 2 * (q.x * q.z - q.w * q.y);
        // r10 and r11 are the cosine of the pitch times the sine and cosine of the roll, so this
        // root is that cosine without its sign, and the pitch stays within -90 to 90.
        cx = std::sqrt(r10 * r10 + r11 * r11);
    }
    // Pitch from atan2 keeps full precision close to straight up or down.
    float pitch() const { return std::atan2(-r12, cx) * kRad2Deg; }
    // Looking straight up or down, roll and yaw share an axis: it all goes in yaw.
    bool level() const { return cx > 1e-6f; }
    float yaw() const {
        // At pitch 90 only yaw minus roll can be recovered: yaw 30 with roll 10 reads back as yaw
        // 20 and roll 0.
        return level() ? std::atan2(r02, r22) * kRad2Deg : std::atan2(-r20, r00) * kRad2Deg;
    }
    float roll() const { return level() ? std::atan2(r10, r11) * kRad2Deg : 0.0f; }
};

}  // namespace

Vec3 Quat::eulerAngles() const {
    const EulerMatrix m(*this);
    // Wrapping makes negative angles large: a pitch of -10 is returned as 350.
    return {math::wrap360(m.pitch()), math::wrap360(m.yaw()), math::wrap360(m.roll())};
}

float Quat::eulerX() const {
    return math::wrap360(EulerMatrix(*this).pitch());
}

float Quat::eulerY() const {
    return math::wrap360(EulerMatrix(*this).yaw());
}

namespace math {

float wrap360(float d) {
    if (!std::isfinite(d)) return 0;
    float r = std::fmod(d, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r = 0;  // -tiny + 360 rounds up to 360 in float
    if (r == 0) r = 0;       // no negative zero
    return r;
}

// The result lies above -180 and up to 180. From 350 to 10 the difference -340 wraps to 20; from
// 10 to 350 it is 340, which becomes -20.
float deltaAngle(float current, float target) {
    float d = wrap360(target - current);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

// The result is not wrapped: halfway from 350 to 10 is 360.
float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * clamp01(t); }

// Follows the target like a critically damped spring. The caller keeps velocity between calls, one
// variable for each smoothed value; a dt of 0 or less leaves it untouched.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed) {
    smoothTime = std::max(0.0001f, smoothTime);
    if (dt <= 0) return current;
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance limits the speed; goal then stands in for a target that is too far
    // away.
    change = clamp(change, -maxChange, maxChange);
    float goal = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = goal + (change + temp) * decay;
    // Never overshoot the target.
    if ((target - current > 0.0f) == (out > target)) {
        out = target;
        velocity = dt > 0 ? (out - target) / dt : 0;
    }
    return out;
}

float smoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt,
                      float maxSpeed) {
    // Moves the target to the equivalent angle nearest to current, so the result may leave 0..360.
    target = current + deltaAngle(current, target);
    return smoothDamp(current, target, velocity, smoothTime, dt, maxSpeed);
}

float roundHalfEven(float v) {
    if (!std::isfinite(v)) return v;
    float f = std::floor(v);
    float diff = v - f;
    if (diff > 0.5f) return f + 1;
    if (diff < 0.5f) return f;
    // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    return std::fmod(f, 2.0f) == 0 ? f : f + 1;
}

int roundToInt(float v) {
    float r = roundHalfEven(v);
    // Converting a float outside the int range is undefined, so both ends saturate first. The
    // negated test also catches NaN, which becomes the minimum.
    if (!(r > -2147483648.0f)) return std::numeric_limits<int>::min();
    if (!(r < 2147483648.0f)) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

// Rounds to one decimal and drops the sign: 27.8 m/s is 100.08 km/h and gives 100.1.
float speedKmh(float mps) { return roundHalfEven(std::fabs(mps) * 3.6f * 10.0f) * 0.1f; }

}  // namespace math

std::string toString(Vec3 v) {
    char buf[96];
    // Very large components can exceed the buffer; snprintf then cuts the text short but still
    // terminates it.
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return buf;
}

}  // namespace rv

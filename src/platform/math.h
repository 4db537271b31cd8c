#pragma once
// Small value types of the game's left-handed, y-up frame: x right, z forward.
// Angles in degrees at every interface; floats unless a field says otherwise.
#include <cmath>
#include <cstdint>
#include <string>

namespace rv {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
    static constexpr float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(Vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vec3&) const = default;
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float sqrLength() const { return x * x + y * y + z * z; }
    // Unit vector, or zero for a (near) zero vector. Inline: the frame loop calls it thousands of
    // times a frame.
    Vec3 normalized() const {
        float len = length();
        if (len < 1e-12f) return {};
        return *this / len;
    }
    static constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static constexpr Vec3 cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float distance(Vec3 a, Vec3 b) { return (a - b).length(); }
    static constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
    static constexpr Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    // Unsigned angle between two vectors in degrees, 0 when either is zero.
    static float angle(Vec3 a, Vec3 b);
    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
};
inline constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    static constexpr Quat identity() { return {}; }
    // Turn of `degrees` about `axis` (normalised inside).
    static Quat angleAxis(float degrees, Vec3 axis);
    // Euler angles in degrees, applied z first, then x, then y.
    static Quat euler(Vec3 degrees);
    static Quat euler(float x, float y, float z) { return euler(Vec3{x, y, z}); }
    // Rotation whose forward (+z) points along `forward` and whose up is as close to `up` as it can be.
    static Quat lookRotation(Vec3 forward, Vec3 up = Vec3::up());
    // Spherical interpolation along the shorter arc, t clamped to [0, 1].
    static Quat slerp(Quat a, Quat b, float t);
    static float angle(Quat a, Quat b);  // degrees
    // Euler angles of this rotation in degrees, each in [0, 360).
    Vec3 eulerAngles() const;
    // eulerAngles().x and .y to the bit, each worked out alone (a third of the work).
    float eulerX() const;
    float eulerY() const;
    Quat inverse() const { return {-x, -y, -z, w}; }
    Quat normalized() const;
    Quat operator*(Quat o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vec3 operator*(Vec3 v) const {
        // v' = v + 2w(q x v) + 2 q x (q x v)
        Vec3 q{x, y, z};
        Vec3 t = Vec3::cross(q, v) * 2.0f;
        return v + t * w + Vec3::cross(q, t);
    }
    constexpr bool operator==(const Quat&) const = default;
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color grey() { return {0.5f, 0.5f, 0.5f, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

// Screen rectangle: x, y from the top-left corner, y downward, in pixels.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
    constexpr bool contains(Vec2 p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    constexpr bool operator==(const Rect&) const = default;
};

namespace math {
constexpr float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr float clamp01(float v) { return clamp(v, 0.0f, 1.0f); }
constexpr float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }
// Angle wrapped into [0, 360).
float wrap360(float degrees);
// Shortest signed difference from `current` to `target`, in (-180, 180].
float deltaAngle(float current, float target);
// Interpolates angles along the shorter way round; t clamped to [0, 1].
float lerpAngle(float a, float b, float t);
// Moves `current` toward `target` like a critically damped spring that settles in about
// `smoothTime` seconds; `velocity` carries the spring's state between calls.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed = INFINITY);
float smoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt,
                      float maxSpeed = INFINITY);
// Nearest whole number, ties to the even neighbour (2.5 -> 2, 3.5 -> 4).
float roundHalfEven(float v);
int roundToInt(float v);
// Speed as the game shows it: |v| * 3.6 in km/h, rounded to one decimal (ties to even).
float speedKmh(float metresPerSecond);
}  // namespace math

std::string toString(Vec3 v);

}  // namespace rv

#pragma once
// 4x4 matrices for the GL side of the window, column-major as GL wants them.
//
// The world is left-handed (x right, y up, z forward) and GL's eye space is right-handed looking
// down -z, so the view matrix flips z after undoing the camera's pose: nothing comes out mirrored.
#include "platform/math.h"

namespace rv::gl {

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    Mat4 operator*(const Mat4& o) const;
    Vec3 transformPoint(Vec3 p) const;  // w assumed 1, no divide
    // x, y, z of the product with (p, 1) divided by w; w itself in `w` when asked.
    Vec3 project(Vec3 p, float* w = nullptr) const;
};

// Translation * rotation * scale of an object's world pose.
Mat4 trs(Vec3 position, Quat rotation, Vec3 scale);
// Inverse of a rigid pose (no scale): the world-to-camera transform.
Mat4 inverseRigid(Vec3 position, Quat rotation);
// World to GL eye space for a camera at `position` looking along its rotated +z.
Mat4 viewMatrix(Vec3 position, Quat rotation);
// GL perspective: vertical field of view in degrees; aspect = width / height.
Mat4 perspective(float fovDegrees, float aspect, float nearClip, float farClip);
// General inverse; false (and `out` untouched) for a singular matrix.
bool invert(const Mat4& m, Mat4& out);
// Upper 3x3 of the inverse transpose of `model`, for normals (column-major, 9 floats).
void normalMatrix(const Mat4& model, float out[9]);

// A sphere against the six planes of a view-projection's frustum.
struct Frustum {
    float planes[6][4] = {};
    static Frustum from(const Mat4& viewProj);
    bool intersectsSphere(Vec3 centre, float radius) const;
};

// Screen pixel (top-left origin, y down) of a world point under a view-projection; false when the
// point is behind the eye.
bool worldToPixel(const Mat4& viewProj, Vec3 world, int width, int height, Vec2& out);

}  // namespace rv::gl

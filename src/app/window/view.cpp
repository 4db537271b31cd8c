/*
 * Builds the matrices that carry a point from object space to world, eye, clip space and finally
 * pixels, and tests spheres against the visible volume. Vectors are columns, so in a product the
 * right-hand matrix acts first: projection * view * model. A new Mat4 is the identity, and the
 * builders fill in only the entries that differ. Frustum::from and worldToPixel both take the
 * combined projection and view, and both rely on clip w growing with the distance in front of the
 * camera.
 */
#include "app/window/view.h"

#include <cmath>

namespace rv::gl {

// Applying the result equals applying `o` first and this matrix second.
Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, c);
            r.at(row, c) = s;
        }
    return r;
}

Vec3 Mat4::transformPoint(Vec3 p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec3 Mat4::project(Vec3 p, float* wOut) const {
    Vec3 v = transformPoint(p);
    float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    if (wOut) *wOut = w;
    // With w near zero the point has no finite projection, so the undivided product comes back;
    // callers needing to tell the cases apart ask for w.
    if (std::fabs(w) < 1e-12f) return v;
    return v / w;
}

Mat4 trs(Vec3 position, Quat rotation, Vec3 scale) {
    // Columns are the rotated axes, so the matrix agrees with Quat * Vec3 by construction.
    Vec3 ax = rotation * Vec3{scale.x, 0, 0};
    Vec3 ay = rotation * Vec3{0, scale.y, 0};
    Vec3 az = rotation * Vec3{0, 0, scale.z};
    // Starts as the identity, so the bottom row stays 0, 0, 0, 1. Each axis was scaled before
    // being rotated, which keeps the scale along the object's own axes.
    Mat4 r;
    r.at(0, 0) = ax.x, r.at(1, 0) = ax.y, r.at(2, 0) = ax.z;
    r.at(0, 1) = ay.x, r.at(1, 1) = ay.y, r.at(2, 1) = ay.z;
    r.at(0, 2) = az.x, r.at(1, 2) = az.y, r.at(2, 2) = az.z;
    r.at(0, 3) = position.x, r.at(1, 3) = position.y, r.at(2, 3) = position.z;
    return r;
}

Mat4 inverseRigid(Vec3 position, Quat rotation) {
    Quat inv = rotation.inverse();
    Vec3 ax = inv * Vec3::right(), ay = inv * Vec3::up(), az = inv * Vec3::forward();
    // Undoing the pose gives inv * (p - position), so the translation is the negated position
    // turned by the inverse. An unrotated camera at z = -10 gets t.z = 10, placing the world
    // origin 10 units ahead.
    Vec3 t = inv * (-position);
    Mat4 r;
    r.at(0, 0) = ax.x, r.at(1, 0) = ax.y, r.at(2, 0) = ax.z;
    r.at(0, 1) = ay.x, r.at(1, 1) = ay.y, r.at(2, 1) = ay.z;
    r.at(0, 2) = az.x, r.at(1, 2) = az.y, r.at(2, 2) = az.z;
    r.at(0, 3) = t.x, r.at(1, 3) = t.y, r.at(2, 3) = t.z;
    return r;
}

Mat4 viewMatrix(Vec3 position, Quat rotation) {
    Mat4 flip;
    flip.at(2, 2) = -1;
    // The flip stands on the left so that it acts last, in camera space; on the right it would
    // mirror the world instead. The rotation is normalized because inverseRigid expects a pose
    // without scale.
    return flip * inverseRigid(position, rotation.normalized());
}

Mat4 perspective(float fovDegrees, float aspect, float nearClip, float farClip) {
    // Degenerate camera settings would divide by zero; keep them in a drawable range.
    if (!(fovDegrees > 0.1f)) fovDegrees = 0.1f;
    if (fovDegrees > 179.0f) fovDegrees = 179.0f;
    // Written as a negated comparison, like the other lower limits here, so that NaN also takes
    // the fallback.
    if (!(aspect > 1e-6f)) aspect = 1;
    if (!(nearClip > 1e-4f)) nearClip = 1e-4f;
    if (!(farClip > nearClip * 1.001f)) farClip = nearClip * 1.001f + 1e-3f;
    float f = 1.0f / std::tan(fovDegrees * 0.5f * kDeg2Rad);
    Mat4 p;
    p.m[0] = f / aspect;
    p.m[5] = f;
    // Maps eye depth -near to -1 and -far to +1 after the divide. With near 1 and far 3, m[10] is
    // -2 and m[14] is -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    p.m[10] = (farClip + nearClip) / (nearClip - farClip);
    // Makes clip w equal to -z in eye space, positive in front of the camera; worldToPixel uses
    // that sign.
    p.m[11] = -1;
    p.m[14] = 2 * farClip * nearClip / (nearClip - farClip);
    // The identity left a 1 here, which would add 1 to every w.
    p.m[15] = 0;
    return p;
}

bool invert(const Mat4& mat, Mat4& out) {
    // Cofactor expansion (the classic 4x4 form), column-major like everything here.
    const float* m = mat.m;
    // Collects the transposed cofactors apart from the output, so `out` may be the same matrix as
    // `mat`.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of the cofactor result times the first column of the input gives the
    // determinant.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // The first test rejects zero, tiny and NaN determinants, the second infinite ones. Nothing
    // has been written to `out` yet.
    if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det)) return false;
    float s = 1.0f / det;
    for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * s;
    return true;
}

// Normals need the inverse transpose to stay perpendicular under uneven scale: a scale of (2, 1,
// 1) yields the diagonal 0.5, 1, 1. Translation is ignored, and the transformed normals are
// generally not unit length.
void normalMatrix(const Mat4& model, float out[9]) {
    float a = model.at(0, 0), b = model.at(0, 1), c = model.at(0, 2);
    float d = model.at(1, 0), e = model.at(1, 1), f = model.at(1, 2);
    float g = model.at(2, 0), h = model.at(2, 1), i = model.at(2, 2);
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    float det = a * A + b * B + c * C;
    // A zero scale flattens the object; its normals do not matter then, only that they are finite.
    float s = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
    // Inverse transpose = cofactor matrix / det; stored column-major.
    out[0] = A * s, out[1] = D * s, out[2] = G * s;
    out[3] = B * s, out[4] = E * s, out[5] = H * s;
    out[6] = C * s, out[7] = F * s, out[8] = I * s;
}

// A point is inside when -w <= x, y, z <= w in clip space. Each bound becomes a plane, the w row
// plus or minus an axis row, that is non-negative on the inner side.
Frustum Frustum::from(const Mat4& vp) {
    Frustum f;
    auto row = [&](int r, int k) { return vp.at(r, k); };
    for (int i = 0; i < 6; ++i) {
        // Planes come in pairs per axis: i = 3 gives axis 1 with sign -1, so w - y >= 0, the top
        // plane.
        int axis = i / 2;
        float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        float len = 0;
        for (int k = 0; k < 4; ++k) {
            f.planes[i][k] = row(3, k) + sign * row(axis, k);
            if (k < 3) len += f.planes[i][k] * f.planes[i][k];
        }
        // Only the normal's three components count towards the length, so that dividing turns the
        // plane value into a distance in world units, comparable with a sphere's radius.
        len = std::sqrt(len);
        if (len > 1e-20f)
            for (float& v : f.planes[i]) v /= len;
    }
    return f;
}

// Rejects a sphere only when it lies wholly outside one plane. One near a corner can pass while
// out of view, so true means "perhaps visible".
bool Frustum::intersectsSphere(Vec3 c, float radius) const {
    for (auto& p : planes)
        if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -radius) return false;
    return true;
}

bool worldToPixel(const Mat4& viewProj, Vec3 world, int width, int height, Vec2& out) {
    float w = 0;
    Vec3 ndc = viewProj.project(world, &w);
    // Checked before `out` is written; a point behind the eye would otherwise land mirrored on the
    // screen.
    if (!(w > 1e-6f)) return false;
    // On a 1280 x 720 screen, ndc (0, 0) becomes (640, 360), and ndc y = 1 becomes row 0. Points
    // beside the view still succeed, with coordinates outside the screen.
    out = {(ndc.x + 1) * 0.5f * float(width), (1 - ndc.y) * 0.5f * float(height)};
    return true;
}

}  // namespace rv::gl

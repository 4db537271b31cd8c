/*
 * Converts between screen pixels and world space for a camera, and picks the main camera of a
 * scene. Both conversions start from the viewport's pixel rectangle, worked out at each call from
 * the current screen size, and undo each other, including the flip between y down on screen and y
 * up in the view.
 */
#include "platform/camera.h"

#include <algorithm>

#include "platform/engine.h"

namespace rv {

Rect Camera::pixelRect() const {
    Engine& e = engine();
    float w = float(std::max(1, e.screenWidth())), h = float(std::max(1, e.screenHeight()));
    // Edges are clamped, not the width: x -0.25 with width 0.5 on an 800 pixel screen gives 0 to
    // 200. NaN and infinity become 0.
    auto frac = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    float x0 = frac(viewport.x), y0 = frac(viewport.y);
    float x1 = frac(viewport.x + viewport.width), y1 = frac(viewport.y + viewport.height);
    return {x0 * w, y0 * h, std::max(x1 - x0, 0.0f) * w, std::max(y1 - y0, 0.0f) * h};
}

float Camera::aspect() const {
    Rect r = pixelRect();
    return r.width > 0 && r.height > 0 ? r.width / r.height : 1.0f;
}

float Camera::tanHalfFov() const {
    // Game code can set any value, so the limits keep the tangent finite and above 0.
    float fov = std::isfinite(fieldOfView) ? std::clamp(fieldOfView, 1e-3f, 179.0f) : 60.0f;
    return std::tan(fov * 0.5f * kDeg2Rad);
}

Ray Camera::screenPointToRay(Vec2 s) const {
    Rect r = pixelRect();
    float w = std::max(r.width, 1.0f), h = std::max(r.height, 1.0f);
    float ndcX = ((s.x - r.x) / w) * 2 - 1;
    float ndcY = 1 - ((s.y - r.y) / h) * 2;
    float t = tanHalfFov();
    Vec3 local{ndcX * t * aspect(), ndcY * t, 1};
    Vec3 dir = transform().rotation() * local;
    return {transform().position(), dir.normalized()};
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    Rect r = pixelRect();
    Vec3 local = transform().rotation().inverse() * (world - transform().position());
    float t = tanHalfFov();
    // Level with the camera the division has no useful result, so the viewport's centre stands in.
    if (std::fabs(local.z) < 1e-6f) return {r.x + r.width * 0.5f, r.y + r.height * 0.5f, local.z};
    float ndcX = local.x / (local.z * t * aspect());
    float ndcY = local.y / (local.z * t);
    return {r.x + (ndcX + 1) * 0.5f * r.width, r.y + (1 - ndcY) * 0.5f * r.height, local.z};
}

// Asked every frame (the listener, anchors, the renderer): walks the scene without building a list.
Camera* Camera::main(Scene& scene) {
    Camera* first = nullptr;
    Camera* tagged = nullptr;
    scene.forEachComponent<Camera>([&](Camera& c) {
        if (!c.enabled() || c.destroying()) return true;
        if (c.object().tag == "MainCamera") {
            tagged = &c;
            // Returning false ends the walk.
            return false;
        }
        if (!first) first = &c;
        return true;
    });
    return tagged ? tagged : first;
}

}  // namespace rv

/*
 * Casts a ray through the middle of the screen rectangle and puts the object where that ray meets
 * a plane ahead of the camera, sized to match, at start and again when the screen size changes.
 */
#include "modes/screen_anchor.h"

#include <cmath>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/registry.h"

namespace rv {

void screenAnchor::onStart() {
    place();
}

void screenAnchor::onLateFrame() {
    // Only a new screen size moves it, so the collider is not rebuilt every frame.
    if (engine().screenWidth() != width_ || engine().screenHeight() != height_) place();
}

bool screenAnchor::place() {
    Camera* cam = Camera::main(scene());
    if (!cam) return false;
    // Stored only once a camera is found, so a start or resize without one is tried again at the
    // next late frame.
    width_ = engine().screenWidth();
    height_ = engine().screenHeight();
    const float w = float(width_), h = float(height_);
    Vec2 lo{anchorMin.x * w + offsetMin.x, anchorMin.y * h + offsetMin.y};
    Vec2 hi{anchorMax.x * w + offsetMax.x, anchorMax.y * h + offsetMax.y};
    Vec2 centre = (lo + hi) * 0.5f;
    Ray ray = cam->screenPointToRay(centre);
    Vec3 forward = cam->transform().forward();
    float along = Vec3::dot(ray.direction, forward);
    if (!(along > 1e-4f) || !(distance > 0)) return false;
    // World units per pixel on the plane `distance` ahead of the camera.
    float perPixel =
        2 * distance * std::tan(cam->fieldOfView * 0.5f * kDeg2Rad) / std::max(1.0f, h);
    // Dividing by the cosine keeps the depth at `distance` off centre too: with cosine 0.8,
    // distance 10 means 12.5 along the ray.
    transform().setPosition(ray.origin + ray.direction * (distance / along));
    transform().setRotation(cam->transform().rotation());
    // At 60 degrees, distance 10 and height 1080, 100 pixels become about 1.07 units.
    transform().setLocalScale(
        {std::fabs(hi.x - lo.x) * perPixel, std::fabs(hi.y - lo.y) * perPixel, depth});
    return true;
}

RV_COMPONENT(screenAnchor, t) {
    t.field("anchorMin", &screenAnchor::anchorMin);
    t.field("offsetMin", &screenAnchor::offsetMin);
    t.field("anchorMax", &screenAnchor::anchorMax);
    t.field("offsetMax", &screenAnchor::offsetMax);
    t.field("distance", &screenAnchor::distance);
    t.field("depth", &screenAnchor::depth);
}

}  // namespace rv

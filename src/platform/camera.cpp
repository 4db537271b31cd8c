#include "platform/camera.h"

#include "platform/engine.h"

namespace rv {

float Camera::aspect() const {
    Engine& e = engine();
    return e.screenHeight() > 0 ? float(e.screenWidth()) / float(e.screenHeight()) : 1.0f;
}

Ray Camera::screenPointToRay(Vec2 s) const {
    Engine& e = engine();
    float w = float(std::max(1, e.screenWidth())), h = float(std::max(1, e.screenHeight()));
    float ndcX = (s.x / w) * 2 - 1;
    float ndcY = 1 - (s.y / h) * 2;
    float tanHalf = std::tan(fieldOfView * 0.5f * kDeg2Rad);
    Vec3 local{ndcX * tanHalf * aspect(), ndcY * tanHalf, 1};
    Vec3 dir = transform().rotation() * local;
    return {transform().position(), dir.normalized()};
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    Engine& e = engine();
    Vec3 local = transform().rotation().inverse() * (world - transform().position());
    float tanHalf = std::tan(fieldOfView * 0.5f * kDeg2Rad);
    if (std::fabs(local.z) < 1e-6f) return {0, 0, local.z};
    float ndcX = local.x / (local.z * tanHalf * aspect());
    float ndcY = local.y / (local.z * tanHalf);
    return {(ndcX + 1) * 0.5f * float(e.screenWidth()), (1 - ndcY) * 0.5f * float(e.screenHeight()), local.z};
}

Camera* Camera::main(Scene& scene) {
    Camera* first = nullptr;
    for (auto* c : scene.findComponents<Camera>()) {
        if (!c->enabled()) continue;
        if (c->object().tag == "MainCamera") return c;
        if (!first) first = c;
    }
    return first;
}

}  // namespace rv

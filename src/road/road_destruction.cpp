#include "road/road_destruction.h"

#include "platform/object.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace rv {

void roadDestruction::onStart() {
    // The last "Chassis" in scene order wins; the body is meant to be the only one.
    auto bodies = scene().findAllByName("Chassis");
    if (!bodies.empty()) playerDriver = Ref<GameObject>(bodies.back());
}

void roadDestruction::onFrame() {
    GameObject* body = playerDriver.get();
    if (!body) return;
    float d = Vec3::distance(transform().position(), body->transform().position());
    if (d > float(destroyInMeters)) scene().destroy(object());
}

RV_COMPONENT(roadDestruction, t) {
    t.field("destroyInMeters", &roadDestruction::destroyInMeters);
}

}  // namespace rv

/*
 * Finds a child by exact name and uses that to fetch or build a ring of marker objects under a
 * component's object. Repeated calls reuse the same parent and only add what is missing.
 */
#include "platform/markers.h"

#include "platform/component.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

GameObject* directChild(Transform& parent, std::string_view name) {
    for (int i = 0; i < parent.childCount(); ++i)
        if (Transform* c = parent.child(i); c->object().name() == name) return &c->object();
    return nullptr;
}

GameObject& markerCircle(Component& owner, int count, float radius) {
    GameObject* m = directChild(owner.transform(), "Markers");
    if (!m) {
        m = &owner.scene().createObject("Markers");
        m->transform().setParent(&owner.transform(), false);
        m->transform().setLocalPosition({0, 0, 0});
    }
    const float step = count > 0 ? 360.0f / float(count) : 0.0f;
    // For count 3 with one child present, n runs 2, 1, placing markers at 240 and 120 degrees.
    // Surplus children make n start negative, so none are removed.
    for (int n = count - m->transform().childCount(); n > 0; --n) {
        GameObject& marker = owner.scene().createObject("");
        marker.transform().setParent(&m->transform(), false);
        marker.transform().setLocalPosition(Quat::angleAxis(float(n) * step, Vec3::up()) * Vec3{-radius, 0, 0});
    }
    return *m;
}

}  // namespace rv

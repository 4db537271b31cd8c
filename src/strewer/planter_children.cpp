/*
 * Looks up a planter's child by name among its direct children, and makes "Objects" only when that
 * search finds none, so a second call returns what the first one made.
 */
#include "strewer/planter_children.h"

#include "platform/component.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

GameObject* directChild(Transform& parent, std::string_view name) {
    for (int i = 0; i < parent.childCount(); ++i)
        if (Transform* c = parent.child(i); c->object().name() == name) return &c->object();
    return nullptr;
}

GameObject& objectsChild(Component& planter) {
    if (GameObject* o = directChild(planter.transform(), "Objects")) return *o;
    GameObject& o = planter.scene().createObject("Objects");
    o.transform().setParent(&planter.transform(), false);
    o.transform().setLocalPosition({0, 0, 0});
    // A world rotation, unlike the local position and scale, so the child starts level even under
    // a tilted planter.
    o.transform().setRotation(Quat::identity());
    o.transform().setLocalScale({1, 1, 1});
    return o;
}

}  // namespace rv

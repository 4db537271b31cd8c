/*
 * Finds a planter's "Objects" child by name, or makes one under it.
 */
#include "strewer/planter_children.h"

#include "platform/component.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

GameObject& objectsChild(Component& planter) {
    // An existing child is returned as it stands; its transform is not reset.
    if (GameObject* o = directChild(planter.transform(), "Objects")) return *o;
    GameObject& o = planter.scene().createObject("Objects");
    o.transform().setParent(&planter.transform(), false);
    o.transform().setLocalPosition({0, 0, 0});
    o.transform().setRotation(Quat::identity());
    o.transform().setLocalScale({1, 1, 1});
    return o;
}

}  // namespace rv

#pragma once
// The children both planters keep: "Markers" holds the markers a designer moves, "Objects" the
// copies planted from them.
#include "platform/markers.h"  // directChild

namespace rv {

class Component;
class GameObject;
// The planter's "Objects", made when missing: at the planter's origin, level, scale 1.
GameObject& objectsChild(Component& planter);

}  // namespace rv

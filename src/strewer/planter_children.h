#pragma once
// The children both planters keep: "Markers" holds the markers a designer moves, "Objects" the
// copies planted from them.
#include <string_view>

namespace rv {

class Component;
class GameObject;
class Transform;

// The direct child of that name (not a deeper one, as a path lookup would also find), or null.
GameObject* directChild(Transform& parent, std::string_view name);
// The planter's "Objects", made when missing: at the planter's origin, level, scale 1.
GameObject& objectsChild(Component& planter);

}  // namespace rv

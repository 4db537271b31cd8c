#pragma once
// Outlines an editor shapes by hand (a ground area, a planting area): their corners are the
// children of the owner's "Markers" object, which a designer moves about.
#include <string_view>

namespace rv {

class Component;
class GameObject;
class Transform;

// The first direct child of `parent` named `name`, or null; deeper ones do not count.
GameObject* directChild(Transform& parent, std::string_view name);

// The owner's "Markers" child, made at the owner's origin when missing (its rotation and scale as
// they come), topped up to `count` unnamed markers: the new ones on a circle of `radius` about
// it, markers n = count - existing .. 1 at n * 360/count degrees about the up axis from -x.
GameObject& markerCircle(Component& owner, int count = 3, float radius = 10);

}  // namespace rv

#pragma once
// Planting: the copies of the planters' templates under their "Objects", made anew each time
// from `randomSeed` with a generator of their own, so a scene plants the same copies every run
// and the engine's shared generator is left alone.
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace rv {

class GameObject;
class Scene;
class StrewerLine;
class StrewerArea;

namespace planting {

// No planting makes more copies than this in one go: a tiny cloning distance or a huge density
// would otherwise fill memory. The rest is dropped with a log line.
inline constexpr int kMaxCopies = 100000;

// The layer numbers of a line's `pattern`: numbers from 0 separated by spaces or commas
// ("0 1 1 2"), or letters, one layer each ("aab": a is layer 0, b layer 1); empty for the empty
// text. Null when the text holds anything else.
std::optional<std::vector<int>> parsePattern(const std::string& pattern);

// Takes out of "Objects" the copies an earlier planting made (children carrying
// FlaggedByStrewer); children placed by hand stay. They leave at once (inactive, unparented) and
// are destroyed at the end of the frame.
void clearPlanted(Scene& scene, GameObject* objects);

// Plants and returns the new copies, in planting order; `from`, when given, gets each copy's
// template alongside. A merged mesh (combineMeshes) is not among the copies.
std::vector<GameObject*> plantLine(StrewerLine& line, std::vector<TemplateRef>* from = nullptr);
std::vector<GameObject*> plantArea(StrewerArea& area, std::vector<TemplateRef>* from = nullptr);

// Merges the meshes drawn by `copies` into one mesh per material under `objects` (one new child
// per material, carrying FlaggedByStrewer); the copies stop drawing but keep their colliders.
void combineMeshes(Scene& scene, GameObject& objects, const std::vector<GameObject*>& copies);

}  // namespace planting
}  // namespace rv

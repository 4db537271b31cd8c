#pragma once
// What to say when a path typed on the command line names no object of the scene.
#include <string>

namespace rv {

class Scene;

// `no object "PATH" in scene NAME`, then the nearest object path when one is near enough to be a
// slip, else the objects that carry `component` (when one is named), so the message says what to
// type instead.
std::string noObjectMessage(const Scene& scene, const std::string& path, const std::string& component = "");

}  // namespace rv

/*
 * Walks the scene's active objects once, gathering their paths and those that carry the component,
 * then ends the message at the first hint that applies: a near name first, the carriers only when
 * there is none.
 */
#include "app/object_lookup.h"

#include <vector>

#include "platform/names.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

std::string noObjectMessage(const Scene& scene, const std::string& path, const std::string& component) {
    std::string message = "no active object \"" + path + "\" in scene " + scene.name();
    std::vector<std::string> paths, carrying;
    for (const auto& o : scene.objects()) {
        if (!o->activeInHierarchy()) continue;
        paths.push_back(o->path());
        if (!component.empty() && o->getComponent(component)) carrying.push_back(paths.back());
    }
    if (std::string near = closestName(path, paths); !near.empty())
        return message + "; did you mean \"" + near + "\"?";
    if (component.empty()) return message;
    if (carrying.empty()) return message + "; no object in it has a " + component;
    constexpr size_t kShown = 8;
    message += "; objects with a " + component + ": ";
    for (size_t i = 0; i < carrying.size() && i < kShown; ++i) message += (i ? ", " : "") + carrying[i];
    // With 11 carriers the first 8 are named, then "and 3 more".
    if (carrying.size() > kShown) message += " and " + std::to_string(carrying.size() - kShown) + " more";
    return message;
}

}  // namespace rv

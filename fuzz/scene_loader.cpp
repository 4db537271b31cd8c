// Arbitrary bytes into the scene and template loader: the only allowed answer besides a loaded
// tree is a ContentError that names the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/content.h"
#include "platform/object.h"
#include "platform/resources.h"

namespace {

rv::Content& content() {
    // One loader for the whole run, like a game session: templates named by the input are read
    // from the real assets folder and cached.
    static rv::Resources resources(RV_ASSETS_DIR);
    static rv::Content c(resources);
    return c;
}

// A loaded tree stays inside the loader's limits, however the input got there.
void checkLimits(const std::vector<std::unique_ptr<rv::GameObject>>& objects) {
    if (objects.size() > rv::kMaxObjectsPerLoad) __builtin_trap();
    for (auto& o : objects) {
        int depth = 1;
        for (auto* t = o->transform().parent(); t; t = t->parent()) ++depth;
        if (depth > rv::kMaxObjectDepth) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto scene = content().parseScene(text, "fuzz.json", "fuzz");
        // Whatever loaded is a consistent tree: every root is a root.
        for (auto* r : scene->roots)
            if (!r || r->transform().parent()) __builtin_trap();
        checkLimits(scene->objects);
    } catch (const rv::ContentError& e) {
        // Problems inside a referenced template are reported where the reference is.
        if (e.file() != "fuzz.json") __builtin_trap();
    }
    try {
        auto t =
            content().parseTemplate(text, "fuzz_tmpl.json", "fuzz_tmpl", "templates/fuzz_tmpl");
        // One tree, or several roots (and then no single root to copy).
        if (bool(t->root()) == !t->roots.empty() || t->name.empty()) __builtin_trap();
        for (auto* r : t->roots)
            if (!r || r->transform().parent()) __builtin_trap();
        checkLimits(t->objects);
    } catch (const rv::ContentError& e) {
        if (e.file() != "fuzz_tmpl.json") __builtin_trap();
    }
    return 0;
}

#pragma once
// A world for tests: an engine over the real assets folder with an empty scene, and a few lines to
// build objects, load tiny JSON scenes and step frames, physics steps or seconds.
#include <string>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/scene.h"

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace rv::test {

class World {
public:
    explicit World(uint64_t seed = 1, int width = 1280, int height = 720)
        : engine(EngineConfig{RV_ASSETS_DIR, {}, seed, width, height}) {}

    Engine engine;
    static constexpr float kFrame = 1.0f / 60.0f;

    Scene& scene() { return engine.scene(); }
    Time& time() { return engine.time(); }
    Input& input() { return engine.input(); }

    GameObject& make(const std::string& name, Vec3 position = {}, GameObject* parent = nullptr) {
        GameObject& o = scene().createObject(name, parent ? &parent->transform() : nullptr);
        o.transform().setPosition(position);
        return o;
    }
    template <class T>
    T& add(GameObject& o) {
        return o.addComponent<T>();
    }

    // Frames of `dt` seconds (default 1/60).
    void frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) engine.frame(dt);
    }
    void frame(float dt = kFrame) { engine.frame(dt); }
    // Frames of one fixed step each, so every frame runs exactly one physics step.
    void physicsSteps(int n) { frames(n, engine.time().fixedDeltaTime); }
    // Frames of `dt` until at least `s` more seconds of game time have passed.
    void seconds(double s, float dt = kFrame) {
        double until = engine.time().time + s - 1e-9;
        while (engine.time().time < until) engine.frame(dt);
    }

    // Replaces the scene with one built from JSON text ({"objects": [...]}).
    void loadSceneJson(const std::string& text, const std::string& name = "test") {
        engine.loadSceneNow(engine.content().parseScene(text, "test.json", name));
    }
    // Where a broken template is reported (its JSON pointer), or "" when it loads.
    std::string templateErrorAt(const std::string& text) {
        try {
            templateJson(text);
            return "";
        } catch (const ContentError& e) {
            return e.where();
        }
    }
    TemplateRef templateJson(const std::string& text, const std::string& name = "tmpl") {
        return engine.content().parseTemplate(text, name + ".json", name, "templates/" + name);
    }
};

}  // namespace rv::test

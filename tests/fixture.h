#pragma once
// A world for tests: an engine over an assets folder (the real one unless a test brings its own
// stub) with an empty scene, and a few lines to build objects, load tiny JSON scenes and step
// frames, physics steps or seconds.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "draw_list.h"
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
        : World(RV_ASSETS_DIR, seed, width, height) {}
    explicit World(const std::filesystem::path& assets, uint64_t seed = 1, int width = 1280,
                   int height = 720)
        : engine(EngineConfig{assets, {}, seed, width, height}) {}
    explicit World(EngineConfig config) : engine(std::move(config)) {}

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

    // Axis values held for every following frame, as a driver's hands hold them.
    void holdAxes(std::vector<std::pair<std::string, float>> axes) {
        engine.beforeFrame = [axes = std::move(axes)](Engine& e) {
            for (auto& [name, value] : axes) e.input().setAxisOverride(name, value);
        };
    }

    // Names of the scenes loaded so far, in order.
    std::vector<std::string> loads() const {
        std::vector<std::string> out;
        for (auto& l : engine.sceneLoads()) out.push_back(l.name);
        return out;
    }

    // What the last GUI pass drew.
    DrawList drawn() { return DrawList(engine.gui()); }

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
    // The error of a template "bad" holding one MeshFilter of this shape, or none when it loads.
    std::optional<ContentError> meshShapeError(const std::string& shape) {
        try {
            templateJson(std::string(R"({"name": "bad", "components": [{"type": "MeshFilter", "shape": )") + shape +
                             "}]}",
                         "bad");
            return std::nullopt;
        } catch (const ContentError& e) {
            return e;
        }
    }
    TemplateRef templateJson(const std::string& text, const std::string& name = "tmpl") {
        return engine.content().parseTemplate(text, name + ".json", name, "templates/" + name);
    }
};

}  // namespace rv::test

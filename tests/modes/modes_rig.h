#pragma once
// An engine over a small assets folder of its own: empty stand-ins for the scenes the modes move
// between, and the fade texture, so tests see which scene was asked for without loading a road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv::test {

inline std::filesystem::path stubAssets(bool withFadeTexture = true) {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("rv_modes_") + std::to_string(::getpid()) + "_" +
                       (info ? std::string(info->test_suite_name()) + "_" + info->name() : "x") +
                       (withFadeTexture ? "" : "_bare");
    for (char& c : leaf)
        if (c == '/') c = '_';
    fs::path root = fs::temp_directory_path() / leaf;
    fs::remove_all(root);
    fs::create_directories(root / "scenes");
    fs::create_directories(root / "textures");
    for (const char* s : {"CarMenu", "demo_countDown", "demo_curvatureControls", "LevelComplete"})
        std::ofstream(root / "scenes" / (std::string(s) + ".json")) << R"({"objects": []})";
    if (withFadeTexture)
        fs::copy_file(fs::path(RV_ASSETS_DIR) / "textures" / "black_texture.png",
                      root / "textures" / "black_texture.png");
    return root;
}

struct ModesWorld {
    explicit ModesWorld(int width = 1280, int height = 720, bool withFadeTexture = true)
        : assets(stubAssets(withFadeTexture)), engine(EngineConfig{assets, {}, 1, width, height}) {}
    ~ModesWorld() {
        std::error_code ec;
        std::filesystem::remove_all(assets, ec);
    }

    std::filesystem::path assets;
    Engine engine;
    static constexpr float kFrame = 1.0f / 60.0f;

    Scene& scene() { return engine.scene(); }
    Input& input() { return engine.input(); }
    GameObject& make(const std::string& name, Vec3 position = {}, GameObject* parent = nullptr) {
        GameObject& o = scene().createObject(name, parent ? &parent->transform() : nullptr);
        o.transform().setPosition(position);
        return o;
    }
    // Makes one stand-in scene fail its load checks, as a scene with a typo in it would.
    void breakScene(const std::string& name) {
        std::ofstream(assets / "scenes" / (name + ".json"))
            << R"({"objects": [{"name": "Broken", "components": [{"type": "noSuchType"}]}]})";
    }
    void repairScene(const std::string& name) {
        std::ofstream(assets / "scenes" / (name + ".json")) << R"({"objects": []})";
    }
    void frame(float dt = kFrame) { engine.frame(dt); }
    void frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) engine.frame(dt);
    }
    // Frames until at least `s` more seconds of game time have passed.
    void seconds(double s, float dt = kFrame) {
        double until = engine.time().time + s - 1e-9;
        while (engine.time().time < until) engine.frame(dt);
    }
    // Names of the scenes loaded so far, in order.
    std::vector<std::string> loads() const {
        std::vector<std::string> out;
        for (auto& l : engine.sceneLoads()) out.push_back(l.name);
        return out;
    }
    // Labels of the last GUI pass drawn by one component type.
    std::vector<GuiCommand> drawn(const std::string& owner,
                                  GuiCommand::Kind kind = GuiCommand::Label) const {
        std::vector<GuiCommand> out;
        for (auto& c : const_cast<Engine&>(engine).gui().drawList())
            if (c.owner == owner && c.kind == kind) out.push_back(c);
        return out;
    }
};

// What a label looks like on screen: the style's text colour under the GUI tint.
inline Color shown(const GuiCommand& c) {
    return {c.style.textColor.r * c.tint.r, c.style.textColor.g * c.tint.g,
            c.style.textColor.b * c.tint.b, c.style.textColor.a * c.tint.a};
}

}  // namespace rv::test

#pragma once
// A world over a small assets folder of its own: empty stand-ins for the scenes the modes move
// between, and the fade texture, so tests see which scene was asked for without loading a road.
#include <filesystem>
#include <string>

#include "fixture.h"
#include "temp_dir.h"

namespace rv::test {

class StubAssets {
  public:
    explicit StubAssets(bool withFadeTexture = true) {
        for (const char* s :
             {"CarMenu", "demo_countDown", "demo_curvatureControls", "LevelComplete"})
            repairScene(s);
        if (withFadeTexture) {
            std::filesystem::create_directories(dir_ / "textures");
            std::filesystem::copy_file(
                std::filesystem::path(RV_ASSETS_DIR) / "textures" / "black_texture.png",
                dir_ / "textures/black_texture.png");
        }
    }
    const std::filesystem::path& assetsFolder() const { return dir_.path(); }

    // Writes `text` to `rel` in the stub folder (a template the test needs, say).
    void write(const std::string& rel, const std::string& text) const { dir_.write(rel, text); }
    // Makes one stand-in scene fail its load checks, as a scene with a typo in it would.
    void breakScene(const std::string& name) const {
        write("scenes/" + name + ".json",
              R"({"objects": [{"name": "Broken", "components": [{"type": "noSuchType"}]}]})");
    }
    void repairScene(const std::string& name) const {
        write("scenes/" + name + ".json", R"({"objects": []})");
    }

  private:
    TempDir dir_;
};

// The stub folder comes first so it is there before the engine and gone only after it.
struct ModesWorld : StubAssets, World {
    explicit ModesWorld(int width = 1280, int height = 720, bool withFadeTexture = true)
        : StubAssets(withFadeTexture), World(assetsFolder(), 1, width, height) {}
};

}  // namespace rv::test

#pragma once
// A world over a small assets folder: empty stand-ins for the track scenes and the result screen,
// a transition template and a short clip, so tests see what the track scripts ask for.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "modes/modes_rig.h"
#include "platform/physics.h"
#include "platform/services.h"

namespace rv::test {

class LevelAssets : public StubAssets {
  public:
    LevelAssets() {
        for (const char* s : {"VrekLevel1", "VrekLevel2", "VrekLevel3", "VrekLevel4", "Track"})
            repairScene(s);
        write("templates/transition.json", R"({"name": "transition", "position": [0, 2, 0]})");
        // 100 samples of 16-bit mono PCM at 8 kHz.
        std::string wav = "RIFF";
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) wav.push_back(char((v >> (8 * i)) & 0xff));
        };
        auto u16 = [&](uint16_t v) {
            wav.push_back(char(v & 0xff));
            wav.push_back(char(v >> 8));
        };
        u32(36 + 200);
        wav += "WAVEfmt ";
        u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
        wav += "data";
        u32(200);
        wav.append(200, '\x10');
        write("sounds/beep.wav", wav);
    }
};

struct LevelsWorld : LevelAssets, World {
    LevelsWorld() : LevelAssets(), World(assetsFolder(), 1) {}

    // A collider on `name` (under `parent` when given), tagged as asked.
    Collider& body(const std::string& name, const std::string& tag = "Untagged",
                   GameObject* parent = nullptr) {
        GameObject& o = make(name, {}, parent);
        o.tag = tag;
        return o.addComponent<BoxCollider>();
    }
    // Replaces the scene with one built from JSON text; asked() then starts from there.
    void load(const std::string& json, const std::string& name = "test") {
        loadSceneJson(json, name);
        seen_ = engine.sceneLoads().size();
    }
    // Scenes the game asked for since the last load(), in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> out = loads();
        out.erase(out.begin(), out.begin() + long(std::min(seen_, out.size())));
        return out;
    }
    const std::vector<Sound::Played>& played() { return engine.services().sound().played(); }
    // Names of the run report's events so far, "Component.event" each.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (auto& e : engine.report().events()) out.push_back(e.component + "." + e.event);
        return out;
    }

  private:
    size_t seen_ = 0;
};

}  // namespace rv::test

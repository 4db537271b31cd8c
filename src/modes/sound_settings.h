#pragma once
// The menu's sound settings: a "SOUND" button that opens a panel with the master, engine and
// effects volumes (steps of 10 %) and a mute switch. Every change is heard at once and kept in
// the preferences, all four values in one write, so they are there the next time the game starts.
//
// The panel is content: the component finds its parts under its own object by name (below) and
// wires their buttons; a part that is missing is simply not wired.
//   Open (UIButton)                      opens the panel
//   Panel                                shown while open
//   Panel/<Row>/Down, Panel/<Row>/Up     UIButtons, Row one of Master, Engine, Effects
//   Panel/<Row>/Value                    UIText: "Master 80 %"
//   Panel/Mute (UIButton), Panel/Mute/Label (UIText): "Sound: on" / "Sound: off"
//   Panel/Done (UIButton)                closes it
// While the panel is open the objects named in `hideWhileOpen` step aside (the menu's captions
// and its clickable selectors), so nothing under the panel takes a press meant for it.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/sound_mixer.h"

namespace rv {

class UIText;

class soundSettings : public Component {
  public:
    int step = 10;  // 1..100, percent a press of Down or Up moves a volume
    std::vector<std::string> hideWhileOpen;  // object names or paths in the scene

    void onStart() override;

    // What the buttons do, also callable by name (--call).
    void Open();
    void Close();
    void Change(const std::string& row, int steps);
    void ToggleMute();
    // One step up or down for the row "Master", "Engine" or "Effects".
    void Louder(std::string row) { Change(row, 1); }
    void Quieter(std::string row) { Change(row, -1); }
    bool isOpen() const;
    const SoundSettings& settings() const { return settings_; }

  private:
    void apply();
    void show();
    float* row(const std::string& name);
    SoundSettings settings_;
    std::vector<Ref<GameObject>> hidden_;  // what Open switched off, for Close to switch back on
};

}  // namespace rv

/*
 * Runs a sound panel made of named child objects. onStart wires the buttons by path, and a press
 * on a volume or the mute switch edits the kept copy settings_; apply() then passes that copy to
 * the mixer, saves it and redraws the labels. Open reads the mixer's settings afresh, so that
 * later edits start from current values, and hides the listed scene objects until Close brings
 * them back.
 */
#include "modes/sound_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/ui.h"

namespace rv {

namespace {

// Each name is a path part, the argument for row() and the label's text at once. An entry that
// row() does not know would make show() dereference null.
const char* const kRows[] = {"Master", "Engine", "Effects"};

}  // namespace

void soundSettings::onStart() {
    settings_ = services().sound().settings();
    auto subscribe = [this](const std::string& path, auto action) {
        Transform* t = transform().find(path);
        UIButton* b = t ? t->object().getComponent<UIButton>() : nullptr;
        if (!b) return;
        // The handle keeps a click that outlives this component from reaching it.
        Ref<Component> self(this);
        b->clicked.subscribe([self, action] {
            if (auto* s = static_cast<soundSettings*>(self.get())) action(*s);
        });
    };
    subscribe("Open", [](soundSettings& s) { s.Open(); });
    subscribe("Panel/Done", [](soundSettings& s) { s.Close(); });
    subscribe("Panel/Mute", [](soundSettings& s) { s.ToggleMute(); });
    for (const char* r : kRows) {
        const std::string name = r;
        subscribe("Panel/" + name + "/Down", [name](soundSettings& s) { s.Change(name, -1); });
        subscribe("Panel/" + name + "/Up", [name](soundSettings& s) { s.Change(name, 1); });
    }
    // Starts closed whichever parts the scene left active; hidden_ is still empty, so no other
    // object is switched on.
    Close();
}

bool soundSettings::isOpen() const {
    Transform* panel = transform().find("Panel");
    return panel && panel->object().activeSelf();
}

void soundSettings::Open() {
    // Someone may have changed them elsewhere (another menu, a test) since we last looked.
    settings_ = services().sound().settings();
    // Only on the way from closed to open, so a repeated Open does not list the same objects twice
    // in hidden_.
    if (!isOpen())
        for (const std::string& name : hideWhileOpen)
            if (GameObject* o = scene().find(name)) {
                o->setActive(false);
                hidden_.emplace_back(o);
            }
    if (Transform* panel = transform().find("Panel")) panel->object().setActive(true);
    if (Transform* open = transform().find("Open")) open->object().setActive(false);
    show();
}

void soundSettings::Close() {
    if (Transform* panel = transform().find("Panel")) panel->object().setActive(false);
    if (Transform* open = transform().find("Open")) open->object().setActive(true);
    // The handles are checked because an object may have been destroyed while the panel was open.
    for (auto& o : hidden_)
        if (GameObject* g = o.get()) g->setActive(true);
    // Emptied so that another Close does not switch on objects that something else has turned off
    // since.
    hidden_.clear();
}

// Points into settings_, so Change edits the kept copy in place; an unknown name gives null.
float* soundSettings::row(const std::string& name) {
    if (name == "Master") return &settings_.master;
    if (name == "Engine") return &settings_.engine;
    if (name == "Effects") return &settings_.effects;
    return nullptr;
}

// A positive count rounds down to the grid before stepping, any other rounds up. With a step of
// 10, 75 goes up as 7 + 1 = 8, to 80, and down as 84 / 10 = 8, less 1, to 70. A value already on
// the grid moves one full step, 80 down to 70, and the result is held within 0 to 100.
void soundSettings::Change(const std::string& name, int steps) {
    float* v = row(name);
    if (!v) return;
    // Rounded rather than truncated, since a float product just short of a whole percent would
    // lose one.
    const int percent = int(std::lround(*v * 100));
    // `step` is public and may be set in code, past the check at the end; a 0 would divide by zero
    // below.
    const int by = std::clamp(step, 1, 100);
    // Onto the grid of steps first, so 75 % goes to 80 or 70, not 85 or 65.
    int next = steps > 0 ? (percent / by + steps) * by : ((percent + by - 1) / by + steps) * by;
    *v = float(std::clamp(next, 0, 100)) / 100.0f;
    apply();
}

void soundSettings::ToggleMute() {
    // Mute is a flag of its own, so the three volumes keep their values and return unchanged.
    settings_.mute = !settings_.mute;
    apply();
}

void soundSettings::apply() {
    services().sound().setSettings(settings_);
    settings_.save(services().prefs());
    show();
}

void soundSettings::show() {
    auto text = [this](const std::string& path) -> UIText* {
        Transform* t = transform().find(path);
        return t ? t->object().getComponent<UIText>() : nullptr;
    };
    for (const char* r : kRows)
        if (UIText* t = text(std::string("Panel/") + r + "/Value"))
            t->text = std::string(r) + " " + std::to_string(int(std::lround(*row(r) * 100))) + " %";
    if (UIText* t = text("Panel/Mute/Label")) t->text = settings_.mute ? "Sound: off" : "Sound: on";
}

RV_COMPONENT(soundSettings, t) {
    t.field("step", &soundSettings::step);
    t.field("hideWhileOpen", &soundSettings::hideWhileOpen);
    t.op("Open", &soundSettings::Open);
    t.op("Close", &soundSettings::Close);
    t.op("ToggleMute", &soundSettings::ToggleMute);
    t.op("Louder", &soundSettings::Louder);
    t.op("Quieter", &soundSettings::Quieter);
    t.validate([](const soundSettings& s, const ReadCtx& ctx) {
        if (s.step < 1 || s.step > 100) ctx.at("step").fail("1 to 100 percent");
    });
}

}  // namespace rv

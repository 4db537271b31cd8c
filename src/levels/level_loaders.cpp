/*
 * Scene changes for the track levels, driven by buttons or by a timer. The button calls put the
 * time scale back to 1 and play a sound at once, then leave the slower half to invoke, which names
 * the method to run after loadDelay. A random pick skips that path and loads directly from the
 * click. The timer component shares no state with it and only adds up frame time until its delay
 * has passed.
 */
#include "levels/level_loaders.h"

#include "platform/audio_source.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/run_report.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace rv {

void VrekLoadLevelrandom::onStart() {
    if (!loadOnClick) return;
    UIButton* button = object().getComponent<UIButton>();
    if (!button) return;
    // The handler may outlive this component, so it keeps a Ref and looks it up on each click
    // instead of capturing a raw this.
    Ref<VrekLoadLevelrandom> self(this);
    button->clicked.subscribe([self] {
        if (VrekLoadLevelrandom* s = self.get())
            s->guarded("LoadRandomScene", [s] { s->LoadRandomScene(); });
    });
}

// Silent when either the clip, the source object or its AudioSource is missing; the callers carry
// on regardless.
void VrekLoadLevelrandom::playLoadSound() {
    GameObject* src = soundSource.get();
    if (!soundLoad || !src) return;
    if (AudioSource* a = src->getComponent<AudioSource>()) a->PlayOneShot(soundLoad, 1);
}

void VrekLoadLevelrandom::LoadURL() {
    time().timeScale = 1;
    playLoadSound();
    invoke("ExecuteLoadURL", loadDelay);
}

void VrekLoadLevelrandom::LoadLevel() {
    time().timeScale = 1;
    playLoadSound();
    if (transition) invoke("ShowTransition", loadDelay - 1);
}

// The transition appears immediately and has loadDelay seconds on screen before the scene is
// loaded again.
void VrekLoadLevelrandom::RestartLevel() {
    time().timeScale = 1;
    playLoadSound();
    if (transition) ShowTransition();
    invoke("ExecuteRestartLevel", loadDelay);
}

void VrekLoadLevelrandom::ShowTransition() {
    GameObject* t = scene().instantiate(transition);
    if (t) report().event(*this, "transition", t->name());
}

void VrekLoadLevelrandom::LoadRandomScene() {
    // The run's generator: the scene's own starts again at every load, and would send every
    // visit of this screen to the same track.
    int index = engine().runRandom().range(0, int(Scenes.size()));
    // With four scenes only 0 to 3 pass; an index outside the table loads nothing.
    if (index < 0 || size_t(index) >= Scenes.size()) return;
    engine().loadScene(Scenes[size_t(index)]);
}

void VrekLoadLevelrandom::ExecuteLoadURL() {
    // Headless runs only record the address; the window hands it to the desktop's opener.
    bool opened = services().urls().open(urlName);
    report().event(*this, opened ? "url" : "url refused", urlName);
}

void VrekLoadLevelrandom::ExecuteRestartLevel() {
    // The name is read when the delay ends, not when the restart was requested.
    engine().loadScene(scene().name());
}

void VrekLoadLevelrandom::describe(TypeBuilder<VrekLoadLevelrandom>& t) {
    t.field("loadDelay", &VrekLoadLevelrandom::loadDelay);
    t.field("urlName", &VrekLoadLevelrandom::urlName);
    t.field("soundLoad", &VrekLoadLevelrandom::soundLoad);
    t.field("soundSource", &VrekLoadLevelrandom::soundSource);
    t.field("transition", &VrekLoadLevelrandom::transition);
    t.field("loadOnClick", &VrekLoadLevelrandom::loadOnClick);
    // The strings given to invoke match these op names, so rename both together.
    t.op("LoadURL", &VrekLoadLevelrandom::LoadURL);
    t.op("LoadLevel", &VrekLoadLevelrandom::LoadLevel);
    t.op("RestartLevel", &VrekLoadLevelrandom::RestartLevel);
    t.op("ShowTransition", &VrekLoadLevelrandom::ShowTransition);
    t.op("LoadRandomScene", &VrekLoadLevelrandom::LoadRandomScene);
    t.op("ExecuteLoadURL", &VrekLoadLevelrandom::ExecuteLoadURL);
    t.op("ExecuteRestartLevel", &VrekLoadLevelrandom::ExecuteRestartLevel);
    t.validate([](const VrekLoadLevelrandom& v, const ReadCtx& ctx) {
        // An empty address passes, since not every button opens a page.
        if (!v.urlName.empty() && !UrlOpener::acceptable(v.urlName))
            ctx.at("urlName").fail("an http:// or https:// address without spaces");
    });
}

// With a delay of 10 and frames of 0.5 s, frame 20 reaches exactly 10 and does nothing; frame 21
// makes it 10.5 and requests the load.
void LoadLevelAfterTime::onFrame() {
    timeElapsed += time().deltaTime;
    // Asked again on every later frame while the component runs; the load itself happens at the
    // end of the frame, so it is one load.
    if (timeElapsed > delayBeforeLoading) engine().loadScene(sceneNameToLoad);
}

// timeElapsed is not registered, as it is running state and not a setting.
void LoadLevelAfterTime::describe(TypeBuilder<LoadLevelAfterTime>& t) {
    t.field("delayBeforeLoading", &LoadLevelAfterTime::delayBeforeLoading);
    t.field("sceneNameToLoad", &LoadLevelAfterTime::sceneNameToLoad);
}

RV_COMPONENT(VrekLoadLevelrandom, t) {
    VrekLoadLevelrandom::describe(t);
}

RV_COMPONENT(LoadLevelAfterTime, t) {
    LoadLevelAfterTime::describe(t);
}

}  // namespace rv

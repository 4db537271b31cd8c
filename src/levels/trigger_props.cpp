/*
 * Puts each prop under the run report when it is created or started, then lets trigger callbacks
 * do the work. The zones that look for the car filter the collider first, then resolve their
 * target reference and do nothing when it is gone. Repeated crossings are handled differently: the
 * finish uses its object's active state as the latch, the sound a flag, while the message zone
 * starts another timer on each entry. The registrations at the end expose the fields a scene can
 * set.
 */
#include "levels/trigger_props.h"

#include "platform/audio_source.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/run_report.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace rv {

bool isPlayerCollider(const Collider& other) {
    return other.object().tag == "Player";
}

void RotationObstacle::onStart() {
    report().track(object(), "prop");
}

void RotationObstacle::onFrame() {
    // About the object's own axes, so a tilted prop spins around its own up.
    transform().rotate(targetRotation * (rotationSpeed * time().deltaTime));
}

// The fields are private, so a static member has to name them; the registration below calls it.
void RotationObstacle::describe(TypeBuilder<RotationObstacle>& t) {
    t.field("rotationSpeed", &RotationObstacle::rotationSpeed);
    t.field("targetRotation", &RotationObstacle::targetRotation);
}

void ShowUI::onStart() {
    report().track(object(), "prop");
    if (GameObject* ui = uiObject.get()) ui->setActive(false);
}

void ShowUI::onTriggerEnter(Collider& other) {
    if (!isPlayerCollider(other)) return;
    GameObject* ui = uiObject.get();
    // With no message to show, no timer starts either, so the zone stays in the scene.
    if (!ui) return;
    ui->setActive(true);
    report().event(*this, "shown", ui->name());
    WaitForSec();
}

// Each entry starts its own countdown and none is extended: entries at 0 s and 3 s remove the
// message at 5 s, not 8 s.
Routine ShowUI::WaitForSec() {
    co_await wait(kShowSeconds);
    // The first routine to get here removes both; the zone's destruction ends the others.
    if (GameObject* ui = uiObject.get()) scene().destroy(*ui);
    scene().destroy(object());
}

void DestroyOnTrigger::onStart() {
    report().track(object(), "prop");
}

void DestroyOnTrigger::onTriggerLeave(Collider& other) {
    if (!isPlayerCollider(other)) return;
    GameObject* target = objToDestroy.get();
    // A target already on its way out is skipped, so leaving again before it is gone reports no
    // second event.
    if (!target || target->destroying()) return;
    report().event(*this, "destroyed", target->name());
    scene().destroy(*target);
}

void FinishLine::onCreate() {
    report().track(object(), "finish");
    if (GameObject* a = animator.get()) a->setActive(false);
}

void FinishLine::onTriggerEnter(Collider& other) {
    if (!isPlayerCollider(other)) return;
    GameObject* a = animator.get();
    // The object's active state, cleared in onCreate, marks the finish as done. Anything that
    // switches it off again lets the next crossing report a new outcome.
    if (!a || a->activeSelf()) return;
    a->setActive(true);
    report().event(*this, "finish", a->name());
    report().outcome(kFinished);
}

void PlaySound::onStart() {
    report().track(object(), "prop");
    audio = Ref<AudioSource>(object().getComponent<AudioSource>());
}

void PlaySound::onTriggerEnter(Collider&) {
    if (alreadyPlayed) return;
    AudioSource* source = audio.get();
    // Returns before the flag is set, so a missing source does not use up the single play.
    if (!source) return;
    source->PlayOneShot(SoundToPlay, Volume);
    alreadyPlayed = true;
    // A null clip still counts as played and is reported with an empty name.
    report().event(*this, "sound", SoundToPlay ? SoundToPlay->name : std::string());
}

void PositiveTextDisplay::onCreate() {
    positiveText = Ref<UIText>(object().getComponent<UIText>());
    // An empty list is refused when the content loads; code that empties it gets no text.
    if (positiveMessageList.empty()) return;
    // The run's generator: the scene's own restarts at every load, and would cheer the same
    // words after every restart of a track.
    int index = engine().runRandom().range(0, int(positiveMessageList.size()));
    // The negative test comes first because the cast would turn -1 into a huge index.
    if (index < 0 || size_t(index) >= positiveMessageList.size()) return;
    // The draw above happens with or without a label, so a missing label does not shift the run's
    // later random numbers.
    if (UIText* label = positiveText.get()) {
        label->text = positiveMessageList[size_t(index)];
        report().event(*this, "message", label->text);
    }
}

RV_COMPONENT(RotationObstacle, t) {
    RotationObstacle::describe(t);
}

RV_COMPONENT(ShowUI, t) {
    t.field("uiObject", &ShowUI::uiObject);
}

RV_COMPONENT(DestroyOnTrigger, t) {
    t.field("objToDestroy", &DestroyOnTrigger::objToDestroy);
}

RV_COMPONENT(FinishLine, t) {
    t.field("animator", &FinishLine::animator);
}

RV_COMPONENT(PlaySound, t) {
    t.field("SoundToPlay", &PlaySound::SoundToPlay);
    t.field("Volume", &PlaySound::Volume);
    // Registered like the settings, so a scene can start with the sound already spent.
    t.field("alreadyPlayed", &PlaySound::alreadyPlayed);
}

RV_COMPONENT(PositiveTextDisplay, t) {
    t.field("positiveMessageList", &PositiveTextDisplay::positiveMessageList);
    t.validate([](const PositiveTextDisplay& p, const ReadCtx& ctx) {
        if (p.positiveMessageList.empty())
            ctx.at("positiveMessageList").fail("at least one message to choose from");
    });
}

}  // namespace rv

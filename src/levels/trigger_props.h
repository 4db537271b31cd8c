#pragma once
// Small behaviours of the hand-built track scenes: props that turn on their own, zones that show
// a message, remove a barrier, switch on the finish or play a sound when the car passes, and a
// label with one cheering message. The player's car is the collider whose own object carries the
// tag "Player"; only PlaySound reacts to any body.
//
// Each prop is followed by the run report ("prop", the finish line "finish") so run maps show it,
// and each action is also written to the run report as an event of the acting component ("shown",
// "destroyed", "finish", "sound", "message"), so headless runs can tell that the props acted.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/routine.h"

namespace rv {

class AudioSource;
class Collider;
class UIText;

// True when the collider's own object (not its root, not a parent) is tagged "Player".
bool isPlayerCollider(const Collider& other);

class RotationObstacle : public Component {
  public:
    void onStart() override;
    void onFrame() override;
    static void describe(TypeBuilder<RotationObstacle>& t);

  private:
    // Settings kept with the scene.
    float rotationSpeed = 10;  // multiplier of targetRotation
    // Euler degrees per second at speed 1, about the object's own axes.
    Vec3 targetRotation{0, 0, 0};
};

class ShowUI : public Component {
  public:
    Ref<GameObject> uiObject;  // the message shown while the car is in the zone

    void onStart() override;
    void onTriggerEnter(Collider& other) override;
    // 5 s of scaled time after an entry, removes the message and the zone itself.
    Routine WaitForSec();

    static constexpr float kShowSeconds = 5;
};

class DestroyOnTrigger : public Component {
  public:
    Ref<GameObject> objToDestroy;  // removed when the car leaves the zone

    void onStart() override;
    void onTriggerLeave(Collider& other) override;
};

class FinishLine : public Component {
  public:
    Ref<GameObject> animator;  // switched on when the car crosses; celebrates

    void onCreate() override;
    void onTriggerEnter(Collider& other) override;

    // What the run report's outcome reads when the car crosses.
    static constexpr const char* kFinished = "FINISH";
};

class PlaySound : public Component {
  public:
    AudioRef SoundToPlay;
    float Volume = 0;            // 0..1, volume scale of the clip
    bool alreadyPlayed = false;  // true silences the component

    void onStart() override;
    void onTriggerEnter(Collider& other) override;
    AudioSource* audioSource() const { return audio.get(); }

  private:
    Ref<AudioSource> audio;  // found on this object before the first frame
};

class PositiveTextDisplay : public Component {
  public:
    std::vector<std::string> positiveMessageList;

    void onCreate() override;
    UIText* label() const { return positiveText.get(); }

  private:
    Ref<UIText> positiveText;  // found on this object when created
};

}  // namespace rv

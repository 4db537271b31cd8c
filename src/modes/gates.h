#pragma once
// Finish gates. A spawner sits beside the road generator and the distance counter and, once the
// distance driven passes its threshold, places one gate where the next road tile will start. The
// gate declares the win on the countdown when the player's car drives through its trigger.
#include <string>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/routine.h"

namespace rv {

class Collider;

// What both spawners share; only the threshold differs.
class gateSpawner : public Component {
  public:
    TemplateRef finishGates;
    bool gatesAreEstablished = false;

    void onFrame() override;
    // The gate appears once `passedDistance` is strictly greater than this.
    virtual int threshold() const = 0;
    // The gate placed, while it exists.
    GameObject* placedGate() const { return gate_.get(); }

  private:
    Ref<GameObject> gate_;
};

class gatesCreator : public gateSpawner {
  public:
    int threshold() const override { return 1500; }
};

class gatesCreator2000 : public gateSpawner {
  public:
    int threshold() const override { return 2000; }
};

class gatesScript : public Component {
    Ref<GameObject> linkToScenario;

  public:
    void onStart() override;
    void onTriggerEnter(Collider& other) override;
    // Fades from secToWait - 1 s and loads the result screen at secToWait (fadeThenLoad).
    Routine loadScene(float secToWait);

    static constexpr const char* kScenario = "gameScenario";
    static constexpr const char* kPlayerRoot = "player_vehicle";
    static constexpr const char* kWinScene = "LevelComplete";
};

}  // namespace rv

#pragma once
// Removes its object (a road tile, with everything parented to it) once the player's car body
// is farther away than destroyInMeters, so the endless road does not pile up behind the player.
#include "platform/component.h"
#include "platform/handle.h"

namespace rv {

class roadDestruction : public Component {
  public:
    int destroyInMeters = 300;

    void onStart() override;
    void onFrame() override;

    GameObject* player() const { return playerDriver.get(); }

  private:
    Ref<GameObject> playerDriver;
};

}  // namespace rv

#pragma once
// A plain chase view: keeps its object behind and above the object tagged "Player", looking at
// it. Stands in until the car camera lands; harmless beside it.
#include "platform/component.h"
#include "platform/handle.h"

namespace rv {

class followCamera : public Component {
  public:
    float distance = 12;      // behind the car, along its heading
    float height = 5;         // above the car
    float lookHeight = 1.5f;  // aim this far above the car's origin
    float smoothTime = 0.25f;

    void onStart() override;
    void onLateFrame() override;

  private:
    Ref<GameObject> target;
    Vec3 velocity{};
    bool placed = false;
};

}  // namespace rv

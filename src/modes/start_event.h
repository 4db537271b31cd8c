#pragma once
// Raises a scene event once, when the scene starts: wires any operation to the start of a scene
// in its file (a driving scene takes down the menu's banner this way).
#include "platform/component.h"
#include "platform/registry.h"

namespace rv {

class StartEvent : public Component {
  public:
    SceneEvent atStart;  // listeners called in order at this component's start

    void onStart() override;
};

}  // namespace rv

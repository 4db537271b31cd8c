#pragma once
// Shows the ground under the player as on-screen text, every frame.
#include "platform/component.h"
#include "platform/handle.h"
#include "soilgrid/soilgrid.h"

namespace rv {

class GameObject;
class UIText;

class IndicateSoilgrid : public Component {
public:
    Ref<UIText> outText;
    Ref<GameObject> player;
    // Replaced before the first frame by the first Soilgrid of the scene's active objects.
    Ref<Soilgrid> soilgrid;

    void onStart() override;
    // "WATER" for CUSTOM01, else the member's name, else the number. A query that meets a bad
    // triangle index writes nothing that frame.
    void onFrame() override;
};

}  // namespace rv

#pragma once
// The player's marker on a track's minimap: a rectangle of the world (two corners on the ground,
// x and z) mapped linearly onto the minimap's UI rectangle, the marker moved every frame to where
// the player is. The top view beneath it comes with the scene.
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/registry.h"

namespace rv {

class UIImage;

class Minimap : public Component {
  public:
    Vec2 minPos{0, 0};  // world corner: x is world x, y is world z
    Vec2 maxPos{0, 0};  // opposite corner; must differ from minPos on both axes
    Ref<GameObject> player;
    Ref<UIImage> playerIcon;  // anchored at the middle of the minimap, moved by its UIRect

    void onCreate() override;
    void onFrame() override;
    // Measures this object's UI rectangle, computes the offsets that centre the mapping and shows
    // the marker; call again when the rectangle changes size.
    void Init();

    Vec2 size() const { return {sizeX, sizeY}; }
    Vec2 delta() const { return {deltaX, deltaY}; }

    static void describe(TypeBuilder<Minimap>& t);

  private:
    float sizeX = 0, sizeY = 0;
    float deltaX = 0, deltaY = 0;
};

}  // namespace rv

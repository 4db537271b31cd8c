#pragma once
// Keeps a clickable object under a rectangle of the screen, at a fixed depth in front of the main
// camera, so the menu's selectors stay under their GUI captions on any screen shape. The
// rectangle's corners are fractions of the screen size plus pixels, in the GUI's frame (top-left
// origin, y downward); the object's scale is set so a unit box fills it.
#include "platform/component.h"
#include "platform/math.h"

namespace rv {

class screenAnchor : public Component {
  public:
    Vec2 anchorMin{0, 0};  // top-left corner: fraction of (W, H)...
    Vec2 offsetMin{0, 0};  // ...plus pixels
    Vec2 anchorMax{0, 0};  // bottom-right corner
    Vec2 offsetMax{100, 100};
    float distance = 10;  // along the camera's view direction
    float depth = 0.4f;   // the object's z scale

    void onStart() override;
    void onLateFrame() override;
    // Puts the object under its rectangle now; false without an enabled camera.
    bool place();

  private:
    int width_ = 0, height_ = 0;
};

}  // namespace rv

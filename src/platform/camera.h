#pragma once
// Cameras: a perspective view from the object's pose, looking along its +z with +y up.
#include "platform/component.h"
#include "platform/math.h"

namespace rv {

struct Ray {
    Vec3 origin, direction;
    Vec3 at(float d) const { return origin + direction * d; }
};

class Camera : public Component {
  public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 1000;
    Color background{0.55f, 0.7f, 0.9f, 1};
    int depth = 0;
    // Part of the screen drawn into, as fractions of its width and height from the top-left.
    Rect viewport{0, 0, 1, 1};

    // The viewport in pixels of the engine's current screen size.
    Rect pixelRect() const;
    float aspect() const;
    // Ray from the camera through a screen point in pixels (top-left origin, y downward).
    Ray screenPointToRay(Vec2 screen) const;
    // Screen pixels of a world point, and its depth along the view (negative: behind).
    Vec3 worldToScreenPoint(Vec3 world) const;
    // The enabled camera tagged "MainCamera", else the first enabled one; null when none.
    static Camera* main(Scene& scene);

  private:
    float tanHalfFov() const;
};

}  // namespace rv

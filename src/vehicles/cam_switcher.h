#pragma once
// The two cameras that show the player's car. The chase camera sits behind and above the target,
// turns after it with a lag, tilts with its pitch and widens its view under throttle; holding the
// secondary pointer button switches to an orbit camera turned by the pointer and zoomed by the
// scroll wheel. Runs in the late frame step, after this frame's physics and logic.
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class Camera;

class camSwitcher : public Component {
  public:
    Ref<Camera> backCamera;
    Ref<Camera> aroundCamera;
    Ref<GameObject> cameraTarget;

  private:
    Ref<Camera> currentCamera;

  public:
    float dist = 8;
    float height = 2;

  private:
    float distance = 3;
    float xSpeed = 10;
    float ySpeed = 10;
    float yMinLimit = -90;
    float yMaxLimit = 90;
    float distanceMin = 2;
    float distanceMax = 10;
    float x = 0;
    float y = 0;
    float smoothTime = 0.2f;
    float xSmooth = 0;
    float ySmooth = 0;
    float xVelocity = 0;
    float yVelocity = 0;

  public:
    void onStart() override;
    void onLateFrame() override;

    // Read-only views for tests and tools.
    Camera* current() const { return currentCamera.get(); }
    float orbitDistance() const { return distance; }
    float orbitYaw() const { return x; }
    float orbitPitch() const { return y; }
    float smoothedYaw() const { return xSmooth; }
    float smoothedPitch() const { return ySmooth; }

  private:
    void orbitView(Camera& around, const GameObject& target);
    void chaseView(Camera& back, const GameObject& target);
    void show(Camera* on, Camera* off);
};

// The chase camera's field of view one frame on, for the throttle axis value.
float chaseFieldOfView(float fieldOfView, float vertical);
// Height offset of the chase camera for the target's pitch `e` (degrees, 0..360).
float chaseTilt(float e);

}  // namespace rv

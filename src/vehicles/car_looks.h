#pragma once
// What makes a car read at a glance from the chase camera: lamps that tell its front from its
// back, and a dark patch on the ground under it. Both only add drawn objects; they touch neither
// the physics nor the driving.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class WheelCollider;

// Two head lamps on the front face of the car's body box (+z) and two tail lamps on its back,
// made as child objects when the car starts, drawn in their own colour whatever the light.
class carLamps : public Component {
  public:
    Vec3 bodySize{1.8f, 0.6f, 4.2f};  // units: the box the lamps sit on, in this object's frame
    Vec3 bodyCenter{0, 0.25f, 0};     // units: its centre
    Vec2 lampSize{0.38f, 0.16f};      // units: width and height of one lamp
    float lampHeight = 0.1f;          // units above the box's middle
    Color headColor{1, 0.95f, 0.72f, 1};
    Color tailColor{0.82f, 0.04f, 0.03f, 1};
    Color brakeColor{1, 0.3f, 0.22f, 1};  // the tail lamps while the car brakes, a size larger

    void onStart() override;
    // Lights the tail lamps in brakeColor while a wheel brakes, or while the drive pushes against
    // the way the car rolls (the player's car brakes by asking for reverse). In an engine that
    // draws no frames it does nothing: braking() stays false.
    void onLateFrame() override;
    bool braking() const { return braking_; }
    // The lamp objects, front left, front right, back left, back right, while they exist.
    std::vector<GameObject*> lamps() const;

  private:
    std::vector<Ref<GameObject>> lamps_;
    std::vector<Ref<WheelCollider>> wheels_;
    bool braking_ = false;
};

// Paints a traffic car's body (the child named `part`) in a colour from the palette, chosen by
// the road's seed and where the car was made, so the traffic varies from road to road and a road
// replays in its own colours. Draws nothing from the game's random generator.
class carPaint : public Component {
  public:
    std::string part = "Body";
    void onStart() override;
};

// A soft translucent dark patch on the ground under the car, placed every frame where the wheels
// touch the ground (their mean contact point and normal, turned with the car's heading) and hidden
// while no wheel does, so a jump leaves the ground bare. In an engine that draws no frames the
// patch stays hidden where it was made.
class groundShadow : public Component {
  public:
    Vec2 size{2.4f, 4.8f};       // units across (x) and along (z) the car
    float lift = 0.05f;          // units above the contact points
    Color color{0, 0, 0, 0.5f};  // at the middle; the rim fades to clear

    void onStart() override;
    void onLateFrame() override;
    // The patch object, while it exists.
    GameObject* patch() const { return patch_.get(); }

  private:
    Ref<GameObject> patch_;
    std::vector<Ref<WheelCollider>> wheels_;
};

}  // namespace rv

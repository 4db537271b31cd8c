#pragma once
// Measures the player's speed and the distance driven since the scene began; the finish-gate
// spawners read `passedDistance`.
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class distanceCounter : public Component {
    Ref<GameObject> rider;
    int riderSpeed = 0;

  public:
    int passedDistance = 0;

  private:
    Vec3 previousPosition{};
    float cumulatedDistance = 0;
    double rescuesSeen = 0;  // "player.rescues" at the last frame: a jump back to the road is no distance

  public:
    void onStart() override;
    void onFrame() override;

    int speedKmh() const { return riderSpeed; }
    float exactDistance() const { return cumulatedDistance; }
    GameObject* riderObject() const { return rider.get(); }
};

// Whole km/h for a speed in m/s: |v| * 3.6 * 10 rounded (ties to even) in single precision,
// then a tenth of that truncated.
int riderSpeedFor(float metresPerSecond);

// Truncates toward zero, saturating instead of overflowing; NaN is 0.
int truncateToInt(float v);

}  // namespace rv

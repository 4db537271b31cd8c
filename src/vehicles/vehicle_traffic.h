#pragma once
// A self-driving traffic car: steers from lane marker to lane marker ("laneR1" or "laneL1"),
// eases off in bends, stops for good when nothing lies ahead, and removes itself when its target
// is gone or the player's chassis is more than 200 units away.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "vehicles/vehicle_player.h"

namespace rv {

class vehicleScript : public Component {
  public:
    std::string nameWP_GO;  // written by the road generator before start-up
    int motorPower = 0;
    int brakePower = 0;
    std::vector<AxleInfo> axleInfos;
    float maxSteeringAngle = 0;
    Ref<ParticleEmitter> dustGenerator;

    void onStart() override;
    void onPhysicsStep() override;
    void ApplyLocalPositionToVisuals(WheelCollider* collider);

    // Read-only views of the driving state, for tools and tests.
    GameObject* target() const { return targetWP.get(); }
    GameObject* player() const { return playerDriver.get(); }
    float steeringAngle() const { return steering; }
    int baseMotorPower() const { return standardMotorPower; }
    bool stoppedForGood() const { return standardMotorPower == 0; }

  private:
    friend struct vehicleScriptProbe;
    void collectMarkers();
    void ScanForNextWP();
    // Bearing of `marker` in degrees, 0 straight ahead, positive to the right; updates dir.
    float bearingTo(const GameObject& marker);

    std::vector<Ref<GameObject>> targetsWPList;
    Ref<GameObject> mostClosestGO;
    float mostClosestDist = 0;
    int standardMotorPower = 500;
    int standardBrakePower = 1000;
    Ref<GameObject> playerDriver;
    Ref<GameObject> targetWP;
    float steering = 0;
    Vec3 dir{};
    float angle = 0;
    bool upset_ = false;  // reported once, the first time its roof points down
};

}  // namespace rv

#pragma once
// The player's car: input axes to motor torque and steering on its axles, wheel meshes kept on
// the simulated wheels, and dust thrown up whenever the ground under the emitter is not asphalt.
// The axle record and the dust logic are shared with the traffic cars.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/registry.h"

namespace rv {

class WheelCollider;
class ParticleEmitter;
class RigidBody;
struct RaycastHit;

// One axle: two wheel colliders and whether they are driven and steered.
struct AxleInfo {
    Ref<WheelCollider> leftWheel;
    Ref<WheelCollider> rightWheel;
    bool motor = false;
    bool steering = false;
    static void describe(RecordBuilder<AxleInfo>& b);
};

// The per-object material instance of the drivable road surface.
inline const std::string kAsphaltInstance = "road_asphalt_mat (Instance)";

// Emission rate for a car moving at `speed` m/s: half its speed in km/h, rounded to 0.1 km/h
// (ties to even), in single precision in the order the game always used.
float dustRate(float speed);

// One step of dust for what the ground probe found (`hit` null: nothing). A hit without a mesh
// renderer leaves the emitter as it was; asphalt switches it off; anything else turns it on at
// dustRate(speed).
void applyDust(ParticleEmitter& dust, const RaycastHit* hit, float speed);

// How far below the emitter the ground probe looks, metres. Wheels kick up dust only from ground
// they are on; a car higher than this above anything (a jump, a fall) leaves its dust as it was.
constexpr float kDustReach = 10.0f;

// Casts the probe straight down from the emitter, at most kDustReach, and applies the dust for
// `body`'s speed. Does nothing for an empty emitter, or in an engine that draws no frames; a
// missing body counts as standing still.
void updateDust(ParticleEmitter* dust, const RigidBody* body);

// Puts the wheel's first child (its visible mesh) on the simulated wheel; no child, no collider,
// or an engine that draws no frames: nothing to do.
void placeWheelVisual(WheelCollider* collider);

// Content checks shared by both cars: every axle names both wheels, and the car has its body.
void checkAxles(const std::vector<AxleInfo>& axles, const ReadCtx& ctx);
void checkCarBody(const Component& car, const ReadCtx& ctx);

class vehiclePlayerScript : public Component {
  public:
    std::vector<AxleInfo> axleInfos;
    float maxMotorTorque = 0;
    float maxSteeringAngle = 0;
    Ref<ParticleEmitter> dustGenerator;

    void onStart() override;
    void onPhysicsStep() override;
    void ApplyLocalPositionToVisuals(WheelCollider* collider);
};

}  // namespace rv

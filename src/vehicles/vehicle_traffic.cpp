#include "vehicles/vehicle_traffic.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/run_report.h"
#include "platform/scene.h"

namespace rv {

namespace {
constexpr float kScanRange = 150.0f;    // markers at or beyond this are never taken
constexpr float kMinAhead = 6.0f;       // a scan skips markers this close or closer
constexpr float kReached = 5.0f;        // nearer than this, look for the next marker
constexpr float kPlayerRange = 200.0f;  // further from the chassis than this, the car goes
constexpr int kBendPenalty = 5;         // torque lost per degree of steering
}  // namespace

void vehicleScript::collectMarkers() {
    targetsWPList.clear();  // keeps its room: a scan every step allocates nothing
    // The name index yields the same objects in the same (creation) order as walking the scene.
    scene().forEachNamed(nameWP_GO, [this](GameObject& o) { targetsWPList.emplace_back(&o); });
}

float vehicleScript::bearingTo(const GameObject& marker) {
    dir = transform().inverseTransformDirection(marker.transform().position() -
                                                transform().position());
    angle = std::atan2(dir.x, dir.z) * 57.29578f;
    return angle;
}

void vehicleScript::onStart() {
    if (nameWP_GO != "laneR1" && nameWP_GO != "laneL1") nameWP_GO = "laneR1";
    motorPower = standardMotorPower;
    mostClosestDist = kScanRange;
    collectMarkers();
    // Markers sit mid-tile, so a car dropped at a tile's start is often nearer the previous
    // tile's marker; taking that one turns the car round at full lock and off the road. The
    // nearest marker ahead wins, the nearest in any direction only when none lies ahead.
    const Vec3 here = transform().position();
    Ref<GameObject> nearestBehind;
    float behindDist = kScanRange;
    for (auto& marker : targetsWPList) {
        GameObject* m = marker.get();
        if (!m) continue;
        float d = Vec3::distance(m->transform().position(), here);
        float a = bearingTo(*m);
        if (a > -90.0f && a < 90.0f) {
            if (d < mostClosestDist) {
                mostClosestGO = marker;
                mostClosestDist = d;
            }
        } else if (d < behindDist) {
            nearestBehind = marker;
            behindDist = d;
        }
    }
    if (!mostClosestGO && nearestBehind) {
        mostClosestGO = nearestBehind;
        mostClosestDist = behindDist;
    }
    targetWP = mostClosestGO;
    // The last chassis in scene order wins, as it always has.
    auto chassis = scene().findAllByName("Chassis");
    if (!chassis.empty()) playerDriver = Ref<GameObject>(chassis.back());
}

void vehicleScript::ScanForNextWP() {
    mostClosestDist = kScanRange;
    collectMarkers();
    mostClosestGO.reset();
    const Vec3 here = transform().position();
    for (auto& marker : targetsWPList) {
        GameObject* m = marker.get();
        if (!m) continue;
        float d = Vec3::distance(m->transform().position(), here);
        if (!(d > kMinAhead && d < mostClosestDist)) continue;
        float a = bearingTo(*m);
        if (a > -90.0f && a < 90.0f) {
            mostClosestGO = marker;
            mostClosestDist = d;
        }
    }
    if (mostClosestGO) {
        targetWP = mostClosestGO;
    } else {
        // Nothing ahead: brake for good; a later find steers but never restores the torque.
        standardMotorPower = 0;
        brakePower = standardBrakePower;
    }
}

void vehicleScript::onPhysicsStep() {
    if (!upset_ && transform().up().y < 0) {
        upset_ = true;
        report().add("traffic.upset");
        report().event(*this, "upset");
    }
    for (AxleInfo& axle : axleInfos) {
        WheelCollider* left = axle.leftWheel.get();
        WheelCollider* right = axle.rightWheel.get();
        if (axle.steering) {
            if (left) left->steerAngle = steering;
            if (right) right->steerAngle = steering;
        }
        if (axle.motor) {
            if (left) left->motorTorque = float(motorPower);
            if (right) right->motorTorque = float(motorPower);
            if (left) left->brakeTorque = float(brakePower);
            if (right) right->brakeTorque = float(brakePower);
        }
        ApplyLocalPositionToVisuals(left);
        ApplyLocalPositionToVisuals(right);
    }

    GameObject* target = targetWP.get();
    if (!target) {
        scene().destroy(object());
    } else {
        bearingTo(*target);
        float limit = std::fabs(maxSteeringAngle);
        steering = math::clamp(angle, -limit, limit);
        if (!std::isfinite(steering)) steering = 0;  // a pose gone bad must not steer or overflow
        // floor, not truncation: -0.5 degrees costs 5, +0.5 costs nothing. A bearing lies within
        // +-180 degrees, so the product always fits an int.
        int penalty = std::abs(int(std::floor(steering)) * kBendPenalty);
        motorPower = std::max(0, standardMotorPower - penalty);

        if (Vec3::distance(target->transform().position(), transform().position()) < kReached)
            ScanForNextWP();

        // Without a chassis there is nothing to measure against; the car stays until its
        // target's tile goes.
        if (GameObject* chassis = playerDriver.get();
            chassis &&
            Vec3::distance(transform().position(), chassis->transform().position()) > kPlayerRange)
            scene().destroy(object());
    }

    updateDust(dustGenerator.get(), object().getComponent<RigidBody>());
}

void vehicleScript::ApplyLocalPositionToVisuals(WheelCollider* collider) {
    placeWheelVisual(collider);
}

RV_COMPONENT(vehicleScript, t) {
    t.field("nameWP_GO", &vehicleScript::nameWP_GO);
    t.field("motorPower", &vehicleScript::motorPower);
    t.field("brakePower", &vehicleScript::brakePower);
    t.field("axleInfos", &vehicleScript::axleInfos);
    t.field("maxSteeringAngle", &vehicleScript::maxSteeringAngle);
    t.field("dustGenerator", &vehicleScript::dustGenerator);
    t.validate([](const vehicleScript& car, const ReadCtx& ctx) {
        checkAxles(car.axleInfos, ctx);
        checkCarBody(car, ctx);
        if (!(car.maxSteeringAngle >= 0))
            ctx.at("maxSteeringAngle").fail("a steering limit of zero degrees or more");
        if (car.brakePower < 0) ctx.at("brakePower").fail("a brake torque of zero or more");
    });
}

}  // namespace rv

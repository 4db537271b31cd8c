/*
 * Adds up the straight steps between the player's positions from frame to frame and publishes the
 * whole metres to the run report. The start hook must take the first position, or the first step
 * would be measured from the origin.
 */
#include "modes/distance_counter.h"

#include <climits>
#include <cmath>

#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/run_report.h"
#include "platform/scene.h"

namespace rv {

int truncateToInt(float v) {
    // NaN is the one value unequal to itself; converting it, or a value outside int's range, would
    // be undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return int(v);
}

int riderSpeedFor(float metresPerSecond) {
    // Separate statements: each product is rounded to single precision before the next.
    float kmh = std::fabs(metresPerSecond) * 3.6f;
    // 27.77 m/s is 99.972 km/h, so 999.72 tenths round to 1000 and the result is 100, not 99.
    float tenths = kmh * 10.0f;
    float rounded = math::roundHalfEven(tenths);
    float whole = rounded * 0.1f;
    return truncateToInt(whole);
}

void distanceCounter::onStart() {
    rider = Ref<GameObject>(scene().findWithTag("Player"));
    if (GameObject* r = rider.get()) previousPosition = r->transform().position();
    rescuesSeen = report().counter("player.rescues");
}

void distanceCounter::onFrame() {
    GameObject* r = rider.get();
    if (!r) return;
    const RigidBody* body = r->getComponent<RigidBody>();
    riderSpeed = riderSpeedFor(body ? body->speed() : 0.0f);
    Vec3 now = r->transform().position();
    // A car put back on the road since the last frame has jumped, not driven.
    double rescues = report().counter("player.rescues");
    // A rescue drops this one step, yet previousPosition still moves, so the next step starts from
    // the new place.
    if (rescues == rescuesSeen) cumulatedDistance += Vec3::distance(now, previousPosition);
    rescuesSeen = rescues;
    previousPosition = now;
    passedDistance = truncateToInt(cumulatedDistance);
    report().set("player.distance", passedDistance);
}

RV_COMPONENT(distanceCounter, t) {
    t.field("passedDistance", &distanceCounter::passedDistance);
}

}  // namespace rv

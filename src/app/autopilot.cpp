/*
 * Drives the player's car by pressing the same keys a person would. Each call to drive finds the
 * car, rebuilds the lane path from the road markers, steers toward a point ahead and picks a speed
 * from the bends and the end of the road, and keyToward then turns the wanted axis values into
 * held or released keys. The decision is left in last_, and the timers for being stuck and backing
 * up carry over between calls, so drive is meant to run once per frame.
 */
#include "app/autopilot.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "vehicles/vehicle_player.h"

namespace rv {

namespace {

constexpr const char* kLaneMarker = "laneR1";
constexpr float kMarkerLane = 2;  // lane markers sit this far right of the centre line

Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}

// Where the path is `ahead` metres past point `from` along it (the last point when it ends).
Vec3 alongPath(const std::vector<Vec3>& path, size_t from, Vec3 start, float ahead) {
    Vec3 prev = start;
    for (size_t i = from; i < path.size(); ++i) {
        float seg = Vec3::distance(flat(prev), flat(path[i]));
        // Whole segments are used up until the remainder fits in one: 10 m ahead over segments of
        // 6 and 8 enters the second with 4 left and returns its midpoint. The lower bound on seg
        // keeps the division away from zero.
        if (seg >= ahead && seg > 1e-4f) return Vec3::lerp(prev, path[i], ahead / seg);
        ahead -= seg;
        prev = path[i];
    }
    return prev;
}

// Signed turn from a to b in the horizontal plane, degrees, positive to the right.
float turnBetween(Vec3 a, Vec3 b) {
    // With x as the first argument, heading 0 points along +z and grows toward +x.
    float ha = std::atan2(a.x, a.z), hb = std::atan2(b.x, b.z);
    return math::deltaAngle(ha * kRad2Deg, hb * kRad2Deg);
}

}  // namespace

// Tries releasing, the positive key and the negative key for one frame, and returns the one that
// ends closest to the wanted value. From v 0 toward 0.35 with sensitivity 3 and dt 0.02, they give
// 0, 0.06 and -0.06, so the answer is 1.
int Autopilot::keyToward(float v, float wanted, float sensitivity, float gravity, float dt) {
    auto after = [&](int key) {
        if (key == 0) {
            float fall = gravity * dt;
            // Decay stops at zero instead of overshooting to the other side.
            return std::fabs(v) <= fall ? 0.0f : v - std::copysign(fall, v);
        }
        float x = (v * float(key) < 0) ? 0.0f : v;  // snap through zero
        return std::clamp(x + float(key) * sensitivity * dt, -1.0f, 1.0f);
    };
    int best = 0;
    float bestErr = std::fabs(after(0) - wanted);
    for (int key : {1, -1}) {
        float err = std::fabs(after(key) - wanted);
        // The small margin lets a tie go to releasing the keys.
        if (err + 1e-6f < bestErr) {
            best = key;
            bestErr = err;
        }
    }
    return best;
}

std::vector<Vec3> Autopilot::lanePath(Scene& scene, float laneOffset) {
    std::vector<Vec3> path;
    // Points keep the order in which the scene returns the markers, and drive reads that as the
    // order along the road.
    for (GameObject* marker : scene.findAllByName(kLaneMarker)) {
        Transform* tile = marker->transform().parent();
        Vec3 m = marker->transform().position();
        if (!tile) {
            // Without a parent tile there is no sideways direction to shift along, so the marker
            // is used as it stands.
            path.push_back(m);
            continue;
        }
        // The marker is on the right lane; move it to the wanted offset across the tile.
        Vec3 right = flat(tile->right()).normalized();
        // The tile's position counts as the centre line and takes the whole offset, while the
        // marker is already 2 to the right and moves by the difference: an offset of 3 shifts them
        // by 3 and 1.
        Vec3 tileStart = tile->position() + right * laneOffset;
        Vec3 mid = m + right * (laneOffset - kMarkerLane);
        path.push_back(tileStart);
        path.push_back(mid);
    }
    return path;
}

void Autopilot::release(Input& in) {
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right}) in.setKey(k, false);
}

void Autopilot::drive(Engine& e) {
    Input& in = e.input();
    last_ = Decision{};
    GameObject* car = e.scene().findWithTag("Player");
    if (!car) {
        // Keys stay as last set, so without a car they must be let go here.
        release(in);
        slowFor_ = backingUpFor_ = 0;
        return;
    }
    const Settings& s = settings_;
    // A frame with no elapsed time is treated as 1/60 s, so the key prediction still has a step to
    // work with.
    const float dt = std::max(1e-4f, e.time().deltaTime > 0 ? e.time().deltaTime : 1.0f / 60);
    Transform& t = car->transform();
    const Vec3 pos = t.position();
    const Vec3 fwd = flat(t.forward()).normalized();
    const RigidBody* body = car->getComponent<RigidBody>();
    const Vec3 vel = body ? body->velocity() : Vec3{};
    const float speed = Vec3::dot(flat(vel), fwd);  // negative when rolling back
    last_.hasCar = true;
    last_.speed = speed;

    float maxSteer = 25;
    if (auto* script = car->getComponent<vehiclePlayerScript>();
        script && script->maxSteeringAngle > 0)
        maxSteer = script->maxSteeringAngle;

    std::vector<Vec3> path = lanePath(e.scene(), s.laneOffset);
    last_.pathPoints = int(path.size());

    // The first point ahead of the car: past the nearest one if that lies behind.
    size_t next = 0;
    float best = 1e30f;
    for (size_t i = 0; i < path.size(); ++i) {
        float d = (flat(path[i]) - flat(pos)).sqrLength();
        if (d < best) {
            best = d;
            next = i;
        }
    }
    if (!path.empty() && Vec3::dot(flat(path[next] - pos), fwd) < 0 && next + 1 < path.size())
        ++next;

    float steer = 0, target = s.topSpeed;
    if (!path.empty()) {
        const float lookAhead = std::clamp(s.lookAheadMin + s.lookAheadPerSpeed * std::fabs(speed),
                                           s.lookAheadMin, s.lookAheadMax);
        Vec3 aim = alongPath(path, next, pos, lookAhead);
        Vec3 to = flat(aim - pos);
        float dist = to.length();
        if (dist > 0.1f) {
            float alpha = turnBetween(fwd, to) * kDeg2Rad;
            // Pure pursuit: the wheel angle whose turning circle passes through the aim point.
            // With a wheelbase of 2.5, an aim 10 m away and 30 degrees off, atan(0.25) is about 14
            // degrees, or 0.56 of a 25 degree lock.
            float wheel =
                std::atan(2 * s.wheelBase * std::sin(alpha) / std::max(dist, 1.0f)) * kRad2Deg;
            steer = std::clamp(wheel / maxSteer, -1.0f, 1.0f);
        }

        // Speed: every bend ahead caps the speed there; braking distance caps it here.
        float along = Vec3::distance(flat(pos), flat(path[next]));
        for (size_t i = next; i + 1 < path.size() && along < 250; ++i) {
            Vec3 a = flat(path[i] - (i > 0 ? path[i - 1] : pos));
            Vec3 b = flat(path[i + 1] - path[i]);
            float len = 0.5f * (a.length() + b.length());
            // Nearly coincident points would turn a tiny length into a huge curvature, so they are
            // passed over.
            if (len > 0.5f) {
                float turn = std::fabs(turnBetween(a, b)) * kDeg2Rad;
                float curvature = turn / len;
                // Sideways acceleration is speed squared times curvature, so grip 8 at curvature
                // 0.02 allows 20.
                float cap = curvature > 1e-4f ? std::sqrt(s.lateralGrip / curvature) : s.topSpeed;
                // The speed from which braking still gets down to cap in time, with 4 m kept in
                // hand. For a cap of 20, braking 6 and a bend 29 m off, that is sqrt(400 + 300),
                // about 26.5.
                float reach = std::sqrt(cap * cap + 2 * s.braking * std::max(0.0f, along - 4));
                target = std::min(target, reach);
            }
            along += b.length();
        }
        // The road ends where nothing has been built yet; never race off it.
        target = std::min(target, std::sqrt(2 * s.braking * std::max(0.0f, along)) + 5);
    }
    // The floor keeps the car creeping on even at the end of the path.
    target = std::max(target, 5.0f);

    float throttle;
    if (speed < target - s.speedBand)
        throttle = 1;
    else if (speed > target + s.speedBand)
        throttle = -1;
    else
        throttle = 0.35f;

    // Stuck against something: back up with the wheel turned the other way, then try again.
    if (backingUpFor_ > 0) {
        // The manoeuvre overrides the throttle and steering chosen above until its time runs out,
        // and the stuck check is skipped meanwhile.
        backingUpFor_ -= dt;
        throttle = -1;
        steer = backUpSteer_;
        last_.backingUp = true;
    } else if (throttle > 0 && std::fabs(speed) < 1.0f) {
        // Only unbroken time counts: a frame that moves faster or does not ask for throttle resets
        // it below.
        slowFor_ += dt;
        if (slowFor_ > s.stuckAfter) {
            slowFor_ = 0;
            backingUpFor_ = s.backUpFor;
            // Fixed once for the whole manoeuvre, so the wheel does not swap sides as the car
            // turns.
            backUpSteer_ = steer > 0 ? -1.0f : 1.0f;
        }
    } else {
        slowFor_ = 0;
    }

    last_.targetSpeed = target;
    last_.steer = steer;
    last_.throttle = throttle;

    auto press = [&](const char* axis, Key positive, Key negative, float wanted) {
        const AxisSettings& as = in.axes()[axis];
        int k = keyToward(in.getAxis(axis), wanted, as.sensitivity, as.gravity, dt);
        // Both keys are set each time, so changing direction also lets go of the opposite one.
        in.setKey(positive, k > 0);
        in.setKey(negative, k < 0);
    };
    press("Horizontal", Key::Right, Key::Left, steer);
    press("Vertical", Key::Up, Key::Down, throttle);
}

}  // namespace rv

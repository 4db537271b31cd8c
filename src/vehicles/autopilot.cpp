#include "vehicles/autopilot.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "vehicles/vehicle_player.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {

namespace {

constexpr const char* kLaneMarker = "laneR1";
constexpr float kMarkerLane = 2;  // lane markers sit this far right of the centre line
constexpr float kHalfRoad = 4;    // the asphalt's half width

Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}

// Where the path is `ahead` metres past point `from` along it (the last point when it ends).
Vec3 alongPath(const std::vector<Vec3>& path, size_t from, Vec3 start, float ahead) {
    Vec3 prev = start;
    for (size_t i = from; i < path.size(); ++i) {
        float seg = Vec3::distance(flat(prev), flat(path[i]));
        if (seg >= ahead && seg > 1e-4f) return Vec3::lerp(prev, path[i], ahead / seg);
        ahead -= seg;
        prev = path[i];
    }
    return prev;
}

// Signed turn from a to b in the horizontal plane, degrees, positive to the right.
float turnBetween(Vec3 a, Vec3 b) {
    float ha = std::atan2(a.x, a.z), hb = std::atan2(b.x, b.z);
    return math::deltaAngle(ha * kRad2Deg, hb * kRad2Deg);
}

// Where a point lies against a flat polyline: metres along it from its first point, signed
// metres to its right, and the direction of the nearest segment.
struct OnPath {
    bool ok = false;
    float along = 0, lateral = 0;
    Vec3 dir{0, 0, 1};
};

OnPath project(const std::vector<Vec3>& path, Vec3 p) {
    OnPath best;
    float bestSq = 1e30f, run = 0;
    const Vec3 q = flat(p);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        Vec3 a = flat(path[i]), ab = flat(path[i + 1]) - a;
        float len = ab.length();
        if (len < 1e-4f) continue;
        Vec3 u = ab * (1 / len);
        float t = std::clamp(Vec3::dot(q - a, u), 0.0f, len);
        Vec3 off = q - (a + u * t);
        if (float d = off.sqrLength(); d < bestSq) {
            bestSq = d;
            best = {true, run + t, Vec3::dot(off, Vec3{u.z, 0, -u.x}), u};
        }
        run += len;
    }
    return best;
}

constexpr float kCarLengths = 4.5f;  // half our length plus half a long traffic car's

}  // namespace

int Autopilot::keyToward(float v, float wanted, float sensitivity, float gravity, float dt) {
    auto after = [&](int key) {
        if (key == 0) {
            float fall = gravity * dt;
            return std::fabs(v) <= fall ? 0.0f : v - std::copysign(fall, v);
        }
        float x = (v * float(key) < 0) ? 0.0f : v;  // snap through zero
        return std::clamp(x + float(key) * sensitivity * dt, -1.0f, 1.0f);
    };
    int best = 0;
    float bestErr = std::fabs(after(0) - wanted);
    for (int key : {1, -1}) {
        float err = std::fabs(after(key) - wanted);
        if (err + 1e-6f < bestErr) {
            best = key;
            bestErr = err;
        }
    }
    return best;
}

void Autopilot::readRoad(Scene& scene, std::vector<Vec3>& centre, std::vector<Vec3>& right) {
    centre.clear();
    right.clear();
    bool closed = false;
    for (GameObject* marker : scene.findAllByName(kLaneMarker)) {
        Transform* tile = marker->transform().parent();
        // A laid road that closes on itself tags its markers' container: go on round it.
        if (tile && tile->parent() && tile->parent()->object().tag == "ClosedLanes") closed = true;
        Vec3 m = marker->transform().position();
        if (!tile) {
            centre.push_back(m);
            right.push_back({});
            continue;
        }
        // The marker is on the right lane: the centre line lies kMarkerLane to its left.
        Vec3 r = flat(tile->right()).normalized();
        centre.push_back(tile->position());
        right.push_back(r);
        centre.push_back(m - r * kMarkerLane);
        right.push_back(r);
    }
    if (closed) {  // a second lap, so there is always road ahead
        const size_t lap = centre.size();
        for (size_t k = 0; k < lap; ++k) {
            centre.push_back(centre[k]);
            right.push_back(right[k]);
        }
    }
}

void Autopilot::offsetPath(const std::vector<Vec3>& centre, const std::vector<Vec3>& right,
                           float offset, std::vector<Vec3>& out) {
    out.resize(centre.size());
    for (size_t i = 0; i < centre.size(); ++i)
        out[i] = centre[i] + right[i] * offset;
}

std::vector<Vec3> Autopilot::lanePath(Scene& scene, float laneOffset) {
    std::vector<Vec3> centre, right, path;
    readRoad(scene, centre, right);
    offsetPath(centre, right, laneOffset, path);
    return path;
}

void Autopilot::refreshTraffic(Scene& scene, size_t loads) {
    if (&scene != trafficScene_ || loads != trafficLoads_) {
        traffic_.clear();
        trafficScene_ = &scene;
        trafficLoads_ = loads;
        scannedSerial_ = 0;
    }
    std::erase_if(traffic_, [](const Ref<GameObject>& r) { return !r; });
    // Objects are kept in creation order: only those made since the last look are new.
    const auto& objects = scene.objects();
    uint64_t newest = scannedSerial_;
    for (size_t i = objects.size(); i-- > 0;) {
        GameObject& o = *objects[i];
        if (o.serial() <= scannedSerial_) break;
        newest = std::max(newest, o.serial());
        if (o.getComponent<vehicleScript>()) traffic_.emplace_back(&o);
    }
    scannedSerial_ = newest;
}

void Autopilot::release(Input& in) {
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right}) in.setKey(k, false);
}

void Autopilot::drive(Engine& e) {
    Input& in = e.input();
    last_ = Decision{};
    GameObject* car = e.scene().findWithTag("Player");
    if (!car) {
        release(in);
        slowFor_ = backingUpFor_ = waitedFor_ = 0;
        passing_ = false;
        wanted_ = 0;
        return;
    }
    const Settings& s = settings_;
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

    // Traffic, placed along the centre line of the built road.
    readRoad(e.scene(), centre_, right_);
    const std::vector<Vec3>& centre = centre_;
    const OnPath me = project(centre, pos);
    refreshTraffic(e.scene(), e.sceneLoads().size());
    std::vector<Other>& others = others_;
    others.clear();
    float roadLeft = 0;
    if (me.ok) {
        float total = 0;
        for (size_t i = 0; i + 1 < centre.size(); ++i)
            total += Vec3::distance(flat(centre[i]), flat(centre[i + 1]));
        roadLeft = total - me.along;
        for (const Ref<GameObject>& ref : traffic_) {
            GameObject& o = *ref.get();
            if (&o == car || !o.activeInHierarchy()) continue;
            OnPath at = project(centre, o.transform().position());
            if (!at.ok) continue;
            const RigidBody* rb = o.getComponent<RigidBody>();
            Vec3 ov = rb ? rb->velocity() : Vec3{};
            others.push_back({at.along - me.along, at.lateral, Vec3::dot(flat(ov), at.dir)});
        }
    }
    // The nearest car overlapping the line `offset` right of the centre, more than `from` ahead.
    auto inWay = [&](float offset, float from) -> const Other* {
        const Other* nearest = nullptr;
        for (const Other& o : others)
            if (std::fabs(o.lateral - offset) < s.halfWidths && o.along > from &&
                (!nearest || o.along < nearest->along))
                nearest = &o;
        return nearest;
    };
    // Overtaking `slow` takes the other line clear of cars going our way until past it, and of
    // oncoming cars for as long as the pass lasts, gaining on it at about 3 m/s² from here.
    auto passClear = [&](const Other& slow, float line) {
        float reach = slow.along + kCarLengths + s.followGap + 10;
        float gain = std::max(0.0f, speed - slow.speed);
        constexpr float kPassAccel = 3;
        float passTime = (-gain + std::sqrt(gain * gain + 2 * kPassAccel * reach)) / kPassAccel;
        if (roadLeft < reach + 10) return false;
        for (const Other& o : others) {
            if (std::fabs(o.lateral - line) >= s.halfWidths || o.along < -8) continue;
            float clear = o.speed > -1
                              ? reach
                              : reach + (std::max(0.0f, slow.speed) - o.speed) * passTime + 15;
            if (o.along < clear) return false;
        }
        return true;
    };
    if (wanted_ <= 0) wanted_ = s.topSpeed;  // first frame with a car: nothing measured yet
    const float home = s.laneOffset;
    const Other* ahead = inWay(home, 0);
    if (!passing_) {
        // Decide while there is still room to stop behind it.
        float decideWithin = std::max(70.0f, speed * speed / (2 * s.braking) + 30);
        bool slowAhead = ahead && ahead->along < decideWithin && ahead->speed < wanted_ - s.passSlower;
        // The oncoming lane when it is clear, else the grass on our side.
        if (slowAhead && passClear(*ahead, s.passOffset)) {
            passing_ = true;
            passLine_ = s.passOffset;
        } else if (slowAhead && passClear(*ahead, s.vergeOffset)) {
            passing_ = true;
            passLine_ = s.vergeOffset;
        }
    } else {
        const Other* beside = inWay(home, -8);
        bool homeFree = !beside || beside->along > 25;
        bool stillSlow = beside && beside->along < 70 && beside->speed < wanted_ - s.passSlower;
        // Back in as soon as the way home is free, unless another slow car can be taken too.
        if (homeFree && !(stillSlow && passClear(*beside, passLine_))) passing_ = false;
        // A car alongside, between us and the line of the pass, bars the way to it: give up
        // and drop in behind rather than ride beside it.
        for (const Other& o : others)
            if (std::fabs(o.along) < kCarLengths + 2 &&
                (o.lateral - me.lateral) * (passLine_ - o.lateral) > 0)
                passing_ = false;
        // A car coming the other way wins over the pass.
        for (const Other& o : others)
            if (o.speed < -1 && std::fabs(o.lateral - passLine_) < s.halfWidths &&
                o.along > -5 && o.along < (std::max(speed, 1.0f) - o.speed) * 2.5f)
                passing_ = false;
    }
    last_.passing = passing_;
    last_.passLine = passing_ ? passLine_ : 0;
    const float offset = passing_ ? passLine_ : home;

    offsetPath(centre_, right_, offset, path_);
    const std::vector<Vec3>& path = path_;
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
    // Ahead means ahead along the road, not along the car's nose: a car turned round or off on
    // the grass still heads on down the road, not back along it.
    if (next + 1 < path.size() &&
        Vec3::dot(flat(path[next] - pos), flat(path[next + 1] - path[next])) < 0)
        ++next;

    float steer = 0, target = s.topSpeed, liftAbove = s.topSpeed;
    if (!path.empty()) {
        const float lookAhead = std::clamp(s.lookAheadMin + s.lookAheadPerSpeed * std::fabs(speed),
                                           s.lookAheadMin, s.lookAheadMax);
        Vec3 aim = alongPath(path, next, pos, lookAhead);
        Vec3 to = flat(aim - pos);
        float dist = to.length();
        float heading = 1;  // cosine of the angle between the nose and the way to go
        if (dist > 0.1f) {
            float alpha = turnBetween(fwd, to) * kDeg2Rad;
            heading = std::cos(alpha);
            float wheel =
                std::atan(2 * s.wheelBase * std::sin(alpha) / std::max(dist, 1.0f)) * kRad2Deg;
            steer = std::clamp(wheel / maxSteer, -1.0f, 1.0f);
            // Facing away from the road: full lock the short way round, whatever the geometry
            // of a point behind says (its sine shrinks toward zero).
            if (heading < 0) steer = alpha > 0 ? 1.0f : -1.0f;
        }

        // Speed: every bend ahead caps the speed there; braking distance caps it here. On the
        // grass the car holds less in a bend.
        const bool onVerge = passing_ && passLine_ == s.vergeOffset;
        const float grip = onVerge ? s.lateralGrip * s.vergeGrip : s.lateralGrip;
        float along = Vec3::distance(flat(pos), flat(path[next]));
        for (size_t i = next; i + 1 < path.size() && along < 250; ++i) {
            Vec3 a = flat(path[i] - (i > 0 ? path[i - 1] : pos));
            Vec3 b = flat(path[i + 1] - path[i]);
            float len = 0.5f * (a.length() + b.length());
            if (len > 0.5f) {
                float turn = std::fabs(turnBetween(a, b)) * kDeg2Rad;
                float curvature = turn / len;
                float cap = curvature > 1e-4f ? std::sqrt(grip / curvature) : s.topSpeed;
                // Fast sweeping bends: count on less, a slide there ends beyond the verge.
                if (cap > s.fastAbove)
                    cap = std::max(s.fastAbove, std::sqrt(s.fastGrip * grip / curvature));
                float reach = std::sqrt(cap * cap + 2 * s.braking * std::max(0.0f, along - 4));
                target = std::min(target, reach);
            }
            along += b.length();
        }
        // The road ends where nothing has been built yet; never race off it.
        target = std::min(target, std::sqrt(2 * s.braking * std::max(0.0f, along)) + 5);
        // Passing on the grass is for getting by, not for racing.
        if (passing_ && passLine_ == s.vergeOffset) target = std::min(target, s.vergeSpeed);
        // Pointing well away from the way to go, or out beyond the asphalt and the line it
        // means to drive: lift off until slow enough to turn back. Only lifting: braking hard
        // with the nose off line spins the car.
        if (heading < 0.5f) liftAbove = s.recoverSpeed;
        if (me.ok && std::fabs(me.lateral) > std::max(std::fabs(offset), kHalfRoad) + s.offRoadBy)
            liftAbove = std::min(liftAbove, 3 * s.recoverSpeed);
    }
    target = std::max(target, 5.0f);
    wanted_ = target;

    // Never closer to the car ahead, on the line we are on or heading for, than we can stop.
    bool held = false;
    for (float line : {me.lateral, offset}) {
        if (const Other* o = inWay(line, 0)) {
            // Pulling out to overtake, the car we leave may come nearer than we follow it.
            float keep = passing_ && line == me.lateral ? 2.0f : s.followGap;
            float gap = o->along - kCarLengths - keep;
            if (o->speed < 0) gap *= 0.5f;  // it closes in too
            float cap = std::max(0.0f, o->speed) + std::sqrt(2 * s.braking * std::max(0.0f, gap));
            if (last_.trafficGap < 0 || o->along < last_.trafficGap) last_.trafficGap = o->along;
            if (cap < target) {
                target = cap;
                held = true;
            }
        }
    }

    float throttle;
    if (speed < target - s.speedBand)
        throttle = 1;
    else if (speed > target + s.speedBand)
        // The brake is reverse torque on the driven rear wheels: hard with the wheel turned, it
        // swings the tail out, so brake gently while steering.
        throttle = std::fabs(steer) > s.steerBraking ? -s.brakeWhileSteering : -1.0f;
    else
        throttle = 0.35f;
    if (speed > liftAbove) throttle = std::min(throttle, 0.0f);
    // Waiting behind a car that has stopped is not being stuck, for a while: a car that stays
    // put (one that has stopped for good, or is wedged against ours) is backed away from, and
    // the pass under way gets room to pull out.
    const bool waiting = held && target < 1;
    if (waiting) {
        throttle = speed > s.speedBand ? -1.0f : 0.0f;
        waitedFor_ = std::fabs(speed) < 1.0f ? waitedFor_ + dt : 0.0f;
    } else {
        waitedFor_ = 0;
    }

    // Stuck against something: back up with the wheel turned the other way, then try again.
    if (backingUpFor_ > 0) {
        backingUpFor_ -= dt;
        throttle = -1;
        steer = backUpSteer_;
        last_.backingUp = true;
    } else if (waitedFor_ > s.waitAtMost) {
        // Backing with the wheel turned away from the side it means to pass on swings the nose
        // toward that side, so the next try pulls out in a shorter distance.
        waitedFor_ = 0;
        backingUpFor_ = 1.5f * s.backUpFor;
        float side = passing_ ? passLine_ - me.lateral : s.passOffset - me.lateral;
        backUpSteer_ = side > 0 ? -1.0f : 1.0f;
    } else if (throttle > 0 && std::fabs(speed) < 1.0f) {
        slowFor_ += dt;
        if (slowFor_ > s.stuckAfter) {
            slowFor_ = 0;
            backingUpFor_ = s.backUpFor;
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
        in.setKey(positive, k > 0);
        in.setKey(negative, k < 0);
    };
    press("Horizontal", Key::Right, Key::Left, steer);
    press("Vertical", Key::Up, Key::Down, throttle);
}

}  // namespace rv

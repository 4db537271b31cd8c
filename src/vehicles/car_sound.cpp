/*
 * Once a frame the late-frame pass places the ears at the camera, works out engine, tyre, wind and
 * traffic voices into one list, and hands the whole list to the sound service. Lasting sounds hold
 * a voice id for as long as they are heard, and the report counts one start each time an id is
 * handed out. Impacts take another path: the physics step starts them one by one, using the ear
 * position the last frame stored, so none sound before the first frame has run. The gear model
 * keeps its gear between frames, so the engine note depends on the speeds that led up to it as
 * well as the present one.
 */
#include "vehicles/car_sound.h"

#include <algorithm>
#include <cmath>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/run_report.h"
#include "platform/services.h"
#include "soilgrid/soilgrid.h"
#include "vehicles/vehicle_player.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {

namespace {

// 0 below `from`, 1 above `to`, smooth between.
float ease(float v, float from, float to) {
    // An empty or reversed range becomes a plain step at `to`, which also keeps the division below
    // from dividing by zero.
    if (!(to > from)) return v >= to ? 1.0f : 0.0f;
    float t = math::clamp01((v - from) / (to - from));
    return t * t * (3 - 2 * t);
}

// A voice comes in above this loudness and goes below half of it, so one at the edge does not
// start again every frame.
constexpr float kHeardFrom = 0.02f;

// The mass an impact's impulse is read against: a car's, so the figure is the car's change of
// speed (m/s) in a head-on hit.
constexpr float kImpactMass = 1500.0f;

}  // namespace

// ---- gearbox and hearing ------------------------------------------------------------------

float GearModel::update(float wheelRpm, float throttle) {
    const float idle = std::isfinite(idleRpm) && idleRpm > 0 ? idleRpm : 850.0f;
    // Without a usable redline the ceiling is eight times idle, 6800 for an idle of 850, so the
    // clamps below have a top above their bottom.
    const float top = std::isfinite(redlineRpm) && redlineRpm > idle ? redlineRpm : idle * 8;
    throttle = std::isfinite(throttle) ? math::clamp01(std::fabs(throttle)) : 0.0f;
    // Slipping the clutch near a standstill: the engine revs with the throttle alone.
    const float free = idle + throttle * (0.45f * upshiftRpm - idle);
    // With no gears, or a wheel speed that is not finite, the engine follows the throttle alone
    // and the gear is left as it was.
    const int n = int(ratios.size());
    if (n == 0 || !std::isfinite(wheelRpm)) return std::clamp(free, idle, top);
    // The gear is carried over from the last call and indexes `ratios`, so it must be back in 1..n
    // before `at` uses it.
    gear = std::clamp(gear, 1, n);
    const float turning = std::fabs(wheelRpm) * (std::isfinite(finalDrive) ? finalDrive : 0.0f);
    auto at = [&](int g) {
        float r = ratios[size_t(g - 1)];
        return std::isfinite(r) && r > 0 ? turning * r : 0.0f;
    };
    float rpm = at(gear);
    // With the default gears, wheels at 500 rev/min turn the shaft at 500 × 4.4 = 2200. First gear
    // would need 2200 × 3.6 = 7920, above 6300, so the box goes to second and 2200 × 2.5 = 5500.
    // Several shifts can happen in one call.
    for (int i = 0; i < n && rpm > upshiftRpm && gear < n; ++i) rpm = at(++gear);
    // Slowing to 250 rev/min in second gives 1100 × 2.5 = 2750, below 3000. First would give 3960,
    // which is under the upshift speed, so the box drops to first.
    for (int i = 0; i < n && rpm < downshiftRpm && gear > 1; ++i) {
        // Only down to where the engine would not have to shift straight up again.
        if (at(gear - 1) > upshiftRpm) break;
        rpm = at(--gear);
    }
    // The larger of the two speeds wins: at full throttle the default free speed is 0.45 × 6300 =
    // 2835, which holds until the wheels drive the engine faster than that.
    return std::clamp(std::max(rpm, free), idle, top);
}

// A `far` that is not above `near` means no outer limit: the gain then falls as near / distance
// and never reaches zero. Callers that want only the pan pass 0 for it.
Heard hear(const Listener& ears, Vec3 position, Vec3 velocity, float near, float far) {
    Heard h;
    const Vec3 d = position - ears.position;
    const float dist = d.length();
    if (!std::isfinite(dist)) return h;
    near = std::max(near, 0.01f);
    if (far > near && dist >= far) return h;
    // Inverse distance beyond `near`, brought down to nothing at `far`.
    float g = dist <= near ? 1.0f : near / dist;
    // The fade covers the last 40 % of the range. For near 5 and far 120 it starts at 5 + 0.6 ×
    // 115 = 74 m, so a source crossing `far` does not cut off abruptly.
    if (far > near) g *= 1 - ease(dist, near + 0.6f * (far - near), far);
    h.gain = g;
    // With the source practically at the ears there is no direction to divide out, so pan stays 0
    // and the pitch factor 1.
    if (dist > 1e-3f) {
        const Vec3 toward = d * (1.0f / dist);  // from the ears to the source
        h.pan = std::clamp(Vec3::dot(toward, ears.right), -1.0f, 1.0f);
        // Doppler: the source's speed away from the ears lowers the pitch, the ears' speed
        // toward it raises it.
        constexpr float c = 343.0f;
        const float away = Vec3::dot(velocity, toward), closing = Vec3::dot(ears.velocity, toward);
        // A source coming at 30 m/s toward still ears has away = -30, giving 343 / 313, about
        // 1.10. The floor of 1 keeps the divisor positive for a source approaching at the speed of
        // sound or faster.
        const float f = (c + closing) / std::max(c + away, 1.0f);
        h.doppler = std::isfinite(f) ? std::clamp(f, 0.5f, 2.0f) : 1.0f;
    }
    return h;
}

// ---- the component ------------------------------------------------------------------------

void carSound::onStart() {
    body_ = object().getComponent<RigidBody>();
    // The gearbox settings are copied here once; changing these fields after the start does not
    // reach `gears_`.
    gears_.ratios = gearRatios;
    gears_.finalDrive = finalDrive;
    gears_.idleRpm = idleRpm;
    gears_.upshiftRpm = upshiftRpm;
    gears_.downshiftRpm = downshiftRpm;
    gears_.gear = 1;
    rpm_ = idleRpm;
    voices_.reserve(Mixer::kRequested);
}

void carSound::onDestroy() {
    // The scene is going: whatever it sounded like fades out.
    if (object().scene() && object().scene()->hasEngine()) services().sound().setVoices({});
}

void carSound::keep(Continuous& c, VoiceKind kind, float gain, float pitch, float pan, float tone) {
    // A silent voice needs 0.02 to start, a sounding one goes on down to 0.01. Written as a
    // negated test so that a NaN gain also ends the voice.
    if (!(gain >= kHeardFrom * (c.on ? 0.5f : 1.0f))) {
        c.on = false;
        c.id = 0;
        return;
    }
    if (!c.on) {
        c.on = true;
        c.id = services().sound().newVoiceId();
        report().add(std::string("sound.") + std::string(voiceKindName(kind)));
    }
    // The id and the report count above are settled before this test, so a run that mixes nothing
    // counts the same starts.
    if (mixing_) voices_.push_back({c.id, kind, pitch, math::clamp01(gain), pan, math::clamp01(tone)});
}

Listener carSound::listen(float dt) {
    Listener ears;
    Camera* cam = Camera::main(scene());
    const Transform& t = cam ? cam->transform() : transform();
    ears.position = t.position();
    ears.right = t.rotation() * Vec3::right();
    // The first frame has no earlier position and a paused one has no elapsed time; both leave the
    // ears' velocity at zero.
    if (earsKnown_ && dt > 0) ears.velocity = (ears.position - lastEars_) * (1.0f / dt);
    // A camera that jumps (a rescue, a cut) does not scream past at the speed of the jump.
    if (!(ears.velocity.length() < 150.0f)) ears.velocity = {};
    lastEars_ = ears.position;
    earsKnown_ = true;
    return ears;
}

void carSound::onLateFrame() {
    const float dt = time().unscaledDeltaTime;
    voices_.clear();
    mixing_ = services().sound().mixes();
    // The ears use game time because the camera's movement is divided by it, while the engine's
    // lag runs on unscaled time. This must come before the hear calls, which all take its result.
    const Listener ears = listen(time().deltaTime);
    hearEngine(ears, dt);
    hearTyres(ears);
    hearTraffic(ears);
    services().sound().setVoices(voices_);
}

void carSound::hearEngine(const Listener& ears, float dt) {
    const vehiclePlayerScript* car = object().getComponent<vehiclePlayerScript>();
    float wheelRpm = 0;
    int driven = 0;
    if (car)
        for (const AxleInfo& a : car->axleInfos) {
            if (!a.motor) continue;
            for (WheelCollider* w : {a.leftWheel.get(), a.rightWheel.get()})
                if (w) {
                    wheelRpm += w->rpm();
                    ++driven;
                }
        }
    if (driven > 0) wheelRpm /= float(driven);
    const float axis = input().getAxis("Vertical");
    // The sign is dropped, so pulling back on the axis revs the engine as much as pushing forward.
    throttle_ = std::isfinite(axis) ? math::clamp01(std::fabs(axis)) : 0.0f;
    const float target = gears_.update(wheelRpm, throttle_);
    // The engine's inertia: a short lag, so a shift swoops rather than steps.
    const float k = dt > 0 ? std::min(1.0f, dt / 0.07f) : 1.0f;
    // The share closed per frame is dt / 0.07: a 0.014 s frame moves a fifth of the way to the
    // target. Capping it at 1 stops a long frame from overshooting.
    rpm_ += (target - rpm_) * k;
    if (!std::isfinite(rpm_)) rpm_ = target;
    // Tested only after the gear and speed are updated, so they stay in step with the wheels while
    // the engine is silent. The zero gain ends the voice and frees its id.
    if (!engineOn) {
        keep(engine_, VoiceKind::engine, 0, 0, 0, 0);
        return;
    }
    // Kept at least 1 above idle so the division below cannot be by zero.
    const float top = std::max(upshiftRpm, idleRpm + 1);
    const float revs = math::clamp01((rpm_ - idleRpm) / (top - idleRpm));
    const Heard h = mixing_ ? hear(ears, transform().position(), {}, 12, 0) : Heard{};
    keep(engine_, VoiceKind::engine, 0.3f + 0.45f * throttle_ + 0.15f * revs, firingHz(rpm_), h.pan,
         throttle_);
}

void carSound::hearTyres(const Listener& ears) {
    const RigidBody* body = body_.get();
    const vehiclePlayerScript* car = object().getComponent<vehiclePlayerScript>();
    const Vec3 v = body ? body->velocity() : Vec3{};
    const float speed = std::isfinite(v.length()) ? v.length() : 0.0f;
    // Velocity in the car's own axes: x is sideways slide, z is forward speed.
    const Vec3 local = transform().rotation().inverse() * v;
    const Soilgrid* map = scene().findComponent<Soilgrid>();
    int grounded = 0, onAsphalt = 0;
    float spin = 0;
    if (car)
        for (const AxleInfo& a : car->axleInfos)
            for (WheelCollider* w : {a.leftWheel.get(), a.rightWheel.get()}) {
                if (!w || !w->isGrounded()) continue;
                ++grounded;
                bool asphalt = false;
                Vec3 point, normal;
                // The map decides the surface where it exists and the wheel has a hit point;
                // otherwise the material of the object under the wheel does.
                if (map && w->groundHit(point, normal)) {
                    SurfaceType s = map->GetSurfaceType(point);
                    asphalt = s == SurfaceType::TARMAC || s == SurfaceType::RACETARMAC;
                } else if (GameObject* g = w->groundObject()) {
                    auto* r = g->getComponent<MeshRenderer>();
                    asphalt = r && r->material().name == kAsphaltInstance;
                }
                onAsphalt += asphalt ? 1 : 0;
                if (a.motor) {
                    // A driven wheel turning faster than the car goes: wheelspin.
                    const float rim = w->rpm() * (2 * kPi / 60.0f) * w->radius;
                    // The difference counts in both directions, so a driven wheel turning slower
                    // than the car adds slip too. At 600 rev/min and a 0.35 radius the rim moves
                    // at about 22 m/s; with the car at 20 that is a spin of 2.
                    spin = std::max(spin, std::fabs(rim - local.z));
                }
            }
    // Shares are of the grounded wheels only. Two on asphalt and two on grass give 0.5 each, so
    // squeal and rumble can sound together; with no wheel down both are 0.
    const float asphaltShare = grounded ? float(onAsphalt) / float(grounded) : 0.0f;
    const float roughShare = grounded ? float(grounded - onAsphalt) / float(grounded) : 0.0f;
    float slip = std::max(std::fabs(local.x), 0.6f * spin);
    if (!std::isfinite(slip)) slip = 0;
    const Heard h = mixing_ ? hear(ears, transform().position(), {}, 12, 0) : Heard{};

    keep(squeal_, VoiceKind::squeal, asphaltShare * 0.75f * ease(slip, squealSlip, squealSlip + 3),
         850 + 35 * std::min(slip, 12.0f), h.pan, math::clamp01(slip / 10));
    keep(rumble_, VoiceKind::rumble, roughShare * 0.7f * ease(speed, 0.5f, 12), 3 + 0.9f * speed,
         h.pan, 0.5f);
    // Squaring keeps the wind faint at low speed: 28 m/s gives a gust of 0.5 and a gain of 0.075.
    // It passes the starting threshold at about 16 m/s.
    const float gust = math::clamp01((speed - 3) / 50);
    keep(wind_, VoiceKind::wind, 0.3f * gust * gust, 0, 0, math::clamp01(speed / 60));
}

bool carSound::isTraffic(const GameObject* o) const {
    return o && o->getComponent<vehicleScript>() != nullptr;
}

void carSound::hearTraffic(const Listener& ears) {
    // The nearest few within reach, nearest first (ties: the older car).
    const int most = std::clamp(trafficVoices, 0, int(traffic_.size()));
    std::array<std::pair<float, GameObject*>, 10> near{};
    int count = 0;
    const float reach = std::isfinite(trafficReach) ? trafficReach : 0.0f;
    if (most > 0)
        scene().forEachComponent<vehicleScript>([&](vehicleScript& car) {
            GameObject* o = &car.object();
            const float d = Vec3::distance(o->transform().position(), ears.position);
            if (!(d < reach)) return true;
            // An insertion sort into a fixed list: a new car takes the next free place or, when
            // the list is full, replaces the farthest if it is strictly nearer, then moves forward
            // past farther ones. The strict comparisons leave cars at equal distance in the order
            // they were visited.
            int at = count < most ? count++ : most;
            if (at == most && !(d < near[size_t(most - 1)].first)) return true;
            if (at == most) at = most - 1;
            near[size_t(at)] = {d, o};
            for (; at > 0 && near[size_t(at)].first < near[size_t(at - 1)].first; --at)
                std::swap(near[size_t(at)], near[size_t(at - 1)]);
            return true;
        });
    // Marks are cleared first, set again for the cars chosen this frame, and slots left unmarked
    // are released at the end.
    for (auto& t : traffic_) t.heard = false;
    for (int i = 0; i < count; ++i) {
        GameObject* o = near[size_t(i)].second;
        TrafficVoice* slot = nullptr;
        for (auto& t : traffic_)
            if (t.id && t.car.get() == o) slot = &t;
        if (!slot) {
            for (auto& t : traffic_)
                if (!t.id) {
                    slot = &t;
                    break;
                }
            // Slots of cars that just dropped out are freed only after this loop, so when all are
            // taken a newcomer waits for a later frame.
            if (!slot) continue;
            slot->car = o;
            slot->id = services().sound().newVoiceId();
            report().add("sound.traffic");
        }
        slot->heard = true;
        if (!mixing_) continue;
        const RigidBody* rb = o->getComponent<RigidBody>();
        const Vec3 v = rb ? rb->velocity() : Vec3{};
        const float speed = std::isfinite(v.length()) ? v.length() : 0.0f;
        // The same reach that picked the cars is the fade's end, so a car leaving the selection by
        // distance has already faded to nearly nothing.
        const Heard h = hear(ears, o->transform().position(), v, 5, reach);
        const vehicleScript* car = o->getComponent<vehicleScript>();
        const float load = car ? math::clamp01(float(car->motorPower) / 500.0f) : 0.0f;
        // A note of its own: no gearbox, a pitch that climbs gently with speed.
        voices_.push_back({slot->id, VoiceKind::traffic, firingHz(1000 + 85 * std::min(speed, 40.0f)) * h.doppler,
                           0.5f * h.gain, h.pan, load});
    }
    for (auto& t : traffic_)
        if (!t.heard) {
            t.id = 0;
            t.car.reset();
        }
}

void carSound::onPhysicsStep() {
    // The collisions of the step before this one (each step's are read exactly once).
    const auto& impacts = physics().impacts();
    // `lastEars_` is meaningless until a frame has stored it, so earlier impacts are dropped.
    if (impacts.empty() || !earsKnown_) return;
    Listener ears;
    ears.position = lastEars_;
    if (Camera* cam = Camera::main(scene())) ears.right = cam->transform().rotation() * Vec3::right();
    const double now = time().time;
    for (const auto& hit : impacts) {
        const GameObject* a = hit.a.get();
        const GameObject* b = hit.b.get();
        if (!a || !b) continue;
        const bool player = a == &object() || b == &object();
        // An impulse of 6000 reads as 4 m/s, and the square root below turns that into a gain of
        // about 0.71 when heard within 8 m.
        const float strength = hit.impulse / kImpactMass;  // m/s
        const Heard h = hear(ears, hit.point, {}, 8, 150);
        const float gain = std::sqrt(math::clamp01(strength / 8)) * h.gain;
        if (!(gain >= 0.04f)) continue;
        // One crash is one sound: the contacts that follow it within a moment are part of it.
        if (now - lastImpact_ < 0.1 && gain < lastImpactGain_ * 1.5f) continue;
        lastImpact_ = now;
        lastImpactGain_ = gain;
        // Hard against the world (a barrier), softer against cars, softest against props.
        const bool world = !a->getComponent<RigidBody>() || !b->getComponent<RigidBody>();
        auto isCar = [&](const GameObject* o) { return o == &object() || isTraffic(o); };
        const bool cars = isCar(a) && isCar(b);
        const float hardness = world ? 0.85f : cars ? 0.55f : 0.3f;
        VoiceParams v{services().sound().newVoiceId(), VoiceKind::impact, 60 + 50 * hardness, gain, h.pan,
                      hardness};
        services().sound().startVoice(v);
        report().add("sound.impact");
        // Reached only by impacts that passed the loudness and repeat tests above, so the
        // follow-up contacts of one crash do not buzz again unless they are clearly louder.
        if (player && strength >= hardImpact) services().sound().vibrate(40);
    }
}

RV_COMPONENT(carSound, t) {
    t.field("engineOn", &carSound::engineOn);
    t.field("gearRatios", &carSound::gearRatios);
    t.field("finalDrive", &carSound::finalDrive);
    t.field("idleRpm", &carSound::idleRpm);
    t.field("upshiftRpm", &carSound::upshiftRpm);
    t.field("downshiftRpm", &carSound::downshiftRpm);
    t.field("trafficReach", &carSound::trafficReach);
    t.field("trafficVoices", &carSound::trafficVoices);
    t.field("squealSlip", &carSound::squealSlip);
    t.field("hardImpact", &carSound::hardImpact);
    // The tests are written as negations so that NaN, which fails every comparison, is refused
    // along with values out of range.
    t.validate([](const carSound& s, const ReadCtx& ctx) {
        auto positive = [&](const char* field, float v) {
            if (!(v > 0) || !std::isfinite(v)) ctx.at(field).fail("a number above 0");
        };
        // An empty list passes; the gear model then revs with the throttle alone.
        for (size_t i = 0; i < s.gearRatios.size(); ++i)
            if (!(s.gearRatios[i] > 0) || !std::isfinite(s.gearRatios[i]))
                ctx.at("gearRatios").at(i).fail("a gear ratio above 0");
        positive("finalDrive", s.finalDrive);
        positive("idleRpm", s.idleRpm);
        if (!(s.upshiftRpm > s.idleRpm) || !std::isfinite(s.upshiftRpm))
            ctx.at("upshiftRpm").fail("an engine speed above idleRpm");
        if (!(s.downshiftRpm >= 0 && s.downshiftRpm < s.upshiftRpm))
            ctx.at("downshiftRpm").fail("an engine speed of 0 or more, below upshiftRpm");
        if (!(s.trafficReach >= 0) || !std::isfinite(s.trafficReach))
            ctx.at("trafficReach").fail("a distance of 0 or more metres");
        if (s.trafficVoices < 0 || s.trafficVoices > 10) ctx.at("trafficVoices").fail("0 to 10 voices");
        positive("squealSlip", s.squealSlip);
        positive("hardImpact", s.hardImpact);
    });
}

}  // namespace rv

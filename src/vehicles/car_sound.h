#pragma once
// What the player hears of the drive: the car's engine note, its tyres squealing in a slide and
// rumbling off the asphalt, the wind, the traffic going by and what the car runs into. The
// component sits on the player's car; once a frame, after the camera has moved, it works out
// every voice as heard from the camera and hands the set to the engine's sound. It only reads
// the simulation: the run is the same to the bit with or without it.
//
// Voices started are counted in the run report as "sound.<kind>" (engine, traffic, squeal,
// rumble, wind, impact). Where the sound mixes nothing (a headless run without --audio-out) only
// those starts are worked out, the same as with it.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/sound_mixer.h"

namespace rv {

class GameObject;
class RigidBody;

// A gearbox of our own: the engine's speed from the driven wheels' speed, through the gear the
// box is in. It shifts up past `upshiftRpm` and down below `downshiftRpm`; with the wheels (near)
// still the engine revs freely from idle with the throttle.
struct GearModel {
    std::vector<float> ratios{3.6f, 2.5f, 1.9f, 1.5f, 1.25f, 1.05f};  // first gear first
    float finalDrive = 4.4f;
    float idleRpm = 850;      // rev/min
    float upshiftRpm = 6300;  // rev/min
    float downshiftRpm = 3000;
    float redlineRpm = 6800;  // never above

    int gear = 1;  // 1-based, into ratios
    // The engine speed (rev/min) for driven wheels turning at `wheelRpm` and a throttle of 0..1;
    // shifts as it goes.
    float update(float wheelRpm, float throttle);
};

// An engine's firing rate (Hz) at `rpm`: a four-stroke four-cylinder fires twice a turn.
constexpr float firingHz(float rpm) {
    return rpm / 30.0f;
}

// Where the ears are: the camera's pose and how it moves.
struct Listener {
    Vec3 position{};
    Vec3 right{1, 0, 0};
    Vec3 velocity{};
};

// How a source is heard from the listener.
struct Heard {
    float gain = 0;     // distance attenuation, 1 at or within `near`, 0 beyond `far`
    float pan = 0;      // -1 left .. 1 right
    float doppler = 1;  // pitch factor, 0.5..2
};
Heard hear(const Listener& ears, Vec3 position, Vec3 velocity, float near, float far);

class carSound : public Component {
  public:
    // ---- settings ----
    bool engineOn = true;        // false: the car stands silent with its engine off
    std::vector<float> gearRatios{3.6f, 2.5f, 1.9f, 1.5f, 1.25f, 1.05f};  // first gear first, > 0
    float finalDrive = 4.4f;     // > 0
    float idleRpm = 850;         // rev/min, > 0
    float upshiftRpm = 6300;     // rev/min
    float downshiftRpm = 3000;   // rev/min, below upshiftRpm × the smallest step between gears
    float trafficReach = 120;    // m, traffic beyond is not heard
    int trafficVoices = 6;       // 0..10, nearest traffic cars heard at once
    float squealSlip = 1.0f;     // m/s of sideways slip where the squeal begins (full 3 m/s on)
    float hardImpact = 4.0f;     // m/s of speed change: an impact that buzzes a phone

    void onStart() override;
    void onPhysicsStep() override;
    void onLateFrame() override;
    void onDestroy() override;

    // Read-only views, for tests.
    float rpm() const { return rpm_; }
    int gear() const { return gears_.gear; }
    const std::vector<VoiceParams>& voices() const { return voices_; }

  private:
    struct Continuous {
        uint32_t id = 0;  // 0: silent
        bool on = false;
    };
    // Gives a continuous voice its id while it is heard, counting each start.
    void keep(Continuous& c, VoiceKind kind, float gain, float pitch, float pan, float tone);
    Listener listen(float dt);
    void hearEngine(const Listener& ears, float dt);
    void hearTyres(const Listener& ears);
    void hearTraffic(const Listener& ears);
    bool isTraffic(const GameObject* o) const;

    GearModel gears_;
    Ref<RigidBody> body_;
    float rpm_ = 0;
    float throttle_ = 0;
    Continuous engine_, squeal_, rumble_, wind_;
    struct TrafficVoice {
        Ref<GameObject> car;
        uint32_t id = 0;
        bool heard = false;
    };
    std::array<TrafficVoice, 10> traffic_{};
    std::vector<VoiceParams> voices_;  // this frame's, kept so a frame allocates nothing
    Vec3 lastEars_{};
    bool earsKnown_ = false;
    double lastImpact_ = -1;
    float lastImpactGain_ = 0;
    bool mixing_ = true;  // false: the sound drops the voices, so only their starts are worked out
};

}  // namespace rv

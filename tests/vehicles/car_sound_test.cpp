// What the drive sounds like: the gearbox behind the engine note, hearing from the camera, and
// ten seconds of the countdown rendered and listened to (silence with the engine off, the
// engine's pitch following the speed, a squeal in a slide).
#include "vehicles/car_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <cmath>
#include <vector>

#include "fixture.h"
#include "platform/physics.h"
#include "platform/services.h"
#include "road/road_generate.h"
#include "vehicles/autopilot.h"

namespace rv {
namespace {

TEST(CarSoundGears, IdleAtRestRevsWithTheThrottleAndShiftsUpAsTheWheelsSpeedUp) {
    GearModel g;
    EXPECT_EQ(g.update(0, 0), g.idleRpm);
    EXPECT_GT(g.update(0, 1), 2 * g.idleRpm) << "the throttle alone revs a car standing still";
    EXPECT_EQ(g.update(0, -1), g.update(0, 1)) << "reverse loads the engine as much";

    // Wheels speeding up from rest to 200 km/h (radius 0.4 m: 1330 rev/min).
    GearModel up;
    int lastGear = 1;
    float lastRpm = 0;
    int shifts = 0;
    for (float wheel = 0; wheel <= 1330; wheel += 5) {
        float rpm = up.update(wheel, 1);
        EXPECT_GE(up.gear, lastGear) << wheel;
        EXPECT_LE(rpm, up.upshiftRpm + 1) << "shifts before it reaches the red line, at " << wheel;
        EXPECT_GE(rpm, up.idleRpm);
        if (up.gear == lastGear && wheel > 100) {
            EXPECT_GE(rpm, lastRpm) << "within a gear, faster is higher";
        }
        if (up.gear != lastGear) {
            ++shifts;
            EXPECT_LT(rpm, lastRpm) << "a shift up drops the revs";
        }
        lastGear = up.gear;
        lastRpm = rpm;
    }
    EXPECT_EQ(up.gear, int(up.ratios.size()));
    EXPECT_EQ(shifts, int(up.ratios.size()) - 1);

    // And back down when slowing, without hunting between two gears.
    int lastDown = up.gear;
    for (float wheel = 1330; wheel >= 0; wheel -= 5) {
        up.update(wheel, 0);
        EXPECT_LE(up.gear, lastDown) << wheel;
        lastDown = up.gear;
    }
    EXPECT_EQ(up.gear, 1);
}

TEST(CarSoundGears, ABoxWithoutGearsOrWithBadFiguresStillGivesAnEngineSpeed) {
    GearModel none;
    none.ratios.clear();
    EXPECT_EQ(none.update(500, 0), none.idleRpm);
    GearModel odd;
    odd.ratios = {-1, NAN, 2};
    odd.idleRpm = NAN;
    for (float wheel : {0.0f, 300.0f, NAN, INFINITY, -800.0f}) {
        const float rpm = odd.update(wheel, NAN);
        EXPECT_TRUE(std::isfinite(rpm)) << wheel;
        EXPECT_GE(odd.gear, 1);
        EXPECT_LE(odd.gear, 3);
    }
}

TEST(CarSoundHearing, PanDistanceAndDopplerFromTheCamera) {
    Listener ears;  // at the origin, right is +x, standing still
    struct Case {
        Vec3 at, velocity;
        float pan;      // sign expected
        float gain;     // expected
        float doppler;  // sign of (doppler - 1)
    };
    const Case cases[] = {
        {{10, 0, 0}, {}, 1, 0.5f, 0},          // to the right, twice the near distance
        {{-10, 0, 0}, {}, -1, 0.5f, 0},        // to the left
        {{0, 0, 3}, {}, 0, 1, 0},              // close ahead: full level, centred
        {{0, 0, 200}, {}, 0, 0, 0},            // beyond reach
        {{0, 0, 30}, {0, 0, -30}, 0, -1, 1},   // coming at us: higher
        {{0, 0, 30}, {0, 0, 30}, 0, -1, -1},   // going away: lower
    };
    for (const Case& c : cases) {
        const Heard h = hear(ears, c.at, c.velocity, 5, 120);
        if (c.pan == 0) {
            EXPECT_NEAR(h.pan, 0, 1e-4f) << c.at.x << "," << c.at.z;
        }
        else {
            EXPECT_EQ(h.pan > 0, c.pan > 0) << c.at.x;
        }
        if (c.gain >= 0) {
            EXPECT_NEAR(h.gain, c.gain, 0.02f) << c.at.z;
        }
        if (c.doppler > 0) {
            EXPECT_GT(h.doppler, 1.05f);
        }
        if (c.doppler < 0) {
            EXPECT_LT(h.doppler, 0.95f);
        }
    }
    EXPECT_GT(hear(ears, {0, 0, 20}, {}, 5, 120).gain, hear(ears, {0, 0, 60}, {}, 5, 120).gain);
    const Heard lost = hear(ears, {NAN, 0, 0}, {}, 5, 120);
    EXPECT_EQ(lost.gain, 0.0f);
    EXPECT_EQ(lost.doppler, 1.0f);
    Listener moving;
    moving.velocity = {0, 0, 30};
    EXPECT_GT(hear(moving, {0, 0, 50}, {}, 5, 120).doppler, 1.05f) << "driving toward it raises it too";
}

// ---- the countdown, rendered --------------------------------------------------------------

constexpr int kRate = 22050;

struct Drive {
    test::World w{1};
    RecordedSound* sound = nullptr;
    carSound* car = nullptr;
    Autopilot pilot;
    bool autopilot = false;
    std::vector<float> rpmAt, speedAt;  // the component's engine speed and the car's, once a frame
    std::vector<int> gearAt;

    explicit Drive(SoundSettings settings = {1, 1, 1, false}) {
        auto s = std::make_unique<RecordedSound>(kRate);
        sound = s.get();
        w.engine.services().setSound(std::move(s));
        sound->setSettings(settings);
        w.engine.loadSceneNow("demo_countDown");
        GameObject* player = w.scene().findWithTag("Player");
        car = player ? player->getComponent<carSound>() : nullptr;
        w.engine.beforeFrame = [this](Engine& e) {
            if (autopilot) pilot.drive(e);
        };
    }
    void noTraffic() {
        car->trafficVoices = 0;
        if (auto* road = w.scene().findComponent<roadGenerate>()) road->trafficCount.clear();
    }
    void play(double seconds) {
        for (int i = 0; i < int(std::lround(seconds * 60)); ++i) {
            w.engine.frame(test::World::kFrame);
            sound->advance(test::World::kFrame);
            rpmAt.push_back(car ? car->rpm() : 0);
            gearAt.push_back(car ? car->gear() : 0);
            const RigidBody* body = car ? car->object().getComponent<RigidBody>() : nullptr;
            speedAt.push_back(body ? body->speed() : 0);
        }
    }
    const std::vector<float>& samples() const { return sound->samples(); }
};

float rms(const std::vector<float>& s, double from, double to) {
    size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
    return b > a ? float(std::sqrt(sum / double(b - a))) : 0.0f;
}

// The fundamental of the window at `at` seconds, by normalised autocorrelation: the shortest lag
// whose correlation comes within 10 % of the best between 25 and 400 Hz.
float pitchAt(const std::vector<float>& s, double at) {
    const int n = 2048;
    const size_t start = size_t(at * kRate);
    if (start + size_t(n) * 2 > s.size()) return 0;
    const int minLag = kRate / 400, maxLag = kRate / 25;
    std::vector<float> r(size_t(maxLag + 1), 0);
    float best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < n; ++i) {
            double x = s[start + size_t(i)], y = s[start + size_t(i + lag)];
            xy += x * y, xx += x * x, yy += y * y;
        }
        r[size_t(lag)] = xx > 0 && yy > 0 ? float(xy / std::sqrt(xx * yy)) : 0;
        best = std::max(best, r[size_t(lag)]);
    }
    for (int lag = minLag + 1; lag < maxLag; ++lag)
        if (r[size_t(lag)] >= 0.9f * best && r[size_t(lag)] >= r[size_t(lag - 1)] &&
            r[size_t(lag)] >= r[size_t(lag + 1)])
            return float(kRate) / float(lag);
    return 0;
}

// Energy of the band around `hz` (Goertzel), per sample, over a window.
float bandLevel(const std::vector<float>& s, double from, double to, float hz) {
    size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    const double k = 2 * std::cos(2 * M_PI * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return b > a ? float(std::sqrt(power) / double(b - a)) : 0.0f;
}

TEST(CarSoundHeard, SilenceAtRestWithTheEngineOff) {
    Drive d;
    ASSERT_TRUE(d.car) << "the player's car carries its sound";
    d.car->engineOn = false;
    d.noTraffic();  // a car driving into ours would be heard, rightly
    d.play(10);
    ASSERT_EQ(d.samples().size(), size_t(10 * kRate));
    // After the car has settled on the road (its landing is an impact).
    EXPECT_LT(rms(d.samples(), 1, 10), 1e-4f);
    EXPECT_EQ(d.w.engine.report().counter("sound.engine"), 0);

    Drive idle;
    idle.noTraffic();
    idle.play(3);
    EXPECT_GT(rms(idle.samples(), 1, 3), 0.02f) << "with the engine on it idles";
    EXPECT_NEAR(pitchAt(idle.samples(), 2), firingHz(idle.car->idleRpm), 3);
}

TEST(CarSoundHeard, TheEnginesPitchFollowsTheSpeed) {
    // The engine alone: effects and traffic out.
    Drive d({1, 1, 0, false});
    d.noTraffic();
    d.autopilot = true;
    d.play(10);
    const auto& s = d.samples();
    // Windows within one gear: how the note goes with the speed there.
    struct Segment {
        std::vector<double> speed, pitch;
    };
    std::vector<Segment> segments(1);
    int lastGear = 0, checked = 0;
    for (double t = 0.5; t < 9.8; t += 0.1) {
        const float heard = pitchAt(s, t);
        // What the engine turned at in the middle of the window.
        const size_t first = size_t(t * 60), last = std::min(d.rpmAt.size() - 1, size_t((t + 2048.0 / kRate) * 60));
        const size_t mid = (first + last) / 2;
        const float want = firingHz(d.rpmAt[mid]);
        EXPECT_NEAR(heard, want, 0.08f * want) << "at " << t << " s";
        ++checked;
        if (d.gearAt[first] != d.gearAt[last]) continue;  // a shift inside the window
        if (d.gearAt[first] != lastGear) segments.emplace_back();
        lastGear = d.gearAt[first];
        segments.back().speed.push_back(d.speedAt[mid]);
        segments.back().pitch.push_back(heard);
    }
    EXPECT_GT(checked, 80);
    int rising = 0;
    for (const Segment& g : segments) {
        const size_t n = g.speed.size();
        if (n < 5 || *std::max_element(g.speed.begin(), g.speed.end()) -
                             *std::min_element(g.speed.begin(), g.speed.end()) < 3)
            continue;
        double ms = 0, mp = 0, sp = 0, ss = 0, pp = 0;
        for (size_t i = 0; i < n; ++i) ms += g.speed[i] / double(n), mp += g.pitch[i] / double(n);
        for (size_t i = 0; i < n; ++i) {
            sp += (g.speed[i] - ms) * (g.pitch[i] - mp);
            ss += (g.speed[i] - ms) * (g.speed[i] - ms);
            pp += (g.pitch[i] - mp) * (g.pitch[i] - mp);
        }
        const double r = ss > 0 && pp > 0 ? sp / std::sqrt(ss * pp) : 0;
        EXPECT_GT(r, 0.9) << "within a gear the note rises with the speed (" << n << " windows)";
        ++rising;
    }
    EXPECT_GE(rising, 2) << "the drive speeds up through at least two gears";
    EXPECT_GT(d.w.engine.report().counter("sound.engine"), 0);
}

TEST(CarSoundHeard, ASlideOnTheAsphaltSquealsAndDrivingStraightDoesNot) {
    Drive d({1, 0, 1, false});  // effects only
    d.noTraffic();
    d.play(2);
    GameObject* player = d.w.scene().findWithTag("Player");
    auto* body = player->getComponent<RigidBody>();
    // Rolling straight ahead at 15 m/s, then thrown sideways at 9 m/s.
    body->setVelocity(player->transform().rotation() * Vec3{0, 0, 15});
    d.play(1);
    body->setVelocity(player->transform().rotation() * Vec3{9, 0, 12});
    d.play(0.5);
    const auto& s = d.samples();
    // The squeal's tone lies between 850 and 1300 Hz.
    auto squealBand = [&](double from, double to) {
        float most = 0;
        for (float hz = 850; hz <= 1300; hz += 10) most = std::max(most, bandLevel(s, from, to, hz));
        return most;
    };
    const float straight = squealBand(2.3, 3.0), slide = squealBand(3.05, 3.4);
    EXPECT_GT(slide, 8 * straight + 1e-4f) << "straight " << straight << ", slide " << slide;
    EXPECT_GE(d.w.engine.report().counter("sound.squeal"), 1);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A sound that drops what it is sent (a headless run without --audio-out) leaves the car's voices
// unmade, yet counts the same voices starting as one that renders them, on the same drive.
TEST(CarSoundHeard, ASoundThatMixesNothingCountsTheSameStarts) {
    struct Run {
        test::World w{1};
        carSound* car = nullptr;
        Autopilot pilot;
        size_t framesWithVoices = 0;
        std::map<std::string, double, std::less<>> sounds;
        Vec3 end{};
        explicit Run(std::unique_ptr<Sound> s) {
            w.engine.services().setSound(std::move(s));
            w.engine.loadSceneNow("demo_countDown");
            GameObject* player = w.scene().findWithTag("Player");
            car = player ? player->getComponent<carSound>() : nullptr;
            w.engine.beforeFrame = [this](Engine& e) { pilot.drive(e); };
        }
        void play(int frames) {
            for (int i = 0; i < frames && car; ++i) {
                w.engine.frame(test::World::kFrame);
                if (!car->voices().empty()) ++framesWithVoices;
            }
            for (const auto& [name, n] : w.engine.report().counters())
                if (name.rfind("sound.", 0) == 0) sounds[name] = n;
            if (GameObject* p = w.scene().findWithTag("Player")) end = p->transform().position();
        }
    };
    Run mixed(std::make_unique<RecordedSound>(kRate)), dropped(std::make_unique<Sound>());
    ASSERT_NE(mixed.car, nullptr);
    ASSERT_NE(dropped.car, nullptr);
    mixed.play(40 * 60);
    dropped.play(40 * 60);
    EXPECT_GT(mixed.framesWithVoices, 0u);
    EXPECT_EQ(dropped.framesWithVoices, 0u) << "no voices made for a sound that drops them";
    EXPECT_GT(mixed.sounds["sound.traffic"], 0) << "the drive passes traffic";
    EXPECT_EQ(mixed.sounds, dropped.sounds);
    EXPECT_EQ(mixed.end.x, dropped.end.x);
    EXPECT_EQ(mixed.end.z, dropped.end.z);
}

}  // namespace
}  // namespace rv

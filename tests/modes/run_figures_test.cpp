// The countdown's figures as the player reads them: the HUD while driving, what a won run leaves
// in the preferences, the result screen and menu texts made from them, the buttons' scene
// changes, and the menu's turning car.
#include "modes/run_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modes/distance_counter.h"
#include "modes/fade_in.h"
#include "modes/gates.h"
#include "modes/modes_rig.h"
#include "modes/timer_count_down.h"
#include "platform/content.h"
#include "platform/physics.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "road/road_generate.h"
#include "temp_dir.h"

namespace rv {
namespace {

using namespace runfigures;
using test::ModesWorld;

TEST(RunFiguresStore, TheBestTimeOnlyEverImproves) {
    Prefs prefs;
    EXPECT_FALSE(lastWin(prefs));
    EXPECT_FALSE(bestTimeMs(prefs));
    struct Step {
        int timeMs;
        bool newBest;
        int best;
    };
    const Step steps[] = {
        {47000, true, 47000}, {51000, false, 47000}, {47000, false, 47000}, {44320, true, 44320}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.timeMs);
        EXPECT_EQ(storeWin(prefs, {s.timeMs, 1790, 171}), s.newBest);
        ASSERT_TRUE(lastWin(prefs));
        EXPECT_EQ(lastWin(prefs)->timeMs, s.timeMs);
        EXPECT_EQ(lastWin(prefs)->distance, 1790);
        EXPECT_EQ(lastWin(prefs)->topSpeedKmh, 171);
        EXPECT_EQ(lastWin(prefs)->newBest, s.newBest);
        EXPECT_EQ(bestTimeMs(prefs), s.best);
    }
}

TEST(RunFiguresStore, TheBestTimeOutlivesTheProcessInItsFile) {
    test::TempDir dir;
    {
        Prefs prefs(dir.path());
        storeWin(prefs, {45500, 1801, 168});
    }
    Prefs again(dir.path());
    EXPECT_EQ(bestTimeMs(again), 45500);
    EXPECT_EQ(lastWin(again)->distance, 1801);
    // A store edited into nonsense shows no best time rather than a negative one.
    again.setInt(kBestKey, -3);
    EXPECT_FALSE(bestTimeMs(again));
    EXPECT_TRUE(storeWin(again, {50000, 1800, 160}));
}

TEST(RunFiguresText, TimesAndDistancesReadAsThePlayerExpects) {
    struct T {
        int ms;
        const char* text;
    };
    for (T c : {T{0, "0.00 s"}, T{44321, "44.32 s"}, T{44325, "44.33 s"}, T{59994, "59.99 s"},
                T{59995, "1:00.00"}, T{62500, "1:02.50"}, T{-1500, "-1.50 s"},
                T{2147483647, "35791:23.65"}}) {
        EXPECT_EQ(formatTime(c.ms), c.text) << c.ms;
    }
    struct M {
        int m;
        const char* text;
    };
    for (M c : {M{0, "0 m"}, M{999, "999 m"}, M{1000, "1,000 m"}, M{1802, "1,802 m"},
                M{1234567, "1,234,567 m"}, M{-1500, "-1,500 m"},
                M{-2147483647 - 1, "-2,147,483,648 m"}}) {
        EXPECT_EQ(formatMetres(c.m), c.text) << c.m;
    }
}

TEST(RunFiguresText, MetresToTheGate) {
    struct Case {
        int passed, threshold;
        float toRoadEnd;
        std::optional<float> toGate;
        int expect;
    };
    const Case cases[] = {
        {0, 1500, 160, std::nullopt, 1661},       // all of it still to drive, then the road's end
        {1400, 1500, 160.4f, std::nullopt, 261},  // rounded
        {1500, 1500, 158, std::nullopt, 159},     // the gate needs one metre more
        {1600, 1500, 150, std::nullopt, 150},     // past it, the gate not placed yet
        {1520, 1500, 300, 142.6f, 143},           // placed: straight to it
        {2000, 2000, 0, 0.2f, 0},
        {0, 1500, std::nanf(""), std::nullopt, 0},  // a broken position says nothing silly
        {0, 1500, 1e30f, std::nullopt, 2000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(metresToGate(c.passed, c.threshold, c.toRoadEnd, c.toGate), c.expect)
            << c.passed << " " << c.toRoadEnd;
}

// A countdown stand-in: the scenario with its clock, recorder and HUD, and a road object with the
// distance counter, a gate spawner and a road generator whose cursor the test places; the player
// is a body that glides without gravity at the speed the test gives it.
struct CountdownRig {
    ModesWorld w;
    timerCountDown* timer;
    countdownRecorder* recorder;
    countdownHud* hud;
    distanceCounter* counter;
    roadGenerate* road;
    RigidBody* car;
    UIText* speedText;
    UIText* gateText;

    explicit CountdownRig(int limit = 60) {
        GameObject& player = w.make("player_vehicle");
        player.tag = "Player";
        car = &player.addComponent<RigidBody>();
        car->useGravity = false;
        GameObject& roadObject = w.make("RoadGenerator");
        road = &roadObject.addComponent<roadGenerate>();
        counter = &roadObject.addComponent<distanceCounter>();
        auto& spawner = roadObject.addComponent<gatesCreator>();
        spawner.finishGates =
            w.engine.content().parseTemplate(R"({"name": "finish_gate"})", "finish_gate.json",
                                             "finish_gate", "templates/finish_gate");
        GameObject& hudObject = w.make("Hud");
        speedText = &w.make("Speed", {}, &hudObject).addComponent<UIText>();
        gateText = &w.make("ToGate", {}, &hudObject).addComponent<UIText>();
        GameObject& scenario = w.make("gameScenario");
        timer = &scenario.addComponent<timerCountDown>();
        timer->countDownInSeconds = limit;
        recorder = &scenario.addComponent<countdownRecorder>();
        recorder->counter = Ref<distanceCounter>(counter);
        hud = &scenario.addComponent<countdownHud>();
        hud->counter = Ref<distanceCounter>(counter);
        hud->timer = Ref<timerCountDown>(timer);
        hud->speedText = Ref<UIText>(speedText);
        hud->gateText = Ref<UIText>(gateText);
        w.frame();
        road->lastRoadTilePosition = {0, 0, 200};  // no tiles here: the test places the road's end
    }
    void glide(float metresPerSecond, double seconds) {
        car->setVelocity({0, 0, metresPerSecond});
        w.seconds(seconds);
    }
    void win() {
        timer->lostStatus = timerCountDown::kWin;
        timer->endStatus = true;
        w.frame();
    }
    Prefs& prefs() { return w.engine.services().prefs(); }
};

TEST(CountdownRecorder, AWonRunLeavesItsTimeDistanceAndTopSpeed) {
    CountdownRig rig;
    rig.glide(20, 1.0);  // 72 km/h
    rig.glide(30, 1.0);  // 108 km/h, the top
    rig.glide(10, 1.0);
    const float at = rig.timer->nowTime;
    rig.win();
    ASSERT_TRUE(rig.recorder->stored());
    auto f = lastWin(rig.prefs());
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->timeMs, (at + 1.0f / 60) * 1000, 1);
    EXPECT_EQ(f->distance, rig.counter->passedDistance);
    EXPECT_NEAR(f->distance, 60, 1.5);
    EXPECT_EQ(f->topSpeedKmh, 108);
    EXPECT_EQ(bestTimeMs(rig.prefs()), f->timeMs);
    // Speeds after the end are not the run's.
    rig.glide(60, 0.5);
    EXPECT_EQ(lastWin(rig.prefs())->topSpeedKmh, 108);
}

TEST(CountdownRecorder, ALostRunStoresNothing) {
    CountdownRig rig(1);
    rig.glide(20, 1.2);
    EXPECT_EQ(rig.timer->lostStatus, timerCountDown::kFailed);
    EXPECT_FALSE(rig.recorder->stored());
    EXPECT_FALSE(lastWin(rig.prefs()));
    EXPECT_FALSE(bestTimeMs(rig.prefs()));
    // ... nor does a gate reached afterwards.
    rig.win();
    EXPECT_FALSE(lastWin(rig.prefs()));
}

TEST(CountdownHud, ShowsSpeedAndMetresLeftUntilTheRunEnds) {
    CountdownRig rig;
    rig.glide(27.5f, 0.5);
    EXPECT_EQ(rig.speedText->text, "99 km/h");
    Vec3 at = rig.car->transform().position();
    int expect = metresToGate(rig.counter->passedDistance, 1500,
                              Vec3::distance(at, rig.road->lastRoadTilePosition), std::nullopt);
    EXPECT_GT(expect, 1500);
    // Thousands grouped as on the track's HUD and the result screen.
    const std::string digits = std::to_string(expect);
    EXPECT_EQ(rig.gateText->text, digits.substr(0, 1) + "," + digits.substr(1) + " m to the gate");

    // Once the gate stands, the distance is to it (the counter takes the jump as driven).
    rig.car->setVelocity({0, 0, 0});
    rig.car->transform().setPosition(rig.car->transform().position() + Vec3{0, 0, 1510});
    rig.w.frame();
    GameObject* gate = rig.road->object().getComponent<gateSpawner>()->placedGate();
    ASSERT_NE(gate, nullptr);
    gate->transform().setPosition(rig.car->transform().position() + Vec3{0, 0, 80});
    rig.w.frame();
    EXPECT_EQ(rig.gateText->text, "80 m to the gate");

    rig.win();
    EXPECT_EQ(rig.gateText->text, "");
    EXPECT_EQ(rig.speedText->text, "0 km/h");
}

TEST(RunFiguresTexts, ResultScreenAndMenuReadTheStore) {
    struct Case {
        bool stored;
        std::vector<std::string> expect;  // time, distance, top speed, best
    };
    const Case cases[] = {
        {false, {"Time -", "Distance -", "Top speed -", "Best time none yet"}},
        {true,
         {"Time 44.32 s", "Distance 1,802 m", "Top speed 171 km/h", "Best time 44.32 s (new!)"}},
    };
    for (const Case& c : cases) {
        ModesWorld w;
        if (c.stored) storeWin(w.engine.services().prefs(), {44320, 1802, 171});
        GameObject& canvas = w.make("Canvas");
        UIText* texts[4];
        for (int i = 0; i < 4; ++i) texts[i] = &w.make("t", {}, &canvas).addComponent<UIText>();
        auto& f = canvas.addComponent<runFiguresText>();
        f.timeText = Ref<UIText>(texts[0]);
        f.distanceText = Ref<UIText>(texts[1]);
        f.topSpeedText = Ref<UIText>(texts[2]);
        f.bestText = Ref<UIText>(texts[3]);
        w.frame();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i]->text, c.expect[size_t(i)]);
    }
    // The menu has the best time alone, and an older best is not "new".
    ModesWorld w;
    storeWin(w.engine.services().prefs(), {44320, 1802, 171});
    storeWin(w.engine.services().prefs(), {50000, 1790, 160});
    UIText& best = w.make("Best").addComponent<UIText>();
    w.make("Menu").addComponent<runFiguresText>().bestText = Ref<UIText>(&best);
    w.frame();
    EXPECT_EQ(best.text, "Best time 44.32 s");
}

TEST(SceneSwitch, FadesLoadsOnceAndAnswersAgainAfterARefusal) {
    ModesWorld w;
    auto& sw = w.make("Canvas").addComponent<sceneSwitch>();
    w.frame();
    sw.LoadScene("demo_countDown");
    sw.LoadScene("CarMenu");  // a second tap while the first change runs
    EXPECT_NE(sw.object().getComponent<fadeIn>(), nullptr);
    w.seconds(0.9);
    EXPECT_TRUE(w.loads().empty());
    w.seconds(0.2);
    EXPECT_EQ(w.loads(), std::vector<std::string>{"demo_countDown"});

    ModesWorld refused;
    refused.breakScene("CarMenu");
    auto& again = refused.make("Canvas").addComponent<sceneSwitch>();
    refused.frame();
    again.LoadScene("CarMenu");
    refused.seconds(1.2);
    EXPECT_TRUE(refused.loads().empty());
    EXPECT_FALSE(again.pending());
    refused.frame();  // the fade goes at the end of the frame it was taken back in
    EXPECT_EQ(again.object().getComponent<fadeIn>(), nullptr);
    refused.repairScene("CarMenu");
    again.LoadScene("CarMenu");
    refused.seconds(1.1);
    EXPECT_EQ(refused.loads(), std::vector<std::string>{"CarMenu"});
}

TEST(Turntable, TurnsAtItsRateWhateverTheFrameLength) {
    for (float dt : {1.0f / 60, 1.0f / 24, 0.1f}) {
        SCOPED_TRACE(dt);
        ModesWorld w;
        GameObject& car = w.make("car");
        car.transform().setEulerAngles({0, 10, 0});
        car.addComponent<turntable>().degreesPerSecond = 24;
        w.frame(dt);
        w.seconds(5, dt);
        double turned = w.time().time - dt;  // since its start, one frame in
        float expect = float(std::fmod(10 + 24 * turned, 360.0));
        EXPECT_NEAR(math::deltaAngle(car.transform().eulerAngles().y, expect), 0, 0.01f);
        EXPECT_NEAR(car.transform().eulerAngles().x, 0, 1e-3f);
    }
}

}  // namespace
}  // namespace rv

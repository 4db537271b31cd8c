// The game's own mode scenes as shipped: what they must contain, the menu's captions over its
// selectors, and whole countdown runs with no driver and with the autopilot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "modes/distance_counter.h"
#include "modes/gates.h"
#include "modes/run_figures.h"
#include "modes/timer_count_down.h"
#include "modes/to_main_menu.h"
#include "platform/camera.h"
#include "platform/content.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "road/road_generate.h"
#include "road/road_tiles.h"
#include "vehicles/autopilot.h"
#include "vehicles/cam_switcher.h"

namespace rv {
namespace {

// Loads scenes by name into a test::World and checks what they hold and what happens once frames
// run. The first two tests inspect a scene straight after loadSceneNow, before a frame has passed.
// The later ones send keys or clicks through w.input(), advance the clock with frame or seconds,
// and read back which scenes were loaded and when. The seed runs share playCountdown, while the
// last test keeps a loop of its own because it goes on through several scenes.
TEST(ModeScenes, CountdownSceneMeetsTheContract) {
    test::World w;
    w.engine.loadSceneNow("demo_countDown");
    Scene& s = w.scene();

    GameObject* scenario = s.find("gameScenario");
    ASSERT_NE(scenario, nullptr);
    ASSERT_NE(scenario->getComponent<timerCountDown>(), nullptr);
    EXPECT_EQ(scenario->getComponent<timerCountDown>()->countDownInSeconds, 60);

    auto* road = s.findComponent<roadGenerate>();
    ASSERT_NE(road, nullptr);
    EXPECT_NE(road->object().getComponent<distanceCounter>(), nullptr);
    auto* spawner = road->object().getComponent<gateSpawner>();
    ASSERT_NE(spawner, nullptr);
    // The autopilot test below expects a winning run to pass the same 1500, so the two figures
    // move together.
    EXPECT_EQ(spawner->threshold(), 1500);

    GameObject* player = s.findWithTag("Player");
    ASSERT_NE(player, nullptr);
    // The tag sits on a part below the vehicle's root, so the check climbs to the root before
    // comparing names.
    EXPECT_EQ(player->transform().root().object().name(), "player_vehicle");
    EXPECT_NE(player->getComponent<RigidBody>(), nullptr);

    auto* cams = s.findComponent<camSwitcher>();
    ASSERT_NE(cams, nullptr);
    EXPECT_TRUE(cams->backCamera);
    EXPECT_TRUE(cams->aroundCamera);
    EXPECT_EQ(cams->cameraTarget.get(), player);
    EXPECT_NE(s.findComponent<toMainMenu>(), nullptr);
}

TEST(ModeScenes, BothDrivingScenesPlaceTheSharedRigWithTheirOwnParts) {
    // Roots and component types are compared whole and in order, so an extra entry, a missing one
    // or a mere swap fails. onRoadGenerator holds typeName() strings, which can differ from the
    // C++ class: gatesCreator here is what the first test fetches as gateSpawner.
    struct Case {
        const char* scene;
        std::vector<std::string> roots;
        std::vector<std::string> onRoadGenerator;
        const char* chaseCamera;
        Vec3 chaseCameraAt;
        int traffic;
    };
    const std::vector<std::string> countdownRoots = {
        "RoadGenerator", "player_vehicle", "BackCamera", "AroundCamera", "CameraRig",
        "BackKey",       "gameScenario",   "HudCanvas",  "Ads"};
    const std::vector<std::string> freeDriveRoots = {
        "RoadGenerator", "player_vehicle", "Main Camera", "AroundCamera", "CameraRig", "BackKey",
        "Ads"};
    const Case cases[] = {
        {"demo_countDown",
         countdownRoots,
         {"roadGenerate", "distanceCounter", "gatesCreator"},
         "BackCamera",
         {2, 1.5f, 0},
         82},
        {"demo_curvatureControls",
         freeDriveRoots,
         {"roadGenerate", "onScreenConrols"},
         "Main Camera",
         {2, 4.5f, -4},
         10},
    };
    for (const Case& c : cases) {
        // Both cases run through the same checks, so the trace is what tells which scene a failure
        // belongs to.
        SCOPED_TRACE(c.scene);
        test::World w;
        w.engine.loadSceneNow(c.scene);
        Scene& s = w.scene();
        std::vector<std::string> roots;
        // The scene's list holds nested objects too; only those without a parent go into the
        // comparison.
        for (auto& o : s.objects())
            if (!o->transform().parent()) roots.push_back(o->name());
        EXPECT_EQ(roots, c.roots);

        GameObject* road = s.find("RoadGenerator");
        ASSERT_NE(road, nullptr);
        std::vector<std::string> types;
        for (auto& comp : road->components()) types.push_back(comp->typeName());
        EXPECT_EQ(types, c.onRoadGenerator);
        auto* gen = road->getComponent<roadGenerate>();
        EXPECT_EQ(gen->traffic, c.traffic);
        EXPECT_EQ(gen->roadHardess, 25);
        // Each entry points at a tile field, so *f asks whether the field itself is filled in.
        for (auto* f : gen->tileFields()) EXPECT_TRUE(*f);

        // The car is a root of the scene, its body the one "Player".
        GameObject* body = s.findWithTag("Player");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->transform().parent()->object().name(), "player_vehicle");
        EXPECT_EQ(body->transform().parent()->parent(), nullptr);

        auto* cams = s.findComponent<camSwitcher>();
        ASSERT_NE(cams, nullptr);
        ASSERT_TRUE(cams->backCamera);
        GameObject& chase = cams->backCamera->object();
        EXPECT_EQ(chase.name(), c.chaseCamera);
        EXPECT_EQ(chase.tag, "MainCamera");
        EXPECT_EQ(chase.transform().position(), c.chaseCameraAt);
        // The chase camera must also win the choice of main camera, not merely carry the tag.
        EXPECT_EQ(Camera::main(s), cams->backCamera.get());
        EXPECT_EQ(cams->cameraTarget.get(), body);
    }
}

TEST(ModeScenes, ResultScreenLeadsBackToTheMenu) {
    test::World w;
    w.engine.loadSceneNow("LevelComplete");
    ASSERT_NE(w.scene().findComponent<toMainMenu>(), nullptr);
    w.frame();
    w.input().setKey(Key::Escape, true);
    w.frame();
    w.input().setKey(Key::Escape, false);
    // The load is not expected at once; 1.1 seconds leave room for a delay after the key press.
    w.seconds(1.1);
    EXPECT_EQ(w.loads(), (std::vector<std::string>{"LevelComplete", "CarMenu"}));
}

TEST(ModeScenes, FinishGateSpansTheRoadWithATrigger) {
    test::World w;
    TemplateRef gate = w.engine.content().loadTemplate("templates/finish_gate");
    ASSERT_TRUE(gate && gate->root());
    const GameObject& root = *gate->root();
    ASSERT_NE(root.getComponent<gatesScript>(), nullptr);
    auto* box = root.getComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isTrigger);
    // A shoulder is added on both sides, so a car at the very edge still crosses the trigger.
    EXPECT_GE(box->size.x, roadtiles::kRoadWidth + 2 * roadtiles::kShoulder);
    // The box is centred, so its bottom is the centre less half the height: a centre at 1.5 with
    // height 4 would reach from -0.5 to 3.5 and meet both bounds.
    EXPECT_LE(box->center.y - box->size.y / 2, 0.0f);  // reaches down to the road surface
    EXPECT_GE(box->center.y + box->size.y / 2, 2.0f);  // and over a car
}

// The captions' screen spots, read from what the menu draws.
Vec2 captionSpot(test::World& w, const char* first) {
    test::DrawList caption = w.drawn().labels().withText(first);
    // The function returns a value, so an ASSERT macro cannot be used here. The failure is noted
    // and the caller goes on with a spot of 0,0.
    if (caption.empty()) {
        ADD_FAILURE() << "no caption " << first;
        return {};
    }
    const Rect& r = caption[0].rect;
    // Screen y grows downward, so y plus height is the label's bottom edge: a label at 100,40
    // sized 60 by 20 gives 130,60.
    return {r.x + r.width / 2, r.y + r.height};  // between the lines
}

TEST(ModeScenes, ClickingACaptionOpensItsSceneOneSecondLater) {
    struct Case {
        const char* caption;
        const char* scene;
    };
    struct Screen {
        int w, h;
    };
    // The selectors follow their captions on a landscape monitor, a portrait phone and a wide one.
    for (Screen sc : {Screen{1280, 720}, Screen{540, 960}, Screen{2400, 1080}})
    for (const Case& c :
         {Case{"Endless", "demo_curvatureControls"}, Case{"Eliminate", "demo_countDown"}}) {
        SCOPED_TRACE(testing::Message() << sc.w << "x" << sc.h);
        test::World w(1, sc.w, sc.h);
        w.engine.loadSceneNow("CarMenu");
        // A frame has to run before captionSpot, which reads label positions from what was drawn.
        w.frame();
        Vec2 spot = captionSpot(w, c.caption);
        w.input().setPointerPosition(spot);
        // The button stays down for exactly one frame, so press and release reach the menu as
        // separate changes.
        w.input().setButton(0, true);
        w.frame();
        w.input().setButton(0, false);
        double clickedAt = w.time().time;
        w.seconds(1.2);
        // This stops the test if the second load is missing, since the next line indexes it.
        ASSERT_EQ(w.loads(), (std::vector<std::string>{"CarMenu", c.scene})) << c.caption;
        // Loads fall on frames, so one frame of slack is allowed: a click at 0.05 may open its
        // scene at about 1.067. The extra 1e-6 absorbs rounding.
        EXPECT_NEAR(w.engine.sceneLoads()[1].gameTime - clickedAt, 1.0, 1.0 / 60 + 1e-6);
    }
}

// ---- whole runs ---------------------------------------------------------------------------------

struct RunResult {
    std::string outcome;
    // Stays at -1 when the run ends without an outcome, which no real time can equal.
    double outcomeTime = -1;
    int distance = 0;
    std::vector<Engine::SceneLoad> loads;
};

RunResult playCountdown(uint64_t seed, bool autopilot, double seconds) {
    test::World w(seed);
    w.engine.loadSceneNow("demo_countDown");
    Autopilot pilot;
    // The hook holds pilot by reference, so pilot has to stay alive for as long as frames are run.
    if (autopilot) w.engine.beforeFrame = [&](Engine& e) { pilot.drive(e); };
    // The loop runs on past the scene change that removes these components. A Ref then tests
    // false, where a plain pointer would be left dangling.
    Ref<timerCountDown> timer(w.scene().findComponent<timerCountDown>());
    Ref<distanceCounter> counter(w.scene().findComponent<distanceCounter>());
    RunResult r;
    while (w.time().time < seconds) {
        w.frame();
        // Only the first non-empty text is taken, so outcomeTime is the frame where it appeared
        // and later frames cannot move it.
        if (timer && r.outcome.empty() && !timer->lostStatus.empty()) {
            r.outcome = timer->lostStatus;
            r.outcomeTime = w.time().time;
        }
        // Once the counter is gone the last distance read is kept.
        if (counter) r.distance = counter->passedDistance;
    }
    r.loads = w.engine.sceneLoads();
    return r;
}

TEST(CountdownRun, NobodyDrivingFailsJustAfterSixtySecondsAndReturnsThreeLater) {
    // Failure comes just after 60 and the menu three seconds later, near 63, so 65 seconds cover
    // both.
    RunResult r = playCountdown(1, false, 65);
    EXPECT_EQ(r.outcome, "FAILED !");
    EXPECT_GT(r.outcomeTime, 60.0);
    EXPECT_LT(r.outcomeTime, 60.0 + 2.0 / 60);
    ASSERT_EQ(r.loads.size(), 2u);
    EXPECT_EQ(r.loads[1].name, "CarMenu");
    EXPECT_NEAR(r.loads[1].gameTime - r.outcomeTime, 3.0, 1.0 / 60 + 1e-6);
}

TEST(CountdownRun, AutopilotWinsOnMostSeedsAndTheResultScreenFollows) {
    std::vector<uint64_t> lost;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        // A win comes by 60 and its result screen two seconds later, so 64 seconds are enough.
        RunResult r = playCountdown(seed, true, 64);
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (r.outcome != "WIN !") {
            // A lost seed skips the checks on a win; it only counts towards the limit of two in
            // ten at the end.
            lost.push_back(seed);
            continue;
        }
        EXPECT_LE(r.outcomeTime, 60.0);
        EXPECT_GT(r.distance, 1500);
        ASSERT_EQ(r.loads.size(), 2u);
        EXPECT_EQ(r.loads[1].name, "LevelComplete");
        EXPECT_NEAR(r.loads[1].gameTime - r.outcomeTime, 2.0, 1.0 / 60 + 1e-6);
    }
    EXPECT_LE(lost.size(), 2u) << "lost on " << ::testing::PrintToString(lost);
}

// The loop a phone player goes round: a won run, its figures on the result screen, a tap on
// "drive again" back into the countdown, and from a second result screen a tap on "menu", where
// the best time waits.
TEST(CountdownRun, ResultScreenShowsTheRunAndItsButtonsGoRound) {
    test::World w(1);
    w.engine.loadSceneNow("demo_countDown");
    Autopilot pilot;
    w.engine.beforeFrame = [&](Engine& e) { pilot.drive(e); };
    auto playToResult = [&] {
        double won = -1;
        int distance = 0;
        // The loop ends when the countdown's scenario object is gone, meaning another scene has
        // taken over. The 200-second cap keeps a run that never ends from hanging the test.
        while (w.scene().find("gameScenario") && w.time().time < 200) {
            // Looked up afresh on each pass, because the second call plays a newly loaded scene
            // with new components.
            auto* timer = w.scene().findComponent<timerCountDown>();
            auto* counter = w.scene().findComponent<distanceCounter>();
            // won < 0 lets only the first pass with endStatus through. The comma joins both
            // assignments under the if, so time and distance come from the same moment.
            if (timer && timer->endStatus && won < 0)
                won = timer->nowTime, distance = counter->passedDistance;
            w.frame();
        }
        w.frame();  // the result screen's first frame fills its texts
        return std::make_pair(won, distance);
    };
    auto text = [&](const char* path) {
        GameObject* o = w.scene().find(path);
        // A missing object or text gives "(none)", so the comparison fails with a readable value
        // instead of a null access.
        return o && o->getComponent<UIText>() ? o->getComponent<UIText>()->text : "(none)";
    };
    auto tap = [&](const char* button) {
        GameObject* b = w.scene().find(button);
        // A failed ASSERT leaves only this lambda; the scene name checked after each tap then
        // stops the test.
        ASSERT_NE(b, nullptr) << button;
        Rect r = b->getComponent<UIRect>()->screenRect();
        w.input().setPointerPosition({r.x + r.width / 2, r.y + r.height / 2});
        w.input().setButton(0, true);
        w.frame();
        w.input().setButton(0, false);
        w.seconds(1.1);
    };

    auto [won, distance] = playToResult();
    ASSERT_GT(won, 0) << "the autopilot did not win seed 1";
    ASSERT_EQ(w.scene().name(), "LevelComplete");
    // Seconds become whole milliseconds by rounding, not cutting: 45.679 held as 45.678999 must
    // still give 45679.
    std::string time = runfigures::formatTime(int(std::lround(won * 1000)));
    EXPECT_EQ(text("Canvas/RunTime"), "Time " + time);
    EXPECT_EQ(text("Canvas/RunDistance"), "Distance " + runfigures::formatMetres(distance));
    // rfind with position 0 can match only at the start, so this is a prefix test: the top speed's
    // first digit must be 1.
    EXPECT_EQ(text("Canvas/RunTopSpeed").rfind("Top speed 1", 0), 0u) << text("Canvas/RunTopSpeed");
    EXPECT_EQ(text("Canvas/BestTime"), "Best time " + time + " (new!)");

    tap("Canvas/DriveAgain");
    ASSERT_EQ(w.scene().name(), "demo_countDown");
    playToResult();
    ASSERT_EQ(w.scene().name(), "LevelComplete");
    // The same seed drives the same run: the same time, no longer new.
    EXPECT_EQ(text("Canvas/RunTime"), "Time " + time);
    EXPECT_EQ(text("Canvas/BestTime"), "Best time " + time);

    tap("Canvas/Menu");
    ASSERT_EQ(w.scene().name(), "CarMenu");
    EXPECT_EQ(text("MenuCanvas/BestTime"), "Best time " + time);
}

}  // namespace
}  // namespace rv

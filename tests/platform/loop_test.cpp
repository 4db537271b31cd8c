// The loop: the order of the moments within a frame, fixed physics steps from the accumulator,
// the clock, components that arrive mid-frame, and scene changes at the end of the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "hook_log.h"
#include "temp_dir.h"

namespace rv {

namespace test {
// Runs a test world one frame at a time and compares what its components did with lists and counts
// worked out by hand. HookProbe components write lines such as "A.frame" into the log that
// ScopedHookLog gives access to, and a test clears that log between frames to look at one frame
// alone. StepCounter reads the clock from inside physics steps, and Spawner runs a callback in the
// middle of a frame. The registration here lets scene JSON name HookProbe as a component type,
// which the scene change test needs.
RV_COMPONENT(HookProbe, t) {
    t.field("label", &HookProbe::label);
    t.field("ticks", &HookProbe::ticks);
    t.field("pings", &HookProbe::pings);
    t.op("Ping", &HookProbe::Ping);
}
}  // namespace test

namespace {

using test::HookProbe;
using test::ScopedHookLog;
using Lines = std::vector<std::string>;

// Keeps what the clock showed inside the latest step, because after the frame deltaTime no longer
// tells what a step saw.
struct StepCounter : Component {
    int steps = 0;
    float stepDelta = 0;
    bool flagged = true;
    void onPhysicsStep() override {
        ++steps;
        stepDelta = time().deltaTime;
        // One step without the flag leaves this false for good. It starts true, so it means
        // something only once steps is above zero.
        flagged = flagged && time().inPhysicsStep;
    }
};

struct Spawner : Component {
    std::function<void()> then;
    void onFrame() override {
        // The exchange empties the member before the call, so the callback runs in one frame and
        // not again in the next.
        if (then) std::exchange(then, nullptr)();
    }
};

// The flags are set after add returns, when create and enable are already logged, so they can only
// affect later moments.
HookProbe& probe(test::World& w, const std::string& name, bool ticks = true, bool pings = true) {
    auto& p = w.add<HookProbe>(w.make(name));
    p.ticks = ticks;
    p.pings = pings;
    return p;
}

TEST(FrameOrder, MomentsRunInTheDocumentedOrderAndComponentsInCreationOrder) {
    test::World w;
    ScopedHookLog log;
    // With a step of 0.02 the first frame of 1/60 would take no step, and the physics lines would
    // be missing from it.
    w.time().fixedDeltaTime = test::World::kFrame;  // exactly one physics step per frame
    probe(w, "A");
    probe(w, "B");
    EXPECT_EQ(log.lines, (Lines{"A.create", "A.enable", "B.create", "B.enable"}));

    log.clear();
    w.frame();
    // The first frame starts everyone; the routine's and the invocation's first turns come later.
    EXPECT_EQ(log.lines, (Lines{"A.start", "B.start", "A.physics", "B.physics", "A.frame",
                                "B.frame", "A.late", "B.late", "A.gui", "B.gui"}));

    log.clear();
    w.frame();
    EXPECT_EQ(log.lines,
              (Lines{"A.physics", "B.physics", "A.frame", "B.frame", "A.routine", "B.routine",
                     "A.invoke", "B.invoke", "A.late", "B.late", "A.gui", "B.gui"}));
}

TEST(FrameOrder, DestroysThenTheSceneChangeCloseTheFrame) {
    test::TempDir assets;
    assets.write("scenes/next.json",
                 R"({"objects": [{"name": "N", "components": [{"type": "HookProbe"}]}]})");
    test::World w(assets.path());
    Engine& e = w.engine;
    e.log().echo = false;
    ScopedHookLog log;
    e.scene().createObject("A").addComponent<HookProbe>();
    GameObject& b = e.scene().createObject("B");
    b.addComponent<HookProbe>();
    e.frame(1.0f / 60);

    log.clear();
    ASSERT_TRUE(e.loadScene("next"));
    // B was made after A, so a teardown in creation order would log A first. The expected
    // B.destroy before A.destroy shows the single destroy being carried out ahead of the scene
    // change.
    e.scene().destroy(b);
    EXPECT_EQ(e.scene().name(), "");  // not yet
    e.frame(1.0f / 60);
    // "start" is in the filter so that a new component starting too early, in the frame that
    // loaded it, would show up here.
    EXPECT_EQ(log.only({"gui", "destroy", "create", "start"}),
              (Lines{"A.gui", "B.gui", "B.destroy", "A.destroy", "N.create"}));
    EXPECT_EQ(e.scene().name(), "next");
    ASSERT_EQ(e.sceneLoads().size(), 1u);
    EXPECT_EQ(e.sceneLoads()[0].name, "next");
    // Two frames had passed when the change took place, the closing one included.
    EXPECT_NEAR(e.sceneLoads()[0].gameTime, 2.0 / 60, 1e-6);

    log.clear();
    e.frame(1.0f / 60);
    EXPECT_EQ(log.lines.front(), "N.start");
    EXPECT_NEAR(e.time().timeSinceSceneLoad(), 1.0 / 60, 1e-6);
}

TEST(FrameOrder, UnknownSceneIsReportedAndTheCurrentOneKeepsRunning) {
    test::TempDir assets;
    assets.write("scenes/real.json", R"({"objects": []})");
    test::World w(assets.path());
    Engine& e = w.engine;
    e.log().echo = false;
    ScopedHookLog log;
    e.scene().createObject("A").addComponent<HookProbe>();
    EXPECT_FALSE(e.loadScene("imaginary"));
    e.frame(1.0f / 60);
    EXPECT_EQ(e.scene().name(), "");
    EXPECT_TRUE(e.sceneLoads().empty());
    ASSERT_FALSE(e.log().lines().empty());
    EXPECT_NE(e.log().lines().back().find("imaginary"), std::string::npos);
    EXPECT_NE(e.log().lines().back().find("real"), std::string::npos);  // names what there is
    EXPECT_EQ(log.only({"frame"}), (Lines{"A.frame"}));
    // Unlike loadScene, which returns false, this throws. The second name would lead back to the
    // existing real.json if it were joined to the scenes folder as a path, so it has to be refused
    // as a name.
    EXPECT_THROW(e.loadSceneNow("imaginary"), ContentError);
    EXPECT_THROW(e.loadSceneNow("../scenes/real"), ContentError);
}

TEST(FrameOrder, ComponentsAddedMidFrameAreCreatedAtOnceAndStartNextFrame) {
    test::World w;
    ScopedHookLog log;
    auto& sp = w.add<Spawner>(w.make("spawner"));
    w.frame();
    sp.then = [&] {
        log.lines.push_back("spawning");
        probe(w, "N", false, false);
        log.lines.push_back("spawned");
    };
    w.frame();
    // The exact list also shows that N got no frame, late or gui call in the frame that created
    // it.
    EXPECT_EQ(log.lines, (Lines{"spawning", "N.create", "N.enable", "spawned"}));
    log.clear();
    w.frame();
    EXPECT_EQ(log.lines.front(), "N.start");
    EXPECT_EQ(log.only({"frame", "late", "gui"}), (Lines{"N.frame", "N.late", "N.gui"}));
}

TEST(FrameOrder, ADisabledComponentStartsOnceItIsEnabled) {
    test::World w;
    ScopedHookLog log;
    auto& p = probe(w, "P", false, false);
    // Disabled before its first frame, the probe has its start put off and not dropped: it comes
    // in the first frame after enabling, ahead of that frame's own call.
    p.setEnabled(false);
    w.frames(3);
    EXPECT_TRUE(log.only({"start", "frame"}).empty());
    p.setEnabled(true);
    w.frame();
    EXPECT_EQ(log.only({"start", "frame"}), (Lines{"P.start", "P.frame"}));
}

TEST(PhysicsSteps, ComeFromTheAccumulatorOfScaledTime) {
    struct Case {
        const char* what;
        float dt, fixed, scale;
        std::vector<int> stepsPerFrame;
    };
    // Time left over is carried on. At 0.05 a frame, two steps of 0.02 leave 0.01, so the next
    // frame has 0.06 and takes three. The long frame counts as 1/3: 16 steps leave 0.0133, and the
    // next 0.3467 gives 17.
    const Case cases[] = {
        {"two and a half steps a frame", 0.05f, 0.02f, 1, {2, 3, 2, 3}},
        {"slower frames than steps", 1.0f / 60, 0.02f, 1, {0, 1, 1, 1, 1, 1, 0, 1}},
        {"time scale zero", 0.05f, 0.02f, 0, {0, 0, 0}},
        {"half speed", 0.04f, 0.02f, 0.5f, {1, 1, 1}},
        {"a long frame is cut to a third of a second", 1.0f, 0.02f, 1, {16, 17}},
    };
    for (const auto& c : cases) {
        // A new world for each case, so that no time left in the accumulator reaches the next one.
        test::World w;
        w.time().fixedDeltaTime = c.fixed;
        w.time().timeScale = c.scale;
        auto& counter = w.add<StepCounter>(w.make("c"));
        std::vector<int> got;
        for (size_t i = 0; i < c.stepsPerFrame.size(); ++i) {
            int before = counter.steps;
            w.frame(c.dt);
            got.push_back(counter.steps - before);
        }
        EXPECT_EQ(got, c.stepsPerFrame) << c.what;
        // The case with time scale zero takes no steps, and its stepDelta would still be 0.
        if (counter.steps > 0) {
            EXPECT_FLOAT_EQ(counter.stepDelta, c.fixed) << c.what;
            EXPECT_TRUE(counter.flagged) << c.what;
        }
        EXPECT_FALSE(w.time().inPhysicsStep);
    }
}

TEST(PhysicsSteps, FiftyASecondWhateverTheFrameRate) {
    for (float fps : {30.0f, 60.0f, 144.0f}) {
        test::World w;
        auto& counter = w.add<StepCounter>(w.make("c"));
        w.seconds(1.0, 1.0f / fps);
        // The fiftieth step falls due right at one second, so rounding in the summed frame times
        // may move it either way.
        EXPECT_NEAR(counter.steps, 50, 1) << fps << " fps";
    }
}

TEST(Clock, ScaledTimeFollowsTheScaleAndRealTimeDoesNot) {
    test::World w;
    w.frames(30);
    EXPECT_NEAR(w.time().time, 0.5, 1e-5);
    w.time().timeScale = 0;
    w.frames(30);
    EXPECT_NEAR(w.time().time, 0.5, 1e-5);
    EXPECT_EQ(w.time().deltaTime, 0.0f);
    EXPECT_FLOAT_EQ(w.time().unscaledDeltaTime, test::World::kFrame);
    w.time().timeScale = 2;
    w.frames(30);
    // 0.5 from before the pause, nothing during it, then 30 frames at double speed add 1.0.
    EXPECT_NEAR(w.time().time, 1.5, 1e-5);
    EXPECT_NEAR(w.time().realtime, 1.5, 1e-5);  // unscaled: 90 frames of 1/60
    EXPECT_EQ(w.time().frameCount, 90);
}

TEST(Clock, BadFrameLengthsAdvanceNothing) {
    test::World w;
    for (float dt : {-1.0f, NAN, -INFINITY}) {
        w.frame(dt);
        EXPECT_EQ(w.time().time, 0.0);
        EXPECT_EQ(w.time().realtime, 0.0);
    }
    w.frame(INFINITY);  // cut like any long frame
    EXPECT_NEAR(w.time().time, w.time().maximumDeltaTime, 1e-6);
    // The three refused lengths still count as frames, although they moved neither clock.
    EXPECT_EQ(w.time().frameCount, 4);
}

TEST(Clock, TheDriverHookRunsBeforeAnythingElseInTheFrame) {
    test::World w;
    ScopedHookLog log;
    probe(w, "P", false, false);
    log.clear();
    int64_t seen = -1;
    w.engine.beforeFrame = [&](Engine& e) {
        seen = e.time().frameCount;
        log.lines.push_back("driver");
    };
    w.frame();
    // The hook still sees 0 because the count goes up after it has run.
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(log.lines.front(), "driver");
}

}  // namespace
}  // namespace rv

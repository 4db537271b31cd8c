// Routines (first step inside the call, waits in scaled and real time, stopping, ending with their
// object) and timed invocation of named operations.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "fixture.h"

namespace rv {
namespace {

// Sets a flag when destroyed, so a test can see a routine's frame go away.
struct Guard {
    // Must outlive the routine, because the destructor writes through it whenever the frame is
    // torn down.
    bool* flag;
    explicit Guard(bool* f) : flag(f) {}
    ~Guard() { *flag = true; }
};

// Routines under test, with counters that record how far each one got. A test reads them between
// frames to see what ran and when.
struct Waiter : Component {
    bool firstStep = false;
    int64_t startedFrame = -1, resumedFrame = -1;
    int resumes = 0;
    bool unwound = false;

    Routine waitFor(float seconds, bool realtime) {
        // A local of the routine lives in its suspended frame, so it is destroyed both when the
        // routine finishes and when the engine stops it halfway.
        Guard g(&unwound);
        firstStep = true;
        startedFrame = time().frameCount;
        // Only the wait that is chosen is created, so one routine body serves the tests of both
        // clocks.
        co_await (realtime ? waitRealtime(seconds) : wait(seconds));
        resumedFrame = time().frameCount;
        ++resumes;
    }
    Routine forever() {
        Guard g(&unwound);
        // Never finishes by itself, so the guard's flag can only be set by something ending the
        // routine from outside.
        for (;;) {
            co_await nextFrame();
            ++resumes;
        }
    }
    Routine finishesAtOnce() {
        firstStep = true;
        // Makes this a routine although it never waits; it is already finished when the call
        // returns.
        co_return;
    }
    Routine throwsAfter(float seconds) {
        co_await wait(seconds);
        // Counted before the throw, so a test can tell that the wait ended and the failure came
        // from this step.
        ++resumes;
        throw std::runtime_error("test failure inside a routine");
    }
    Routine stopsItself() {
        Guard g(&unwound);
        co_await nextFrame();
        engine().stopRoutine(self);
        ++resumes;  // the rest of this step still runs
        co_await nextFrame();
        // Must never run: a count of 2 would mean that the stop was ignored.
        ++resumes;
    }
    Routine self;

    std::function<void()> inFrame;
    void onFrame() override {
        // The hook is emptied before it is called, so it runs in one frame only and may safely set
        // a new hook for the next.
        if (inFrame) std::exchange(inFrame, nullptr)();
    }
};

// Frames until the waiter has resumed (or `limit` frames), returning frames stepped.
int framesUntilResumed(test::World& w, Waiter& c, int limit = 400) {
    int n = 0;
    // Expects a waiter that has not resumed yet; otherwise it returns 0 without stepping. If the
    // wait never ends it returns the limit, which then fails the caller's comparison instead of
    // hanging.
    while (c.resumes == 0 && n < limit) {
        w.frame();
        ++n;
    }
    return n;
}

TEST(Routines, FirstStepRunsInsideTheCallThatStartsThem) {
    test::World w;
    auto& c = w.add<Waiter>(w.make("o"));
    Routine r = c.waitFor(1, false);
    EXPECT_TRUE(c.firstStep);
    EXPECT_TRUE(w.engine.routineRunning(r));
    EXPECT_EQ(c.resumes, 0);

    c.firstStep = false;
    Routine done = c.finishesAtOnce();
    EXPECT_TRUE(c.firstStep);
    EXPECT_FALSE(w.engine.routineRunning(done));
    // A finished routine is no longer running at once, but its entry is counted until a frame has
    // passed. The one left is r, still in its one-second wait.
    w.frame();
    EXPECT_EQ(w.engine.routineCount(), 1u);  // the finished one is dropped
}

TEST(Routines, AWaitResumesOnTheFirstFrameAtOrAfterItsLength) {
    // Frames of 1/60 s; the wait starts between frames, after a few frames have passed.
    struct Case {
        float seconds;
        int frames;
    };
    // Lengths round up to whole frames: 0.02 s is 1.2 frames, so it takes 2. Zero and negative
    // waits still take one. 0.05, 0.1 and 0.5 s are exact multiples of a frame, so a clock sum
    // that falls just short through rounding must not cost an extra frame.
    const Case cases[] = {{0, 1},     {-1, 1},   {1.0f / 60, 1}, {0.02f, 2},
                          {0.05f, 3}, {0.1f, 6}, {0.5f, 30},     {1, 60}};
    for (bool realtime : {false, true})
        for (const auto& c : cases) {
            test::World w;
            // Moves the clock off zero, so a wait measured from the start of the world and not
            // from the call would end too early.
            w.frames(7);
            auto& wt = w.add<Waiter>(w.make("o"));
            wt.waitFor(c.seconds, realtime);
            EXPECT_EQ(framesUntilResumed(w, wt), c.frames)
                << c.seconds << " s " << (realtime ? "real" : "scaled") << " time";
        }
}

TEST(Routines, NeverResumeInTheFrameThatStartedThem) {
    test::World w;
    auto& wt = w.add<Waiter>(w.make("o"));
    w.frame();
    // Started in the frame hooks, which run before the routines of the same frame.
    wt.inFrame = [&] { wt.waitFor(0, false); };
    w.frame();
    EXPECT_EQ(wt.resumes, 0);
    // The zero wait was over at once, but the routine had to sit out the rest of its starting
    // frame, so it resumes here.
    w.frame();
    EXPECT_EQ(wt.resumes, 1);
    EXPECT_EQ(wt.resumedFrame, wt.startedFrame + 1);
}

TEST(Routines, TimeScaleZeroHoldsScaledWaitsButNotRealTimeOnes) {
    test::World w;
    auto& scaled = w.add<Waiter>(w.make("scaled"));
    auto& real = w.add<Waiter>(w.make("real"));
    w.time().timeScale = 0;
    scaled.waitFor(0.1f, false);
    real.waitFor(0.1f, true);
    // Six frames of 1/60 s are the 0.1 s of real time, which passes although the game clock stands
    // still.
    w.frames(6);
    EXPECT_EQ(real.resumes, 1);
    w.frames(120);
    EXPECT_EQ(scaled.resumes, 0);
    // Time moves again: the whole wait is still ahead of it.
    w.time().timeScale = 1;
    // The 126 frames at scale zero added nothing to the scaled wait, so all 0.1 s, or 6 frames,
    // remain.
    EXPECT_EQ(framesUntilResumed(w, scaled), 6);
}

TEST(Routines, ScaledWaitsFollowAFasterClock) {
    test::World w;
    w.time().timeScale = 2;
    auto& wt = w.add<Waiter>(w.make("o"));
    wt.waitFor(1, false);
    // At double speed each frame adds 1/30 s, so one second takes 30 frames instead of 60.
    EXPECT_EQ(framesUntilResumed(w, wt), 30);
}

TEST(Routines, StoppingOneLeavesTheOthers) {
    test::World w;
    auto& a = w.add<Waiter>(w.make("a"));
    auto& b = w.add<Waiter>(w.make("b"));
    Routine ra = a.forever();
    Routine rb = b.forever();
    w.frames(2);
    w.engine.stopRoutine(ra);
    // The frame is torn down inside the stop call itself, with no further frame needed.
    EXPECT_TRUE(a.unwound);
    EXPECT_FALSE(w.engine.routineRunning(ra));
    EXPECT_TRUE(w.engine.routineRunning(rb));
    w.frames(3);
    // Both had resumed twice when a was stopped; the next 3 frames count for b alone, which takes
    // it to 5.
    EXPECT_EQ(a.resumes, 2);
    EXPECT_EQ(b.resumes, 5);
    // Stopping again, or stopping nothing, is harmless.
    w.engine.stopRoutine(ra);
    w.engine.stopRoutine(Routine());
    w.frame();
    EXPECT_EQ(b.resumes, 6);
}

TEST(Routines, StoppingItselfEndsAtItsNextWait) {
    test::World w;
    auto& c = w.add<Waiter>(w.make("o"));
    // The handle is stored only once the first step has returned. That is early enough, because
    // the routine waits a frame before it reads self.
    c.self = c.stopsItself();
    // The first frame resumes it and it stops itself; the other two would show a second resume if
    // the stop had not held.
    w.frames(3);
    EXPECT_EQ(c.resumes, 1);
    EXPECT_TRUE(c.unwound);
    EXPECT_FALSE(w.engine.routineRunning(c.self));
}

TEST(Routines, StoppingEveryRoutineOfAComponent) {
    test::World w;
    auto& a = w.add<Waiter>(w.make("a"));
    a.forever();
    a.forever();
    auto& b = w.add<Waiter>(w.make("b"));
    b.forever();
    w.frame();
    w.engine.stopRoutines(a);
    w.frames(2);
    EXPECT_EQ(a.resumes, 2);  // both, once each, before the stop
    EXPECT_EQ(b.resumes, 3);
}

// Holds a routine whose frame reports when it is torn down.
struct Holder : Component {
    bool* unwound = nullptr;
    int resumes = 0;
    // Picks what the late-frame hook destroys: nothing, the whole object, or only this component.
    enum { Keep, DestroyObjectLate, DestroySelfLate } doomed = Keep;
    Routine hold() {
        Guard g(unwound);
        for (;;) {
            co_await nextFrame();
            ++resumes;
        }
    }
    void onLateFrame() override {
        // After the routines of this frame: the routine is still suspended when the object goes.
        if (doomed == DestroyObjectLate) scene().destroy(object());
        // Reads a member after the object may have been given to destroy, so it relies on destroy
        // leaving the object in place until the hook has returned.
        if (doomed == DestroySelfLate) scene().destroy(*this);
    }
};

TEST(Routines, EndWithTheirObjectOrComponentBeforeItIsFreed) {
    bool objectGone = false, componentGone = false, keptGone = false;  // outlive the world
    // Declared after the flags so that it is destroyed before them: the kept routine is still
    // suspended at the end of the test, and its guard writes to keptGone when the world goes.
    test::World w;
    auto& a = w.add<Holder>(w.make("a"));
    auto& b = w.add<Holder>(w.make("b"));
    auto& kept = w.add<Holder>(w.make("kept"));
    a.unwound = &objectGone;
    b.unwound = &componentGone;
    kept.unwound = &keptGone;
    a.hold();
    b.hold();
    kept.hold();
    // Lets all three routines resume once before anything is doomed. With the next frame and the
    // three after it, the kept one reaches 5.
    w.frame();
    a.doomed = Holder::DestroyObjectLate;
    b.doomed = Holder::DestroySelfLate;
    w.frame();
    // Torn down with the frame's destroys, while what the routine's locals may touch still exists.
    EXPECT_TRUE(objectGone);
    EXPECT_TRUE(componentGone);
    EXPECT_FALSE(keptGone);
    w.frames(3);
    EXPECT_EQ(w.engine.routineCount(), 1u);
    EXPECT_EQ(kept.resumes, 5);
}

TEST(Routines, EndWithTheSceneAndUnwindTheirFrames) {
    bool unwound = false;
    test::World w;
    auto& h = w.add<Holder>(w.make("o"));
    h.unwound = &unwound;
    h.hold();
    w.frames(2);
    EXPECT_FALSE(unwound);
    // Loading an empty scene removes the old objects, and the flag is checked with no frame in
    // between, so the routine must end during the load.
    w.loadSceneJson(R"({"objects": []})");
    EXPECT_TRUE(unwound);
    EXPECT_EQ(w.engine.routineCount(), 0u);
}

TEST(Routines, AFailingRoutineEndsAloneAndTheGameGoesOn) {
    test::World w;
    auto& c = w.add<Waiter>(w.make("o"));
    auto& other = w.add<Waiter>(w.make("other"));
    Routine r = c.throwsAfter(0.05f);
    other.forever();
    // The wait of 0.05 s ends on the third frame, so the exception is thrown with two frames still
    // to go. The other routine must resume in all five.
    w.frames(5);
    EXPECT_EQ(c.resumes, 1);
    EXPECT_FALSE(w.engine.routineRunning(r));
    EXPECT_EQ(other.resumes, 5);
}

// ---- timed invocation by name --------------------------------------------------------------

struct Invokee : Component {
    // Each call is stored with its frame number, so tests can check both the order and the exact
    // frame.
    std::vector<std::pair<std::string, int64_t>> calls;
    void Fire() { calls.push_back({"Fire", time().frameCount}); }
    void Other() { calls.push_back({"Other", time().frameCount}); }
    std::function<void()> inFrame;
    void onFrame() override {
        if (inFrame) std::exchange(inFrame, nullptr)();
    }
};

// invoke and callOperation look operations up by these texts, so a method not listed here cannot
// be reached by name.
RV_COMPONENT(Invokee, t) {
    t.op("Fire", &Invokee::Fire);
    t.op("Other", &Invokee::Other);
}

TEST(Invoke, RunsOnceAfterTheDelayInScaledTime) {
    struct Case {
        float delay;
        int frames;
    };
    const Case cases[] = {{0, 1}, {-5, 1}, {1.0f / 60, 1}, {0.1f, 6}, {1, 60}};
    for (const auto& c : cases) {
        test::World w;
        w.frames(4);
        auto& inv = w.add<Invokee>(w.make("o"));
        int64_t asked = w.time().frameCount;
        inv.invoke("Fire", c.delay);
        // The 30 extra frames would reveal a second call, which stopping at the due frame could
        // not.
        w.frames(c.frames + 30);
        ASSERT_EQ(inv.calls.size(), 1u) << c.delay;
        EXPECT_EQ(inv.calls[0].second - asked, c.frames) << c.delay;
        EXPECT_EQ(w.engine.pendingInvokes(), 0u);
    }
}

TEST(Invoke, ZeroDelayFromInsideAFrameWaitsForTheNextOne) {
    test::World w;
    auto& inv = w.add<Invokee>(w.make("o"));
    w.frame();
    inv.inFrame = [&] { inv.invoke("Fire", 0); };
    w.frame();
    EXPECT_TRUE(inv.calls.empty());
    w.frame();
    ASSERT_EQ(inv.calls.size(), 1u);
    // The request was made during frame 2, so even a zero delay runs in frame 3.
    EXPECT_EQ(inv.calls[0].second, 3);
}

TEST(Invoke, DueOnesRunInTheOrderAskedAndTimeScaleZeroHoldsThem) {
    test::World w;
    auto& inv = w.add<Invokee>(w.make("o"));
    inv.invoke("Other", 0.05f);
    inv.invoke("Fire", 0.05f);
    // Asked last but due first. After the hold it runs on the first moving frame, and the two 0.05
    // s entries run together on the third, in the order they were asked.
    inv.invoke("Other", 0.01f);
    w.time().timeScale = 0;
    w.frames(30);
    EXPECT_TRUE(inv.calls.empty());
    w.time().timeScale = 1;
    w.frames(3);
    ASSERT_EQ(inv.calls.size(), 3u);
    EXPECT_EQ(inv.calls[0].first, "Other");
    EXPECT_EQ(inv.calls[1].first, "Other");
    EXPECT_EQ(inv.calls[2].first, "Fire");
    // The same frame for both, so their order comes from the order of asking and not from their
    // times.
    EXPECT_EQ(inv.calls[1].second, inv.calls[2].second);
}

TEST(Invoke, UnknownNamesCancelledOnesAndDestroyedTargetsDoNothing) {
    test::World w;
    auto& inv = w.add<Invokee>(w.make("o"));
    inv.invoke("NoSuchOperation", 0);
    w.frames(2);
    EXPECT_TRUE(inv.calls.empty());
    // An unknown name is dropped when its time comes and does not stay in the queue to be tried
    // again.
    EXPECT_EQ(w.engine.pendingInvokes(), 0u);

    inv.invoke("Fire", 0.1f);
    inv.invoke("Other", 0.2f);
    // Called without a name, it drops every pending entry of this component. The 20 frames that
    // follow are a third of a second, past both delays.
    inv.cancelInvoke();
    w.frames(20);
    EXPECT_TRUE(inv.calls.empty());

    GameObject& doomed = w.make("doomed");
    auto& gone = w.add<Invokee>(doomed);
    gone.invoke("Fire", 0.05f);
    w.scene().destroy(doomed);
    w.frames(10);  // would touch freed memory if the entry were kept
    EXPECT_EQ(w.engine.pendingInvokes(), 0u);
    // Calling by name directly tells the caller through the result whether the operation exists,
    // which invoke does not do here.
    EXPECT_FALSE(inv.callOperation("NoSuchOperation"));
    EXPECT_TRUE(inv.callOperation("Fire"));
}

}  // namespace
}  // namespace rv

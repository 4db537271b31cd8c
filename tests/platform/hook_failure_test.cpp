// A hook, operation or routine that throws: logged with the component's type, the hook and the
// object; the component is switched off (a routine only ends); every other component goes on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fixture.h"
#include "platform/registry.h"

namespace rv {
namespace {

// Throws from whichever hook the shared failIn names, so one component type can stand in for a
// failure at any point of the loop. Each hook passes its own name to fail(), and the tests then
// look for that name in the engine's log.
struct Thrower : Component {
    static inline std::string failIn;  // the hook that throws
    int frames = 0;

    void fail(const char* hook) {
        if (failIn == hook) throw std::runtime_error(std::string("broken in ") + hook);
    }
    void onCreate() override { fail("onCreate"); }
    void onStart() override { fail("onStart"); }
    void onPhysicsStep() override { fail("onPhysicsStep"); }
    void onFrame() override {
        // Counted before the throw, so a failing onFrame still leaves frames at 1.
        ++frames;
        fail("onFrame");
    }
    void onLateFrame() override { fail("onLateFrame"); }
    void onGui() override { fail("onGui"); }
    void onDestroy() override { fail("onDestroy"); }
    void Explode() { fail("Explode"); }
};

// Explode is not a virtual hook; registering it by name is what lets invoke("Explode", 0) reach
// it.
RV_COMPONENT(Thrower, t) { t.op("Explode", &Thrower::Explode); }

struct Ticker : Component {
    int frames = 0;
    void onFrame() override { ++frames; }
};

struct FailingRoutine : Component {
    int frames = 0;
    void onStart() override { breaks(); }
    void onFrame() override { ++frames; }
    Routine breaks() {
        // Suspending first moves the throw out of onStart and into a later resumption, so it
        // counts as the routine's failure and not the hook's.
        co_await nextFrame();
        throw std::runtime_error("broken routine");
    }
};

TEST(HookFailures, AreLoggedAndSwitchTheComponentOffWhileTheRestGoesOn) {
    const char* hooks[] = {"onCreate", "onStart", "onPhysicsStep", "onFrame", "onLateFrame", "onGui", "Explode"};
    for (const char* hook : hooks) {
        SCOPED_TRACE(hook);
        // Set before the component is added, so that even onCreate finds it.
        Thrower::failIn = hook;
        test::World w;
        w.engine.log().echo = false;
        GameObject& host = w.make("host");
        auto& bad = w.add<Thrower>(w.make("broken", {}, &host));
        auto& good = w.add<Ticker>(w.make("fine"));
        // Queued in every round, but it throws only in the one where failIn is "Explode".
        bad.invoke("Explode", 0);
        w.frames(5);
        // Exactly one error over five frames: a per-frame hook that kept running would log again
        // each time.
        ASSERT_EQ(w.engine.log().errors().size(), 1u);
        const std::string& e = w.engine.log().errors()[0];
        EXPECT_NE(e.find(std::string("Thrower.") + hook), std::string::npos) << e;
        EXPECT_NE(e.find("host/broken"), std::string::npos) << e;
        EXPECT_NE(e.find("broken in"), std::string::npos) << e;
        EXPECT_FALSE(bad.enabled());
        EXPECT_LE(bad.frames, 1);  // at most the frame it failed in
        EXPECT_EQ(good.frames, 5);
    }
    // The name is static and would otherwise make Throwers in later tests fail.
    Thrower::failIn.clear();
}

TEST(HookFailures, AFailingDestroyStillFreesTheObject) {
    Thrower::failIn = "onDestroy";
    test::World w;
    w.engine.log().echo = false;
    GameObject& o = w.make("doomed");
    w.add<Thrower>(o);
    Ref<GameObject> ref(&o);
    w.scene().destroy(o);
    w.frame();
    // The throw must not interrupt the removal, so the reference reads as empty after one frame.
    EXPECT_FALSE(ref);
    ASSERT_EQ(w.engine.log().errors().size(), 1u);
    EXPECT_NE(w.engine.log().errors()[0].find("Thrower.onDestroy"), std::string::npos);
    Thrower::failIn.clear();
}

TEST(HookFailures, AFailingRoutineIsLoggedAndItsComponentKeepsRunning) {
    test::World w;
    w.engine.log().echo = false;
    auto& c = w.add<FailingRoutine>(w.make("r"));
    w.frames(4);
    ASSERT_EQ(w.engine.log().errors().size(), 1u);
    EXPECT_NE(w.engine.log().errors()[0].find("routine"), std::string::npos);
    EXPECT_NE(w.engine.log().errors()[0].find("broken routine"), std::string::npos);
    EXPECT_TRUE(c.enabled());
    // All four frames ran, including those after the routine threw.
    EXPECT_EQ(c.frames, 4);
    // The failed routine is dropped, not kept for another resumption.
    EXPECT_EQ(w.engine.routineCount(), 0u);
}

}  // namespace
}  // namespace rv

// The shipped scenes load and draw what a player expects to see in their first frames.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace rv;

TEST(ShippedScenes, EveryOneLoads) {
    test::World w;
    auto names = w.engine.content().sceneNames();
    // Without this, an empty list would skip the loop and the test would pass having loaded
    // nothing.
    ASSERT_FALSE(names.empty());
    for (auto& n : names) {
        // The scenes share one world, so each load also replaces the scene before it. A failure is
        // recorded with the scene's name and the loop goes on to the rest.
        EXPECT_NO_THROW(w.engine.loadSceneNow(n)) << n;
        w.frames(3);
    }
}

TEST(ShippedScenes, CurvatureControlsShowsTheFiveSlidersAndTheirNames) {
    test::World w;
    w.engine.loadSceneNow("demo_curvatureControls");
    w.frames(3);
    EXPECT_EQ(w.drawn().sliders().size(), 5u);
    for (const char* name : {"Curvature", "Hills", "Traffic", "Spoilers", "SideProps"})
        EXPECT_TRUE(w.drawn().shows(name)) << name;
}

TEST(ShippedScenes, CountdownShowsTheClockAndTheInstruction) {
    test::World w;
    w.engine.loadSceneNow("demo_countDown");
    w.frames(3);
    EXPECT_TRUE(w.drawn().shows("Time"));
    EXPECT_TRUE(w.drawn().shows("Drive fast 1000 meters until 60 seconds !"));
}

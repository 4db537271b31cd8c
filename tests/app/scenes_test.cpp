// The shipped scenes load and draw what a player expects to see in their first frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"

using namespace rv;

namespace {

bool drew(const Gui& g, const std::string& text) {
    const auto& l = g.drawList();
    return std::any_of(l.begin(), l.end(), [&](const GuiCommand& c) { return c.text == text; });
}

int sliders(const Gui& g) {
    const auto& l = g.drawList();
    return int(std::count_if(l.begin(), l.end(), [](const GuiCommand& c) { return c.kind == GuiCommand::VerticalSlider; }));
}

}  // namespace

TEST(ShippedScenes, EveryOneLoads) {
    test::World w;
    auto names = w.engine.content().sceneNames();
    ASSERT_FALSE(names.empty());
    for (auto& n : names) {
        EXPECT_NO_THROW(w.engine.loadSceneNow(n)) << n;
        w.frames(3);
    }
}

TEST(ShippedScenes, CurvatureControlsShowsTheFiveSlidersAndTheirNames) {
    test::World w;
    w.engine.loadSceneNow("demo_curvatureControls");
    w.frames(3);
    EXPECT_EQ(sliders(w.engine.gui()), 5);
    for (const char* name : {"Curvature", "Hills", "Traffic", "Spoilers", "SideProps"})
        EXPECT_TRUE(drew(w.engine.gui(), name)) << name;
}

TEST(ShippedScenes, CountdownShowsTheClockAndTheInstruction) {
    test::World w;
    w.engine.loadSceneNow("demo_countDown");
    w.frames(3);
    EXPECT_TRUE(drew(w.engine.gui(), "Time"));
    EXPECT_TRUE(drew(w.engine.gui(), "Drive fast 1000 meters until 60 seconds !"));
}

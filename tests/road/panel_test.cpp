// The road settings panel: layout, start values, rounding, and the values it feeds the generator.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "platform/gui.h"
#include "road/on_screen_controls.h"
#include "road/road_generate.h"

namespace rv {

// Runs the settings panel for whole frames and checks its two outputs: the draw commands, two help
// labels and then name, value and slider for each of five columns, and the rounded integers it
// writes into the generator. The first frame brings in the start values, so tests that move a
// slider run it first and a further frame to see the effect. This probe writes raw slider floats
// such as 2.5, which a pointer press would hardly hit.
struct onScreenConrolsProbe {
    static void set(onScreenConrols& p, float c, float h, float t, float s, float sp) {
        p.curvatureSliderValue = c;
        p.hillsSliderValue = h;
        p.trafficSliderValue = t;
        p.spoilersSliderValue = s;
        p.sidepropsSliderValue = sp;
    }
};

namespace test {
namespace {

// The raw pointers refer to objects made by world, so they must not outlive this struct; gen is
// null when withGenerator is false.
struct Panel {
    World world;
    GameObject* host;
    roadGenerate* gen;
    onScreenConrols* panel;
    explicit Panel(int w = 1280, int h = 720, bool withGenerator = true) : world(1, w, h) {
        host = &world.make("Road");
        gen = withGenerator ? &host->addComponent<roadGenerate>() : nullptr;
        panel = &host->addComponent<onScreenConrols>();
    }
    DrawList drawn() { return world.drawn().by("onScreenConrols"); }
};

void expectRect(const Rect& r, float x, float y, float w, float h, const std::string& what) {
    EXPECT_FLOAT_EQ(r.x, x) << what;
    EXPECT_FLOAT_EQ(r.y, y) << what;
    EXPECT_FLOAT_EQ(r.width, w) << what;
    EXPECT_FLOAT_EQ(r.height, h) << what;
}

TEST(RoadPanel, LayoutOnAnOddScreen) {
    // 1001 x 701 tells integer division (W div n) from float division (W / n).
    Panel p(1001, 701);
    p.world.frame();
    auto cmds = p.drawn();
    // 2 help labels + 5 columns * 3 commands. An ASSERT, because the fixed indices below would run
    // off a shorter list.
    ASSERT_EQ(cmds.size(), 17u);

    const std::string help =
        "Use scrolls at upper right corner to change road generation settings in realtime";
    EXPECT_EQ(cmds[0].text, help);
    EXPECT_EQ(cmds[1].text, help);
    // 1001 div 2 is 500 where float division gives 500.5, so x pins the truncation. The shadow
    // comes first, one pixel right and down, so the white text lands on top of it.
    expectRect(cmds[0].rect, 500, 640.18265f, 1, 20, "help shadow");
    expectRect(cmds[1].rect, 499, 639.18265f, 1, 20, "help");
    EXPECT_EQ(cmds[0].style.textColor, Color::grey());
    EXPECT_EQ(cmds[1].style.textColor, Color::white());

    struct Col {
        const char* name;
        float x, nameY, valueY, sliderY, sliderH;
    };
    // 701 div 8 is 87, not 87.625, while 701 / 1.95 is 359.48718: both divisions show in one row.
    const Col cols[] = {
        {"Curvature", 715, 35, 359.48718f, 87, 150},
        {"Hills", 770, 35, 359.48718f, 87, 150},
        {"Traffic", 834.16667f, 35, 359.48718f, 87, 150},
        {"Spoilers", 910, 35, 184.47368f, 87, 60},
        {"SideProps", 910, 219.0625f, 359.48718f, 259.62963f, 60},
    };
    for (int i = 0; i < 5; ++i) {
        // SideProps, i = 4, takes commands 14, 15 and 16, the last of the 17.
        const GuiCommand& name = cmds[size_t(2 + i * 3)];
        const GuiCommand& value = cmds[size_t(3 + i * 3)];
        const GuiCommand& slider = cmds[size_t(4 + i * 3)];
        const Col& c = cols[i];
        EXPECT_EQ(name.kind, GuiCommand::Label);
        EXPECT_EQ(name.text, c.name);
        expectRect(name.rect, c.x, c.nameY, 10, 30, std::string(c.name) + " label");
        EXPECT_EQ(value.kind, GuiCommand::Label);
        expectRect(value.rect, c.x, c.valueY, 10, 30, std::string(c.name) + " value");
        ASSERT_EQ(slider.kind, GuiCommand::VerticalSlider);
        expectRect(slider.rect, c.x, c.sliderY, 10, c.sliderH, std::string(c.name) + " slider");
        EXPECT_EQ(slider.top, 100);
        EXPECT_EQ(slider.bottom, 0);
        for (const GuiCommand* l : {&name, &value}) {
            EXPECT_EQ(l->style.textColor, Color::black());
            EXPECT_EQ(l->style.fontSize, 14);
            EXPECT_EQ(l->style.alignment, TextAnchor::MiddleCenter);
        }
    }
}

TEST(RoadPanel, StartValuesReplaceWhatTheSceneSet) {
    Panel p;
    // Each value differs from its start value, so a panel that left the fields alone would fail
    // every check below.
    p.gen->roadHardess = 77;
    p.gen->hillsPercentage = 90;
    p.gen->traffic = 100;
    p.gen->spoilers = 50;
    p.gen->sideProps = 3;
    p.world.frame();
    EXPECT_EQ(p.gen->roadHardess, 25);
    EXPECT_EQ(p.gen->hillsPercentage, 5);
    EXPECT_EQ(p.gen->traffic, 10);
    EXPECT_EQ(p.gen->spoilers, 0);
    EXPECT_EQ(p.gen->sideProps, 80);
    auto cmds = p.drawn();
    ASSERT_EQ(cmds.size(), 17u);
    const char* shown[] = {"25", "5", "10", "0", "80"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cmds[size_t(3 + i * 3)].text, shown[i]);
}

TEST(RoadPanel, RoundsHalfToEven) {
    Panel p;
    p.world.frame();
    // A float holds these halves exactly. Rounding half up would turn 2.5 into 3, and truncation
    // would turn 3.5 into 3.
    onScreenConrolsProbe::set(*p.panel, 2.5f, 3.5f, 0.5f, 99.5f, 80.5f);
    p.world.frame();
    EXPECT_EQ(p.gen->roadHardess, 2);
    EXPECT_EQ(p.gen->hillsPercentage, 4);
    EXPECT_EQ(p.gen->traffic, 0);
    EXPECT_EQ(p.gen->spoilers, 100);
    EXPECT_EQ(p.gen->sideProps, 80);
    auto cmds = p.drawn();
    const char* shown[] = {"2", "4", "0", "100", "80"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cmds[size_t(3 + i * 3)].text, shown[i]);

    // 24.49 and 88.6 go to the nearest integer; 1.5 and 79.5 are halves whose even neighbour lies
    // above.
    onScreenConrolsProbe::set(*p.panel, 24.49f, 1.5f, 88.6f, 0.49f, 79.5f);
    p.world.frame();
    EXPECT_EQ(p.gen->roadHardess, 24);
    EXPECT_EQ(p.gen->hillsPercentage, 2);
    EXPECT_EQ(p.gen->traffic, 89);
    EXPECT_EQ(p.gen->spoilers, 0);
    EXPECT_EQ(p.gen->sideProps, 80);
}

TEST(RoadPanel, DraggingASliderFeedsTheGenerator) {
    Panel p(1001, 701);
    p.world.frame();
    Input& in = p.world.input();
    // Press at the very top of the curvature slider: 100 (the top means 100).
    in.setPointerPosition({716, 87});
    in.setButton(0, true);
    p.world.frame();
    EXPECT_EQ(p.gen->roadHardess, 100);
    EXPECT_FLOAT_EQ(p.panel->curvature(), 100);
    // Drag below the slider: clamped to the bottom value.
    in.setPointerPosition({716, 600});
    // The button is still down, so the slider keeps the drag although it ends at y = 87 + 150 =
    // 237.
    p.world.frame();
    EXPECT_EQ(p.gen->roadHardess, 0);
    // Halfway down the short spoilers slider.
    in.setButton(0, false);
    // This frame with the button up ends the curvature drag, so the next press counts as a new
    // one.
    p.world.frame();
    in.setPointerPosition({911, 87 + 30});
    in.setButton(0, true);
    p.world.frame();
    // 30 of 60 pixels down: 100 - 100 * 30 / 60 = 50.
    EXPECT_EQ(p.gen->spoilers, 50);
    EXPECT_EQ(p.gen->roadHardess, 0);
}

TEST(RoadPanel, DrawsWithoutAGenerator) {
    Panel p(1280, 720, false);
    p.world.frames(2);
    EXPECT_EQ(p.drawn().size(), 17u);
    EXPECT_FLOAT_EQ(p.panel->sideProps(), 80);
}

}  // namespace
}  // namespace test
}  // namespace rv

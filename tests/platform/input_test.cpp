// Input as the driver leaves it: keys and buttons (went down this frame, held), the pointer, and
// the named axes smoothed from them.
#include "platform/input.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace rv {
namespace {

// Reads what the game sees in its frame hooks.
struct InputReader : Component {
    std::vector<bool> escDown, escHeld, clickDown;
    std::vector<float> vertical;
    void onFrame() override {
        escDown.push_back(input().getKeyDown(Key::Escape));
        escHeld.push_back(input().getKey(Key::Escape));
        clickDown.push_back(input().getMouseButtonDown(0));
        vertical.push_back(input().getAxis("Vertical"));
    }
};

TEST(InputKeys, WentDownLastsOneFrameHeldLastsUntilRelease) {
    test::World w;
    auto& r = w.add<InputReader>(w.make("reader"));
    w.frame();
    w.input().setKey(Key::Escape, true);
    w.input().setButton(0, true);
    w.frames(3);
    w.input().setKey(Key::Escape, false);
    w.frame();
    EXPECT_EQ(r.escDown, (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(r.escHeld, (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(r.clickDown, (std::vector<bool>{false, true, false, false, false}));
}

TEST(InputKeys, APressAndReleaseWithinOneFrameStillCounts) {
    Input in;
    in.setButton(0, true);
    in.setButton(0, false);
    in.setKey(Key::Space, true);
    in.setKey(Key::Space, false);
    EXPECT_TRUE(in.getMouseButtonDown(0));
    EXPECT_TRUE(in.getMouseButtonUp(0));
    EXPECT_FALSE(in.getMouseButton(0));
    EXPECT_TRUE(in.getKeyDown(Key::Space));
    EXPECT_TRUE(in.anyKeyDown());
    in.endFrame();
    EXPECT_FALSE(in.getKeyDown(Key::Space));
    EXPECT_FALSE(in.anyKeyDown());
}

TEST(InputKeys, OutOfRangeKeysAndButtonsReadAsUp) {
    Input in;
    in.setKey(Key::None, true);
    in.setKey(Key(-3), true);
    in.setKey(Key(9999), true);
    in.setButton(7, true);
    in.setButton(-1, true);
    EXPECT_FALSE(in.getKey(Key::None));
    EXPECT_FALSE(in.getKey(Key(9999)));
    EXPECT_FALSE(in.getKeyDown(Key(-3)));
    EXPECT_FALSE(in.getMouseButton(7));
    EXPECT_FALSE(in.getMouseButtonDown(-1));
    EXPECT_FALSE(in.anyKeyDown());
    EXPECT_STREQ(keyName(Key(9999)), "None");
}

TEST(InputKeys, NamesMapToKeys) {
    struct Case {
        const char* name;
        Key key;
    };
    const Case cases[] = {{"Escape", Key::Escape}, {"escape", Key::Escape}, {"Esc", Key::Escape},
                          {"UpArrow", Key::Up},    {"Up", Key::Up},         {"W", Key::W},
                          {"space", Key::Space},   {"Enter", Key::Return},  {"7", Key::Alpha7},
                          {"Alpha0", Key::Alpha0}, {"F13", Key::None},      {"", Key::None}};
    for (const auto& c : cases) EXPECT_EQ(keyFromName(c.name), c.key) << c.name;
    EXPECT_EQ(keyFromName(keyName(Key::RightControl)), Key::RightControl);
}

TEST(InputAxes, KeysDriveASmoothedAxisInMinusOneToOne) {
    Input in;
    const float dt = 0.1f;  // sensitivity and gravity 3: 0.3 a step
    in.setKey(Key::Up, true);
    std::vector<float> got;
    for (int i = 0; i < 5; ++i) {
        in.update(dt);
        got.push_back(in.getAxis("Vertical"));
        EXPECT_EQ(in.getAxisRaw("Vertical"), 1.0f);
        in.endFrame();
    }
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NEAR(got[0], 0.3f, 1e-5f);
    EXPECT_NEAR(got[2], 0.9f, 1e-5f);
    EXPECT_EQ(got[3], 1.0f);  // clamped
    // Reversing snaps through zero at once, then builds the other way.
    in.setKey(Key::Up, false);
    in.setKey(Key::S, true);
    in.update(dt);
    EXPECT_NEAR(in.getAxis("Vertical"), -0.3f, 1e-5f);
    // Released: falls back toward zero and stops there.
    in.setKey(Key::S, false);
    in.update(dt);
    EXPECT_EQ(in.getAxisRaw("Vertical"), 0.0f);
    EXPECT_NEAR(in.getAxis("Vertical"), 0.0f, 1e-5f);
    in.update(dt);
    EXPECT_EQ(in.getAxis("Vertical"), 0.0f);
    // Both directions at once cancel.
    in.setKey(Key::Left, true);
    in.setKey(Key::D, true);
    in.update(dt);
    EXPECT_EQ(in.getAxisRaw("Horizontal"), 0.0f);
}

TEST(InputAxes, PointerMotionAndScrollDriveTheMouseAxes) {
    Input in;
    in.setPointerPosition({100, 100});  // the first position is no motion
    in.update(0.016f);
    EXPECT_EQ(in.getAxis("Mouse X"), 0.0f);
    in.endFrame();
    in.setPointerPosition({110, 80});
    in.addScroll(2);
    in.update(0.016f);
    EXPECT_NEAR(in.getAxis("Mouse X"), 1.0f, 1e-5f);
    EXPECT_NEAR(in.getAxis("Mouse Y"), 2.0f, 1e-5f);  // pointer up is positive
    EXPECT_NEAR(in.getAxis("Mouse ScrollWheel"), 0.2f, 1e-5f);
    EXPECT_EQ(in.mousePosition(), (Vec2{110, 80}));
    in.endFrame();
    in.update(0.016f);
    EXPECT_EQ(in.getAxis("Mouse X"), 0.0f);
    EXPECT_EQ(in.getAxis("Mouse ScrollWheel"), 0.0f);
}

TEST(InputAxes, OverridesWinForOneFrameAndUnknownAxesReadZero) {
    Input in;
    in.setAxisOverride("Vertical", 5);  // clamped
    EXPECT_EQ(in.getAxis("Vertical"), 1.0f);
    EXPECT_EQ(in.getAxisRaw("Vertical"), 1.0f);
    in.endFrame();
    in.update(0.1f);
    EXPECT_EQ(in.getAxis("Vertical"), 0.0f);
    EXPECT_EQ(in.getAxis("Jump"), 0.0f);
    EXPECT_EQ(in.getAxisRaw("Jump"), 0.0f);
}

// Axes added to the settings after the input was made (one sorting before every other name,
// one among them) are smoothed from the next update on, and every axis keeps its own value.
TEST(InputAxes, AxesAddedLaterAreSmoothedAlongsideTheOthers) {
    Input in;
    in.axes()["Accelerate"] = {Key::Space, Key::None, Key::None, Key::None, 3, 3, 0, true, 0};
    in.axes()["Lean"] = {Key::Q, Key::E, Key::None, Key::None, 3, 3, 0, true, 0};
    in.setKey(Key::Space, true);
    in.setKey(Key::E, true);
    in.setKey(Key::Up, true);
    in.update(0.1f);
    EXPECT_NEAR(in.getAxis("Accelerate"), 0.3f, 1e-5f);
    EXPECT_NEAR(in.getAxis("Lean"), -0.3f, 1e-5f);
    EXPECT_EQ(in.getAxisRaw("Lean"), -1.0f);
    EXPECT_NEAR(in.getAxis("Vertical"), 0.3f, 1e-5f);
    EXPECT_EQ(in.getAxis("Horizontal"), 0.0f);
    in.endFrame();
    in.setKey(Key::E, false);
    in.update(0.1f);
    EXPECT_NEAR(in.getAxis("Accelerate"), 0.6f, 1e-5f);
    EXPECT_NEAR(in.getAxis("Lean"), 0.0f, 1e-5f);
    EXPECT_NEAR(in.getAxis("Vertical"), 0.6f, 1e-5f);
}

TEST(InputAxes, TheDriverFillsInputBeforeTheFrameHooksRead) {
    test::World w;
    auto& r = w.add<InputReader>(w.make("reader"));
    w.engine.beforeFrame = [](Engine& e) { e.input().setKey(Key::W, true); };
    w.frames(3);
    ASSERT_EQ(r.vertical.size(), 3u);
    EXPECT_NEAR(r.vertical[0], 3 * test::World::kFrame, 1e-5f);
    EXPECT_GT(r.vertical[2], r.vertical[1]);
    // Smoothing follows real frame time, so a paused game still answers the keys.
    w.time().timeScale = 0;
    w.frame();
    EXPECT_GT(r.vertical[3], r.vertical[2]);
}

}  // namespace
}  // namespace rv

// Touch: taps click, the corner zones drive, and the keyboard gets the axes back afterwards.
// Needs the window's parts (SDL2, OpenGL, ImGui); without them only play_test builds.
#ifdef RV_HAVE_WINDOW
#include <gtest/gtest.h>

#include "app/window/touch.h"

namespace rv {
namespace {

using Z = TouchControls::Zone;

Vec2 centre(Rect r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

bool overlap(Rect a, Rect b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(TouchZones, FitTheScreenWithoutOverlapOnPhonesAndDesktops) {
    const int sizes[][2] = {{1280, 720}, {360, 640}, {640, 360}, {320, 480}, {2560, 1440}, {800, 800}, {200, 150}};
    for (auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        TouchControls t;
        t.setScreenSize(s[0], s[1]);
        for (int a = 0; a < Z::ZoneCount; ++a) {
            Rect r = t.zone(Z(a));
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, s[0]);
            EXPECT_LE(r.y + r.height, s[1]);
            EXPECT_GE(r.width, std::min(s[0], s[1]) * 0.1f);  // a thumb still fits
            for (int b = a + 1; b < Z::ZoneCount; ++b) EXPECT_FALSE(overlap(r, t.zone(Z(b)))) << a << " " << b;
        }
        // Steering on the left, pedals on the right, all in the lower half.
        EXPECT_LT(t.zone(Z::SteerRight).x, s[0] / 2.0f);
        EXPECT_GT(t.zone(Z::Brake).x, s[0] / 2.0f);
        EXPECT_GT(t.zone(Z::Gas).y, s[1] / 2.0f);
    }
}

class Touching : public ::testing::Test {
protected:
    void SetUp() override {
        touch.setScreenSize(1280, 720);
        touch.setZonesEnabled(true);
    }
    // One frame as the window runs it: fingers are in, the touch hands over, the game reads.
    void frame(float dt = 1 / 60.0f) {
        input.endFrame();
        touch.apply(input, dt);
        input.update(dt);
    }
    TouchControls touch;
    Input input;
};

TEST_F(Touching, ATapIsAPrimaryClickEvenWithinOneFrame) {
    touch.fingerDown(7, {600, 300}, input);
    touch.fingerUp(7, {600, 300}, input);
    touch.apply(input, 1 / 60.0f);
    input.update(1 / 60.0f);
    EXPECT_TRUE(input.getMouseButtonDown(0));
    EXPECT_TRUE(input.getMouseButtonUp(0));
    EXPECT_EQ(input.mousePosition(), (Vec2{600, 300}));
    ASSERT_EQ(input.touches().size(), 1u);
    EXPECT_EQ(input.touches()[0].phase, Touch::Ended);
    frame();
    EXPECT_FALSE(input.getMouseButtonDown(0));
    EXPECT_TRUE(input.touches().empty());
}

TEST_F(Touching, AHeldFingerDragsThePointerAndASecondFingerDoesNotStealIt) {
    touch.fingerDown(1, {900, 100}, input);
    frame();
    EXPECT_TRUE(input.getMouseButton(0));
    touch.fingerDown(2, {300, 100}, input);
    touch.fingerMove(1, {905, 160}, input);
    frame();
    EXPECT_EQ(input.mousePosition(), (Vec2{905, 160}));
    EXPECT_TRUE(input.getMouseButton(0));
    ASSERT_EQ(input.touches().size(), 2u);
    EXPECT_EQ(input.touches()[0].phase, Touch::Moved);
    EXPECT_EQ(input.touches()[1].phase, Touch::Began);
    touch.fingerUp(2, {300, 100}, input);
    frame();
    EXPECT_TRUE(input.getMouseButton(0));  // the pointer finger is still down
    touch.fingerUp(1, {905, 160}, input);
    frame();
    EXPECT_FALSE(input.getMouseButton(0));
}

TEST_F(Touching, PedalsAndSteeringDriveTheAxesLikeAKeyboard) {
    struct Case {
        Z zone;
        const char* axis;
        float sign;
    };
    const Case cases[] = {{Z::Gas, "Vertical", 1}, {Z::Brake, "Vertical", -1},
                          {Z::SteerRight, "Horizontal", 1}, {Z::SteerLeft, "Horizontal", -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.axis + std::to_string(int(c.zone)));
        touch.fingerDown(1, centre(touch.zone(c.zone)), input);
        frame(0.1f);
        EXPECT_NEAR(input.getAxis(c.axis), 0.3f * c.sign, 1e-4);  // rises at 3 per second
        for (int i = 0; i < 5; ++i) frame(0.1f);
        EXPECT_EQ(input.getAxis(c.axis), c.sign);
        EXPECT_FALSE(input.getMouseButton(0));  // a pedal is not a click
        touch.fingerUp(1, centre(touch.zone(c.zone)), input);
        for (int i = 0; i < 4; ++i) frame(0.1f);
        EXPECT_EQ(input.getAxis(c.axis), 0.0f);
    }
}

TEST_F(Touching, ReleasedZonesGiveTheAxesBackToTheKeyboard) {
    touch.fingerDown(1, centre(touch.zone(Z::Gas)), input);
    frame(0.5f);
    touch.fingerUp(1, {0, 0}, input);
    for (int i = 0; i < 3; ++i) frame(0.5f);
    input.setKey(Key::Down, true);
    frame(0.1f);
    EXPECT_NEAR(input.getAxis("Vertical"), -0.3f, 1e-4);
}

TEST_F(Touching, SlidingTheThumbAcrossSteersTheOtherWay) {
    touch.fingerDown(4, centre(touch.zone(Z::SteerLeft)), input);
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_LT(input.getAxis("Horizontal"), -0.9f);
    touch.fingerMove(4, centre(touch.zone(Z::SteerRight)), input);
    frame(0.1f);
    EXPECT_NEAR(input.getAxis("Horizontal"), 0.3f, 1e-4);  // snaps through zero
    // Wandering off the zones keeps the last one, as a thumb drifts.
    touch.fingerMove(4, {640, 360}, input);
    frame(0.1f);
    EXPECT_TRUE(touch.held(Z::SteerRight));
}

TEST_F(Touching, WithoutZonesEveryFingerPoints) {
    touch.setZonesEnabled(false);
    touch.fingerDown(3, centre(touch.zone(Z::Gas)), input);
    frame();
    EXPECT_TRUE(input.getMouseButton(0));
    EXPECT_EQ(input.getAxis("Vertical"), 0.0f);
    EXPECT_FALSE(touch.visible());
}

TEST_F(Touching, ZonesShowOnceAFingerHasBeenSeenOrWhenForced) {
    EXPECT_FALSE(touch.visible());
    touch.forceVisible(true);
    EXPECT_TRUE(touch.visible());
    TouchControls other;
    other.setZonesEnabled(true);
    other.fingerDown(1, {10, 10}, input);
    EXPECT_TRUE(other.visible());
}

TEST_F(Touching, ARepeatedDownWithoutUpDoesNotLeaveAStuckFinger) {
    touch.fingerDown(9, {500, 100}, input);
    touch.fingerDown(9, {510, 100}, input);
    frame();
    EXPECT_EQ(touch.fingers(), 1u);
    touch.fingerUp(9, {510, 100}, input);
    frame();
    EXPECT_EQ(touch.fingers(), 0u);
    EXPECT_FALSE(input.getMouseButton(0));
}

}  // namespace
}  // namespace rv

#endif  // RV_HAVE_WINDOW

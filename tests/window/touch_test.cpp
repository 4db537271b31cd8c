// Touch: taps click, the corner zones drive, and the keyboard gets the axes back afterwards.
#include "app/window/touch.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using Z = TouchControls::Zone;

Vec2 centre(Rect r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at x = 100 and one starting there give 100 < 100, which is false.
bool overlap(Rect a, Rect b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Landscape, portrait, square and a tiny 200 x 150 window are tried, because zones scaled to the
// screen are most likely to collide or run off at the extremes.
TEST(TouchZones, FitTheScreenWithoutOverlapOnPhonesAndDesktops) {
    const int sizes[][2] = {{1280, 720},  {360, 640}, {640, 360}, {320, 480},
                            {2560, 1440}, {800, 800}, {200, 150}};
    for (auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        TouchControls t;
        t.setScreenSize(s[0], s[1]);
        // The zones are walked by number from 0 up to ZoneCount, and the inner loop starts at a +
        // 1 so that a pair is compared once and no zone is compared with itself.
        for (int a = 0; a < Z::ZoneCount; ++a) {
            Rect r = t.zone(Z(a));
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, s[0]);
            EXPECT_LE(r.y + r.height, s[1]);
            // The bound follows the shorter side, so turning the screen does not change it: 72 px
            // for 1280 x 720, 15 px for 200 x 150.
            EXPECT_GE(r.width, std::min(s[0], s[1]) * 0.1f);  // a thumb still fits
            for (int b = a + 1; b < Z::ZoneCount; ++b)
                EXPECT_FALSE(overlap(r, t.zone(Z(b)))) << a << " " << b;
        }
        // Brake in the lower left corner, gas in the lower right, the strip between them.
        Rect brake = t.zone(Z::Brake), steer = t.zone(Z::Steer), gas = t.zone(Z::Gas);
        EXPECT_LT(brake.x + brake.width, steer.x);
        EXPECT_LT(steer.x + steer.width, gas.x);
        // One pixel of tolerance leaves room for rounding when the strip is centred.
        EXPECT_NEAR(steer.x + steer.width / 2, s[0] / 2.0f, 1);
        EXPECT_GT(gas.x, s[0] / 2.0f);
        // y grows downwards, so a top edge beyond half the height keeps the whole zone in the
        // lower half of the screen.
        for (Rect r : {brake, steer, gas}) EXPECT_GT(r.y, s[1] / 2.0f);
    }
}

TEST(TouchZones, NeverThinnerThanAFingertipWhereTheDensityIsKnown) {
    // 9 mm at 400 ppi is 141.7 px; at 96 dpi, 34 px, less than the scaled zones anyway.
    const struct {
        int w, h;
        float dpi;
    } cases[] = {{2400, 1080, 400}, {1080, 2400, 400}, {720, 1280, 320}, {1280, 720, 96}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                     std::to_string(c.dpi));
        TouchControls t;
        t.setScreenSize(c.w, c.h);
        // The density is set after the size, so the zones asked for below have to reflect both.
        t.setDpi(c.dpi);
        // Millimetres become pixels through 25.4 mm to the inch: at 320 dpi the least side is 9 /
        // 25.4 * 320, about 113.4 px. The 0.01 taken off below absorbs float rounding.
        const float least = 9 / 25.4f * c.dpi;
        for (int a = 0; a < Z::ZoneCount; ++a) {
            Rect r = t.zone(Z(a));
            EXPECT_GE(r.width, least - 0.01f);
            EXPECT_GE(r.height, least - 0.01f);
            EXPECT_GE(r.x, 0);
            EXPECT_LE(r.x + r.width, c.w);
            for (int b = a + 1; b < Z::ZoneCount; ++b)
                EXPECT_FALSE(overlap(r, t.zone(Z(b)))) << a << " " << b;
        }
    }
}

TEST(TouchZones, LiftOverTheGamesBottomLineOfTextOnly) {
    // The countdown's instruction: 14 px, centred on (W/2, H/1.095, 1, 20).
    auto line = [](int w, int h, float y) {
        GuiCommand c;
        c.kind = GuiCommand::Label;
        c.rect = {float(w / 2), y, 1, 20};
        c.text = "Drive fast 1000 meters until 60 seconds !";
        c.style.fontSize = 14;
        c.style.alignment = TextAnchor::MiddleCenter;
        return c;
    };
    for (auto [w, h] : {std::pair{540, 960}, {1280, 720}, {2400, 1080}, {1080, 2400}, {640, 360}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        TouchControls t;
        t.setScreenSize(w, h);
        // Taken before a line of text is given, as the resting position that the last two checks
        // compare against.
        const Rect before = t.zone(Z::Steer);
        GuiCommand bottom = line(w, h, float(h) / 1.095f);
        t.keepClearOf({bottom});
        // The line is centred in a rectangle 20 px high, so its middle is 10 px down, and the
        // letters reach 0.65 font sizes above that. At 1280 x 720 the rectangle starts at about
        // 657.5 and the text at about 658.4, where the zones must end.
        const float textTop = bottom.rect.y + 10 - 14 * 0.65f;
        for (int a = 0; a < Z::ZoneCount; ++a) {
            Rect r = t.zone(Z(a));
            EXPECT_LE(r.y + r.height, textTop) << a;
            EXPECT_GE(r.y, 0) << a;
        }
        // A line higher up (the result, the clock) leaves them where they were; so does none.
        t.keepClearOf({line(w, h, float(h) / 4)});
        // The match is exact: a new list replaces the former one, and the lift has to be worked
        // out from the resting position instead of adding up from call to call.
        EXPECT_EQ(t.zone(Z::Steer).y, before.y);
        t.keepClearOf({});
        EXPECT_EQ(t.zone(Z::Steer).y, before.y);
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
        // The order matters. Last frame's button edges and ended touches go first, then the touch
        // state is handed over, and the axes advance last, so a pedal already moves its axis in
        // the frame the finger lands.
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
    // The steps are called directly here, without endFrame, so that press and release fall in one
    // frame. The frame() further down opens the next one, where both edges and the ended touch
    // must be gone.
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
    // Touches are listed in the order the fingers landed, so index 0 is the dragging finger and
    // index 1 the newcomer.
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

TEST_F(Touching, PedalsDriveTheVerticalAxisLikeAKeyboard) {
    for (auto [zone, sign] : {std::pair{Z::Gas, 1.0f}, {Z::Brake, -1.0f}}) {
        SCOPED_TRACE(int(zone));
        touch.fingerDown(1, centre(touch.zone(zone)), input);
        frame(0.1f);
        EXPECT_NEAR(input.getAxis("Vertical"), 0.3f * sign, 1e-4);  // rises at 3 per second
        // With the first frame this makes 0.6 s, which at 3 per second would be 1.8, so the exact
        // comparison also shows that the axis stops at full.
        for (int i = 0; i < 5; ++i) frame(0.1f);
        EXPECT_EQ(input.getAxis("Vertical"), sign);
        EXPECT_FALSE(input.getMouseButton(0));  // a pedal is not a click
        touch.fingerUp(1, centre(touch.zone(zone)), input);
        // The axis has 0.4 s to come back from full to zero. The brake's pass reuses the same
        // input and needs to start from rest.
        for (int i = 0; i < 4; ++i) frame(0.1f);
        EXPECT_EQ(input.getAxis("Vertical"), 0.0f);
    }
}

TEST_F(Touching, TheSteeringStripSteersByTheThumbsDistanceFromItsMiddle) {
    Rect r = touch.zone(Z::Steer);
    float mid = r.x + r.width / 2, half = r.width / 2, y = r.y + r.height / 2;
    struct Case {
        float offset, expect;  // thumb position as a fraction of the half width
    };
    // The figures fit a dead middle of 0.08 of the half width with the rest stretched over the
    // full range: 0.05 gives 0, and 0.54 gives (0.54 - 0.08) / 0.92 = 0.5.
    const Case cases[] = {{0, 0},   {0.05f, 0},    {-0.05f, 0},    {1, 1},
                          {-1, -1}, {0.54f, 0.5f}, {-0.54f, -0.5f}};
    for (auto& c : cases) {
        EXPECT_NEAR(touch.steerAt(mid + c.offset * half), c.expect, 1e-4) << c.offset;
    }
    touch.fingerDown(2, {mid + 0.54f * half, y}, input);
    frame();
    EXPECT_NEAR(input.getAxis("Horizontal"), 0.5f, 1e-4);  // at once: the thumb is the wheel
    // Sliding past the end and off the strip keeps full lock until the thumb lifts.
    touch.fingerMove(2, {r.x + r.width + 200, r.y - 100}, input);
    frame();
    EXPECT_EQ(input.getAxis("Horizontal"), 1.0f);
    touch.fingerMove(2, {mid - half, y}, input);
    frame();
    EXPECT_EQ(input.getAxis("Horizontal"), -1.0f);
    touch.fingerUp(2, {mid - half, y}, input);
    frame(0.2f);
    // From full left the axis returns at 3 per second, so 0.2 s takes off 0.6 and leaves -0.4.
    EXPECT_NEAR(input.getAxis("Horizontal"), -0.4f, 1e-4);  // lets go like a released key
    EXPECT_FALSE(input.getMouseButton(0));
}

TEST_F(Touching, SteeringAndThrottleAtOnce) {
    Rect r = touch.zone(Z::Steer);
    touch.fingerDown(1, centre(touch.zone(Z::Gas)), input);
    // One pixel inside the strip's left edge is just short of full lock, hence the bound of -0.95
    // below instead of an exact -1.
    touch.fingerDown(2, {r.x + 1, r.y + 1}, input);
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_EQ(input.getAxis("Vertical"), 1.0f);
    EXPECT_LT(input.getAxis("Horizontal"), -0.95f);
}

TEST_F(Touching, RockingFromBrakeToGasSwitchesPedals) {
    touch.fingerDown(4, centre(touch.zone(Z::Brake)), input);
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_EQ(input.getAxis("Vertical"), -1.0f);
    touch.fingerMove(4, centre(touch.zone(Z::Gas)), input);
    frame(0.1f);
    // Without the snap, 0.1 s at 3 per second would only bring the axis from -1 to -0.7.
    EXPECT_NEAR(input.getAxis("Vertical"), 0.3f, 1e-4);  // snaps through zero
    touch.fingerMove(4, {640, 100}, input);              // drifting off keeps the last pedal
    frame(0.1f);
    EXPECT_TRUE(touch.held(Z::Gas));
}

TEST_F(Touching, WithoutZonesEveryFingerPoints) {
    touch.setZonesEnabled(false);
    // The finger lands where the gas pedal would be, to show that with zones off the same spot
    // clicks and leaves the axis alone.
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
    // A second object is needed because the first is already forced visible, which would hide the
    // effect of a finger.
    TouchControls other;
    other.setZonesEnabled(true);
    other.fingerDown(1, {10, 10}, input);
    EXPECT_TRUE(other.visible());
}

TEST_F(Touching, ARepeatedDownWithoutUpDoesNotLeaveAStuckFinger) {
    touch.fingerDown(9, {500, 100}, input);
    // The same id comes down again with no lift between, so it must replace the first entry; a
    // second entry would outlive the single lift below and hold the button down.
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

/*
 * Checks the conversion from UI units to pixels: `forScreen` derives a factor from the shorter
 * side of the screen, with 720 as 1, and turns a known pixel density into a minimum touch size of
 * 9 mm. `px` applies the factor alone, while `touchPx` and `touchRect` also enforce that minimum.
 * Without a usable density the minimum is 0.
 */
#include "platform/ui_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rv {
namespace {

// 1080 / 720 gives 1.5 whichever way the screen is turned. The 200 x 150 case shows that the
// factor has no lower limit near 1.
TEST(UiScale, ScalesByTheShorterSideOfEitherOrientation) {
    struct Case {
        float w, h, factor;
    } cases[] = {
        {1280, 720, 1}, {720, 1280, 1}, {540, 960, 0.75f}, {960, 540, 0.75f},
        {2400, 1080, 1.5f}, {1080, 2400, 1.5f}, {200, 150, 150 / 720.0f},
    };
    for (auto c : cases) {
        UiScale s = UiScale::forScreen(c.w, c.h);
        EXPECT_FLOAT_EQ(s.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.px(48), 48 * c.factor);
        EXPECT_EQ(s.minTouchPx(), 0) << "no density given, no minimum";
    }
}

TEST(UiScale, DegenerateScreensAndDensitiesStayFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [w, h] : {std::pair{0.0f, 0.0f}, {-5.0f, 720.0f}, {nan, 720.0f}, {1280.0f, nan}}) {
        UiScale s = UiScale::forScreen(w, h);
        EXPECT_TRUE(std::isfinite(s.factor) && s.factor > 0) << w << "x" << h;
    }
    // An unusable density is stored as 0, which means unknown, so infinity cannot produce an
    // infinite button.
    for (float dpi : {0.0f, -96.0f, nan, inf}) {
        UiScale s = UiScale::forScreen(1280, 720, dpi);
        EXPECT_EQ(s.dpi, 0) << dpi;
        EXPECT_EQ(s.minTouchPx(), 0) << dpi;
    }
}

TEST(UiScale, TouchTargetsReachNineMillimetresWhereTheDensityIsKnown) {
    // A 400 ppi phone: 9 mm is 141.7 pixels, far more than a 48-pixel button scaled by 1.5.
    UiScale phone = UiScale::forScreen(2400, 1080, 400);
    EXPECT_NEAR(phone.minTouchPx(), 9 / 25.4 * 400, 1e-3);
    // The larger of two sizes wins: 48 * 1.5 = 72 is below 141.73, whereas 150 * 1.5 = 225 stays.
    EXPECT_NEAR(phone.touchPx(48), 141.73f, 0.01f);
    EXPECT_FLOAT_EQ(phone.touchPx(150), 225) << "already larger than a fingertip";
    // A desktop monitor at 96 dpi: the scaled size is well above 9 mm (34 px) already.
    UiScale desk = UiScale::forScreen(1280, 720, 96);
    EXPECT_FLOAT_EQ(desk.touchPx(48), 48);
}

TEST(UiScale, TouchRectGrowsAwayFromItsPivot) {
    UiScale s = UiScale::forScreen(1080, 2400, 254);  // 10 pixels per millimetre: 90 px
    struct Case {
        Vec2 pivot;
        Rect want;
    } cases[] = {
        {{0, 0}, {10, 20, 150, 90}},          // top-left corner stays
        {{1, 1}, {10, -20, 150, 90}},         // bottom edge stays
        {{0.5f, 0.5f}, {10, 0, 150, 90}},     // grows evenly
    };
    for (auto c : cases) {
        Rect r = s.touchRect({10, 20, 150, 50}, c.pivot);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.width, c.want.width);
        EXPECT_FLOAT_EQ(r.height, c.want.height);
    }
    Rect narrow = s.touchRect({100, 100, 40, 200}, {1, 0});
    EXPECT_FLOAT_EQ(narrow.x, 50);
    EXPECT_FLOAT_EQ(narrow.width, 90);
    EXPECT_FLOAT_EQ(narrow.height, 200);
}

}  // namespace
}  // namespace rv

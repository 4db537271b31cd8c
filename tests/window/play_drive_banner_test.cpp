// Coming from the menu, whose banner sits at the bottom centre, the countdown shows its steering
// strip there and no banner: the banner stays up on the ad service unless a scene takes it down.
#include <gtest/gtest.h>

#include "app/window/ad_overlay.h"
#include "app/window/touch.h"
#include "play_run.h"
#include "temp_dir.h"

namespace rv {
namespace {

constexpr int kW = 1280, kH = 720;

bool bannerYellow(const uint8_t* p) {
    return p[0] > 230 && p[1] > 180 && p[1] < 220 && p[2] < 50;
}

TEST(PlayDriveBanner, TheCountdownFromTheMenuShowsTheSteeringStripNotTheBanner) {
    const Rect strip = adBannerRect(4, {float(kW), float(kH)});
    TouchControls touch;
    touch.setScreenSize(kW, kH);
    const Rect steer = touch.zone(TouchControls::Steer);
    // The banner's place is on the steering strip, so a banner left up would cover it.
    ASSERT_LT(steer.x, strip.x + strip.width);
    ASSERT_GT(steer.x + steer.width, strip.x);
    ASSERT_LT(steer.y, strip.y + strip.height);
    ASSERT_GT(steer.y + steer.height, strip.y);

    test::TempDir dir;
    const auto menu = dir / "menu.png", drive = dir / "drive.png";
    // The countdown's selector, clicked once the menu's banner is up.
    test::Result r = test::play("CarMenu --width 1280 --height 720 --seed 3 --mute --touch "
                                "--ads latency=0.5 --click 903,390@2 --screenshot " +
                                menu.string() + "@1.8 --screenshot " + drive.string() + "@5");
    if (test::noWindowHere(r)) GTEST_SKIP() << r.out;
    ASSERT_EQ(r.code, 0) << r.out;
    const test::Image atMenu = test::load(menu), driving = test::load(drive);
    ASSERT_EQ(atMenu.w, kW);
    ASSERT_EQ(driving.w, kW);
    auto yellow = [&](const test::Image& img) {
        return img.count(int(strip.x), int(strip.y), int(strip.x + strip.width),
                         int(strip.y + strip.height), bannerYellow);
    };
    const int area = int(strip.width) * int(strip.height);
    EXPECT_GT(yellow(atMenu), area * 7 / 10);
    EXPECT_LT(yellow(driving), area / 20);
}

}  // namespace
}  // namespace rv

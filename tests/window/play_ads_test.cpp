// The simulated ads in a real window run, pressed by scripted clicks and finger taps: the banner
// on the menu, the rewarded video on the result screen and the coins it pays. The buttons are
// found in the scene itself (by the operation they call), so a new layout does not break this.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ads/rewarded_video_ad.h"
#include "app/window/ad_overlay.h"
#include "fixture.h"
#include "platform/ui.h"
#include "play_run.h"
#include "temp_dir.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using test::Image;

constexpr int kW = 640, kH = 360;
const Vec2 kScreen{float(kW), float(kH)};

// What a scene shows at kW x kH before anything happens, read headless.
struct Layout {
    test::World world{3, kW, kH};
    explicit Layout(const std::string& scene) {
        world.engine.loadSceneNow(scene);
        world.frame();
    }
    // The rectangle of the button whose click calls `operation`.
    Rect buttonCalling(const std::string& operation) {
        for (auto& item : uiDrawList(world.scene(), kScreen))
            if (item.button)
                for (auto& l : item.button->onClick.listeners)
                    if (l.operation == operation) return item.rect;
        ADD_FAILURE() << "no button calls " << operation;
        return {};
    }
};

Vec2 centre(Rect r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}
std::string at(Vec2 p, double seconds) {
    return std::to_string(int(std::lround(p.x))) + "," + std::to_string(int(std::lround(p.y))) +
           "@" + std::to_string(seconds);
}

bool bannerYellow(const uint8_t* p) {
    return p[0] > 230 && p[1] > 180 && p[1] < 220 && p[2] < 50;
}
bool videoDark(const uint8_t* p) {
    return p[0] < 25 && p[1] < 25 && p[2] < 35;
}
bool light(const uint8_t* p) {
    return p[0] > 220 && p[1] > 220 && p[2] > 220;
}

int count(const Image& img, Rect r, bool (*pred)(const uint8_t*)) {
    return img.count(int(r.x), int(r.y), int(r.x + r.width), int(r.y + r.height), pred);
}
int area(Rect r) {
    return int(r.width) * int(r.height);
}

// Pixels of a box that differ between two pictures of the same size.
int differing(const Image& a, const Image& b, Rect r) {
    int n = 0;
    for (int y = std::max(0, int(r.y)); y < std::min(a.h, int(r.y + r.height)); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(a.w, int(r.x + r.width)); ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 24) {
                    ++n;
                    break;
                }
    return n;
}

// The columns of a box holding the text colour: the width of what is written there.
struct Ink {
    int pixels = 0, width = 0;
};
Ink inkOf(const Image& img, Rect r, Color colour) {
    const int want[3] = {int(colour.r * 255), int(colour.g * 255), int(colour.b * 255)};
    int left = img.w, right = -1;
    Ink ink;
    for (int y = std::max(0, int(r.y)); y < std::min(img.h, int(r.y + r.height)); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(img.w, int(r.x + r.width)); ++x) {
            const uint8_t* p = img.at(x, y);
            if (std::abs(p[0] - want[0]) < 40 && std::abs(p[1] - want[1]) < 40 &&
                std::abs(p[2] - want[2]) < 40) {
                ++ink.pixels;
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    ink.width = right >= left ? right - left + 1 : 0;
    return ink;
}

class PlayAds : public ::testing::Test {
  protected:
    // Plays the scene with `args`, taking a screenshot at each of `shots` (name@seconds), and
    // reads them back. ROVANTIS_AD_SHOTS keeps the pictures (for the docs).
    std::vector<Image> run(const std::string& scene, const std::string& args,
                           const std::vector<std::pair<std::string, double>>& shots) {
        const char* keep = std::getenv("ROVANTIS_AD_SHOTS");
        const fs::path folder = keep ? fs::path(keep) : dir.path();
        std::string line = scene + " --width " + std::to_string(kW) + " --height " +
                           std::to_string(kH) + " --seed 3 --mute " + args;
        for (auto& [name, seconds] : shots)
            line += " --screenshot " + (folder / name).string() + "@" + std::to_string(seconds);
        test::Result r = test::play(line);
        if (test::noWindowHere(r)) {
            skipped = r.out;
            return {};
        }
        EXPECT_EQ(r.code, 0) << line << "\n" << r.out;
        std::vector<Image> out;
        for (auto& [name, seconds] : shots) {
            out.push_back(test::load(folder / name));
            EXPECT_EQ(out.back().w, kW) << name;
            EXPECT_EQ(out.back().h, kH) << name;
            if (out.back().w != kW || out.back().h != kH) return {};
        }
        return out;
    }
    test::TempDir dir;
    // Set only when this machine cannot make a GL context at run time (test::noWindowHere):
    // the window is always built, so nothing else may skip these tests.
    std::string skipped;
};

// Pressing "watch a video" plays the rewarded video over the result screen, counting its seconds
// down; once it has finished the coins label reads 50 more.
TEST_F(PlayAds, ARewardedVideoWatchedToItsEndPaysFiftyCoins) {
    Layout layout("LevelComplete");
    const Rect watch = layout.buttonCalling("ShowRewardedVideoAd");
    auto* coins = layout.world.scene().findComponent<Coins>();
    ASSERT_TRUE(coins && coins->cointext);
    const UIText& label = *coins->cointext;
    ASSERT_EQ(label.text, "0");
    const Rect labelRect = label.object().getComponent<UIRect>()->screenRect(kScreen);

    auto shots =
        run("LevelComplete", "--ads latency=0.5,duration=3 --click " + at(centre(watch), 1),
            {{"ads-play-result.png", 0.9},
             {"ads-play-video.png", 2},
             {"ads-play-video-later.png", 3},
             {"ads-play-paid.png", 4.6}});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_EQ(shots.size(), 4u);
    const Image &before = shots[0], &video = shots[1], &later = shots[2], &paid = shots[3];
    const Rect all{0, 0, kScreen.x, kScreen.y};

    // Before: the result screen, no video.
    EXPECT_LT(count(before, all, videoDark), kW * kH / 10);
    // The video covers the whole screen with its skip button and its texts.
    for (const Image* v : {&video, &later}) {
        EXPECT_GT(count(*v, all, videoDark), kW * kH * 8 / 10);
        const Rect skip = adSkipButton(kScreen);
        EXPECT_GT(count(*v, skip, light), area(skip) * 6 / 10);
    }
    // Its title stays; the seconds left below it change as it plays.
    const Rect title{0, kScreen.y * 0.3f, kScreen.x, kScreen.y * 0.2f};
    const Rect left{0, kScreen.y * 0.5f, kScreen.x, kScreen.y * 0.2f};
    EXPECT_GT(count(video, title, light), 100);
    EXPECT_GT(count(video, left, light), 50);
    EXPECT_EQ(differing(video, later, title), 0);
    EXPECT_GT(differing(video, later, left), 20);

    // Afterwards the result screen again, the label written with one digit more ("0", "50").
    EXPECT_LT(count(paid, all, videoDark), kW * kH / 10);
    const Ink was = inkOf(before, labelRect, label.color),
              now = inkOf(paid, labelRect, label.color);
    ASSERT_GT(was.width, 3);
    EXPECT_GT(double(now.width) / was.width, 1.6) << was.width << " -> " << now.width;
    EXPECT_LT(double(now.width) / was.width, 2.8) << was.width << " -> " << now.width;
    EXPECT_GT(now.pixels, was.pixels * 3 / 2);
    // Nothing else on the screen moved.
    EXPECT_LT(differing(before, paid, all), differing(before, paid, labelRect) + 10);
}

// The same with fingers: a tap opens the video, a tap on its skip button ends it, and a skipped
// video pays nothing.
TEST_F(PlayAds, ARewardedVideoSkippedByATapPaysNothing) {
    Layout layout("LevelComplete");
    const Rect watch = layout.buttonCalling("ShowRewardedVideoAd");
    const Rect labelRect = layout.world.scene()
                               .findComponent<Coins>()
                               ->cointext->object()
                               .getComponent<UIRect>()
                               ->screenRect(kScreen);
    auto shots = run("LevelComplete",
                     "--ads latency=0.5,duration=3 --tap " + at(centre(watch), 1) + " --tap " +
                         at(centre(adSkipButton(kScreen)), 2),
                     {{"before.png", 0.9}, {"video.png", 1.5}, {"skipped.png", 4.6}});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_EQ(shots.size(), 3u);
    const Rect all{0, 0, kScreen.x, kScreen.y};
    EXPECT_GT(count(shots[1], all, videoDark), kW * kH * 8 / 10);
    EXPECT_LT(count(shots[2], all, videoDark), kW * kH / 10);
    EXPECT_EQ(differing(shots[0], shots[2], labelRect), 0);
}

// The menu's banner shows at the bottom centre a moment after the start; removing ads with the
// menu's button before then keeps it away.
TEST_F(PlayAds, TheMenuBannerAndTheButtonThatRemovesIt) {
    Layout layout("CarMenu");
    const Rect toggle = layout.buttonCalling("ToggleAds");
    const Rect strip = adBannerRect(4, kScreen);
    auto shots = run("CarMenu", "--ads latency=0.5",
                     {{"ads-play-menu-start.png", 0.5}, {"ads-play-menu.png", 2.5}});
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_LT(count(shots[0], strip, bannerYellow), area(strip) / 20);
    EXPECT_GT(count(shots[1], strip, bannerYellow), area(strip) * 7 / 10);
    EXPECT_LT(count(shots[1], strip, bannerYellow), area(strip));  // "AD  banner" written on it

    auto removed = run("CarMenu", "--ads latency=0.5 --click " + at(centre(toggle), 0.3),
                       {{"removed.png", 2.5}});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_LT(count(removed[0], strip, bannerYellow), area(strip) / 20);
}

// A key tap goes through the same path as a real key: Escape on the result screen leads back to
// the menu.
TEST_F(PlayAds, AScriptedKeyTapReachesTheGame) {
    test::Result r = test::play(
        "LevelComplete --mute --stats --frames 120 --width 320 --height 180 "
        "--key Escape@0.5");
    if (test::noWindowHere(r)) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ended in scene CarMenu "), std::string::npos) << r.out;
}

// A screenshot the run never reaches is an error that names it, not a silent gap.
TEST_F(PlayAds, AScreenshotPastTheEndOfTheRunFails) {
    const fs::path late = dir / "late.png";
    test::Result r = test::play(
        "CarMenu --mute --frames 10 --width 160 --height 120 --screenshot " + late.string() + "@5");
    if (test::noWindowHere(r)) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(late.string()), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(late));
}

}  // namespace
}  // namespace rv

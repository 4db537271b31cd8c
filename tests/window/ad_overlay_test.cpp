// The simulated ads in the window: the banner strip at its position code, the video over the game
// with its seconds left and skip button, and a press on skip ending the show as skipped.
#include "app/window/ad_overlay.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/gui_draw.h"
#include "app/window/screenshot.h"
#include "gl_context.h"
#include "platform/ads_service.h"
#include "temp_dir.h"

namespace rv {
namespace {

constexpr int kW = 640, kH = 360;
const Vec2 kScreen{float(kW), float(kH)};

TEST(AdLayout, BannerFollowsItsPositionCode) {
    const Rect r = adBannerRect(4, kScreen);
    ASSERT_GT(r.width, 0);
    ASSERT_LE(r.width, kScreen.x);
    const float w = r.width, h = r.height, cx = (kScreen.x - w) / 2, by = kScreen.y - h;
    struct Case {
        int code;
        Vec2 at;
    };
    const Case cases[] = {
        {0, {0, 0}},   {1, {cx, 0}},   {2, {kScreen.x - w, 0}},        {3, {0, by}},
        {4, {cx, by}}, {5, {kScreen.x - w, by}}, {6, {cx, (kScreen.y - h) / 2}},
        {7, {cx, by}}, {-1, {cx, by}},  // codes the service does not know: its default
    };
    for (auto& c : cases) {
        Rect got = adBannerRect(c.code, kScreen);
        EXPECT_EQ((Vec2{got.x, got.y}), c.at) << c.code;
    }
    // A screen narrower than a banner: the strip stays on it.
    Rect narrow = adBannerRect(2, {100, 400});
    EXPECT_GE(narrow.x, 0);
    EXPECT_LE(narrow.x + narrow.width, 100);
}

struct Recorder : Tracked, AdListener {
    std::vector<std::string> finished;
    void adFinished(const std::string& p, ShowResult r) override {
        finished.push_back(p + " " + showResultName(r));
    }
};

// The game beneath is a flat green, so every pixel that is not green was drawn by the ads.
bool green(const uint8_t* p) {
    return p[0] < 30 && p[1] > 100 && p[1] < 160 && p[2] < 30;
}
bool bannerYellow(const uint8_t* p) {
    return p[0] > 230 && p[1] > 180 && p[1] < 220 && p[2] < 50;
}
bool videoDark(const uint8_t* p) {
    return p[0] < 25 && p[1] < 25 && p[2] < 35;
}
bool skipGrey(const uint8_t* p) {
    return p[0] > 220 && p[1] > 220 && p[2] > 220;
}

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    template <class P>
    int count(Rect r, P pred) const {
        int n = 0;
        for (int y = std::max(0, int(r.y)); y < std::min(h, int(r.y + r.height)); ++y)
            for (int x = std::max(0, int(r.x)); x < std::min(w, int(r.x + r.width)); ++x)
                n += pred(&rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]) ? 1 : 0;
        return n;
    }
    static int area(Rect r) { return int(r.width) * int(r.height); }
};

class AdsDrawn : public ::testing::Test {
  protected:
    test::GlContext gl{kW, kH};
    GuiPainter painter;
    SimulatedAdService ads{3, settingsOf("latency=0,duration=5")};
    Recorder listener;
    test::TempDir dir;

    static SimulatedAdSettings settingsOf(const char* text) {
        auto s = SimulatedAdSettings::parse(text, nullptr);
        return s ? *s : SimulatedAdSettings{};
    }

    void SetUp() override {
        RV_NEED_GL(gl);
        std::string err, warn;
        ASSERT_TRUE(painter.init(findFontFile(), &err, &warn)) << err;
        ads.addListener(listener, listener);
        ads.initialize("1", true);
        ads.update(0);  // every placement fills at once
    }

    // A frame of the game (flat green) with the ads over it, saved as PNG and read back.
    Shot shoot(const std::string& name) {
        glViewport(0, 0, kW, kH);
        glClearColor(0.05f, 0.5f, 0.05f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        painter.beginFrame(kW, kH, 1 / 60.0f, adFontSizes(kScreen));
        drawAds(painter, ads, kScreen);
        painter.endFrame();
        // ROVANTIS_AD_SHOTS keeps the pictures (for the docs); a temp folder otherwise.
        const char* keep = std::getenv("ROVANTIS_AD_SHOTS");
        std::string file = (keep ? std::string(keep) + "/" : (dir / "").string()) + name;
        std::string why;
        EXPECT_TRUE(saveScreenshot(file, kW, kH, &why)) << why;
        Shot s;
        int n = 0;
        unsigned char* data = stbi_load(file.c_str(), &s.w, &s.h, &n, 3);
        if (data) s.rgb.assign(data, data + size_t(s.w) * size_t(s.h) * 3);
        stbi_image_free(data);
        EXPECT_EQ(s.w, kW);
        return s;
    }
};

TEST_F(AdsDrawn, ABannerIsAStripAtItsPositionAndLeavesTheRestToTheGame) {
    Shot none = shoot("no-ads.png");
    EXPECT_EQ(none.count({0, 0, kScreen.x, kScreen.y}, green), kW * kH);  // nothing until shown

    ads.bannerShow("banner");
    ASSERT_TRUE(ads.bannerVisible());
    Shot bottom = shoot("banner-bottom.png");
    const Rect strip = adBannerRect(4, kScreen);
    // Its colour fills the strip but for the "AD" text on it.
    EXPECT_GT(bottom.count(strip, bannerYellow), Shot::area(strip) * 7 / 10);
    EXPECT_LT(bottom.count(strip, bannerYellow), Shot::area(strip));
    EXPECT_EQ(bottom.count({0, 0, kScreen.x, strip.y - 1}, green), kW * int(strip.y - 1));

    ads.bannerSetPosition(2);
    Shot topRight = shoot("banner-top-right.png");
    EXPECT_GT(topRight.count(adBannerRect(2, kScreen), bannerYellow), Shot::area(strip) * 7 / 10);
    EXPECT_EQ(topRight.count(strip, bannerYellow), 0);

    ads.bannerHide(false);
    EXPECT_EQ(shoot("banner-hidden.png").count({0, 0, kScreen.x, kScreen.y}, green), kW * kH);
}

TEST_F(AdsDrawn, AVideoCoversTheGameWithItsSkipButtonAndSecondsLeft) {
    ads.show("rewardedVideo");
    ads.update(1.5);
    Shot video = shoot("video.png");
    EXPECT_EQ(video.count({0, 0, kScreen.x, kScreen.y}, green), 0);  // the game is hidden
    const Rect skip = adSkipButton(kScreen);
    EXPECT_GT(video.count(skip, skipGrey), Shot::area(skip) * 6 / 10);
    EXPECT_LT(video.count(skip, skipGrey), Shot::area(skip));  // "Skip" written on it
    // White text (placement, seconds left) in the middle of a dark frame.
    const Rect middle{0, kScreen.y * 0.3f, kScreen.x, kScreen.y * 0.4f};
    EXPECT_GT(video.count(middle, skipGrey), 200);
    EXPECT_GT(video.count({0, 0, kScreen.x, kScreen.y}, videoDark), kW * kH * 8 / 10);
}

TEST_F(AdsDrawn, APressOnSkipEndsTheVideoAsSkippedAndNoPressReachesTheGame) {
    const Rect skip = adSkipButton(kScreen);
    const Vec2 onSkip{skip.x + skip.width / 2, skip.y + skip.height / 2};
    EXPECT_FALSE(pressAds(ads, onSkip, kScreen));  // nothing shows: the game gets the press

    ads.show("video");
    ads.update(1);
    EXPECT_TRUE(pressAds(ads, {20, kScreen.y - 20}, kScreen));  // beside skip: taken, no skip
    ads.update(1.1);
    EXPECT_TRUE(ads.isShowing());
    EXPECT_TRUE(listener.finished.empty());

    EXPECT_TRUE(pressAds(ads, onSkip, kScreen));
    ads.update(1.2);
    EXPECT_FALSE(ads.isShowing());
    EXPECT_EQ(listener.finished, (std::vector<std::string>{"video skipped"}));
    EXPECT_EQ(shoot("after-skip.png").count({0, 0, kScreen.x, kScreen.y}, green), kW * kH);
}

TEST_F(AdsDrawn, AVideoLeftToItsEndFinishes) {
    ads.show("video");
    ads.update(4.9);
    EXPECT_TRUE(ads.isShowing());
    ads.update(5.0);
    EXPECT_FALSE(ads.isShowing());
    EXPECT_EQ(listener.finished, (std::vector<std::string>{"video finished"}));
}

}  // namespace
}  // namespace rv

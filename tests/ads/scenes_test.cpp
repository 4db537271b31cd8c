// The game's scenes with their ads wired in, played by `rovantis run` on the shipped assets: the
// buttons clicked where they are drawn on a 1280x720 screen, the results read from --json.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

nlohmann::json play(const std::string& args) {
    auto r = test::runCommand(std::string(RV_BINARY) + " run " + args + " --quiet --json");
    EXPECT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_TRUE(j["errors"].empty()) << j["errors"].dump();
    return j;
}

int count(const nlohmann::json& j, const std::string& event, const std::string& detail = "") {
    return int(std::count_if(j["events"].begin(), j["events"].end(), [&](const nlohmann::json& e) {
        return e["event"] == event &&
               (detail.empty() || e.value("detail", "").find(detail) != std::string::npos);
    }));
}

TEST(AdScenes, EachLoadsAndStartsTheService) {
    for (const char* scene : {"CarMenu", "LevelComplete", "demo_countDown", "demo_ads"}) {
        SCOPED_TRACE(scene);
        auto j = play(std::string(scene) + " --seconds 2 --ads latency=0.5,duration=1");
        EXPECT_EQ(count(j, "service:initialize"), 1);
    }
}

TEST(AdScenes, TheMenuShowsABottomBannerAndItsButtonTogglesRemovedAds) {
    auto j = play("CarMenu --seconds 2 --ads latency=0.5 --report AdsCanvas/AdsState:UIText.text");
    EXPECT_EQ(count(j, "service:bannerSetPosition", "4"), 1) << j["events"].dump();
    EXPECT_EQ(count(j, "service:bannerShow"), 1);
    EXPECT_EQ(j["report"]["AdsCanvas/AdsState:UIText.text"], "Ads: on");

    j = play("CarMenu --seconds 3 --click 96,40@0.5 --report AdsCanvas/AdsState:UIText.text");
    EXPECT_EQ(j["counters"]["AdsRemoved"], 1);
    EXPECT_EQ(j["report"]["AdsCanvas/AdsState:UIText.text"], "Ads: removed");
    EXPECT_EQ(count(j, "service:bannerShow"), 0);  // removed before the banner's second

    j = play(
        "CarMenu --seconds 3 --click 96,40@0.5 --click 96,40@1.5 "
        "--report AdsCanvas/AdsState:UIText.text");
    EXPECT_EQ(j["counters"]["AdsRemoved"], 0);
    EXPECT_EQ(j["report"]["AdsCanvas/AdsState:UIText.text"], "Ads: on");
}

TEST(AdScenes, TheResultScreenPaysFiftyCoinsForACompletedVideoOnly) {
    struct Case {
        const char* result;
        int coins;
    };
    for (Case c : {Case{"finished", 50}, Case{"skipped", 0}, Case{"failed", 0}}) {
        SCOPED_TRACE(c.result);
        auto j = play(
            std::string(
                "LevelComplete --seconds 4 --ads latency=0.5,duration=1,rewardedVideo.result=") +
            c.result + " --click 640,450@1 --report Canvas/Coins:Coins.coins");
        EXPECT_EQ(count(j, "service:show", "rewardedVideo"), 1);
        EXPECT_EQ(j["report"]["Canvas/Coins:Coins.coins"], c.coins);
    }
}

TEST(AdScenes, TheCountdownsFailureShowsAnInterstitialEveryThirdTime) {
    // Each run fails once (a one-second limit); the count of game overs lives in the preferences.
    test::TempDir prefs;
    std::vector<int> shows, counts;
    for (int run = 0; run < 6; ++run) {
        auto j =
            play("demo_countDown --seconds 2.5 --ads latency=0.5,duration=1 --prefs " +
                 prefs.path().string() + " --set gameScenario:timerCountDown.countDownInSeconds=1");
        ASSERT_EQ(j["outcomes"][0]["text"], "FAILED !");
        shows.push_back(count(j, "service:show"));
        counts.push_back(j["counters"]["AdCount"].get<int>());
    }
    EXPECT_EQ(shows, (std::vector<int>{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 0, 1, 2, 0}));
}

TEST(AdScenes, TheDemoButtonsReachTheirOperations) {
    // Buttons in two columns (x 320 and 960), rows 90 px apart from y 70.
    auto at = [](int i) {
        return std::to_string(i % 2 ? 960 : 320) + "," + std::to_string(70 + 90 * (i / 2));
    };
    const std::string base =
        "demo_ads --seconds 4 --ads latency=0.5,duration=1 --report Canvas/Coins:Coins.coins "
        "--report Canvas/Health:SimplePlayerHealth.hp ";
    auto j = play(base + "--click " + at(0) + "@1.5");  // RemoveAds
    EXPECT_EQ(j["counters"]["AdsRemoved"], 1);
    j = play(base + "--click " + at(0) + "@1.5 --click " + at(1) + "@2");  // RestoreAds
    EXPECT_EQ(j["counters"]["AdsRemoved"], 0);
    j = play(base + "--click " + at(2) + "@1.5");  // ToggleAds
    EXPECT_EQ(j["counters"]["AdsRemoved"], 1);
    j = play(base + "--click " + at(4) + "@1.5");  // HideBanner
    EXPECT_EQ(count(j, "service:bannerHide"), 1);
    j = play(base + "--click " + at(4) + "@1.5 --click " + at(3) + "@2");  // ShowBannerAd
    EXPECT_EQ(count(j, "service:bannerShow"), 2);
    j = play(base + "--click " + at(5) + "@1.5");  // ShowVideoAd
    EXPECT_EQ(count(j, "service:show", "video"), 1);
    EXPECT_EQ(count(j, "OnAdFinished"), 1);
    j = play(base + "--click " + at(7) + "@1.5");  // ShowRewardedVideoAd
    EXPECT_EQ(count(j, "service:show", "rewardedVideo"), 1);
    EXPECT_EQ(j["report"]["Canvas/Coins:Coins.coins"], 10);
    EXPECT_EQ(j["report"]["Canvas/Health:SimplePlayerHealth.hp"], 100);
    j = play(base + "--net offline --click " + at(7) + "@1.5");  // the failed path
    EXPECT_EQ(count(j, "OnAdFailed"), 1);
    EXPECT_EQ(j["report"]["Canvas/Health:SimplePlayerHealth.hp"], 0);
    j = play(base + "--click " + at(8) + "@1.5");  // showAd
    EXPECT_EQ(j["counters"]["AdCount"], 1);
    // CancelRunningTimers: a timed video due at 3 s is not shown.
    j = play(base +
             "--set Ads:VideoAd.TimerBassedAd=true --set Ads:VideoAd.TimeToDelay=3 --click " +
             at(6) + "@1.5");
    EXPECT_EQ(count(j, "service:show"), 0);
}

// The banner stays up on the service across scene changes, so every driving scene takes it down
// as it starts: over the touch controls it would be in the player's way.
double lastTime(const nlohmann::json& j, const std::string& event) {
    double t = -1;
    for (auto& e : j["events"])
        if (e["event"] == event) t = e["time"].get<double>();
    return t;
}

TEST(AdScenes, EachDrivingSceneTakesDownTheBannerTheMenuShowed) {
    struct Case {
        const char* click;  // on a 1280x720 screen, 2 s in: after the menu's banner is up
        const char* scene;  // the scene the click leads to (its name's beginning)
    };
    for (const Case& c : {Case{"903,390", "demo_countDown"}, Case{"263,390", "demo_curvatureControls"},
                          Case{"1197,46", "VrekLevel"}}) {
        SCOPED_TRACE(c.scene);
        auto j = play(std::string("CarMenu --seconds 6 --ads latency=0.5 --click ") + c.click + "@2");
        ASSERT_GE(j["sceneLoads"].size(), 2u) << j["sceneLoads"].dump();
        const std::string name = j["sceneLoads"][1]["name"];
        EXPECT_EQ(name.rfind(c.scene, 0), 0u) << name;
        const double loaded = j["sceneLoads"][1]["gameTime"];
        const double shown = lastTime(j, "service:bannerShow");
        const double hidden = lastTime(j, "service:bannerHide");
        EXPECT_GT(shown, 0) << j["events"].dump();
        EXPECT_LT(shown, loaded);
        EXPECT_GE(hidden, loaded);  // at the driving scene's start, and the last banner call
        EXPECT_LT(hidden, loaded + 0.1);
        EXPECT_EQ(count(j, "service:bannerHide"), 1);
    }
}

TEST(AdScenes, DrivingScenesStartedDirectlyHideTheBannerAndShowNone) {
    for (const char* scene : {"demo_countDown", "demo_curvatureControls", "VrekLevel1", "VrekLevel2",
                              "VrekLevel3", "VrekLevel4"}) {
        SCOPED_TRACE(scene);
        auto j = play(std::string(scene) + " --seconds 3 --ads latency=0.5");
        EXPECT_EQ(count(j, "service:bannerHide"), 1);
        EXPECT_EQ(count(j, "service:bannerShow"), 0);
    }
}

}  // namespace
}  // namespace rv

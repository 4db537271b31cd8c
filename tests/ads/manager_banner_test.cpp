// The ads manager's persisted switch and service start-up, and the banner's one-second start.
#include <gtest/gtest.h>

#include "ads/banner_ad.h"
#include "ads_rig.h"

namespace rv {
namespace {

using Strings = std::vector<std::string>;

// These tests check when the stored switch is read and written, when the service is initialised,
// and how a banner gets from request to screen. Each builds a fresh AdsWorld, which resets the
// process-wide flags, and stores any preference before loadAds, because the manager reads it as it
// starts. Banner tests then step the clock: a start delay, a position and load request, a short
// wait, and a single readiness check before the show. Results are read from the service's state
// and from the report, which keeps counting across scene loads in one world.
TEST(AdsRemovedSwitch, ReadsTheStoredEntry) {
    // A missing entry counts as 0, and every value other than 0 means removed, negative ones
    // included.
    const std::pair<std::optional<int>, bool> cases[] = {
        {std::nullopt, false}, {0, false}, {1, true}, {5, true}, {-1, true}};
    for (auto [stored, removed] : cases) {
        test::AdsWorld w;
        if (stored) w.prefs().setInt("AdsRemoved", *stored);
        w.loadAds("");
        // 999 only labels the case without an entry in a failure message.
        EXPECT_EQ(AdsManager::AdsRemoved, removed) << (stored ? *stored : 999);
        EXPECT_EQ(w.ads().isInitialized(), !removed);
        EXPECT_EQ(w.engine.report().counter("AdsRemoved"), removed ? 1 : 0);
    }
}

TEST(AdsRemovedSwitch, WritesOnlyWhenItChanges) {
    test::AdsWorld w;
    w.loadAds("");
    AdsManager::RestoreAds();  // already off: nothing written
    EXPECT_FALSE(w.prefs().hasKey("AdsRemoved"));
    AdsManager::RemoveAds();
    EXPECT_TRUE(AdsManager::AdsRemoved);
    EXPECT_EQ(w.prefs().getInt("AdsRemoved"), 1);
    w.prefs().setInt("AdsRemoved", 7);  // a second RemoveAds must not overwrite it
    AdsManager::RemoveAds();
    EXPECT_EQ(w.prefs().getInt("AdsRemoved"), 7);
    // Called by name, the way scene listeners and the command line reach an operation.
    w.the<AdsManager>().callOperation("RestoreAds");
    EXPECT_FALSE(AdsManager::AdsRemoved);
    EXPECT_EQ(w.prefs().getInt("AdsRemoved"), 0);
    EXPECT_EQ(w.engine.report().counter("AdsRemoved"), 0);
}

// Initialisation belongs to a manager's start-up. Restoring ads only flips the switch, so the
// service stays down until another scene brings a new manager.
TEST(AdsRemovedSwitch, RestoringDoesNotStartTheServiceUntilTheNextManager) {
    test::AdsWorld w;
    w.prefs().setInt("AdsRemoved", 1);
    w.loadAds("");
    AdsManager::RestoreAds();
    EXPECT_FALSE(AdsManager::AdsRemoved);
    EXPECT_FALSE(w.ads().isInitialized());
    w.loadAds("");  // a later scene's manager
    EXPECT_TRUE(w.ads().isInitialized());
}

TEST(AdsManagerStartUp, ASecondManagerSkipsInitialisationButReloadsTheSwitch) {
    test::AdsWorld w;
    w.loadAds("");
    w.prefs().setInt("AdsRemoved", 3);  // written behind the first manager's back
    // With the flag forced to false, only a fresh read of the stored 3 can make it true again.
    AdsManager::AdsRemoved = false;
    w.loadAds("");
    EXPECT_TRUE(AdsManager::AdsRemoved);
    EXPECT_EQ(w.count("service:initialize"), 1);
    AdsManager::AdsRemoved = false;
    // The second manager had ads removed and would have skipped initialisation anyway. This third
    // one has ads on, so a count still at 1 shows that an already initialised service is left
    // alone.
    w.prefs().setInt("AdsRemoved", 0);
    w.loadAds("");
    EXPECT_EQ(w.count("service:initialize"), 1);
}

// An unsupported device is a normal condition: start-up skips the service and logs no error.
TEST(AdsManagerStartUp, AnUnsupportedDeviceIsNeverInitialised) {
    test::AdsWorld w("supported=0");
    w.loadAds("");
    EXPECT_FALSE(w.ads().isInitialized());
    EXPECT_EQ(w.count("service:initialize"), 0);
    EXPECT_TRUE(w.engine.log().errors().empty());
}

TEST(BannerAd, ShowsOneRealSecondAfterStart) {
    test::AdsWorld w("latency=0.1");
    w.loadAds(R"({"type": "BannerAd", "BannerPosition": 1})");
    // The two steps bracket the delay: nothing at 0.99 s, the request by 1.01 s.
    w.seconds(0.99);
    EXPECT_EQ(w.count("service:banner"), 0);
    w.seconds(0.02);
    EXPECT_EQ(w.events(), (Strings{"service:initialize gameId=1234567 test=1",
                                   "service:bannerSetPosition position=1",
                                   "service:bannerLoad placement=banner"}));
    // Loading takes 0.1 s here, so the banner is ready when the short wait ends.
    w.seconds(0.15);
    EXPECT_EQ(w.events().back(), "service:bannerShow placement=banner");
    EXPECT_TRUE(w.ads().bannerVisible());
    w.the<BannerAd>().HideBanner();
    EXPECT_EQ(w.events().back(), "service:bannerHide destroy=0");
    EXPECT_FALSE(w.ads().bannerVisible());
}

TEST(BannerAd, NotShownAtStartWhenSwitchedOffOrAdsRemoved) {
    for (const char* how : {"off", "removed at start", "removed during the wait"}) {
        test::AdsWorld w;
        if (std::string(how) == "removed at start") w.prefs().setInt("AdsRemoved", 1);
        w.loadAds(std::string(R"({"type": "BannerAd", "ShowBannerAtStart": )") +
                  (std::string(how) == "off" ? "false" : "true") + "}");
        w.seconds(0.5);
        // Half a second in, the start delay is still running, so the switch has to be looked at
        // when the delay ends and not just at the start.
        if (std::string(how) == "removed during the wait") AdsManager::RemoveAds();
        w.seconds(2);
        EXPECT_EQ(w.count("service:banner"), 0) << how;
        w.the<BannerAd>().ShowBannerAd();
        // The prefix matches every banner call. With ads on, the request makes two at once,
        // position and load; the show would need further frames. With ads removed, ShowBannerAd
        // itself refuses.
        EXPECT_EQ(w.count("service:banner"), std::string(how) == "off" ? 2 : 0) << how;
    }
}

TEST(BannerAd, TimeScaleZeroHoldsTheShortWaitButNotTheSecond) {
    test::AdsWorld w("latency=0.1");
    w.loadAds(R"({"type": "BannerAd"})");
    w.time().timeScale = 0;
    // 62 frames are about 1.03 s of real time, enough for the start delay although game time
    // stands still.
    w.frames(62);
    EXPECT_EQ(w.count("service:bannerLoad"), 1);
    // The wait between load and show runs on game time, so another real second brings no banner
    // until the time scale is restored.
    w.frames(60);
    EXPECT_EQ(w.count("service:bannerShow"), 0);
    w.time().timeScale = 1;
    w.seconds(0.2);
    EXPECT_EQ(w.count("service:bannerShow"), 1);
}

TEST(BannerAd, NotReadyInTimeMeansNoBannerAndNoRetry) {
    test::AdsWorld w("latency=0.5");
    w.loadAds(R"({"type": "BannerAd", "ShowBannerAtStart": false})");
    auto& banner = w.the<BannerAd>();
    banner.ShowBannerAd();
    banner.ShowBannerAd();  // two calls: two requests, two attempts
    // Each attempt looks once, before the 0.5 s latency has passed, and gives up.
    w.seconds(0.3);
    EXPECT_EQ(w.count("service:bannerLoad"), 2);
    EXPECT_EQ(w.count("service:bannerShow"), 0);
    // By now the placement has had time to load, so a hidden retry would show up here.
    w.seconds(3);
    EXPECT_EQ(w.count("service:bannerShow"), 0);
    EXPECT_FALSE(w.ads().bannerVisible());
}

}  // namespace
}  // namespace rv

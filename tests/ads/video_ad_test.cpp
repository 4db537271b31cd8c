// Interstitials: the timer cycles (offline, not ready, after a finish), the checks before a show,
// the finish callbacks of every placement, and the game-over pacing in "AdCount".
#include <gtest/gtest.h>

#include "ads_rig.h"

namespace rv {
namespace {

using Strings = std::vector<std::string>;

// Splices extra fields into a VideoAd component that raises its events. The fields come as ready
// JSON pairs with no comma at either end: "TimeToDelay": 1 gives {"type": "VideoAd", "useEvents":
// true, "TimeToDelay": 1}. The comma is added only when there is something to follow it, as a
// dangling one would not be valid JSON.
std::string videoAd(const std::string& fields) {
    return R"({"type": "VideoAd", "useEvents": true)" + (fields.empty() ? "" : ", " + fields) + "}";
}

TEST(VideoAdSettings, TimeToDelayIsClampedWhenCreated) {
    // Pairs of given and kept delay. The range is 0.5 to 300 with both ends allowed: 0.1 and -3
    // come up to 0.5, 1000 comes down to 300.
    const std::pair<float, float> cases[] = {{0.1f, 0.5f}, {0.5f, 0.5f}, {5, 5},
                                             {300, 300},   {1000, 300},  {-3, 0.5f}};
    for (auto [given, kept] : cases) {
        test::AdsWorld w;
        w.loadAds(videoAd("\"TimeToDelay\": " + std::to_string(given)));
        EXPECT_FLOAT_EQ(w.the<VideoAd>().TimeToDelay, kept) << given;
    }
}

TEST(VideoAdTimer, OfflineFailsEveryDelayWithAProbeAndNoLoad) {
    test::AdsWorld w("latency=0.5", false);
    w.loadAds(videoAd(R"("TimerBassedAd": true, "Repeat": true, "TimeToDelay": 1)"));
    w.frame();
    // Marked after the first frame, so whatever loading raised stays out of the list.
    size_t from = w.mark();
    // Delays of 1 s end near 1, 2 and 3 s. The extra 0.01 keeps the third from landing on the edge
    // of the run.
    w.seconds(3.01);
    EXPECT_EQ(w.events(from),
              (Strings{"VideoAd.OnAdFailed", "VideoAd.OnAdFailed", "VideoAd.OnAdFailed"}));
    // One probe for each failure. The counter runs from the start of the world, so loading made no
    // probe of its own.
    EXPECT_EQ(w.engine.report().counter("VideoAd.probes"), 3);
    // The pending timer and the one that just fired, not a list growing with every attempt.
    EXPECT_LE(w.the<VideoAd>().timers().size(), 2u);
}

TEST(VideoAdTimer, NotReadyFailsAsksForALoadAndStartsAgain) {
    test::AdsWorld w("latency=0.5,video.fill=0");
    w.loadAds(videoAd(R"("TimerBassedAd": true, "Repeat": true, "TimeToDelay": 1)"));
    w.frame();
    size_t from = w.mark();
    w.seconds(2.01);
    Strings got;
    // Drops the service's own callback lines and keeps the component's events and the load
    // requests, which are what this test orders.
    for (auto& e : w.events(from))
        if (e.rfind("callback:", 0) != 0) got.push_back(e);
    // The failure is raised before the load is asked for. Two delays of 1 s fit into 2.01 s, so
    // the pair comes twice.
    EXPECT_EQ(got, (Strings{"VideoAd.OnAdFailed", "service:load placement=video",
                            "VideoAd.OnAdFailed", "service:load placement=video"}));
}

TEST(VideoAdTimer, WithoutRepeatOneAttempt) {
    test::AdsWorld w("latency=0.5", false);
    w.loadAds(videoAd(R"("TimerBassedAd": true, "TimeToDelay": 0.5)"));
    // Time enough for ten delays of 0.5 s, so a timer that started again would show up in the
    // count.
    w.seconds(5);
    EXPECT_EQ(w.count("VideoAd.OnAdFailed"), 1);
}

TEST(VideoAdTimer, AShownAdRestartsTheTimerOnlyWhenItFinishes) {
    test::AdsWorld w("latency=0.5,duration=2");
    w.loadAds(videoAd(R"("TimerBassedAd": true, "Repeat": true, "TimeToDelay": 1)"));
    size_t from = w.mark();
    // The delay ends at about 1 s, the ad runs for 2 s and the next delay counts from its finish.
    // That puts the finish near 3 s and the second show near 4 s; the stops at 1.05, 3.05 and 4.05
    // s fall just after each.
    w.seconds(1.05);
    EXPECT_EQ(w.count("service:show"), 1);
    w.seconds(2.0);
    EXPECT_EQ(w.events(from),
              (Strings{"service:show placement=video", "callback:started placement=video",
                       "VideoAd.OnAdStarted", "callback:finished placement=video result=finished",
                       "VideoAd.OnAdFinished"}));
    w.seconds(1.0);
    EXPECT_EQ(w.count("service:show"), 2);
}

TEST(VideoAdCallbacks, AFailedResultRaisesFailedThenFinished) {
    test::AdsWorld w("latency=0.1,duration=1,video.result=failed");
    w.loadAds(videoAd(""));
    w.seconds(0.2);
    w.the<VideoAd>().ShowVideoAd();
    // Marked after the call, so the list also shows that the started callback comes on a later
    // frame and not from within ShowVideoAd.
    size_t from = w.mark();
    w.seconds(1.1);
    EXPECT_EQ(w.events(from), (Strings{"callback:started placement=video", "VideoAd.OnAdStarted",
                                       "callback:finished placement=video result=failed",
                                       "VideoAd.OnAdFailed", "VideoAd.OnAdFinished"}));
}

TEST(VideoAdCallbacks, ARewardedFinishStartsAnExtraInterstitialTimer) {
    test::AdsWorld w("latency=0.1,duration=1");
    w.loadAds(videoAd(R"("TimerBassedAd": true, "Repeat": true, "TimeToDelay": 100)"), "");
    w.seconds(0.2);
    // The timer started on loading. Its delay of 100 s is far longer than the test, so no timer
    // fires and the size of the list changes only when one starts.
    ASSERT_EQ(w.the<VideoAd>().timers().size(), 1u);
    w.ads().show("rewardedVideo");
    w.seconds(1.1);
    EXPECT_EQ(w.count("VideoAd.OnAdFinished"), 0);    // not its placement: no event...
    EXPECT_EQ(w.the<VideoAd>().timers().size(), 2u);  // ...but a second timer
}

TEST(VideoAdCallbacks, ATimerStartingDuringAShowCancelsTheOthers) {
    test::AdsWorld w("latency=0.1,duration=5");
    w.loadAds(videoAd(R"("TimerBassedAd": true, "Repeat": true, "TimeToDelay": 100)"));
    w.seconds(0.2);
    w.ads().show("rewardedVideo");
    w.seconds(5.1);  // its finish starts a second timer while nothing shows
    ASSERT_EQ(w.the<VideoAd>().timers().size(), 2u);
    w.seconds(0.2);
    w.ads().show("rewardedVideo");
    w.frame();
    // A finish of a banner placement arrives while the rewarded ad shows: the timer it starts
    // cancels both earlier ones and is left alone.
    w.ads().show("banner");  // refused (already showing); no finish
    // Called directly because the refused banner will bring no finish of its own.
    w.the<VideoAd>().adFinished("banner", ShowResult::Finished);
    // Without the cancelling there would be three: the two from before and the new one.
    ASSERT_EQ(w.the<VideoAd>().timers().size(), 1u);
    // The size alone could be met by a cancelled timer left in the list, so the one that remains
    // must also be running.
    EXPECT_TRUE(w.engine.routineRunning(w.the<VideoAd>().timers()[0]));
}

TEST(VideoAdShow, ReadyWhileAnotherAdShowsDoesNothing) {
    test::AdsWorld w("latency=0.1,duration=5");
    w.loadAds(videoAd(R"("TimerBassedAd": true, "Repeat": true, "TimeToDelay": 100)"));
    // Longer than the latency of 0.1 s, so the interstitial is ready and only the other ad stands
    // in its way.
    w.seconds(0.2);
    w.ads().show("rewardedVideo");
    w.frame();
    size_t from = w.mark();
    size_t timers = w.the<VideoAd>().timers().size();
    w.the<VideoAd>().ShowVideoAd();
    // Neither a show nor a failure is raised, and the unchanged timer count below shows that no
    // new delay starts either.
    EXPECT_TRUE(w.events(from).empty());
    EXPECT_EQ(w.the<VideoAd>().timers().size(), timers);
}

TEST(VideoAdShow, AdsRemovedStillProbesThenFails) {
    test::AdsWorld w;
    w.loadAds(videoAd(""));
    w.seconds(1);
    AdsManager::RemoveAds();
    size_t from = w.mark();
    w.the<VideoAd>().ShowVideoAd();
    // The failure is the only event: no show and no load request goes to the service.
    EXPECT_EQ(w.events(from), (Strings{"VideoAd.OnAdFailed"}));
    EXPECT_EQ(w.engine.report().counter("VideoAd.probes"), 1);
}

TEST(VideoAdEvents, UseEventsOffRaisesNoneButStillShows) {
    test::AdsWorld w("latency=0.1,duration=0.5");
    // Written out in full because videoAd() would turn useEvents on.
    w.loadAds(R"({"type": "VideoAd"})");
    w.seconds(0.2);
    w.the<VideoAd>().ShowVideoAd();
    w.seconds(1);
    // Looks through everything since the world began, so events raised while loading count too.
    for (auto& e : w.events(0, true)) EXPECT_EQ(e.rfind("VideoAd.", 0), std::string::npos) << e;
    EXPECT_EQ(w.count("service:show"), 1);
}

TEST(VideoAdEvents, AvailabilityEveryFrameSceneThenCode) {
    test::AdsWorld w("latency=0.5");
    w.loadAds(videoAd(""));
    int code = 0;
    w.the<VideoAd>().whenAdIsAvaiable.subscribe([&] { ++code; });
    w.frames(60);  // ready from about frame 30
    auto& r = w.engine.report();
    // Each frame reports one of the two states, so over 60 frames the counts add up to 60.
    EXPECT_EQ(r.counter("VideoAd.WhenAdIsNotAvaiable") + r.counter("VideoAd.WhenAdIsAvaiable"), 60);
    EXPECT_EQ(r.counter("VideoAd.whenAdIsAvaiable"), code);
    // About 30 of the 60 frames come after the ad is ready; asking for more than 20 leaves room
    // for the exact frame to move.
    EXPECT_GT(code, 20);
    // Reported when it changes only: not available once, then available scene and code, in order.
    Strings changes;
    for (auto& e : w.events(0, true))
        if (e.find("Avaiable") != std::string::npos) changes.push_back(e);
    EXPECT_EQ(changes, (Strings{"VideoAd.WhenAdIsNotAvaiable", "VideoAd.WhenAdIsAvaiable",
                                "VideoAd.whenAdIsAvaiable"}));
}

// ---- game-over pacing ----

TEST(AdcontrolScript, IntervalTwoShowsAtTheThirdAndSixthGameOver) {
    test::AdsWorld w;
    w.loadAds(R"({"type": "AdcontrolScript", "ShowInterstitialInterval": 2})");
    // One letter for each game over, A where the number of shows went up.
    std::string shown;
    for (int i = 0; i < 6; ++i) {
        int before = w.count("service:show");
        w.the<AdcontrolScript>().showAd();
        shown += w.count("service:show") > before ? 'A' : '.';
    }
    // The count goes to 1, then 2; the third call finds it equal to the interval, shows the ad and
    // sets it back to 0. The next three calls repeat that, so the stored count ends at 0.
    EXPECT_EQ(shown, "..A..A");
    EXPECT_EQ(w.prefs().getInt("AdCount"), 0);
    EXPECT_EQ(w.engine.report().counter("AdCount"), 0);
}

TEST(AdcontrolScript, AStoredCountAboveTheIntervalNeverBringsAnAd) {
    test::AdsWorld w;
    // Stored before the component loads, as if left by an earlier session.
    w.prefs().setInt("AdCount", 5);
    w.loadAds(R"({"type": "AdcontrolScript", "ShowInterstitialInterval": 2})");
    for (int i = 0; i < 4; ++i) w.the<AdcontrolScript>().showAd();
    EXPECT_EQ(w.count("service:show"), 0);
    // The count is compared for equality with the interval. From 5 it never meets 2, so four calls
    // just take it to 9.
    EXPECT_EQ(w.prefs().getInt("AdCount"), 9);
}

TEST(AdcontrolScript, EveryGameOverLeavesTheCountAlone) {
    test::AdsWorld w;
    w.prefs().setInt("AdCount", 1);
    w.loadAds(
        R"({"type": "AdcontrolScript", "ShowAdAtEveryGameover": true, "ShowInterstitialInterval": 2})");
    w.the<AdcontrolScript>().showAd();
    w.the<AdcontrolScript>().showAd();
    EXPECT_EQ(w.count("service:show placement=(default)"), 2);
    // Starts at 1 rather than 0, so both counting up and setting back to 0 would be noticed.
    EXPECT_EQ(w.prefs().getInt("AdCount"), 1);
}

TEST(AdcontrolScript, ASecondOneDestroysItsOwnObject) {
    test::AdsWorld w;
    w.loadSceneJson(R"({"objects": [
        {"name": "first", "components": [{"type": "AdcontrolScript"}]},
        {"name": "second", "components": [{"type": "AdcontrolScript"}]}]})");
    // The second object is gone only after a frame has run, so the scene is looked at after it.
    w.frame();
    EXPECT_NE(w.scene().find("first"), nullptr);
    EXPECT_EQ(w.scene().find("second"), nullptr);
    EXPECT_EQ(AdcontrolScript::instance.get(),
              w.scene().find("first")->getComponent<AdcontrolScript>());
    // The next scene's pacing component takes the slot once this one has gone.
    w.loadSceneJson(
        R"({"objects": [{"name": "next", "components": [{"type": "AdcontrolScript"}]}]})");
    // Had the old component kept the slot, this frame would have destroyed "next" as a second one.
    w.frame();
    EXPECT_NE(w.scene().find("next"), nullptr);
}

}  // namespace
}  // namespace rv

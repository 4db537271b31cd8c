// The simulated ad service: the --ads grammar, not-ready until initialised, loads by itself and
// after each show, callbacks only at frame boundaries, and fill drawn from its own generator.
#include "platform/ads_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace rv {
namespace {

// Drives SimulatedAdService through times set by hand and checks what it reports. settings turns
// option text into SimulatedAdSettings, init builds the service from them, and each call of at
// moves its clock, which is when loads complete and callbacks arrive. Results land in two lists:
// the Recorder's got holds what a listener hears, and calls holds what the record hook is told.
// The last two tests run the service inside a whole engine, where frames move the clock.
struct Recorder : Tracked, AdListener {
    std::vector<std::string> got;
    void adReady(const std::string& p) override { got.push_back("ready " + p); }
    void adError(const std::string& m) override { got.push_back("error " + m); }
    void adStarted(const std::string& p) override { got.push_back("started " + p); }
    void adFinished(const std::string& p, ShowResult r) override {
        got.push_back("finished " + p + " " + showResultName(r));
    }
};

SimulatedAdSettings settings(const std::string& text) {
    std::string err;
    auto s = SimulatedAdSettings::parse(text, &err);
    // Bad text fails the test here but does not stop it; the caller goes on with default settings.
    EXPECT_TRUE(s) << text << ": " << err;
    return s ? *s : SimulatedAdSettings{};
}

TEST(AdSettings, ReadsEveryKey) {
    auto s = settings(
        "supported=0,latency=0.25,duration=3,default=rewardedVideo,video.fill=0.5,"
        "rewardedVideo.result=skipped,banner.result=failed");
    EXPECT_FALSE(s.supported);
    EXPECT_DOUBLE_EQ(s.latency, 0.25);
    EXPECT_DOUBLE_EQ(s.duration, 3);
    EXPECT_EQ(s.defaultPlacement, "rewardedVideo");
    // at throws on a missing key, so an item the parser dropped fails the test.
    EXPECT_DOUBLE_EQ(s.fill.at("video"), 0.5);
    EXPECT_EQ(s.result.at("rewardedVideo"), ShowResult::Skipped);
    EXPECT_EQ(s.result.at("banner"), ShowResult::Failed);
    EXPECT_TRUE(SimulatedAdSettings::parse("", nullptr));  // all defaults
}

TEST(AdSettings, RefusesWhatDoesNotFitNamingTheItem) {
    // Each pair is the option text and the piece its message must name. For the doubled comma that
    // piece is the empty item, shown as two quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"supported=2", "supported"},
        {"latency=-1", "latency"},
        {"duration=abc", "duration"},
        {"video.fill=1.5", "video.fill"},
        {"video.result=won", "video.result"},
        {"video.colour=red", "video.colour"},
        {"speed=3", "speed"},
        {"latency", "latency"},
        {"latency=1,,duration=2", "\"\""},
    };
    for (auto [text, named] : cases) {
        std::string err;
        EXPECT_FALSE(SimulatedAdSettings::parse(text, &err)) << text;
        // Only the name is looked for, so the rest of the message may be reworded freely.
        EXPECT_NE(err.find(named), std::string::npos) << text << " -> " << err;
    }
}

class SimulatedAds : public ::testing::Test {
  protected:
    void init(const std::string& text) {
        // The fixed seed 7 makes the fill draws the same on every run.
        ads = std::make_unique<SimulatedAdService>(7, settings(text));
        // Name and detail are always joined by a space, which is why a call without detail is
        // expected with a trailing one, as in "service:addListener ".
        ads->record = [this](std::string_view n, std::string_view d) {
            calls.push_back(std::string(n) + " " + std::string(d));
        };
        // The hook is set before this line, so the registration itself is the first entry in
        // calls.
        ads->addListener(listener, listener);
    }
    // Advances the service's clock as the engine does at the start of each frame.
    void at(double t) { ads->update(t); }
    std::unique_ptr<SimulatedAdService> ads;
    Recorder listener;
    std::vector<std::string> calls;
};

TEST_F(SimulatedAds, NotReadyUntilInitialisedThenLoadsEveryPlacementByItself) {
    init("latency=0.5");
    at(0.0);
    EXPECT_FALSE(ads->isReady("video"));
    ads->load("video");  // before initialisation: asked, but nothing comes of it
    at(1.0);
    EXPECT_FALSE(ads->isReady("video"));
    EXPECT_TRUE(listener.got.empty());

    // The clock stands at 1.0, so a latency of 0.5 makes the loads due at 1.5: 1.4 is too early
    // and 1.5 exactly is enough.
    ads->initialize("1234567", true);
    EXPECT_TRUE(ads->isInitialized());
    at(1.4);
    EXPECT_FALSE(ads->isReady("video"));
    at(1.5);
    EXPECT_TRUE(ads->isReady("video"));
    EXPECT_TRUE(ads->isReady("rewardedVideo"));
    EXPECT_EQ(listener.got,
              (std::vector<std::string>{"ready banner", "ready video", "ready rewardedVideo"}));
    // The early load is still recorded although it led to nothing, so the record shows what was
    // asked as well as what happened.
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "service:addListener ", "service:load placement=video",
                  "service:initialize gameId=1234567 test=1", "callback:ready placement=banner",
                  "callback:ready placement=video", "callback:ready placement=rewardedVideo"}));
}

TEST_F(SimulatedAds, AnUnsupportedDeviceNeverInitialises) {
    init("supported=0");
    EXPECT_FALSE(ads->isSupported());
    // The call is allowed on such a device; it just leaves the service uninitialised.
    ads->initialize("1", false);
    at(5);
    EXPECT_FALSE(ads->isInitialized());
    EXPECT_FALSE(ads->isReady("video"));
}

TEST_F(SimulatedAds, AShowStartsAtTheNextFrameEndsAfterItsDurationAndReloads) {
    init("latency=0.5,duration=5,video.result=skipped");
    ads->initialize("1", true);
    at(0.5);
    // Drops the three ready callbacks, so the lists below start with the show.
    listener.got.clear();
    ads->show("video");
    EXPECT_TRUE(ads->isShowing());
    EXPECT_FALSE(ads->isReady("video"));  // the ad was used up
    EXPECT_TRUE(listener.got.empty());    // callbacks wait for the frame boundary
    at(0.6);
    EXPECT_EQ(listener.got, (std::vector<std::string>{"started video"}));
    // This refusal also waits for a frame boundary, so its error arrives with at(5.49), after
    // "started video".
    ads->show("rewardedVideo");  // one ad at a time
    at(5.49);
    EXPECT_TRUE(ads->isShowing());
    // The duration counts from the show call at 0.5, not from the started callback at 0.6, so the
    // end falls at 5.5.
    at(5.5);
    EXPECT_FALSE(ads->isShowing());
    EXPECT_EQ(listener.got,
              (std::vector<std::string>{"started video", "error an ad is already showing",
                                        "finished video skipped"}));
    // The reload begins when the show ends: 5.5 plus the latency of 0.5 gives 6.0.
    at(6.0);
    EXPECT_TRUE(ads->isReady("video"));
}

TEST_F(SimulatedAds, SkipEndsTheShowAtTheNextFrameAsSkippedWhateverItsSetResult) {
    init("latency=0.5,duration=5,rewardedVideo.result=finished");
    EXPECT_FALSE(ads->skip());  // nothing on screen
    ads->initialize("1", true);
    at(0.5);
    ads->show("rewardedVideo");
    at(1.0);
    // Shown at 0.5 for 5 seconds, the ad ends at 5.5, which leaves 4.5 at time 1.0.
    EXPECT_NEAR(ads->secondsLeft(), 4.5, 1e-9);
    listener.got.clear();
    calls.clear();
    EXPECT_TRUE(ads->skip());
    EXPECT_FALSE(ads->skip());  // a second press while the end is on its way does nothing
    EXPECT_EQ(ads->secondsLeft(), 0);
    EXPECT_TRUE(listener.got.empty());  // the callback waits for the frame boundary
    at(1.1);
    EXPECT_FALSE(ads->isShowing());
    EXPECT_EQ(listener.got, (std::vector<std::string>{"finished rewardedVideo skipped"}));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "service:skip placement=rewardedVideo",
                         "callback:finished placement=rewardedVideo result=skipped"}));
    at(6.0);  // the duration's end was taken back: no second finish
    // The second entry is the reload, due half a second after the finish at 1.1.
    EXPECT_EQ(listener.got.size(), 2u);
    EXPECT_EQ(listener.got.back(), "ready rewardedVideo");
}

TEST_F(SimulatedAds, ShowingWhatIsNotReadyOrTheDefaultPlacement) {
    init("latency=1,default=rewardedVideo");
    ads->show("video");
    at(0.1);
    EXPECT_EQ(listener.got.back(), "error not initialized");
    ads->initialize("1", true);
    at(0.2);
    ads->show("video");
    at(0.3);
    EXPECT_EQ(listener.got.back(), "error placement video is not ready");
    // Initialised while the clock stood at 0.1, with a latency of 1, the placements are ready from
    // 1.1.
    at(1.2);
    ads->showDefault();
    // showing gives the placement the default resolved to, while the record keeps "(default)" as
    // it was asked.
    EXPECT_EQ(ads->showing(), "rewardedVideo");
    EXPECT_EQ(calls.back(), "service:show placement=(default)");
}

TEST_F(SimulatedAds, FillZeroNeverFillsAndALaterLoadTriesAgain) {
    init("latency=0.5,video.fill=0");
    ads->initialize("1", true);
    at(0.5);
    EXPECT_FALSE(ads->isReady("video"));
    // Answers come in the order banner, video, rewardedVideo, so index 1 is the one for video.
    EXPECT_EQ(listener.got[1], "error no fill for placement video");
    ads->load("video");
    at(1.0);
    EXPECT_EQ(listener.got.back(), "error no fill for placement video");
}

TEST_F(SimulatedAds, BannerShowsOnlyWhenLoadedAndHides) {
    init("latency=0.5");
    ads->initialize("1", true);
    ads->bannerSetPosition(1);
    ads->bannerLoad("banner");
    // Nothing has loaded yet, so this call shows nothing; the same call at 0.5 does.
    ads->bannerShow("banner");
    EXPECT_FALSE(ads->bannerVisible());
    at(0.5);
    ads->bannerShow("banner");
    EXPECT_TRUE(ads->bannerVisible());
    EXPECT_FALSE(ads->isShowing());  // a banner is no full-screen ad
    EXPECT_EQ(ads->bannerPosition(), 1);
    ads->bannerHide(false);
    EXPECT_FALSE(ads->bannerVisible());
}

TEST_F(SimulatedAds, AListenerWhoseOwnerHasGoneIsNeverCalled) {
    init("latency=0");
    // Held by pointer so that it can be destroyed while still registered.
    auto gone = std::make_unique<Recorder>();
    ads->addListener(*gone, *gone);
    EXPECT_EQ(ads->listenerCount(), 2u);
    gone.reset();
    ads->initialize("1", true);
    at(0.1);  // would crash under a dangling listener
    EXPECT_EQ(ads->listenerCount(), 1u);
    // One ready callback for each of the three placements, all heard by the listener that is left.
    EXPECT_EQ(listener.got.size(), 3u);
}

// Fill is decided by the service's own generator: the same seed gives the same answers, and the
// game's shared generator is never drawn from.
TEST(SimulatedAdsInEngine, FillRepeatsForASeedAndLeavesTheGameGeneratorAlone) {
    auto readyFrames = [](uint64_t seed) {
        test::World w(seed);
        // The service has to be replaced before the reference below is taken, or ads would refer
        // to the old one.
        w.engine.services().setAds(std::make_unique<SimulatedAdService>(
            seed, settings("latency=0,duration=0.05,video.fill=0.5")));
        AdService& ads = w.engine.services().ads();
        ads.initialize("1", true);
        std::string pattern;
        for (int i = 0; i < 200; ++i) {
            w.frame();
            pattern += ads.isReady("video") ? '1' : '0';
            // A ready ad is used up by showing it and an empty placement is asked again, so fill
            // is drawn over and over across the 200 frames.
            if (!ads.isReady("video"))
                ads.load("video");
            else
                ads.show("video");
        }
        EXPECT_EQ(w.engine.random().draws(), 0u);
        return pattern;
    };
    const std::string a = readyFrames(3);
    EXPECT_EQ(a, readyFrames(3));
    // Both answers must occur; a pattern of one digit only would repeat for any seed and prove
    // nothing.
    EXPECT_NE(a.find('1'), std::string::npos);
    EXPECT_NE(a.find('0'), std::string::npos);
}

TEST(SimulatedAdsInEngine, CallsAndCallbacksGoIntoTheRunReport) {
    test::World w;
    AdService& ads = w.engine.services().ads();
    ads.initialize("99", false);
    // Long enough for the loads to finish, so that the show below is accepted.
    w.seconds(0.6);
    ads.show("video");
    w.frame();
    std::vector<std::string> got;
    for (auto& e : w.engine.report().events())
        got.push_back(e.component + " " + e.event + " " + e.detail);
    // Guards the indexing below, which reads up to entry 5.
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got[0], "AdService service:initialize gameId=99 test=0");
    EXPECT_EQ(got[1], "AdService callback:ready placement=banner");
    EXPECT_EQ(got[4], "AdService service:show placement=video");
    EXPECT_EQ(got[5], "AdService callback:started placement=video");
}

}  // namespace
}  // namespace rv

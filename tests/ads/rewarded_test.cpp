// Rewarded videos: the process-wide cooldown, the checks 0.3 s after a request, the three
// finish results with their event orders, and the coins and health consumers.
#include <gtest/gtest.h>

#include "ads_rig.h"

namespace rv {
namespace {

using Strings = std::vector<std::string>;

// The rewarded component paying 5 coins for a completed ad; code subscribers on every outcome.
class Rewarded : public ::testing::Test {
  protected:
    // Each call replaces the whole world, so a test can loop over settings without the cooldown or
    // coins of one case leaking into the next. It must run before rewarded(), which looks the
    // component up in the current world.
    void start(const std::string& ads, bool online = true) {
        w = std::make_unique<test::AdsWorld>(ads, online);
        w->loadAds(R"({"type": "RewardedVideoAd",
            "OnCompleted": [{"target": "wallet", "component": "Coins", "operation": "AddCoin", "argument": 5}]})");
        auto& r = w->the<RewardedVideoAd>();
        // The empty subscribers put the code events (lower-case names) into the report beside the
        // scene events, so that tests can check the order of the two kinds.
        for (auto* e :
             {&r.onAdStarted, &r.onAdFinished, &r.onSkipped, &r.onAdFailed, &r.onCompleted})
            e->subscribe([] {});
        w->seconds(0.6);  // every placement loaded
    }
    RewardedVideoAd& rewarded() { return w->the<RewardedVideoAd>(); }
    std::unique_ptr<test::AdsWorld> w;
};

// The cooldown ends between 2.4 s and 2.6 s after the first request, and the refused tap at 1 s
// does not extend it. The first ad is shown at 0.3 s, ends at 1.3 s and has reloaded by 1.8 s, so
// the request at 2.6 s finds it ready and shows it 0.3 s later.
TEST_F(Rewarded, TwoTapsWithinTheCooldownMakeOneRequest) {
    start("latency=0.5,duration=1");
    rewarded().ShowRewardedVideoAd();
    EXPECT_TRUE(RewardedVideoAd::isCoolingDown);
    w->seconds(1.0);
    rewarded().ShowRewardedVideoAd();  // 1 s later: refused silently
    w->seconds(1.4);
    EXPECT_TRUE(RewardedVideoAd::isCoolingDown);
    EXPECT_EQ(w->count("service:show"), 1);
    w->seconds(0.2);
    EXPECT_FALSE(RewardedVideoAd::isCoolingDown);
    rewarded().ShowRewardedVideoAd();
    w->seconds(0.35);
    EXPECT_EQ(w->count("service:show"), 2);
}

// For the start and the finish the code event comes first, but for the outcome between them the
// scene event does. The finished pair follows every result, even a failed one, so a listener on it
// must not take it as success.
TEST_F(Rewarded, TheFinishResultDecidesTheOutcome) {
    const std::pair<const char*, Strings> cases[] = {
        {"finished", {"RewardedVideoAd.OnCompleted", "RewardedVideoAd.onCompleted"}},
        {"skipped", {"RewardedVideoAd.OnSkipped", "RewardedVideoAd.onSkipped"}},
        {"failed", {"RewardedVideoAd.OnAdFailed", "RewardedVideoAd.onAdFailed"}},
    };
    for (auto& [result, outcome] : cases) {
        start(std::string("latency=0.5,duration=1,rewardedVideo.result=") + result);
        // Marking after start() leaves the service's start-up events out of the exact comparison.
        size_t from = w->mark();
        rewarded().ShowRewardedVideoAd();
        // 1.5 s covers the 0.3 s wait and the 1 s video.
        w->seconds(1.5);
        Strings want = {"service:show placement=rewardedVideo",
                        "callback:started placement=rewardedVideo", "RewardedVideoAd.onAdStarted",
                        "RewardedVideoAd.OnAdStarted",
                        std::string("callback:finished placement=rewardedVideo result=") + result};
        want.insert(want.end(), outcome.begin(), outcome.end());
        want.insert(want.end(), {"RewardedVideoAd.onAdFinished", "RewardedVideoAd.OnAdFinished"});
        EXPECT_EQ(w->events(from), want) << result;
        EXPECT_EQ(w->coins(), std::string(result) == "finished" ? 5 : 0) << result;
    }
}

// A request that fails its checks raises the code event first, the reverse of a failure reported
// by the service's finish callback.
TEST_F(Rewarded, OfflineFailsCodeEventFirstWithoutAShow) {
    start("latency=0.5", false);
    size_t from = w->mark();
    rewarded().ShowRewardedVideoAd();
    w->frames(17);  // 0.283 s
    EXPECT_TRUE(w->events(from).empty());
    // The 18th frame completes 0.3 s at 60 frames a second, and the outcome must arrive on exactly
    // that frame.
    w->frame();
    EXPECT_EQ(w->events(from),
              (Strings{"RewardedVideoAd.onAdFailed", "RewardedVideoAd.OnAdFailed"}));
    EXPECT_EQ(w->count("service:show"), 0);
}

// Readiness is the one the last frame computed: with the rewarded ad just used up (it reloads
// only after its finish), the request fails, code event first, and nothing is shown.
TEST_F(Rewarded, APlacementNotReadyFailsWithoutAShow) {
    start("latency=0.5,duration=0.05");
    // Showing the ad straight on the service uses it up without starting the component's cooldown,
    // which would have refused the request below.
    w->ads().show("rewardedVideo");
    // Six frames are 0.1 s, twice the ad's 0.05 s.
    w->frames(6);  // shown and finished; the reload takes half a second
    ASSERT_FALSE(w->ads().isShowing());
    ASSERT_FALSE(rewarded().IsReady());
    size_t from = w->mark();
    rewarded().ShowRewardedVideoAd();
    // The check falls about 0.4 s after the ad was shown, while the reload is not due before 0.55
    // s.
    w->frames(18);
    Strings got;
    for (auto& e : w->events(from))
        if (e.rfind("RewardedVideoAd.", 0) == 0 || e.rfind("service:show", 0) == 0) got.push_back(e);
    EXPECT_EQ(got, (Strings{"RewardedVideoAd.onAdFailed", "RewardedVideoAd.OnAdFailed"}));
}

// The other video runs for 5 s and is still on screen at the 0.3 s check. The request is then
// dropped silently: a listener waiting for success or failure hears nothing.
TEST_F(Rewarded, AnotherAdOnScreenMeansNoShowAndNoEvent) {
    start("latency=0.5,duration=5");
    w->ads().show("video");
    // This frame puts the video's own start callback before the mark.
    w->frame();
    size_t from = w->mark();
    rewarded().ShowRewardedVideoAd();
    w->seconds(0.4);
    EXPECT_TRUE(w->events(from).empty());
}

// The component hears callbacks for all placements and has to filter by name. Without that, an
// ordinary video finishing would pay out the reward.
TEST_F(Rewarded, AFinishOfAnotherPlacementRaisesNothing) {
    start("latency=0.5,duration=1");
    size_t from = w->mark();
    w->ads().show("video");
    w->seconds(1.1);
    for (auto& e : w->events(from))
        EXPECT_EQ(e.rfind("RewardedVideoAd.", 0), std::string::npos) << e;
}

TEST_F(Rewarded, TimeScaleZeroHoldsTheWaitAndTheCooldown) {
    start("latency=0.5");
    rewarded().ShowRewardedVideoAd();
    w->time().timeScale = 0;
    // 600 frames are ten real seconds, far longer than the wait and the cooldown, so both must be
    // counting game time.
    w->frames(600);
    EXPECT_EQ(w->count("service:show"), 0);
    EXPECT_TRUE(RewardedVideoAd::isCoolingDown);
    w->time().timeScale = 1;
    // The wait resumes from the beginning of its 0.3 s, since no game time had passed.
    w->seconds(0.31);
    EXPECT_EQ(w->count("service:show"), 1);
}

TEST_F(Rewarded, AdsRemovedNeverReadyAndRequestsIgnored) {
    start("latency=0.5");
    AdsManager::RemoveAds();
    // The counter already holds the frames spent loading, so only its growth is compared.
    const double before = w->engine.report().counter("RewardedVideoAd.WhenAdIsNotAvaiable");
    w->frames(3);
    EXPECT_FALSE(rewarded().IsReady());
    EXPECT_EQ(w->engine.report().counter("RewardedVideoAd.WhenAdIsNotAvaiable"),
              before + 3);  // every frame
    rewarded().ShowRewardedVideoAd();
    // The request is turned away before it sets the flag; otherwise ignored taps would still start
    // a cooldown.
    EXPECT_FALSE(RewardedVideoAd::isCoolingDown);
    w->seconds(1);
    EXPECT_EQ(w->count("service:show"), 0);
}

// The flag is the process's, the routine that clears it its component's: a scene change within
// the cooldown must not leave every later rewarded button dead.
TEST_F(Rewarded, ASceneChangeWithinTheCooldownClearsIt) {
    start("latency=0.5");
    rewarded().ShowRewardedVideoAd();
    w->seconds(1);
    ASSERT_TRUE(RewardedVideoAd::isCoolingDown);
    // No frame runs between this load and the check, so the flag must be cleared by the scene
    // change itself, not by a timer running out.
    w->loadAds(R"({"type": "RewardedVideoAd"})");
    EXPECT_FALSE(RewardedVideoAd::isCoolingDown);
}

TEST(AdConsumers, CoinsShowTheCountFromTheNextFrame) {
    test::AdsWorld w;
    w.loadAds("");
    auto* coins = w.scene().find("wallet")->getComponent<Coins>();
    auto* label = w.scene().find("wallet")->getComponent<UIText>();
    coins->coins = 3;
    w.frame();
    // AddCoin changes only the number. The label is written once per frame, so it still reads 3
    // here and 8 after the next frame.
    coins->AddCoin(5);
    EXPECT_EQ(label->text, "3");
    w.frame();
    EXPECT_EQ(label->text, "8");
}

TEST(AdConsumers, HealthClampsAndLabels) {
    struct Case {
        int hp, kept;
        float fill;
        const char* label;
    };
    // The bar takes the value before clamping: 150 fills it to 1.5 while 100 is kept, and -5 gives
    // -0.05 while 0 is kept. The label changes only at the two ends, so 50 leaves the old text
    // standing.
    const Case cases[] = {{150, 100, 1.5f, "Alive"},
                          {-5, 0, -0.05f, "Dead"},
                          {50, 50, 0.5f, "before"},
                          {100, 100, 1, "Alive"},
                          {0, 0, 0, "Dead"}};
    for (const Case& c : cases) {
        test::AdsWorld w;
        w.loadSceneJson(
            R"({"objects": [{"name": "hud", "components": [{"type": "UIText", "text": "before"},
            {"type": "UIImage"}, {"type": "SimplePlayerHealth", "Text": "hud", "HB": "hud"}]}]})");
        auto* h = w.scene().find("hud")->getComponent<SimplePlayerHealth>();
        h->SetHeath(c.hp);
        w.frame();
        EXPECT_EQ(h->hp, c.kept) << c.hp;
        EXPECT_FLOAT_EQ(w.scene().find("hud")->getComponent<UIImage>()->fillAmount, c.fill) << c.hp;
        EXPECT_EQ(w.scene().find("hud")->getComponent<UIText>()->text, c.label) << c.hp;
    }
}

TEST(AdConsumers, KillEmptiesTheBarAtTheNextFrame) {
    test::AdsWorld w;
    w.loadSceneJson(
        R"({"objects": [{"name": "hud", "components": [{"type": "UIText"}, {"type": "UIImage"},
        {"type": "SimplePlayerHealth", "Text": "hud", "HB": "hud", "hp": 100}]}]})");
    // The first frame writes the label for full health, so "Dead" below can only come from Kill.
    w.frame();
    auto* h = w.scene().find("hud")->getComponent<SimplePlayerHealth>();
    // Kill is called by name, as a scene listener would call it, and the label and bar are read
    // after one more frame.
    h->callOperation("Kill");
    w.frame();
    EXPECT_EQ(w.scene().find("hud")->getComponent<UIText>()->text, "Dead");
    EXPECT_FLOAT_EQ(w.scene().find("hud")->getComponent<UIImage>()->fillAmount, 0);
}

}  // namespace
}  // namespace rv

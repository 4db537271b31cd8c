// The ad layer through `rovantis run`: the simulated service and the probe set from the command
// line, operations called at game times, and the calls, callbacks and events in --json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

using Strings = std::vector<std::string>;

// These tests drive the ad layer from outside: each one starts the built program as a child
// process and judges it by its exit code and printed output. The constructor writes a small scene
// into a temporary asset folder, run() puts that folder and the test's own options on the command
// line, and events() turns the parsed summary into short lines that can be compared in order. Only
// a run given --json yields a summary to parse, so the settings test, which leaves it out,
// searches the raw text instead.
class AdsRun : public ::testing::Test {
  protected:
    // The rewarded ad pays into the wallet only through OnCompleted, so the wallet's coin count
    // shows whether a completed ad reached its scene listener.
    AdsRun() {
        assets.write("scenes/ads_demo.json", R"({"objects": [
            {"name": "ads", "components": [
                {"type": "AdsManager", "GooglePlayGameID": "1234567"},
                {"type": "VideoAd", "useEvents": true},
                {"type": "RewardedVideoAd",
                 "OnCompleted": [{"target": "wallet", "component": "Coins", "operation": "AddCoin", "argument": 5}]},
                {"type": "AdcontrolScript"}]},
            {"name": "wallet", "components": [{"type": "UIText"}, {"type": "Coins", "cointext": "wallet"}]}]})");
    }
    test::CommandResult run(const std::string& args) {
        return test::runCommand(std::string(RV_BINARY) + " run ads_demo --quiet --assets " +
                                assets.path().string() + " " + args);
    }
    // The events of a --json summary, as "event detail", without the per-frame availability.
    static Strings events(const nlohmann::json& j) {
        Strings out;
        for (auto& e : j["events"]) {
            std::string name = e["event"];
            // The substring matches both the available and the not-available event. Either would
            // add an entry for each frame, and ready callbacks come whenever a placement loads, so
            // an exact list could not be compared with them in it.
            if (name.find("Avaiable") != std::string::npos || name == "callback:ready") continue;
            out.push_back(e["component"].get<std::string>() + " " + name +
                          (e.contains("detail") ? " " + e["detail"].get<std::string>() : ""));
        }
        return out;
    }
    test::TempDir assets;
};

TEST_F(AdsRun, ARewardedRequestAndAGameOverAsConfigured) {
    auto r =
        run("--seconds 4 --json --ads latency=0.5,duration=1,rewardedVideo.result=finished --net "
            "online "
            "--call ads:RewardedVideoAd.ShowRewardedVideoAd@1 --call ads:AdcontrolScript.showAd@3 "
            "--report wallet:Coins.coins");
    // The check must end the test here, because parse throws on output that is not JSON, and the
    // printed output explains a failed run better than that exception.
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    // The order is part of the contract: a service callback comes before the component events it
    // causes, and OnCompleted before OnAdFinished. The second show names no placement, yet its
    // callbacks carry "video". No code subscribers exist here, so only the scene events appear.
    EXPECT_EQ(events(j), (Strings{
                             "AdService service:initialize gameId=1234567 test=1",  // when created
                             "AdService service:addListener",  // before the first frame
                             "AdService service:addListener",
                             "AdService service:show placement=rewardedVideo",
                             "AdService callback:started placement=rewardedVideo",
                             "RewardedVideoAd OnAdStarted",
                             "AdService callback:finished placement=rewardedVideo result=finished",
                             "RewardedVideoAd OnCompleted",
                             "RewardedVideoAd OnAdFinished",
                             "AdService service:show placement=(default)",
                             "AdService callback:started placement=video",
                             "VideoAd OnAdStarted",
                             "AdService callback:finished placement=video result=finished",
                             "VideoAd OnAdFinished",
                         }))
        << r.out;
    EXPECT_EQ(j["report"]["wallet:Coins.coins"], 5);
    EXPECT_EQ(j["counters"]["AdCount"], 0);
    EXPECT_EQ(j["counters"]["AdsRemoved"], 0);
    // Availability is counted per frame, not per change. Four seconds at 60 frames a second are
    // about 240 frames, and the bound leaves room for those spent loading or with the ad used up.
    EXPECT_GT(j["counters"]["RewardedVideoAd.WhenAdIsAvaiable"].get<int>(), 100);
}

// Two runs with the same arguments must give identical event lists, which holds only if nothing in
// them depends on the wall clock. The request at 1 s is decided 0.3 s later, well inside the 2 s
// run.
TEST_F(AdsRun, OfflineTheRequestFailsAndTheRunReplaysExactly) {
    const std::string args =
        "--seconds 2 --json --net offline --call ads:RewardedVideoAd.ShowRewardedVideoAd@1";
    auto a = run(args), b = run(args);
    ASSERT_EQ(a.code, 0) << a.out;
    auto ja = nlohmann::json::parse(a.out), jb = nlohmann::json::parse(b.out);
    EXPECT_EQ(ja["events"], jb["events"]);
    Strings got = events(ja);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got.back(), "RewardedVideoAd OnAdFailed");
    // One request costs one probe; the connection is not polled each frame.
    EXPECT_EQ(ja["counters"]["RewardedVideoAd.probes"], 1);
}

TEST_F(AdsRun, ARealProbeOfAClosedPortIsNoConnection) {
    // Nothing normally listens on port 1 of the local machine, so the real probe fails without
    // needing an outside network. The half-second timeout bounds the wait if the connection is not
    // refused at once.
    auto r =
        run("--seconds 2 --json --net http://127.0.0.1:1/generate_204 --net-timeout 0.5 "
            "--call ads:RewardedVideoAd.ShowRewardedVideoAd@1");
    ASSERT_EQ(r.code, 0) << r.out;
    Strings got = events(nlohmann::json::parse(r.out));
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got.back(), "RewardedVideoAd OnAdFailed");
}

TEST_F(AdsRun, BadAdsOrNetSettingsStopWithExitTwoNamingTheItem) {
    const std::pair<const char*, const char*> cases[] = {
        {"--ads video.fill=2", "--ads: video.fill: expected a chance from 0 to 1"},
        {"--ads colour=red", "--ads: colour: unknown key"},
        {"--net sometimes", "--net: expected online, offline or an http:// or https:// address"},
        {"--net ftp://host/", "--net: expected online, offline"},
        {"--net-timeout 0", "--net-timeout"},
    };
    // One frame keeps a run short should a bad value be accepted. The messages are searched for as
    // substrings, so a case may give just the start of the expected text.
    for (auto [args, message] : cases) {
        auto r = run(std::string("--frames 1 ") + args);
        EXPECT_EQ(r.code, 2) << args << "\n" << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << args << "\n" << r.out;
    }
}

}  // namespace
}  // namespace rv

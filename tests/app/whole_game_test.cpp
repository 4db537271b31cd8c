// The game played through as a player would, headless with the autopilot: the menu, a countdown
// won, "drive again", back to the menu, a track finished, "drive again" on it. Every drive is
// reported with its own figures, and each result screen shows the drive just finished.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "modes/run_figures.h"
#include "run_command.h"

namespace {

using nlohmann::json;

json run(const std::string& args) {
    auto r = rv::test::runCommand(std::string(RV_BINARY) + " run CarMenu --json --quiet --autopilot --seed 1 --assets " +
                                  RV_ASSETS_DIR + " " + args);
    EXPECT_EQ(r.code, 0) << r.out;
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j.is_object() ? j : json::object();
}

// The game time of the n-th (from 0) load of `scene`, or -1.
double loadTime(const json& j, const std::string& scene, int n) {
    for (auto& l : j["sceneLoads"])
        if (l["name"] == scene && n-- == 0) return l["gameTime"].get<double>();
    return -1;
}

std::string textOf(const json& j, const std::string& object) {
    for (auto& item : j["screen"]["items"])
        if (item.value("object", "") == object && item.contains("text")) return item["text"];
    return "(no " + object + ")";
}

std::string at(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "@%.3f", t);
    return buf;
}

TEST(WholeGame, EveryDriveIsReportedAndEachResultScreenShowsItsOwn) {
    // Step by step: each run plays the one before it again (the same seed and inputs) and one
    // step further, so each step's time is known from the run before.
    std::string script = "--click 903,365@0.5";  // the countdown's caption on the menu
    json j = run(script + " --seconds 60");
    const double won1 = loadTime(j, "LevelComplete", 0);
    ASSERT_GT(won1, 0) << j["sceneLoads"].dump();
    auto timeText = [](const json& drive) {
        return rv::runfigures::formatTime(int(std::lround(drive["time"].get<double>() * 1000)));
    };
    ASSERT_EQ(j["drives"].size(), 1u);
    EXPECT_EQ(textOf(j, "Canvas/RunTime"), "Time " + timeText(j["drives"][0]));

    script += " --call 'Canvas:sceneSwitch.LoadSceneJustDriven(demo_countDown)" + at(won1 + 0.5) + "'";
    j = run(script + " --seconds " + std::to_string(won1 + 62));
    const double won2 = loadTime(j, "LevelComplete", 1);
    ASSERT_GT(won2, 0) << j["sceneLoads"].dump();
    // The same road: the seed of the second countdown is the first's.
    EXPECT_EQ(j["sceneLoads"][3]["name"], "demo_countDown");
    EXPECT_EQ(j["sceneLoads"][3]["seed"], j["sceneLoads"][1]["seed"]);
    ASSERT_EQ(j["drives"].size(), 2u);
    EXPECT_EQ(textOf(j, "Canvas/RunTime"), "Time " + timeText(j["drives"][1]));

    script += " --call 'Canvas:sceneSwitch.LoadScene(CarMenu)" + at(won2 + 0.5) + "'";
    script += " --call 'track_Selector:VrekLoadLevelrandom.LoadRandomScene" + at(won2 + 2.5) + "'";
    j = run(script + " --seconds " + std::to_string(won2 + 70));
    const double lap1 = loadTime(j, "LevelComplete", 2);
    ASSERT_GT(lap1, 0) << j["sceneLoads"].dump();
    const std::string track = j["sceneLoads"][j["sceneLoads"].size() - 2]["name"];
    ASSERT_EQ(track.rfind("VrekLevel", 0), 0u) << track;

    script += " --call 'Canvas:sceneSwitch.LoadSceneJustDriven(demo_countDown)" + at(lap1 + 0.5) + "'";
    j = run(script + " --seconds " + std::to_string(lap1 + 70));
    const double lap2 = loadTime(j, "LevelComplete", 3);
    ASSERT_GT(lap2, 0) << j["sceneLoads"].dump();
    EXPECT_EQ(j["sceneLoads"][j["sceneLoads"].size() - 2]["name"], track) << "drive again went elsewhere";

    // Four drives, two of each mode, each won and with figures of its own.
    const json& drives = j["drives"];
    ASSERT_EQ(drives.size(), 4u) << drives.dump(1);
    const std::string scenes[] = {"demo_countDown", "demo_countDown", track, track};
    const char* wins[] = {"WIN !", "WIN !", "FINISH", "FINISH"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("drive " + std::to_string(i + 1));
        EXPECT_EQ(drives[i]["scene"], scenes[i]);
        EXPECT_EQ(drives[i]["outcome"], wins[i]);
        EXPECT_TRUE(drives[i]["won"].get<bool>());
        EXPECT_GT(drives[i]["distance"].get<double>(), 1000);
        EXPECT_GT(drives[i]["topSpeedKmh"].get<double>(), 100);
        EXPECT_GT(drives[i]["time"].get<double>(), 10);
        EXPECT_LT(drives[i]["time"].get<double>(), drives[i]["outcomeTime"].get<double>() - drives[i]["startTime"].get<double>() + 0.05);
    }
    // A countdown builds road; a track builds none, so the countdowns' tiles are theirs alone.
    EXPECT_GT(drives[0]["tilesBuilt"].get<double>(), 0);
    EXPECT_EQ(drives[2]["tilesBuilt"], 0);
    EXPECT_EQ(j["totals"]["drives"], 4);
    EXPECT_EQ(j["totals"]["wins"], 4);
    EXPECT_EQ(j["totals"]["tilesBuilt"].get<double>(),
              drives[0]["tilesBuilt"].get<double>() + drives[1]["tilesBuilt"].get<double>());

    // The last result screen is the second lap's: its time, and the best lap of the two.
    const int lapMs = int(std::lround(drives[3]["time"].get<double>() * 1000));
    EXPECT_EQ(textOf(j, "Canvas/RunTime"), "Lap time " + rv::runfigures::formatTime(lapMs));
    const int best = std::min(lapMs, int(std::lround(drives[2]["time"].get<double>() * 1000)));
    EXPECT_EQ(textOf(j, "Canvas/BestTime").rfind("Best lap " + rv::runfigures::formatTime(best), 0), 0u)
        << textOf(j, "Canvas/BestTime");
}

}  // namespace

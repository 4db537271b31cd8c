// A run of the countdown with its traffic replays exactly: the same seed gives the same summary,
// and a recorded run played back from its replay file gives the same outcome, distance and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/replay.h"
#include "countdown_json.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;

json runJson(const std::string& args) {
    json j = rv::test::countdownJson(args);
    // The only fields that depend on the machine.
    j.erase("wallSeconds");
    j.erase("framesPerWallSecond");
    return j;
}

// What a replay must reproduce; the driver and the replay's own bookkeeping aside.
json played(const json& j) {
    json out;
    for (const char* key : {"outcome", "outcomeTime", "outcomes", "frames", "sceneLoads", "player",
                            "road", "counters", "events", "errors"})
        out[key] = j.value(key, json());
    return out;
}

}  // namespace

TEST(ReplayRun, SameSeedGivesTheSameRun) {
    // Seeds that spawn and remove traffic in the first 20 s, with the player driving.
    for (int seed : {2, 7}) {
        json a = runJson("--autopilot --seconds 20 --seed " + std::to_string(seed));
        json b = runJson("--autopilot --seconds 20 --seed " + std::to_string(seed));
        ASSERT_TRUE(a.is_object());
        EXPECT_GT(a["road"]["trafficSpawned"].get<int>(), 0) << "seed " << seed;
        EXPECT_GT(a["player"]["distance"].get<double>(), 100.0) << "seed " << seed;
        EXPECT_EQ(a.dump(1), b.dump(1)) << "seed " << seed;
    }
}

TEST(ReplayRun, RecordedRunPlaysBackTheSame) {
    rv::test::TempDir dir;
    const std::string file = (dir.path() / "run.replay").string();
    json live = runJson("--autopilot --seconds 20 --seed 4 --record " + file);
    json back = runJson("--replay " + file);
    ASSERT_TRUE(live.is_object());
    ASSERT_TRUE(back.is_object());
    EXPECT_FALSE(live["events"].empty());
    EXPECT_EQ(played(live).dump(1), played(back).dump(1));
}

// A replay cut at a line end is refused (exit 2) with the file and the line, not played on with its
// last input held; a file larger than any replay is refused from its size before it is read.
TEST(ReplayRun, ACutOrOversizedReplayIsRefused) {
    rv::test::TempDir dir;
    const std::string file = (dir.path() / "run.replay").string();
    rv::test::countdownJson("--autopilot --seconds 5 --seed 4 --record " + file);
    std::string text = dir.read("run.replay");
    ASSERT_GT(text.size(), 30u);
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    dir.write("cut.replay", text.substr(0, lastLine));  // the end line gone, the rest whole
    const long lines = long(std::count(text.begin(), text.end(), '\n'));
    const std::string base = std::string(RV_BINARY) + " run --quiet --assets " + RV_ASSETS_DIR + " --replay ";
    auto r = rv::test::runCommand(base + (dir.path() / "cut.replay").string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("cut.replay: line " + std::to_string(lines - 1) + ":"), std::string::npos) << r.out;

    { std::ofstream(dir.path() / "huge.replay") << "rovantis-replay 2\n"; }
    std::filesystem::resize_file(dir.path() / "huge.replay", uintmax_t(rv::kReplayMaxBytes) + 1);
    r = rv::test::runCommand(base + (dir.path() / "huge.replay").string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("huge.replay: size"), std::string::npos) << r.out;
}

// The player's own best in the window, end to end: a drive played in the window is kept, plays
// back headless to the same lap to the frame, and the next drive of that track races it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "play_run.h"
#include "temp_dir.h"

namespace rv::test {
namespace {

const std::string kSmall = " --mute --samples 0 --width 320 --height 180";

int prefInt(const std::filesystem::path& prefs, const std::string& key) {
    std::ifstream in(prefs / "prefs.txt");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return std::stoi(line.substr(key.size() + 1));
    return -1;
}

// Pixels that differ by more than a little between two pictures of the same size.
int differing(const Image& a, const Image& b) {
    int n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        n += std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                     std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 30;
    return n;
}

TEST(PlayOwnGhost, AWindowDriveIsKeptReplaysToTheFrameAndIsRacedNextTime) {
    TempDir dir;
    const std::string prefs = " --prefs " + dir.path().string();
    // The autopilot's lap of the track and a little of the result screen after it.
    Result drive = play("VrekLevel1 --autopilot --frames 1950" + kSmall + prefs);
    if (noWindowHere(drive)) GTEST_SKIP() << drive.out;
    ASSERT_EQ(drive.code, 0) << drive.out;
    const auto kept = dir.path() / "ghosts" / "VrekLevel1.replay";
    ASSERT_TRUE(std::filesystem::is_regular_file(kept)) << drive.out;

    // Headless, the kept drive finishes on the frame the window's lap clock stopped on.
    Result headless = runCommand(std::string(RV_BINARY) + " run --replay " + kept.string() +
                                 " --json --assets " RV_ASSETS_DIR " 2>/dev/null");
    ASSERT_EQ(headless.code, 0) << headless.out;
    const nlohmann::json j = nlohmann::json::parse(headless.out);
    ASSERT_EQ(j["outcome"], "FINISH");
    const int lapMs = prefInt(dir.path(), "track.VrekLevel1.last.lapMs");
    EXPECT_EQ(int(std::lround(j["drives"][0]["time"].get<double>() * 1000)), lapMs);
    EXPECT_EQ(int(std::lround(j["outcomeTime"].get<double>() * 1000)), prefInt(dir.path(), "ghost.VrekLevel1.timeMs"));

    // The same drive again races the kept one: its gap plate says they are level all the way.
    Result again = play("VrekLevel1 --autopilot --frames 900 --json" + kSmall + prefs);
    ASSERT_EQ(again.code, 0) << again.out;
    EXPECT_NE(again.out.find("\"component\": \"ghostGap\""), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("\"text\": \"0.00 s\""), std::string::npos) << again.out;

    // Given as --ghost where another scene is played, it is said once, at the start, and no
    // ghost is raced there.
    Result elsewhere = play("demo_countDown --seed 4 --frames 30 --json --ghost " + kept.string() + kSmall + prefs);
    ASSERT_EQ(elsewhere.code, 0) << elsewhere.out;
    const std::string note = "rovantis play: --ghost " + kept.string() + " is a drive of VrekLevel1 on seed ";
    const size_t at = elsewhere.out.find(note);
    EXPECT_NE(at, std::string::npos) << elsewhere.out;
    EXPECT_EQ(elsewhere.out.find(note, at + 1), std::string::npos) << "said once";
    EXPECT_NE(elsewhere.out.find(", raced only there; playing demo_countDown on seed 4\n"), std::string::npos)
        << elsewhere.out;
    EXPECT_EQ(elsewhere.out.find("ghostGap"), std::string::npos);

    // A player who does not drive sees the ghost drive off down the track; --no-ghost races none.
    const auto withGhost = dir.path() / "ghost.png", without = dir.path() / "none.png";
    const auto without2 = dir.path() / "none2.png";
    ASSERT_EQ(play("VrekLevel1 --frames 180 --screenshot " + withGhost.string() + "@2.5" + kSmall + prefs).code, 0);
    Result none = play("VrekLevel1 --no-ghost --frames 180 --json --screenshot " + without.string() + "@2.5" + kSmall + prefs);
    ASSERT_EQ(none.code, 0) << none.out;
    EXPECT_EQ(none.out.find("ghostGap"), std::string::npos);
    ASSERT_EQ(play("VrekLevel1 --no-ghost --frames 180 --screenshot " + without2.string() + "@2.5" + kSmall + prefs).code, 0);
    EXPECT_EQ(differing(load(without), load(without2)), 0) << "the same frame is drawn the same";
    EXPECT_GT(differing(load(withGhost), load(without)), 50) << "no ghost car drawn ahead";
}

}  // namespace
}  // namespace rv::test

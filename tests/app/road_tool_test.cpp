// `rovantis road preview` and `rovantis road tiles` as a user runs them.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <fstream>
#include <string>

#include "platform/registry.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv::test {
namespace {

// stdout alone unless `withStderr`: the JSON report must parse on its own.
CommandResult rovantis(const std::string& args, bool withStderr = false) {
    std::string cmd = std::string(RV_BINARY) + " " + args;
    // A redirect inside the braces belongs to the program itself, whatever redirection is applied
    // to the group. The group's exit status is that of its last command, so the code is still the
    // tool's.
    return runCommand(withStderr ? cmd : "{ " + cmd + " 2>/dev/null; }");
}

TEST(RoadPreviewTool, JsonReportAddsUp) {
    // Adjacent literals join at compile time, so RV_ASSETS_DIR has to be a string literal, and the
    // space ending each piece keeps the arguments apart.
    CommandResult r = rovantis(
        "road preview --roadHardess 60 --hillsPercentage 50 --traffic 85 --spoilers 40 --sideProps "
        "100 "
        "--tiles 120 --seed 4 --json --assets " RV_ASSETS_DIR);
    // Stops here on failure, with the output shown, rather than going on to parse text that may
    // not be JSON.
    ASSERT_EQ(r.code, 0) << r.out;
    json j = json::parse(r.out);
    for (const char* k :
         {"tilesBuilt", "byKind", "ramps", "bankedOverrides", "emptyFrames", "hills", "obstacles",
          "props", "traffic", "trafficByLane", "minHeight", "maxHeight"})
        EXPECT_TRUE(j.contains(k)) << k;
    // Together with the loop above this pins the exact set of keys: a new field in the report
    // fails here until it is added to the list.
    EXPECT_EQ(j.size(), 12u) << r.out;
    EXPECT_EQ(j["tilesBuilt"].get<int>(), 120);
    // Every built tile must fall under exactly one kind, so the counts by kind add up to the 120
    // asked for.
    int byKind = 0;
    for (auto& [k, n] : j["byKind"].items()) byKind += n.get<int>();
    EXPECT_EQ(byKind, 120);
    EXPECT_EQ(j["trafficByLane"]["laneR1"].get<int>() + j["trafficByLane"]["laneL1"].get<int>(),
              j["traffic"].get<int>());
    // Roadhardess 60 draws picks 1..11: pick 11 builds nothing, and no straights are picked.
    EXPECT_GT(j["emptyFrames"].get<int>(), 0);
    EXPECT_GT(j["ramps"].get<int>(), 0);
    // value() reads a missing kind as 0, so the check fails cleanly instead of throwing when no
    // straight was counted.
    EXPECT_EQ(j["byKind"].value("roadPref_Straight", 0), 1) << "only the start-up straight";
    EXPECT_GT(j["traffic"].get<int>(), 0);
    // The road starts at height -0.5, so the lowest point cannot lie above that nor the highest
    // below it.
    EXPECT_LE(j["minHeight"].get<double>(), -0.5);
    EXPECT_GE(j["maxHeight"].get<double>(), -0.5);

    // The same seed gives the same road.
    CommandResult again = rovantis(
        "road preview --roadHardess 60 --hillsPercentage 50 --traffic 85 --spoilers 40 --sideProps "
        "100 --tiles 120 --seed 4 --json --assets " RV_ASSETS_DIR);
    EXPECT_EQ(again.out, r.out);
}

TEST(RoadPreviewTool, WritesAMap) {
    TempDir dir;
    auto file = dir / "map.png";
    CommandResult r =
        rovantis("road preview --tiles 40 --map " + file.string() + " --assets " RV_ASSETS_DIR);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("40 tiles"), std::string::npos) << r.out;
    std::ifstream in(file, std::ios::binary);
    // Zeroed so that a missing or short file compares unequal to "PNG" instead of reading leftover
    // bytes. The comparison skips the first byte, since a PNG's signature has its letters in bytes
    // 1 to 3.
    char sig[8] = {};
    in.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

// Pixels of exactly this colour in a PNG.
int pixelsOf(const std::string& png, int r, int g, int b) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    // -1 tells an unreadable file from one without the colour. It would pass an EXPECT_LE, so each
    // picture needs at least one EXPECT_GT beside those.
    if (!px) return -1;
    int count = 0;
    for (int i = 0; i < w * h; ++i)
        count += px[i * 3] == r && px[i * 3 + 1] == g && px[i * 3 + 2] == b;
    stbi_image_free(px);
    return count;
}

TEST(RoadPreviewTool, MapColoursTheAsphaltByWhatEachTileDoes) {
    TempDir dir;
    const std::string straight = (dir / "straight.png").string(),
                      curvy = (dir / "curvy.png").string();
    // roadHardess 0 lays straights only; 100 the extreme curves and the banked tiles after them.
    ASSERT_EQ(
        rovantis("road preview --tiles 30 --roadHardess 0 --hillsPercentage 0 --map " + straight)
            .code,
        0);
    ASSERT_EQ(
        rovantis("road preview --tiles 30 --roadHardess 100 --hillsPercentage 0 --map " + curvy)
            .code,
        0);
    // Straight grey, hard-curve red and banked pink; the legend's swatch of each is 14 x 12 pixels.
    const int swatch = 14 * 12;
    // The legend alone gives 14 x 12 = 168 pixels of a colour, so more than 1168 shows that the
    // road itself is painted in it.
    EXPECT_GT(pixelsOf(straight, 158, 158, 168), swatch + 1000);
    // The legend shows its swatch whether or not a tile has the colour, so the limit is 168 rather
    // than 0.
    EXPECT_LE(pixelsOf(straight, 242, 89, 51), swatch);
    EXPECT_LE(pixelsOf(straight, 249, 140, 191), swatch);
    EXPECT_GT(pixelsOf(curvy, 242, 89, 51), swatch + 1000);
    EXPECT_GT(pixelsOf(curvy, 249, 140, 191), swatch + 200);
}

struct BadArgs {
    const char* args;
    const char* says;
};

class RoadPreviewArgs : public ::testing::TestWithParam<BadArgs> {};

// Keeps stderr in the captured text, because the reason for a refusal is looked for there. The
// cases cover values out of range, missing or not a number, an unknown option, an unknown tool and
// no tool at all.
TEST_P(RoadPreviewArgs, ExitWith2AndSayWhy) {
    CommandResult r = rovantis(GetParam().args, true);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find(GetParam().says), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Bad, RoadPreviewArgs,
    ::testing::Values(BadArgs{"road preview --roadHardess 101", "--roadHardess"},
                      BadArgs{"road preview --traffic -1", "--traffic"},
                      BadArgs{"road preview --tiles 0", "--tiles"},
                      BadArgs{"road preview --tiles", "needs a value"},
                      BadArgs{"road preview --seed x", "--seed"},
                      BadArgs{"road preview --maxRoadHeight -3", "--maxRoadHeight"},
                      BadArgs{"road preview --wat", "--wat"}, BadArgs{"road nonsense", "nonsense"},
                      BadArgs{"road", "preview or tiles"}));

// --check writes nothing, so the test leaves the assets folder as it found it; an exit code other
// than 0 means the tiles there need generating again, and stderr is kept to show why.
TEST(RoadTilesTool, CommittedTilesAreCurrent) {
    CommandResult r = rovantis("road tiles --check --assets " RV_ASSETS_DIR, true);
    EXPECT_EQ(r.code, 0) << r.out;
}

}  // namespace
}  // namespace rv::test

// The rovantis executable end to end: exit codes and messages of the headless runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/replay.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

using Result = rv::test::CommandResult;

Result run(const std::string& args) { return rv::test::runCommand(std::string(RV_BINARY) + " " + args); }

// Each test gets its own fixture object and temp folder, so files one test adds do not reach the
// next. The three scene names matter beyond their contents: the message listing the available
// scenes is compared word for word further down, so a scene added here changes that text.
class Assets : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("scenes/empty.json",
                  R"({"objects": [{"name": "A", "children": [{"name": "B"}]}]})");
        // Valid JSON with a number where a component's type name belongs, so the error can give
        // the path to the value.
        dir.write("scenes/broken.json",
                  R"({"objects": [{"name": "A", "components": [{"type": 12}]}]})");
        // Here the JSON itself is broken, by a missing value on its second line, so the error
        // gives a line instead of a path.
        dir.write("scenes/notjson.json", "{\"objects\": [\n  {\"name\": }\n]}");
    }
    std::string assets() const { return "--assets " + dir.path().string(); }
    rv::test::TempDir dir;
};

}  // namespace

TEST_F(Assets, RunPrintsAJsonSummary) {
    Result r = run("run empty --seconds 1 --json --quiet " + assets());
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["scene"], "empty");
    // One second at 60 frames per second.
    EXPECT_EQ(j["frames"], 60);
    EXPECT_NEAR(j["gameSeconds"].get<double>(), 1.0, 1e-4);
    // A and its child B: children count as objects too.
    EXPECT_EQ(j["objectsAlive"], 2);
    ASSERT_EQ(j["sceneLoads"].size(), 1u);
    EXPECT_EQ(j["sceneLoads"][0]["name"], "empty");
    for (const char* key : {"seed", "wallSeconds", "framesPerWallSecond"}) EXPECT_TRUE(j.contains(key)) << key;
}

// Bad content and bad arguments share exit code 2, so the message is what tells them apart. For
// --set the object is looked up before the component: Z:Nope has both wrong, and the message is
// about Z.
TEST_F(Assets, BadContentAndArgumentsExitTwoNamingWhatAndWhere) {
    struct Case {
        std::string args;
        std::string mention;
    } cases[] = {
        {"run broken", "scenes/broken.json: /objects/0/components/0/type"},
        {"run notjson", "scenes/notjson.json: line 2"},
        {"run nosuch", "no scene named \"nosuch\""},
        {"run empty --frames 0", "--frames"},
        {"run empty --seed x", "--seed"},
        {"run empty --bogus", "--bogus"},
        {"run empty --set A:Nope.x=1", "no component Nope"},
        {"run empty --set Z:Nope.x=1", "no active object \"Z\""},
        {"run --replay /nonexistent/file", "cannot read"},
    };
    for (auto& c : cases) {
        Result r = run(c.args + " " + assets());
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.mention), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(Assets, FilesAndClicksAreCheckedBeforeTheRunStarts) {
    // A regular file that the --map case uses as if it were a folder in the middle of its path.
    dir.write("blocker", "a file where a folder should be");
    const std::string folder = dir.path().string();
    struct Case {
        std::string args;
        std::string mention;
    } cases[] = {
        {"--replay " + folder, "--replay: cannot read " + folder + " (a folder, not a file)"},
        {"--replay /dev/zero", "--replay: cannot read /dev/zero (not a regular file)"},
        {"--record " + folder, "--record: cannot write " + folder + " (a folder, not a file)"},
        {"--record " + folder + "/no/such/run.replay", "(no folder " + folder + "/no/such)"},
        {"--map " + folder + "/blocker/run.png", "is no folder)"},
        {"--map " + folder, "--map: cannot write"},
        {"--click 1280,10@0.1", "--click 1280,10@0.1: outside the 1280x720 screen (X from 0 to 1279"},
        {"--click 5,-1@0.1", "outside the 1280x720 screen"},
        {"--click 300,200@0.1 --width 320 --height 200", "outside the 320x200 screen"},
    };
    for (auto& c : cases) {
        // A run that started would print its summary; a refused one prints the reason alone.
        Result r = run("run empty --frames 5 --json --quiet " + c.args + " " + assets());
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.mention), std::string::npos) << c.args << "\n" << r.out;
        // The exit code alone could also come from a run that failed late. The absence of the
        // summary's "frames" key shows that no summary was printed.
        EXPECT_EQ(r.out.find("\"frames\""), std::string::npos) << c.args << "\n" << r.out;
    }
    // The last pixel in both directions is still on the screen. Together with the refused 1280
    // this fixes the bound as exclusive.
    EXPECT_EQ(run("run empty --frames 5 --quiet --click 1279,719@0 " + assets()).code, 0);
}

TEST_F(Assets, ANulByteInANameShowsEscapedInTheMessage) {
    // The length is given because construction from a plain C string would stop at the zero byte
    // after "em". It must equal the literal's size: 18 for the header, 13 for the scene line, 7
    // for the seed and 9 for the frames make 47.
    std::string body("rovantis-replay 2\nscene em\0pty\nseed 1\nframes 5\n", 47);
    char end[32];
    // With a matching checksum the replay gets past the parser, so the scene name is the fault
    // that is reported.
    std::snprintf(end, sizeof end, "end %016llx\n", (unsigned long long)rv::replayChecksum(body));
    dir.write("bad.replay", body + end);
    Result r = run("run --replay " + (dir / "bad.replay").string() + " " + assets());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("no scene named \"em\\x00pty\"; did you mean \"empty\"? (scenes: broken, empty, notjson)"),
              std::string::npos)
        << r.out;
}

TEST(Cli, UnknownCommandExitsTwo) {
    Result r = run("frobnicate");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("unknown command"), std::string::npos);
}

// The whole run's distance and top speed agree with its drives' when no distance counter speaks
// for the game: the last frame of a scene counts for both.
TEST(RunSummary, PlayerFiguresAgreeWithTheDrives) {
    // The number of drives differs on purpose. One run has a single drive; the other clicks at 36
    // s and goes on to 80 s, which gives two, so the totals have to add up across drives.
    struct Case {
        const char* args;
        size_t drives;
    };
    const Case cases[] = {
        {"run VrekLevel1 --autopilot --seed 1", 1},
        {"run VrekLevel2 --autopilot --seed 1 --click 640,328@36 --seconds 80", 2},
    };
    for (const Case& c : cases) {
        Result r = run(std::string(c.args) + " --json --quiet --assets " + RV_ASSETS_DIR);
        ASSERT_EQ(r.code, 0) << c.args << "\n" << r.out;
        auto j = nlohmann::json::parse(r.out);
        // A precondition of the comparison: with this counter present the player's distance could
        // come from the counter instead of the measured movement.
        ASSERT_FALSE(j["counters"].contains("player.distance")) << c.args;
        ASSERT_EQ(j["drives"].size(), c.drives) << c.args << "\n" << j["drives"].dump();
        // Compared exactly, without a tolerance, so one frame counted on one side and left out on
        // the other shows up.
        EXPECT_EQ(j["player"]["distance"], j["totals"]["distance"]) << c.args;
        EXPECT_EQ(j["player"]["topSpeedKmh"], j["totals"]["topSpeedKmh"]) << c.args;
    }
}

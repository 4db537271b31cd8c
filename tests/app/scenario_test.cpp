// Scripted scenarios of the headless runner: operations called at a game time with each kind of
// argument, time-scale changes, reported fields, events and logged errors in --json, and a run
// that follows the player from the menu into the mode it opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/run.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/run_report.h"
#include "platform/time.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv {

// A component of the test's own, driven by --call and read by --report.
struct ScenarioProbe : Component {
    int count = 0;
    float level = 0;
    std::string label;
    std::string targetName;
    // No game time is negative, so -1 in a report means that Bump was never called.
    double calledAt = -1;
    float scaleSeen = 1;

    // The count goes up before the event is sent, so the event's detail carries the new number:
    // "1" for the first call, "2" for the second.
    void Bump() {
        ++count;
        calledAt = time().time;
        report().event(*this, "bumped", std::to_string(count));
    }
    void SetCount(int n) { count = n; }
    void SetLevel(float v) { level = v; }
    void SetLabel(std::string s) { label = s; }
    // Keeps the name rather than the pointer, so the field can be reported as text and does not
    // depend on the object living on. A null object is recorded as "(none)".
    void Aim(GameObject* o) { targetName = o ? o->name() : "(none)"; }
    // The text of this exception is looked up in the run's error list, so the two must change
    // together.
    void Break() { throw std::runtime_error("probe broke on purpose"); }
    // Overwritten on every frame, so the report at the end of the run shows the scale of the last
    // frame played.
    void onFrame() override { scaleSeen = time().timeScale; }
};

// The strings given here are the names that --call and --report look up, and the type name is the
// one the probe scene uses. The order of the operations shows in the message for an unknown one,
// which a test below expects to begin with Bump, SetCount.
RV_COMPONENT(ScenarioProbe, t) {
    t.field("count", &ScenarioProbe::count);
    t.field("level", &ScenarioProbe::level);
    t.field("label", &ScenarioProbe::label);
    t.field("targetName", &ScenarioProbe::targetName);
    t.field("calledAt", &ScenarioProbe::calledAt);
    t.field("scaleSeen", &ScenarioProbe::scaleSeen);
    t.op("Bump", &ScenarioProbe::Bump);
    t.op("SetCount", &ScenarioProbe::SetCount);
    t.op("SetLevel", &ScenarioProbe::SetLevel);
    t.op("SetLabel", &ScenarioProbe::SetLabel);
    t.op("Aim", &ScenarioProbe::Aim);
    t.op("Break", &ScenarioProbe::Break);
}

namespace {

// Holds the captured standard output, or the text of the usage error if there was one, so tests
// search a single string in both cases.
struct Outcome {
    int code;
    std::string out;
};

// Runs the runner in this process (so it sees the probe type); usage errors come back as exit 2.
Outcome runInProcess(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is taken by value and stays alive and
    // unchanged in size through the call. No program name goes in front: the first entry is the
    // scene.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    int code = 0;
    std::string err;
    try {
        code = runHeadless(int(argv.size()), argv.data());
    } catch (const cli::UsageError& e) {
        code = 2;
        err = e.what();
    }
    // Reached after a usage error too. The capture has to be ended on both paths, because
    // GoogleTest allows just one capture of standard output at a time and the next call would fail
    // to start its own.
    std::string out = ::testing::internal::GetCapturedStdout();
    return {code, err.empty() ? out : err};
}

class Scenario : public ::testing::Test {
  protected:
    void SetUp() override {
        // The probe sits under a parent so that the tests address it by a path, rig/probe. The
        // target is a second root object, there to be passed as an object argument.
        dir.write("scenes/probe.json", R"({"objects": [
            {"name": "rig", "children": [{"name": "probe", "components": [{"type": "ScenarioProbe"}]}]},
            {"name": "target"}]})");
    }
    // The scene name and common options come first and the test's own options follow.
    std::vector<std::string> args(std::vector<std::string> more) {
        std::vector<std::string> a{"probe", "--quiet", "--json", "--assets", dir.path().string()};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    test::TempDir dir;
};

// One run covers an operation without argument and ones with a number, a text and an object. The
// text a.b:c contains the same separators as the specification around it, so it arrives whole only
// if the part in parentheses is kept out of the splitting.
TEST_F(Scenario, CallsTimeScalesAndReportsReachTheScene) {
    Outcome r = runInProcess(args({"--seconds", "2", "--call", "rig/probe:ScenarioProbe.Bump@0.5",
                                   "--call", "rig/probe:ScenarioProbe.Bump@1", "--call",
                                   "rig/probe:ScenarioProbe.SetLevel(2.5)@0.2", "--call",
                                   "rig/probe:ScenarioProbe.SetLabel(a.b:c)@0.2", "--call",
                                   "rig/probe:ScenarioProbe.Aim(target)@0.2", "--timescale", "0.25@1.5",
                                   "--report", "rig/probe:ScenarioProbe.count", "--report",
                                   "rig/probe:ScenarioProbe.level", "--report", "rig/probe:ScenarioProbe.label",
                                   "--report", "rig/probe:ScenarioProbe.targetName", "--report",
                                   "rig/probe:ScenarioProbe.calledAt", "--report",
                                   "rig/probe:ScenarioProbe.scaleSeen"}));
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    // The report is keyed by the specification just as it was typed. The value of calledAt comes
    // from the second Bump, at 1 s, since each call overwrites it.
    auto& rep = j["report"];
    EXPECT_EQ(rep["rig/probe:ScenarioProbe.count"], 2);
    EXPECT_EQ(rep["rig/probe:ScenarioProbe.level"], 2.5);
    EXPECT_EQ(rep["rig/probe:ScenarioProbe.label"], "a.b:c");
    EXPECT_EQ(rep["rig/probe:ScenarioProbe.targetName"], "target");
    // Called before the frame that first reaches the time, so it sees the game time of the frame before.
    EXPECT_NEAR(rep["rig/probe:ScenarioProbe.calledAt"].get<double>(), 1.0, 1.0 / 60 + 1e-6);
    EXPECT_FLOAT_EQ(rep["rig/probe:ScenarioProbe.scaleSeen"].get<float>(), 0.25f);
    // 1.5 s at full speed then 0.5 s at a quarter: 90 + 120 frames.
    EXPECT_NEAR(j["frames"].get<int>(), 210, 1);
    ASSERT_EQ(j["events"].size(), 2u);
    EXPECT_EQ(j["events"][0]["object"], "rig/probe");
    EXPECT_EQ(j["events"][0]["component"], "ScenarioProbe");
    EXPECT_EQ(j["events"][0]["event"], "bumped");
    EXPECT_EQ(j["events"][1]["detail"], "2");
    EXPECT_LT(j["events"][0]["time"].get<double>(), j["events"][1]["time"].get<double>());
    EXPECT_TRUE(j["errors"].empty());
}

// The exception is caught around the single call: the run still exits with 0 and plays its full 60
// frames, and the failure appears once in the errors with both the operation's name and the
// exception's text.
TEST_F(Scenario, AnOperationThatThrowsIsListedAmongTheErrorsAndTheRunGoesOn) {
    Outcome r = runInProcess(args({"--seconds", "1", "--call", "rig/probe:ScenarioProbe.Break@0.1", "--call",
                                   "rig/probe:ScenarioProbe.Bump@0.5", "--report", "rig/probe:ScenarioProbe.count"}));
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_NE(j["errors"][0].get<std::string>().find("ScenarioProbe.Break"), std::string::npos);
    EXPECT_NE(j["errors"][0].get<std::string>().find("probe broke on purpose"), std::string::npos);
    EXPECT_EQ(j["frames"], 60);
}

TEST_F(Scenario, NamesThatDoNotResolveStopTheRunNamingThem) {
    // The cases range from specifications that cannot be split, through names that do not resolve,
    // to arguments of the wrong kind and options that exclude each other. Each list holds at least
    // an option and its value, as the failure messages print the second entry.
    struct Case {
        std::vector<std::string> extra;
        std::string mention;
    } cases[] = {
        {{"--call", "nobody:ScenarioProbe.Bump@0.1"}, "no active object \"nobody\""},
        {{"--call", "rig/probe:Nope.Bump@0.1"}, "has no component Nope"},
        {{"--call", "rig/probe:ScenarioProbe.Fly@0.1"}, "has no operation Fly (it has: Bump, SetCount"},
        {{"--call", "rig/probe:ScenarioProbe.Bump(3)@0.1"}, "Bump takes no argument"},
        {{"--call", "rig/probe:ScenarioProbe.SetCount(lots)@0.1"}, "expected a whole number"},
        {{"--call", "rig/probe:ScenarioProbe.Aim(ghost)@0.1"}, "the argument: no active object \"ghost\""},
        {{"--call", "rig/probe:ScenarioProbe.Bump"}, "expected OBJECT:COMPONENT.OPERATION[(ARG)]@SECONDS"},
        {{"--call", "rig/probe.Bump@1"}, "expected OBJECT:COMPONENT.OPERATION"},
        {{"--call", "rig/probe:ScenarioProbe.SetCount(1@1"}, "expected OBJECT:COMPONENT.OPERATION"},
        {{"--timescale", "fast@1"}, "--timescale: expected a number"},
        {{"--timescale", "200@1"}, "--timescale: expected a number from 0"},
        {{"--report", "rig/probe:ScenarioProbe.speed"}, "ScenarioProbe has no field speed"},
        {{"--report", "ghost:ScenarioProbe.count"}, "no such object and component in any scene"},
        {{"--report", "rig/probe"}, "expected OBJECT:COMPONENT.FIELD"},
        {{"--record", "x.replay", "--call", "rig/probe:ScenarioProbe.Bump@0.1"}, "a replay holds inputs only"},
    };
    for (auto& c : cases) {
        // The well-formed calls are set for 0.1 s, inside this half second, so their refusal
        // cannot be the one for a call that the run never reaches.
        std::vector<std::string> a = args({"--seconds", "0.5"});
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        Outcome r = runInProcess(a);
        EXPECT_EQ(r.code, 2) << c.extra[1];
        EXPECT_NE(r.out.find(c.mention), std::string::npos) << c.extra[1] << "\n" << r.out;
    }
}

// PNG width and height from the header.
std::pair<int, int> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A PNG file starts with an 8-byte signature, then the 4-byte length and 4-byte type of its
    // first chunk, so the width is at byte 16 and the height at 20. The array starts as zeros, so
    // a file that cannot be read gives 0 by 0 and fails the size check.
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    // PNG stores numbers with the highest byte first, so the bytes 0, 0, 2, 88 make 2 * 256 + 88 =
    // 600.
    auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

TEST(RunFollowsThePlayer, IntoTheModeTheMenuOpens) {
    test::TempDir dir;
    auto map = dir / "m.png";
    test::CommandResult r = test::runCommand(std::string(RV_BINARY) +
                                             " run CarMenu --click 903,390@0.5 --autopilot --seconds 30 --quiet --json "
                                             "--map " + map.string());
    ASSERT_EQ(r.code, 0) << r.out;
    // Parsing starts at the first brace, so any text printed ahead of the summary is passed over.
    auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    // The next check reads the second load, so the test has to stop here if the click opened
    // nothing. The first load is the menu itself.
    ASSERT_GE(j["sceneLoads"].size(), 2u);
    EXPECT_EQ(j["sceneLoads"][1]["name"], "demo_countDown");
    EXPECT_GT(j["player"]["distance"].get<int>(), 500);
    EXPECT_GT(j["player"]["topSpeedKmh"].get<double>(), 100);
    EXPECT_GT(j["road"]["tilesBuilt"].get<int>(), 10);
    EXPECT_GT(j["road"]["tilesAlive"].get<int>(), 5);
    // An empty map is a small square; the drive's map spans hundreds of metres of road.
    auto [w, h] = pngSize(map);
    EXPECT_GT(std::max(w, h), 600);
}

TEST(RunFollowsThePlayer, ARefusedSceneLoadLeavesTheMenuRunningAndIsListedAmongTheErrors) {
    test::TempDir dir;
    // The whole asset folder is copied so that one scene can be replaced while the shared assets
    // stay as they are for other tests.
    std::filesystem::copy(RV_ASSETS_DIR, dir / "assets", std::filesystem::copy_options::recursive);
    // The file is sound JSON but names a component type that is not registered, so the load fails
    // only when the menu tries to open this scene.
    dir.write("assets/scenes/demo_countDown.json", R"({"objects": [{"name": "X", "components": [{"type": "Nope"}]}]})");
    test::CommandResult r = test::runCommand(std::string(RV_BINARY) + " run CarMenu --click 903,390@0.5 --seconds 4 "
                                             "--quiet --json --assets " + (dir / "assets").string());
    // The same kind of fault in the scene a run starts with ends it with exit code 2. Met in the
    // middle of a run, it is recorded as an error and the run ends normally.
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    ASSERT_EQ(j["sceneLoads"].size(), 1u);  // the menu never left
    ASSERT_EQ(j["errors"].size(), 1u) << j.dump(2);
    const std::string e = j["errors"][0].get<std::string>();
    EXPECT_NE(e.find("cannot load scene"), std::string::npos) << e;
    EXPECT_NE(e.find("demo_countDown.json: /objects/0/components/0/type"), std::string::npos) << e;
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A frozen clock still meets a frame bound (as many frames as the run's length takes at scale 1),
// with or without --seconds; a clock that moves again starts the count over.
TEST_F(Scenario, ARunWithItsClockFrozenStillEnds) {
    // The expected counts are exact. With the clock stopped at 1 s, 60 frames have been played,
    // and the bound is counted from there: 2 s at 60 frames per second add 120. Without --seconds
    // the allowance is 7200 frames, which is 120 s. Frozen from time 0, nothing is played
    // beforehand and 7200 is the whole count.
    struct Case {
        std::vector<std::string> more;
        int frames;
    } cases[] = {
        {{"--timescale", "0@1", "--seconds", "2"}, 60 + 120},
        {{"--timescale", "0@1"}, 60 + 7200},
        {{"--timescale", "0@0"}, 7200},
    };
    for (auto& c : cases) {
        Outcome r = runInProcess(args(c.more));
        ASSERT_EQ(r.code, 0) << r.out;
        auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["frames"].get<int>(), c.frames) << testing::PrintToString(c.more);
        // The log must also say why the run ended, since a frame count alone would not tell a
        // stopped clock from a finished run.
        bool said = false;
        for (auto& line : j["log"]) said = said || line.get<std::string>().find("stood still") != std::string::npos;
        EXPECT_TRUE(said) << r.out;
    }
}

// A call scheduled after the run's end is refused as an unresolved --report is, not passed over.
TEST_F(Scenario, ACallTheRunNeverReachesIsAnError) {
    Outcome r = runInProcess(args({"--seconds", "1", "--call", "rig/probe:ScenarioProbe.Bump@5"}));
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("--call rig/probe:ScenarioProbe.Bump@5: the run ended at 1.00 s"), std::string::npos) << r.out;
    // The counterpart: 0.9 s lies within the one-second run, so the same call is carried out and
    // the exit code is 0.
    EXPECT_EQ(runInProcess(args({"--seconds", "1", "--call", "rig/probe:ScenarioProbe.Bump@0.9"})).code, 0);
}

}  // namespace
}  // namespace rv

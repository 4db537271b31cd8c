// `rovantis strewer biarc|line`: what they print, that the numbers read back as the same floats,
// and the errors with their exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tool_strewer.h"
#include "run_command.h"
#include "strewer/biarc_interpolation.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Arc = BiarcInterpolation::Arc;

using Result = test::ToolResult;

// Runs runStrewerTool through test::runTool and hands back the exit code, stdout and stderr that
// the cases below check. The biarc cases give their points on the command line, while the line
// cases go through the fixture's line(), which adds a scene written to a temporary folder. Only
// the last test starts the built program instead.
Result tool(std::vector<std::string> args) { return test::runTool(runStrewerTool, std::move(args)); }

// A plain substring search, so expected texts carry their own newlines and indentation to pin
// where a line starts, and may stop short of the last digits.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Compares with exact equality, since the printed digits must read back as the same float. A wrong
// size ends only this helper, and the calling test carries on.
void expectSame(const json& j, Vec3 v) {
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].get<float>(), v.x);
    EXPECT_EQ(j[1].get<float>(), v.y);
    EXPECT_EQ(j[2].get<float>(), v.z);
}

// Leaves m_left out, because the biarc output has no such field; the line output is checked for it
// separately.
void expectSame(const json& j, const Arc& a) {
    expectSame(j["m_center"], a.m_center);
    expectSame(j["m_axis1"], a.m_axis1);
    expectSame(j["m_axis2"], a.m_axis2);
    EXPECT_EQ(j["m_radius"].get<float>(), a.m_radius);
    EXPECT_EQ(j["m_angle"].get<float>(), a.m_angle);
    EXPECT_EQ(j["m_arcLen"].get<float>(), a.m_arcLen);
}

TEST(StrewerBiarcTool, PrintsBothArcsAndThePoints) {
    auto r = tool({"biarc", "0,0,0", "1,0,0", "10,0,10", "0,0,1", "0.25", "0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The input is a quarter circle of radius 10 about (0, 0, 10), from heading +x to heading +z.
    // Each arc covers half of it: pi/4 = 0.785398 radians and 10 * pi/4 = 7.85398 long.
    EXPECT_TRUE(has(r.out, "arc1:\n  m_center  0 0 10\n  m_axis1   0 0 -10\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  m_radius  10\n  m_angle   0.785398185\n  m_arcLen  7.85398197\n"));
    // The second arc's m_axis1 points from the centre to the end point, (10, 0, 10) - (0, 0, 10),
    // not to where the arcs join.
    EXPECT_TRUE(has(r.out, "arc2:\n  m_center  0 0 10\n  m_axis1   10 0 0\n"));
    // A quarter of the way is 22.5 degrees round, so x = 10 * sin(22.5) = 3.82683; halfway it is
    // 10 * sin(45) = 7.07107.
    EXPECT_TRUE(has(r.out, "points:\n  0.25  3.82683"));
    EXPECT_TRUE(has(r.out, "\n  0.5  7.07106"));
    EXPECT_EQ(r.err, "");
}

TEST(StrewerBiarcTool, JsonReadsBackAsTheSameFloats) {
    // Awkward numbers, so nine digits are needed; fractions out of order and beyond the ends.
    const Vec3 p1{0.1f, 0.3f, -7.77f}, t1 = Vec3{0.6f, 0, 0.8f}, p2{13.131313f, 0, 2.2f};
    // Both directions have length one (0.28² + 0.96² = 1, 0.6² + 0.8² = 1).
    const Vec3 t2 = Vec3{-0.28f, 0, 0.96f};
    const std::vector<std::string> fracs{"0.7", "-0.25", "0.1", "1.5"};
    // These texts must spell the same decimals as the constants above, because the expected arcs
    // are computed from those constants. Change both together.
    std::vector<std::string> args{"biarc", "0.1,0.3,-7.77", "0.6,0,0.8", "13.131313,0,2.2",
                                  "-0.28,0,0.96"};
    args.insert(args.end(), fracs.begin(), fracs.end());
    args.push_back("--json");
    auto r = tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    Arc a1, a2;
    // The expected values come from calling the library directly, so this test checks parsing and
    // printing rather than the geometry.
    BiarcInterpolation::ComputeArcs(a1, a2, p1, t1, p2, t2);
    expectSame(j["arc1"], a1);
    expectSame(j["arc2"], a2);
    EXPECT_FALSE(j["arc1"].contains("m_left"));
    ASSERT_EQ(j["points"].size(), fracs.size());
    for (size_t i = 0; i < fracs.size(); ++i) {
        SCOPED_TRACE(fracs[i]);
        // Points are matched by index, so the output has to keep the order the fractions were
        // given in, without sorting or clamping them.
        expectSame(j["points"][i], BiarcInterpolation::Interpolate(a1, a2, std::stof(fracs[i])));
    }
}

TEST(StrewerBiarcTool, WithoutFractionsTheEndsQuartersAndMiddle) {
    auto r = tool({"biarc", "0,0,0", "1,0,0", "10,0,0", "1,0,0", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    ASSERT_EQ(j["points"].size(), 5u);
    // Both directions lie along the straight from 0 to 10, so the default fractions 0, 0.25, 0.5,
    // 0.75 and 1 land on x = 0, 2.5, 5, 7.5 and 10.
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(j["points"][i][0].get<float>(), 2.5f * i);
}

TEST(StrewerBiarcTool, BadArgumentsExitTwoAndSayWhich) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a fragment that names the offending argument; fractions are counted from 1.
    const Case cases[] = {
        {{"biarc", "0,0,0", "1,0,0", "10,0,10"}, "expected two points and their directions"},
        {{"biarc", "0,0", "1,0,0", "10,0,10", "0,0,1"}, "first point: expected three numbers"},
        {{"biarc", "0,0,0", "1,0,x", "10,0,10", "0,0,1"}, "first direction: expected a number"},
        {{"biarc", "0,0,0", "1,0,0", "10,0,10,4", "0,0,1"}, "second point: expected three"},
        {{"biarc", "0,0,0", "1,0,0", "10,0,10", "0,0,1", "half"}, "fraction 1: expected a number"},
        {{"biarc", "0,0,0", "1,0,0", "10,0,10", "0,0,1", "0.5", "inf"}, "fraction 2"},
        {{"biarc", "0,0,0", "1,0,0", "10,0,10", "0,0,1", "--jsn"}, "unknown option --jsn"},
        // Points so far out that the arcs' squares overflow: refused, not printed as NaN.
        {{"biarc", "3e38,0,0", "1,0,0", "-3e38,0,10", "0,0,1"}, "first point: expected a number from -1e7 to 1e7"},
        {{"biarc", "0,0,0", "1,0,0", "0,0,-2e7", "0,0,1"}, "second point: expected a number from -1e7"},
        {{"sprout"}, "unknown tool \"sprout\""},
        {{}, "which tool?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = tool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        // A refused call leaves stdout empty, so a reader of the output never takes a partial
        // result for a real one.
        EXPECT_EQ(r.out, "");
    }
    // A direction that is not of unit length is used as given, with a warning.
    auto r = tool({"biarc", "0,0,0", "2,0,0", "10,0,0", "1,0,0", "1"});
    EXPECT_EQ(r.code, 0);
    // The number in brackets is the length of the direction given, here |(2, 0, 0)| = 2. The
    // warning goes to stderr and the exit code stays 0.
    EXPECT_TRUE(has(r.err, "warning: the first direction is not of unit length (2)")) << r.err;
}

// An assets folder of its own with one scene: a line of three markers and a plain object.
class StrewerLineTool : public testing::Test {
  protected:
    // Named after the process id and the running test, so tests run side by side in separate
    // processes don't write to or delete each other's folder.
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("rv_strewer_tool_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Has to come before the write below, as std::ofstream doesn't create missing folders.
        // That stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before a tool reads it.
        fs::create_directories(dir / "scenes");
        std::ofstream(dir / "scenes" / "track.json") << R"({"objects": [
            {"name": "Track", "children": [
              {"name": "Line", "position": [100, 0, 0],
               "components": [{"type": "StrewerLine"}],
               "children": [{"name": "Markers", "children": [
                  {"name": "Marker", "position": [0, 0, 0]},
                  {"name": "Marker", "position": [10, 4, 10], "rotation": [0, 270, 0]},
                  {"name": "Marker", "position": [-5, 0, 20], "rotation": [0, 200, 0]}]}]}]},
            {"name": "Plain"}]})";
    }
    // Runs after a failed assertion too, and also takes away any extra scene a test wrote into the
    // folder.
    void TearDown() override { fs::remove_all(dir); }
    // Extra arguments go after the fixed ones. Cases that need another scene, object or assets
    // folder call tool() themselves.
    Result line(std::vector<std::string> more) {
        std::vector<std::string> args{"line", "track", "Track/Line", "--assets", dir.string()};
        args.insert(args.end(), more.begin(), more.end());
        return tool(args);
    }
};

TEST_F(StrewerLineTool, PrintsEveryPairWithItsSideFlagsAndTheLength) {
    auto r = line({});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "line: Track/Line in track, 3 markers, open\n")) << r.out;
    // The centre's x is 100 because the Line object stands at x = 100 and its first marker at
    // local 0.
    EXPECT_TRUE(has(r.out, "pair 0 (marker 0 to 1):\n  arc1:\n    m_center  100 0 10\n")) << r.out;
    EXPECT_TRUE(has(r.out, "pair 1 (marker 1 to 2):\n"));
    // An open line of three markers has two pairs, 0 to 1 and 1 to 2. Closing it adds a third from
    // the last marker back to the first.
    EXPECT_FALSE(has(r.out, "pair 2"));
    EXPECT_TRUE(has(r.out, "    m_left    false\n"));
    EXPECT_TRUE(has(r.out, "\nlength: "));

    r = line({"--closed", "true"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "3 markers, closed\n"));
    EXPECT_TRUE(has(r.out, "pair 2 (marker 2 to 0):\n")) << r.out;
}

TEST_F(StrewerLineTool, JsonHasThePairsAndALengthThatIsTheirSum) {
    for (const char* closed : {"false", "true"}) {
        SCOPED_TRACE(closed);
        auto r = line({"--json", "--closed", closed});
        ASSERT_EQ(r.code, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["scene"], "track");
        EXPECT_EQ(j["object"], "Track/Line");
        EXPECT_EQ(j["markers"], 3);
        EXPECT_EQ(j["closed"], std::string(closed) == "true");
        ASSERT_EQ(j["pairs"].size(), std::string(closed) == "true" ? 3u : 2u);
        double sum = 0;
        for (const auto& pair : j["pairs"]) {
            EXPECT_TRUE(pair["arc1"]["m_left"].is_boolean());
            // Each length is read as a float first, to recover the exact value behind the printed
            // digits, and widened before adding. Summing in float could round and break the exact
            // comparison with "length".
            sum += double(pair["arc1"]["m_arcLen"].get<float>()) +
                   double(pair["arc2"]["m_arcLen"].get<float>());
        }
        EXPECT_EQ(j["length"].get<double>(), sum);
        // The quarter turn from the first marker to the second, in the line's frame.
        const auto& first = j["pairs"][0]["arc1"];
        EXPECT_NEAR(first["m_radius"].get<double>(), 10, 1e-4);
        EXPECT_NEAR(first["m_center"][0].get<double>(), 100, 1e-4);
        // The second marker stands 4 m up, yet the centre stays at height 0.
        EXPECT_EQ(first["m_center"][1].get<double>(), 0);  // marker heights play no part
    }
}

TEST_F(StrewerLineTool, BadScenesObjectsAndValuesExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string assets = dir.string();
    const Case cases[] = {
        {{"line", "nowhere", "Track/Line", "--assets", assets}, "nowhere"},
        {{"line", "track", "Track/Lane", "--assets", assets},
         "track: no active object \"Track/Lane\""},
        {{"line", "track", "Plain", "--assets", assets}, "track: Plain: has no StrewerLine"},
        {{"line", "track", "Track/Line", "--assets", assets, "--closed", "yes"},
         "--closed: expected true or false, got \"yes\""},
        {{"line", "track", "--assets", assets}, "expected SCENE OBJECT"},
        {{"line", "track", "Track/Line", "--assets", (dir / "none").string()},
         "--assets: no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = tool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
    // Valid JSON with a value of the wrong type. The error is expected to give the path to it:
    // first object, first component, its count.
    std::ofstream(dir / "scenes" / "broken.json") << R"({"objects": [{"name": "L",
        "components": [{"type": "StrewerLine", "count": "five"}]}]})";
    auto r = tool({"line", "broken", "L", "--assets", assets});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(has(r.err, "/objects/0/components/0/count: expected an integer")) << r.err;
}

// Runs the built program, so it also covers how the main command line passes on to the strewer
// tools and their help, which calling runStrewerTool directly skips.
TEST(StrewerToolHelp, IsReachedFromTheCommandLine) {
    const std::string bin = RV_BINARY;
    struct Case {
        const char* args;
        const char* line;
    };
    const Case cases[] = {
        {"help strewer", "  biarc P1 T1 P2 T2 [FRAC ...]"},
        {"help", "  strewer TOOL"},
        {"help strewer biarc", "usage: rovantis strewer biarc X,Y,Z TX,TY,TZ X,Y,Z TX,TY,TZ"},
        {"strewer line --help", "  --closed true|false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = test::runCommand(bin + " " + c.args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has(r.out, c.line)) << r.out;
    }
    auto r = test::runCommand(bin + " strewer biarc 0,0,0 1,0,0 10,0,10 0,0,1 0.5");
    EXPECT_EQ(r.code, 0) << r.out;
    // The same quarter circle as in the first biarc test, now with the full digits: z = 10 -
    // 7.07106781 = 2.92893219.
    EXPECT_TRUE(has(r.out, "  0.5  7.07106781 0 2.92893219\n")) << r.out;
}

}  // namespace
}  // namespace rv

// `rovantis road preview` over long roads: whatever the curves and hills, the road stays in the
// generator's height band (plus one ramp's climb), and without ramps it stays level.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/registry.h"
#include "run_command.h"

namespace rv::test {
namespace {

constexpr float kBand = 12;   // maxRoadHeight of the preview's scene
constexpr float kClimb = 4;   // what one ramp gains or loses
constexpr float kStart = -0.5f;

class RoadBand : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RoadBand, FiveThousandTilesStayInTheBand) {
    auto [hardness, hills] = GetParam();
    std::string cmd = std::string(RV_BINARY) + " road preview --tiles 5000 --seed 3 --roadHardess " +
                      std::to_string(hardness) + " --hillsPercentage " + std::to_string(hills) +
                      " --json --assets " RV_ASSETS_DIR;
    CommandResult r = runCommand("{ " + cmd + " 2>/dev/null; }");
    ASSERT_EQ(r.code, 0) << r.out;
    json j = json::parse(r.out);
    ASSERT_EQ(j["tilesBuilt"].get<int>(), 5000);
    double lo = j["minHeight"].get<double>(), hi = j["maxHeight"].get<double>();
    if (hills < 20) {
        // No ramps at all: banked stretches must not tip the road up or down.
        EXPECT_NEAR(lo, kStart, 0.01);
        EXPECT_NEAR(hi, kStart, 0.01);
    } else {
        EXPECT_GE(lo, -kBand - kClimb - 0.01);
        EXPECT_LE(hi, kBand + kClimb + 0.01);
        EXPECT_GT(j["ramps"].get<int>(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(HardnessAndHills, RoadBand,
                         testing::Combine(testing::Values(25, 55, 80, 100),
                                          testing::Values(0, 20, 50, 100)));

}  // namespace
}  // namespace rv::test

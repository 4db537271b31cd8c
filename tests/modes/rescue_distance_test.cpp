// The distance counter and a car put back on the road: the jump is not distance driven.
#include <gtest/gtest.h>

#include "fixture.h"
#include "modes/distance_counter.h"
#include "platform/run_report.h"

namespace rv {
namespace {

TEST(DistanceCounter, LeavesOutTheFrameInWhichTheCarWasPutBack) {
    test::World w;
    GameObject& car = w.make("Chassis");
    car.tag = "Player";
    GameObject& counterHost = w.make("gameScenario");
    auto& counter = w.add<distanceCounter>(counterHost);
    w.frame();
    for (int i = 0; i < 10; ++i) {
        car.transform().translate({0, 0, 1});
        w.frame();
    }
    EXPECT_EQ(counter.passedDistance, 10);
    // 500 m back in one frame, announced the way a rescue announces it.
    car.transform().translate({0, 500, -300});
    w.engine.report().add("player.rescues");
    w.frame();
    EXPECT_EQ(counter.passedDistance, 10);
    car.transform().translate({0, 0, 1});
    w.frame();
    EXPECT_EQ(counter.passedDistance, 11) << "counting goes on from the new place";
}

}  // namespace
}  // namespace rv

// The autopilot on an empty road: which key it picks for an axis, the lane path it builds from
// the markers, and steering back toward the lane.
#include "vehicles/autopilot.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/input.h"
#include "road_rig.h"

namespace rv {
namespace {

TEST(AutopilotKeys, PicksTheKeyThatBringsTheAxisClosest) {
    struct Case {
        float current, wanted;
        int key;
    };
    const float dt = 1.0f / 60;  // one frame moves a keyboard axis by 0.05
    const Case cases[] = {
        {0, 1, 1},         {0, -1, -1},
        {0, 0, 0},         {0.5f, 0.53f, 1},  // letting go would drop it further off
        {0.5f, 0.45f, 0},  {0.5f, 0.3f, 0},   // falling back is the way down
        {0.5f, -0.2f, -1},                    // reversal snaps through zero
        {0.02f, 0, 0},     {1, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Autopilot::keyToward(c.current, c.wanted, 3, 3, dt), c.key)
            << c.current << " -> " << c.wanted;
}

TEST(AutopilotKeys, NoCarMeansEveryKeyUp) {
    test::World w;
    w.input().setKey(Key::Up, true);
    w.input().setKey(Key::Left, true);
    Autopilot pilot;
    pilot.drive(w.engine);
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right}) EXPECT_FALSE(w.input().getKey(k));
    EXPECT_FALSE(pilot.last().hasCar);
}

TEST(AutopilotPath, FollowsTheMarkersInBuildOrderAtTheLaneOffset) {
    test::World w;
    // Three tiles heading +x: each tile's right is -z.
    test::laneTiles(w, 3, 90);
    auto path = Autopilot::lanePath(w.scene(), 1);
    ASSERT_EQ(path.size(), 6u);
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_NEAR(path[i].x, 20.0f * float(i), 1e-3f) << i;
        EXPECT_NEAR(path[i].z, -1, 1e-3f) << i;
    }
}

TEST(AutopilotSteering, SteersBackTowardTheLane) {
    struct Case {
        float carX;
        Key expected;
    };
    for (const Case& c : {Case{-4, Key::Right}, Case{6, Key::Left}}) {
        test::World w;
        test::laneTiles(w, 6);
        GameObject& car = w.make("Chassis", {c.carX, 0, 5});
        car.tag = "Player";
        Autopilot pilot;
        pilot.drive(w.engine);
        EXPECT_TRUE(w.input().getKey(c.expected)) << c.carX;
        EXPECT_TRUE(w.input().getKey(Key::Up));  // standing still on a straight: go
    }
}

}  // namespace
}  // namespace rv

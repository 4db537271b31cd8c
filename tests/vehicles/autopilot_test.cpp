// The autopilot on an empty road: which key it picks for an axis, the lane path it builds from
// the markers, and steering back toward the lane.
#include "vehicles/autopilot.h"

#include <gtest/gtest.h>

#include <cmath>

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

namespace rv {
namespace {

// Off the road or turned round, the car heads back onto the road and on along it, lifting off
// until it is slow enough to make the turn.
TEST(AutopilotRecovery, TurnsBackOntoTheRoadAndOnAlongIt) {
    struct Case {
        const char* what;
        Vec3 at;
        float yaw;    // degrees, 0 along the road (+z)
        float speed;  // m/s along the car's nose
        Key turn;     // the steering key it must hold
    };
    const Case cases[] = {
        {"on the grass, nose pointing away from the road", {14, 0, 40}, 90, 15, Key::Left},
        {"on the grass left of the road, nose out", {-14, 0, 40}, -90, 15, Key::Right},
        {"turned round on the road, nose to the left", {1.2f, 0, 40}, -170, 10, Key::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        test::laneTiles(w, 8);
        GameObject& car = w.make("Chassis", c.at);
        car.tag = "Player";
        car.transform().setEulerAngles({0, c.yaw, 0});
        auto& body = w.add<RigidBody>(car);
        body.useGravity = false;
        body.setVelocity(car.transform().forward() * c.speed);
        Autopilot pilot;
        pilot.drive(w.engine);
        EXPECT_TRUE(w.input().getKey(c.turn));
        EXPECT_EQ(std::fabs(pilot.last().steer), 1.0f) << "full lock";
        EXPECT_FALSE(w.input().getKey(Key::Up)) << "no throttle until it is round";
    }
}

}  // namespace
}  // namespace rv

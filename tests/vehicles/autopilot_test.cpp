// The autopilot on an empty road: which key it picks for an axis, the lane path it builds from
// the markers, and steering back toward the lane.
#include "vehicles/autopilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "fixture.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "road_rig.h"
#include "levels/trigger_props.h"
#include "vehicles/vehicle_traffic.h"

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

namespace rv {
namespace {

// Tiles of 40 m that turn by the given degrees (positive to the right), laid end to end along
// +z with their lane marker 2 m right of the centre line at mid-tile, as the road builds them.
void bendTiles(test::World& w, std::initializer_list<float> turns) {
    Vec3 at{0, 0, 0};
    float heading = 0;
    constexpr float kLength = 40;
    for (float turn : turns) {
        GameObject& tile = w.make("tile", at);
        tile.transform().setEulerAngles({0, heading, 0});
        const float th = turn * kDeg2Rad;
        auto local = [&](float f) {  // the centre line f of the way along, in the tile's frame
            if (std::fabs(th) < 1e-5f) return Vec3{0, 0, kLength * f};
            return Vec3{(kLength / th) * (1 - std::cos(f * th)), 0, (kLength / th) * std::sin(f * th)};
        };
        const float half = th / 2;
        w.make("laneR1", {}, &tile)
            .transform()
            .setLocalPosition(local(0.5f) + Vec3{std::cos(half), 0, -std::sin(half)} * 2);
        at = at + Quat::euler({0, heading, 0}) * local(1);
        heading += turn;
    }
}

// The line it plans: across the whole asphalt through a bend when nothing comes the other way,
// within its own lane where an oncoming car will be met, and on its lane along a straight.
TEST(AutopilotLine, UsesTheRoadsWidthUnlessACarComesTheOtherWay) {
    const Autopilot::Settings s;
    struct Case {
        const char* what;
        std::initializer_list<float> turns;
        bool oncoming;      // a car on the other lane 120 m ahead, coming at 15 m/s
        float minBefore;    // the line's offsets over the first 60 m: at most this low ...
        float maxInBend;    // ... and from 80 to 160 m at least this high
        float lowestAhead;  // and never below this over the first 120 m
    };
    const Case cases[] = {
        {"a right-hand bend, the road clear", {0, 0, 26, 26, 0, 0, 0, 0}, false, 0.5f, 2.6f, -s.lineEdge},
        {"the same bend, a car coming", {0, 0, 26, 26, 0, 0, 0, 0}, true, 1.2f, 2.6f, s.ownLaneFrom},
        {"a straight", {0, 0, 0, 0, 0, 0, 0, 0}, false, 1.2f, 1.1f, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        bendTiles(w, c.turns);
        GameObject& car = w.make("Chassis", {1.2f, 0, 5});
        car.tag = "Player";
        auto& body = w.add<RigidBody>(car);
        body.useGravity = false;
        body.setVelocity({0, 0, 30});
        if (c.oncoming) {
            GameObject& o = w.make("traffic_car(Clone)", {-2, 0, 125});
            auto& rb = w.add<RigidBody>(o);
            rb.useGravity = false;
            rb.setVelocity({0, 0, -15});
            w.add<vehicleScript>(o);
        }
        Autopilot pilot;
        pilot.drive(w.engine);
        const std::vector<float>& line = pilot.lineAcross();
        ASSERT_GT(line.size(), size_t(160 / s.lineStep));
        float minBefore = 1e9f, maxInBend = -1e9f, lowest = 1e9f;
        for (size_t i = 0; i < line.size(); ++i) {
            const float at = float(i) * s.lineStep;
            if (at <= 60) minBefore = std::min(minBefore, line[i]);
            if (at >= 80 && at <= 160) maxInBend = std::max(maxInBend, line[i]);
            if (at <= 120) lowest = std::min(lowest, line[i]);
            EXPECT_LE(std::fabs(line[i]), s.lineEdge + 1e-3f) << at;
        }
        EXPECT_LE(minBefore, c.minBefore);
        EXPECT_GE(maxInBend, c.maxInBend);
        EXPECT_GE(lowest, c.lowestAhead - 1e-3f);
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// In a slide (the car moving other than where its nose points) it steers the way the car moves
// and does not brake, even above the speed it wants: braking on the rear wheels spins the car.
TEST(AutopilotSlide, SteersIntoTheSlideAndNeverBrakesInIt) {
    struct Case {
        const char* what;
        float yaw;  // degrees of the nose off the road; the car moves straight along it
        bool countersteers;  // full lock to the left, against the nose's turn to the right
        bool brakes;
    };
    const Case cases[] = {
        {"nose 25 degrees right of the way it moves", 25, true, false},
        {"no slide", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        test::laneTiles(w, 3);  // 120 m of road: too short for the speed it has
        GameObject& car = w.make("Chassis", {1.2f, 0, 5});
        car.tag = "Player";
        car.transform().setEulerAngles({0, c.yaw, 0});
        auto& body = w.add<RigidBody>(car);
        body.useGravity = false;
        body.setVelocity({0, 0, 58});
        Autopilot pilot;
        pilot.drive(w.engine);
        EXPECT_LT(pilot.last().targetSpeed, 55.0f);
        EXPECT_EQ(pilot.last().steer <= -0.99f, c.countersteers) << pilot.last().steer;
        EXPECT_EQ(w.input().getKey(Key::Down), c.brakes);
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A hammer by the road (a hub with an 8 m arm turning over the lane next to it, as the tracks
// place them): the line keeps the car's side clear of the whole disc the arm sweeps, even where
// the least bent line would cut right through it; a prop whose sweep ends short of the asphalt
// changes nothing.
TEST(AutopilotLine, KeepsClearOfASpinningPropsSweep) {
    const Autopilot::Settings s;
    struct Case {
        const char* what;
        float hubAcross;  // metres right of the centre line, 0 for no prop
        float lowest;     // the line's lowest offset abreast of the hub (within 4 m), at least
    };
    // The bend turns left: without a prop the line cuts to the left edge there.
    const Case cases[] = {
        {"no prop", 0, -s.lineEdge},
        // The arm reaches 8.04 m from the hub, the car's side 1 m from its middle.
        {"a hammer on the left verge", -8.5f, -8.5f + 8.04f + 1.0f},
        {"a hammer 20 m out, short of the road", -20, -s.lineEdge},
    };
    float cutTo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        bendTiles(w, {0, 0, -26, -26, 0, 0, 0, 0});
        // The bend's middle, 120 m on: the start of the fourth tile (the centre line runs
        // through each tile's start and middle).
        const std::vector<Vec3> centre = Autopilot::lanePath(w.scene(), 0);
        ASSERT_GT(centre.size(), 8u);
        const size_t k = 6;
        const Vec3 along = (centre[k + 1] - centre[k - 1]).normalized();
        const Vec3 right{along.z, 0, -along.x};
        if (c.hubAcross != 0) {
            GameObject& hub = w.make("Hammer", centre[k] + right * c.hubAcross);
            w.add<RotationObstacle>(hub);
            GameObject& arm = w.make("Arm", {}, &hub);
            arm.transform().setLocalPosition({4, 1.2f, 0});
            w.add<BoxCollider>(arm).size = {8, 0.8f, 0.8f};
        }
        GameObject& car = w.make("Chassis", {1.2f, 0, 5});
        car.tag = "Player";
        auto& body = w.add<RigidBody>(car);
        body.useGravity = false;
        body.setVelocity({0, 0, 30});
        Autopilot pilot;
        pilot.drive(w.engine);
        const std::vector<float>& line = pilot.lineAcross();
        ASSERT_GT(line.size(), size_t(140 / s.lineStep));
        float lowest = 1e9f;
        for (size_t i = 0; i < line.size(); ++i) {
            const float at = 5 + float(i) * s.lineStep;  // the car starts 5 m on
            if (std::fabs(at - 120) <= 4) lowest = std::min(lowest, line[i]);
        }
        EXPECT_GE(lowest, c.lowest - 1e-3f);
        if (c.hubAcross == 0) {
            cutTo = lowest;
        } else if (c.hubAcross < -15) {
            EXPECT_NEAR(lowest, cutTo, 0.05f);
        }
    }
    EXPECT_LT(cutTo, -2.0f) << "the bend alone takes the line across to the left";
}

// The line starts the way the car moves, not in any direction it likes: moving out toward the
// verge, the line carries on out a little before it comes back, and the speed planned on it
// counts the turn back.
TEST(AutopilotLine, LeavesTheCarTheWayItMoves) {
    struct Case {
        const char* what;
        float course;  // degrees right of the road the car moves (and points)
    };
    const Case cases[] = {{"along the road", 0}, {"10 degrees out to the right", 10}};
    float target[2] = {0, 0}, firstStep[2] = {0, 0};
    for (int n = 0; n < 2; ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        test::World w;
        test::laneTiles(w, 8);
        GameObject& car = w.make("Chassis", {1.2f, 0, 5});
        car.tag = "Player";
        car.transform().setEulerAngles({0, c.course, 0});
        auto& body = w.add<RigidBody>(car);
        body.useGravity = false;
        body.setVelocity(car.transform().forward() * 40);
        Autopilot pilot;
        pilot.drive(w.engine);
        const std::vector<float>& line = pilot.lineAcross();
        ASSERT_GT(line.size(), 3u);
        firstStep[n] = line[1] - line[0];
        target[n] = pilot.last().targetSpeed;
        for (float o : line) EXPECT_LE(o, Autopilot::Settings{}.lineEdge + 1e-3f);
    }
    EXPECT_NEAR(firstStep[0], 0, 0.1f);
    EXPECT_GT(firstStep[1], 0.2f) << "on out first";
    EXPECT_LT(target[1], target[0] - 5) << "the turn back caps the speed";
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

GameObject& carOnRoad(test::World& w, Vec3 at, float speed) {
    GameObject& car = w.make("Chassis", at);
    car.tag = "Player";
    auto& body = w.add<RigidBody>(car);
    body.useGravity = false;
    body.setVelocity({0, 0, speed});
    return car;
}

// The road is read again when its tiles move, even though no object was added or removed: the
// line starts where the car now is against the moved road, and is planned again at once.
TEST(AutopilotPlan, SeesTheRoadMoveUnderTheCar) {
    test::World w;
    std::vector<GameObject*> tiles = test::laneTiles(w, 8);
    carOnRoad(w, {1.2f, 0, 5}, 30);
    Autopilot pilot;
    ASSERT_GT(pilot.settings().planEvery, 1) << "the case is the frame between plans";
    pilot.drive(w.engine);
    ASSERT_FALSE(pilot.lineAcross().empty());
    EXPECT_NEAR(pilot.lineAcross()[0], 1.2f, 1e-3f);
    for (GameObject* tile : tiles) {
        Vec3 p = tile->transform().localPosition();
        tile->transform().setLocalPosition({p.x + 3, p.y, p.z});
    }
    pilot.drive(w.engine);
    ASSERT_FALSE(pilot.lineAcross().empty());
    EXPECT_NEAR(pilot.lineAcross()[0], 1.2f - 3, 1e-3f);
}

// Between plans the car drives the line last planned, steered from where it is each frame; the
// planEvery-th frame plans the line again from there.
TEST(AutopilotPlan, SteersFromWhereTheCarIsBetweenPlans) {
    Autopilot::Settings s;
    s.planEvery = 3;
    test::World w;
    test::laneTiles(w, 8);
    GameObject& car = carOnRoad(w, {1.2f, 0, 5}, 20);
    Autopilot pilot(s);
    pilot.drive(w.engine);
    const std::vector<float> planned = pilot.lineAcross();
    ASSERT_FALSE(planned.empty());
    // Knocked 2.5 m to the left: the planned line lies to the right.
    car.transform().setPosition({-1.3f, 0, 5.5f});
    for (int frame = 1; frame < s.planEvery; ++frame) {
        pilot.drive(w.engine);
        EXPECT_EQ(pilot.lineAcross(), planned) << "frame " << frame << " drives the plan";
        EXPECT_GT(pilot.last().steer, 0.1f) << "frame " << frame;
        EXPECT_TRUE(w.input().getKey(Key::Right)) << "frame " << frame;
    }
    pilot.drive(w.engine);
    ASSERT_FALSE(pilot.lineAcross().empty());
    EXPECT_NEAR(pilot.lineAcross()[0], -1.3f, 1e-3f) << "planned again from where the car is";
}

}  // namespace
}  // namespace rv

// The autopilot among traffic: what it makes of the cars on the road ahead of it.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "road_rig.h"
#include "vehicles/autopilot.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {
namespace {

struct Car {
    Vec3 at;
    float speed;  // m/s along +z, negative for oncoming
};

struct Case {
    const char* what;
    std::vector<Car> traffic;
    bool passing;
    bool braking;  // holds Down
    bool inWay;    // a car counts as in the way ahead
    float line;    // the pass's line right of the centre when passing
};

// A straight road along +z, the player's car on its lane 5 m into it at 25 m/s; traffic is
// placed relative to it. Nothing is stepped: the
// autopilot decides from the poses and velocities alone.
TEST(AutopilotTraffic, YieldsOrOvertakesByWhatIsOnTheRoad) {
    const Autopilot::Settings s;
    const Case cases[] = {
        {"empty road", {}, false, false, false, 0},
        {"oncoming car in its own lane is no obstacle", {{{-2, 0, 40}, -15}}, false, false, false, 0},
        {"car off the road", {{{9, 0, 30}, 0}}, false, false, false, 0},
        {"slow car ahead, the other line free", {{{2, 0, 30}, 10}}, true, false, true, s.passOffset},
        {"slow car ahead, a car coming the other way: by the grass",
         {{{2, 0, 30}, 10}, {{-2, 0, 110}, -15}},
         true,
         false,
         true,
         s.vergeOffset},
        {"slow car ahead, the other line and the grass taken",
         {{{2, 0, 20}, 10}, {{-2, 0, 110}, -15}, {{6.5f, 0, 40}, 0}},
         false,
         true,
         true,
         0},
        {"car ahead as fast as we want to go", {{{2, 0, 40}, 58}}, false, false, true, 0},
        {"stopped car close ahead, the other line and the grass taken",
         {{{2, 0, 14}, 0}, {{-2, 0, 40}, -15}, {{6.5f, 0, 30}, 0}},
         false,
         true,
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        test::laneTiles(w, 8, 0, true);
        GameObject& me = w.make("Chassis", {1.2f, 0, 5});
        me.tag = "Player";
        auto& body = w.add<RigidBody>(me);
        body.useGravity = false;
        body.setVelocity({0, 0, 25});
        for (const Car& t : c.traffic) {
            GameObject& o = w.make("traffic_car(Clone)", t.at + Vec3{0, 0, 5});
            auto& rb = w.add<RigidBody>(o);
            rb.useGravity = false;
            rb.setVelocity({0, 0, t.speed});
            w.add<vehicleScript>(o);
        }
        Autopilot pilot;
        pilot.drive(w.engine);
        ASSERT_TRUE(pilot.last().hasCar);
        EXPECT_NEAR(pilot.last().speed, 25, 1e-3f);
        EXPECT_EQ(pilot.last().passing, c.passing);
        EXPECT_EQ(pilot.last().passLine, c.line);
        EXPECT_EQ(w.input().getKey(Key::Down), c.braking);
        EXPECT_EQ(pilot.last().trafficGap >= 0, c.inWay);
    }
}

}  // namespace
}  // namespace rv

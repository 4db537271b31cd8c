// The traffic car: its first target, the marker scan's limits, the bend penalty, stopping for
// good and removing itself.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/physics.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {
namespace {

// A traffic car at the origin facing +z, driven and steered on one axle, with a chassis 10
// units away so distance removal stays out of the way unless a test moves it.
class Traffic : public testing::Test {
  protected:
    // Declared first because the initialisers below create their objects in this world. The
    // references and the script pointer are good only while those objects live in it.
    test::World w;
    GameObject& chassis = w.make("Chassis", {10, 0, 0});
    GameObject& car = w.make("traffic_car(Clone)");
    WheelCollider& left = w.add<WheelCollider>(w.make("wheelL", {-0.8f, 0, 0}, &car));
    WheelCollider& right = w.add<WheelCollider>(w.make("wheelR", {0.8f, 0, 0}, &car));
    WheelCollider& idleLeft = w.add<WheelCollider>(w.make("rearL", {-0.8f, 0, -2}, &car));
    WheelCollider& idleRight = w.add<WheelCollider>(w.make("rearR", {0.8f, 0, -2}, &car));
    vehicleScript* script = nullptr;
    // Turns false once the car is destroyed, so tests of removal ask this handle and leave `car`
    // and `script` alone, which would dangle by then.
    Ref<GameObject> carRef{&car};

    void SetUp() override {
        w.add<RigidBody>(car).mass = 1200;
        script = &w.add<vehicleScript>(car);
        script->maxSteeringAngle = 30;
        // The second axle has both flags off, so a test can tell wheels that get torque, brake and
        // steering from wheels that must keep all three at zero.
        script->axleInfos = {{&left, &right, true, true}, {&idleLeft, &idleRight, false, false}};
    }
    // With a `tile` the marker becomes its child and goes when the tile is destroyed; without one
    // it stands alone in the scene.
    GameObject& marker(const char* name, Vec3 at, GameObject* tile = nullptr) {
        return w.make(name, at, tile);
    }
    // A marker `distance` away at `bearing` degrees (positive to the right) from the car's nose.
    GameObject& markerAt(float distance, float bearing, const char* name = "laneR1") {
        // Sine goes to x and cosine to z because the nose points along +z: distance 50 at bearing
        // -45 gives about (-35.4, 0, 35.4). The car's pose is not read, so this holds only while
        // the car is at the origin and unturned.
        float r = bearing * kDeg2Rad;
        return marker(name, {distance * std::sin(r), 0, distance * std::cos(r)});
    }
    void step(int n = 1) { w.physicsSteps(n); }
};

// The right-lane marker is the nearer one, at 20 against 30, so the laneL1 row passes only if the
// lane name outranks distance. Names match exactly: upper case falls back too, and the script
// writes the lane it settled on back into its own field.
TEST_F(Traffic, UnknownLaneNamesFallBackToTheRightLane) {
    struct Case {
        const char* given;
        const char* lane;
    };
    const Case cases[] = {{"", "laneR1"},
                          {"laneL1", "laneL1"},
                          {"laneR1", "laneR1"},
                          {"laneL2", "laneR1"},
                          {"LANEL1", "laneR1"}};
    for (const Case& c : cases) {
        test::World w2;
        GameObject& r = w2.make("laneR1", {0, 0, 20});
        GameObject& l = w2.make("laneL1", {0, 0, 30});
        GameObject& c2 = w2.make("car");
        auto& s = w2.add<vehicleScript>(c2);
        // Must be set before the first step, because start-up runs in that step and picks the
        // target from this name.
        s.nameWP_GO = c.given;
        w2.physicsSteps(1);
        EXPECT_EQ(s.nameWP_GO, c.lane) << '"' << c.given << '"';
        EXPECT_EQ(s.target(), std::string(c.lane) == "laneR1" ? &r : &l) << '"' << c.given << '"';
    }
}

TEST_F(Traffic, StartUpPrefersTheNearestMarkerAhead) {
    struct Place {
        Vec3 at;
        const char* lane;
        bool wanted;
    };
    struct Case {
        const char* what;
        std::vector<Place> markers;
    };
    // Each row has one wanted marker. Start-up looks ahead first and turns to markers behind only
    // when none ahead is in range; a bearing of exactly 90 degrees counts as behind. So in the
    // "nearest behind" row (-10, 0, 0) wins at distance 10 over 12 and 40.
    const Case cases[] = {
        {"nearer behind, farther ahead",
         {{{0, 0, -10}, "laneR1", false}, {{1, 0, 30}, "laneR1", true}}},
        {"nearest of those ahead", {{{0, 0, 40}, "laneR1", false}, {{-3, 0, 25}, "laneR1", true}}},
        // Unlike a scan, start-up has no minimum distance.
        {"close ahead counts", {{{0, 0, 2}, "laneR1", true}, {{0, 0, 30}, "laneR1", false}}},
        {"first of equals ahead", {{{4, 0, 20}, "laneR1", true}, {{-4, 0, 20}, "laneR1", false}}},
        {"90 degrees is not ahead", {{{10, 0, 0}, "laneR1", false}, {{0, 0, 60}, "laneR1", true}}},
        {"nothing ahead: nearest behind",
         {{{0, 0, -40}, "laneR1", false},
          {{-10, 0, 0}, "laneR1", true},
          {{0, 0, -12}, "laneR1", false}}},
        {"first of equals behind", {{{0, 0, -20}, "laneR1", true}, {{20, 0, 0}, "laneR1", false}}},
        {"other lane ahead is ignored",
         {{{0, 0, 10}, "laneL1", false}, {{0, 0, -20}, "laneR1", true}}},
        {"150 ahead is out of range",
         {{{0, 0, 150}, "laneR1", false}, {{0, 0, -100}, "laneR1", true}}},
    };
    for (const Case& c : cases) {
        test::World w2;
        w2.make("Chassis");
        GameObject& c2 = w2.make("car");
        auto& s = w2.add<vehicleScript>(c2);
        GameObject* want = nullptr;
        for (const Place& p : c.markers) {
            GameObject& m = w2.make(p.lane, p.at);
            if (p.wanted) want = &m;
        }
        s.onStart();  // start-up alone: a first step could already scan on
        EXPECT_EQ(s.target(), want) << c.what;
    }
}

TEST_F(Traffic, StartUpRangeIsStrictlyBelow150) {
    struct Case {
        float distance;
        bool found;
    };
    for (const Case& c : {Case{150, false}, Case{149.99f, true}, Case{151, false}}) {
        test::World w2;
        w2.make("laneR1", {0, 0, c.distance});
        GameObject& c2 = w2.make("car");
        auto& s = w2.add<vehicleScript>(c2);
        // Both handles are taken before the step, since a car that finds no target is destroyed
        // within it and `c2` and `s` would then refer to nothing.
        Ref<GameObject> alive(&c2);
        Ref<vehicleScript> script(&s);
        w2.physicsSteps(1);
        // A car without a target removes itself at its first physics step; only a car still
        // there can be asked for its target.
        EXPECT_EQ(bool(alive), c.found) << c.distance;
        if (script) {
            EXPECT_EQ(script->target() != nullptr, c.found) << c.distance;
        }
    }
}

// The fixture's chassis was made earlier and stands nearer, 10 units away against 50, so this
// passes only if scene order decides and not distance.
TEST_F(Traffic, LastChassisInSceneOrderIsThePlayer) {
    GameObject& later = w.make("Chassis", {0, 0, 50});
    // The car needs a target here, or it would remove itself in the step and `script` could not be
    // asked.
    markerAt(20, 0);
    step();
    EXPECT_EQ(script->player(), &later);
}

// A step applies the torque and angle worked out before it and then computes new ones. The marker
// at -45 degrees therefore calls for steering, yet the wheels still get angle 0 and the starting
// torque of 500. The odd brake value of 40 shows that the brake field reaches the wheels as it is.
TEST_F(Traffic, FirstStepDrivesWithStartUpTorqueAndNoSteering) {
    markerAt(50, -45);
    script->brakePower = 40;
    step();
    EXPECT_EQ(left.motorTorque, 500);
    EXPECT_EQ(right.motorTorque, 500);
    EXPECT_EQ(left.steerAngle, 0);
    EXPECT_EQ(left.brakeTorque, 40);
    EXPECT_EQ(right.brakeTorque, 40);
    // The idle axle only has its meshes placed.
    EXPECT_EQ(idleLeft.motorTorque, 0);
    EXPECT_EQ(idleLeft.brakeTorque, 0);
    EXPECT_EQ(idleRight.steerAngle, 0);
}

TEST_F(Traffic, SteeringIsTheClampedBearingAndBendsCostTorque) {
    struct Case {
        float bearing, limit;
        float steer;
        int torque;
    };
    // The torques fit 500 less 5 for each degree of the floored angle: -10.5 floors to -11, which
    // costs 55 and leaves 445, while 10.5 floors to 10 and leaves 450. At 120 degrees the cost
    // would be 600, so the result is held at 0. The limit of 180 lets such angles through
    // unclamped.
    const Case cases[] = {
        {0, 30, 0, 500},           {-60, 30, -30, 350},      // clamped to the limit
        {60, 30, 30, 350},         {-0.5f, 30, -0.5f, 495},  // floor, not truncation
        {0.5f, 30, 0.5f, 500},     {10.5f, 30, 10.5f, 450},
        {-10.5f, 30, -10.5f, 445}, {120, 180, 120, 0},  // never negative
        {-150, 180, -150, 0},      {20, 0, 0, 500},     // a car that cannot steer keeps full torque
    };
    for (const Case& c : cases) {
        test::World w2;
        GameObject& c2 = w2.make("car");
        auto& wl = w2.add<WheelCollider>(w2.make("wl", {}, &c2));
        auto& wr = w2.add<WheelCollider>(w2.make("wr", {}, &c2));
        auto& s = w2.add<vehicleScript>(c2);
        s.maxSteeringAngle = c.limit;
        s.axleInfos = {{&wl, &wr, true, true}};
        float r = c.bearing * kDeg2Rad;
        // At 50 units the marker is too far off to start a scan, so it stays the target for both
        // steps. At 120 and -150 degrees it lies behind the car and is taken only because start-up
        // finds nothing ahead.
        w2.make("laneR1", {50 * std::sin(r), 0, 50 * std::cos(r)});
        w2.physicsSteps(2);  // the second step applies what the first computed
        SCOPED_TRACE(testing::Message() << "bearing " << c.bearing << " limit " << c.limit);
        EXPECT_NEAR(s.steeringAngle(), c.steer, 1e-3f);
        EXPECT_EQ(s.motorPower, c.torque);
        EXPECT_NEAR(wl.steerAngle, c.steer, 1e-3f);
        EXPECT_NEAR(wr.steerAngle, c.steer, 1e-3f);
        EXPECT_EQ(wl.motorTorque, float(c.torque));
        EXPECT_EQ(wr.motorTorque, float(c.torque));
    }
}

TEST_F(Traffic, BearingIsMeasuredInTheCarsOwnFrame) {
    // Measured in world axes the marker would be at 90 degrees and the steering clamped to 30; in
    // the car's frame it is dead ahead and gives 0.
    car.transform().setEulerAngles({0, 90, 0});  // nose along world +x
    GameObject& ahead = marker("laneR1", {40, 0, 0});
    step(2);
    EXPECT_EQ(script->target(), &ahead);
    EXPECT_NEAR(script->steeringAngle(), 0, 1e-3f);
    // Moved to world +z, the marker is now on the car's left.
    ahead.transform().setPosition({0, 0, 40});
    // One step is enough because the test reads the computed angle, not the wheels'. The bearing
    // is now about -90, clamped to the limit of 30.
    step();
    EXPECT_FLOAT_EQ(script->steeringAngle(), -30);
}

// A scan runs when the target is nearer than 5: the car starts 3 units from its first target.
class TrafficScan : public Traffic {
  protected:
    GameObject* first = nullptr;
    void SetUp() override {
        // The base set-up goes first, as it adds the script and fills the axles the scan tests
        // rely on.
        Traffic::SetUp();
        first = &marker("laneR1", {0, 0, 3});
    }
};

TEST_F(TrafficScan, PicksTheNearestMarkerAheadBeyondSix) {
    struct Place {
        Vec3 at;
        bool wanted;
    };
    struct Case {
        const char* what;
        std::vector<Place> markers;
    };
    // Distances must be above 6 and below 150, and bearings strictly within 90 degrees to either
    // side. In the 90 degrees row, (9, 0, 5) is about 10.3 away at 61 degrees and wins although
    // both skipped markers are nearer, at 10.
    const Case cases[] = {
        {"nearest ahead", {{{0, 0, 20}, false}, {{1, 0, 12}, true}, {{-1, 0, 30}, false}}},
        {"6 is too near", {{{0, 0, 6}, false}, {{0, 0, 6.01f}, true}}},
        {"behind is skipped", {{{0, 0, -7}, false}, {{2, 0, 40}, true}}},
        {"90 degrees is not ahead", {{{10, 0, 0}, false}, {{-10, 0, 0}, false}, {{9, 0, 5}, true}}},
        {"149.99 counts", {{{0, 0, 149.99f}, true}}},
        {"first of equals", {{{5, 0, 20}, true}, {{-5, 0, 20}, false}}},
        {"other lane ignored", {{{0, 0, 10}, false}, {{0, 0, 50}, true}}},
    };
    for (const Case& c : cases) {
        test::World w2;
        GameObject& c2 = w2.make("car");
        w2.make("Chassis");
        auto& s = w2.add<vehicleScript>(c2);
        // Start-up has no minimum distance, so it takes this marker, and being nearer than 5 it
        // sets off the scan in the same step. The scan cannot pick it again, since it is not
        // beyond 6.
        w2.make("laneR1", {0, 0, 3});
        GameObject* want = nullptr;
        // `Place` holds no lane, so the row is recognised by its text: change the two strings
        // together, or its first marker lands in the car's own lane.
        bool otherLane = std::string(c.what) == "other lane ignored";
        for (size_t i = 0; i < c.markers.size(); ++i) {
            const char* name = otherLane && i == 0 ? "laneL1" : "laneR1";
            GameObject& m = w2.make(name, c.markers[i].at);
            if (c.markers[i].wanted) want = &m;
        }
        w2.physicsSteps(1);
        EXPECT_EQ(s.target(), want) << c.what;
        EXPECT_FALSE(s.stoppedForGood()) << c.what;
    }
}

// Each row puts the only other marker just outside one limit of the scan. Unlike start-up, the
// scan does not fall back to markers behind, so the car brakes for good instead of turning round.
TEST_F(TrafficScan, NothingAheadStopsTheCarForGood) {
    struct Case {
        const char* what;
        Vec3 at;
    };
    const Case cases[] = {{"exactly 6", {0, 0, 6}},
                          {"bearing 90", {10, 0, 0}},
                          {"bearing -90", {-10, 0, 0}},
                          {"behind", {0, 0, -20}},
                          {"exactly 150", {0, 0, 150}}};
    for (const Case& c : cases) {
        test::World w2;
        GameObject& c2 = w2.make("car");
        w2.make("Chassis");
        auto& s = w2.add<vehicleScript>(c2);
        GameObject& old = w2.make("laneR1", {0, 0, 3});
        w2.make("laneR1", c.at);
        w2.physicsSteps(1);
        EXPECT_TRUE(s.stoppedForGood()) << c.what;
        EXPECT_EQ(s.brakePower, 1000) << c.what;
        // Keeping the old target matters: a car without one removes itself, while this one has to
        // remain standing on the road.
        EXPECT_EQ(s.target(), &old) << c.what << ": the old target stays";
    }
}

TEST_F(TrafficScan, StoppedCarStaysBrakedWhenMarkersAppearAhead) {
    step();  // nothing else in the lane: stops for good
    ASSERT_TRUE(script->stoppedForGood());
    // The first step only decided to stop; the wheels receive zero torque and the full brake in
    // the steps after it.
    step(2);
    EXPECT_EQ(left.motorTorque, 0);
    EXPECT_EQ(left.brakeTorque, 1000);
    EXPECT_EQ(right.brakeTorque, 1000);
    // A new tile ahead: the scan, still running every step near the old target, finds it.
    GameObject& next = marker("laneR1", {0, 0, 25});
    step(3);
    // The target moves on, but the stop is final: motor power stays 0 and the brake stays at 1000.
    EXPECT_EQ(script->target(), &next);
    EXPECT_EQ(script->motorPower, 0);
    EXPECT_EQ(left.motorTorque, 0);
    EXPECT_EQ(left.brakeTorque, 1000);
    EXPECT_TRUE(bool(carRef));
}

TEST_F(Traffic, OppositeLanesNeverShareMarkers) {
    // Both cars stand at the origin facing opposite ways. Each starts on its lane's near marker,
    // about 3.6 away, and the scan in the same step moves it on to the far one. For the oncoming
    // car, negative z is ahead.
    GameObject& r1 = marker("laneR1", {2, 0, 3});
    GameObject& r2 = marker("laneR1", {2, 0, 30});
    GameObject& l1 = marker("laneL1", {-2, 0, -3});
    GameObject& l2 = marker("laneL1", {-2, 0, -30});
    GameObject& oncoming = w.make("oncoming");
    oncoming.transform().setEulerAngles({0, 180, 0});
    auto& other = w.add<vehicleScript>(oncoming);
    other.nameWP_GO = "laneL1";
    script->nameWP_GO = "laneR1";
    step();
    EXPECT_EQ(script->target(), &r2);
    EXPECT_EQ(other.target(), &l2);
    (void)r1;
    (void)l1;
}

TEST_F(Traffic, RemovedWithTheTileOfItsTarget) {
    GameObject& tile = w.make("road_straight(Clone)", {0, 0, 0});
    marker("laneR1", {0, 0, 20}, &tile);
    step();
    ASSERT_NE(script->target(), nullptr);
    w.scene().destroy(tile);
    step();  // the tile goes at the end of this frame; the car still saw its target
    EXPECT_TRUE(bool(carRef));
    step();  // no target at this step: gone at the end of the frame
    EXPECT_FALSE(bool(carRef));
}

TEST_F(Traffic, RemovedBeyond200FromTheChassis) {
    struct Case {
        float distance;
        bool stays;
    };
    for (const Case& c :
         {Case{200, true}, Case{200.05f, false}, Case{199, true}, Case{500, false}}) {
        test::World w2;
        GameObject& ch = w2.make("Chassis", {0, 0, -c.distance});
        GameObject& c2 = w2.make("car");
        w2.add<vehicleScript>(c2);
        // Gives the car a target 40 ahead, so that only the distance to the chassis can remove it.
        // Exactly 200 still stays.
        w2.make("laneR1", {0, 0, 40});
        Ref<GameObject> alive(&c2);
        w2.physicsSteps(1);
        EXPECT_EQ(bool(alive), c.stays) << c.distance;
        (void)ch;
    }
}

TEST_F(Traffic, ChassisIsMeasuredWhereItIsNow) {
    markerAt(40, 0);
    step();
    // The first step passed with the chassis 10 units away, so removal now shows that its position
    // is read again at each step.
    chassis.transform().setPosition({0, 0, -250});
    step();
    EXPECT_FALSE(bool(carRef));
}

TEST_F(Traffic, WithoutAChassisOnlyTheTargetDecides) {
    // Renamed before the first step, so start-up finds no player. Had it counted, the car about
    // 1000 units away would be removed at once; the marker 40 ahead keeps it alive.
    chassis.setName("Body");
    car.transform().setPosition({0, 0, -1000});
    marker("laneR1", {0, 0, -960});
    step(5);
    EXPECT_TRUE(bool(carRef));
    EXPECT_EQ(script->player(), nullptr);
}

TEST(TrafficContent, BrokenCarsFailToLoadNamingTheField) {
    test::World w;
    struct Case {
        const char* json;
        const char* where;
    };
    // The reported place is as deep as the fault allows: a null wheel is named down to its axle
    // and field, whereas a missing axle list can only be pinned on the component.
    const Case cases[] = {
        {R"({"components": [{"type": "vehicleScript", "axleInfos": [{"leftWheel": null}]}]})",
         "/components/0/axleInfos/0/leftWheel"},
        {R"({"components": [{"type": "vehicleScript"}]})", "/components/0"},
    };
    for (const Case& c : cases) {
        try {
            w.templateJson(c.json);
            // Reached only if the load did not throw. It records a failure without ending the
            // test, so the remaining rows still run.
            ADD_FAILURE() << c.json << " loaded";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.where(), c.where) << e.what();
        }
    }
}

}  // namespace
}  // namespace rv

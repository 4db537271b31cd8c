// Traffic car templates on Bullet, on a chain of the game's own road tiles: each car follows its
// lane from marker to marker through curves, banks and ramps without leaving the asphalt or
// tipping over, and brakes to a stand when the markers run out.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "road_rig.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {
namespace {

const char* const kCars[] = {"traffic_car_sedan", "traffic_car_van", "traffic_car_compact"};

// Keeps a stand-in chassis on the car so the 200-unit limit never ends the drive.
struct Follow : Component {
    Ref<GameObject> target;
    void onPhysicsStep() override {
        if (GameObject* t = target.get()) transform().setPosition(t->transform().position());
    }
};

using Road = test::TileChain;

// The tiles chained as the generator joins them, rolled curves brought back to level by two
// banked tiles each, with room to stop at both ends: the first and last `bareEnds` tiles lose
// their markers.
Road buildRoad(test::World& w, const std::vector<std::string>& kinds, int bareEnds = 2) {
    Road road = test::chainTiles(w, kinds);
    for (size_t i = 0; i < road.tiles.size(); ++i)
        if (int(i) < bareEnds || i + bareEnds >= road.tiles.size())
            for (const char* lane : {"laneR1", "laneL1"})
                road.tiles[i]->transform().find(lane)->object().setName("spare");
    return road;
}

// Bends of all five grades, banked curves with their way back to level, and a hill.
const std::vector<std::string> kWindingRoad = {
    "road_straight",     "road_straight",   "road_right_light", "road_right_medium",
    "road_right_hard",   "road_lean_left",  "road_lean_left",   "road_straight",
    "road_left_extreme", "road_lean_right", "road_lean_right",  "road_left_easy",
    "road_up",           "road_straight",   "road_down",        "road_right_extreme",
    "road_lean_left",    "road_lean_left",  "road_left_medium", "road_straight",
    "road_straight",     "road_straight",
};

struct Drive {
    std::vector<GameObject*> targets;  // in the order the car took them
    std::vector<GameObject*> markers;  // of its lane, in scene order
    int offAsphalt = 0;                // physics steps with the car's middle not over the asphalt
    int dustOnAsphalt = 0;             // physics steps over the asphalt with the dust still on
    float leastUp = 1;
    float topKmh = 0;
    float endKmh = 0;
    bool stopped = false;
    bool removed = false;
};

Drive drive(test::World& w, const Road& road, const char* carName, const char* lane,
            double seconds) {
    Drive d;
    // Dropped onto the start of its lane, facing the way the lane runs.
    Vec3 at;
    Quat heading;
    if (std::string(lane) == "laneR1") {
        heading = Quat::identity();
        at = {2, 1.5f, 2};
    } else {
        heading = Quat::euler(road.endEuler + Vec3{0, 180, 0});
        at = road.endPosition + heading * Vec3{2, 2, 2};
    }
    GameObject* car = w.scene().instantiate(
        w.engine.content().loadTemplate(std::string("templates/") + carName), at, heading);
    auto* script = car->getComponent<vehicleScript>();
    script->nameWP_GO = lane;
    auto* body = car->getComponent<RigidBody>();
    ParticleEmitter* dust = script->dustGenerator.get();
    dust->emitting = true;  // the first probe that meets the asphalt must switch it off
    GameObject& chassis = w.make("Chassis", at);
    w.add<Follow>(chassis).target = car;

    d.markers = w.scene().findAllByName(lane);
    Ref<GameObject> alive(car);
    const double t0 = w.time().time;
    while (w.time().time - t0 < seconds && alive) {
        w.physicsSteps(1);
        if (!alive) break;
        GameObject* target = script->target();
        if (target && (d.targets.empty() || d.targets.back() != target))
            d.targets.push_back(target);
        if (!script->stoppedForGood()) d.leastUp = std::min(d.leastUp, car->transform().up().y);
        float kmh = body->speed() * 3.6f;
        d.topKmh = std::max(d.topKmh, kmh);
        d.endKmh = kmh;
        RaycastHit hit;
        if (w.time().time - t0 > 1 && !script->stoppedForGood() &&
            (!w.engine.physics().raycast(car->transform().transformPoint({0, 1, 0}), -Vec3::up(),
                                         hit, 5) ||
             hit.object->name() != "asphalt"))
            ++d.offAsphalt;
        d.stopped = script->stoppedForGood();
    }
    d.removed = !alive;
    return d;
}

TEST(TrafficCarOnRoad, EveryCarFollowsBothLanesToTheEndAndStops) {
    for (const char* name : kCars)
        for (const char* lane : {"laneR1", "laneL1"}) {
            SCOPED_TRACE(testing::Message() << name << " on " << lane);
            test::World w;
            Road road = buildRoad(w, kWindingRoad);
            Drive d = drive(w, road, name, lane, 60);
            // Oncoming traffic meets the markers in reverse scene order.
            std::vector<GameObject*> want = d.markers;
            if (std::string(lane) == "laneL1") std::reverse(want.begin(), want.end());
            EXPECT_EQ(d.targets, want);
            EXPECT_EQ(d.offAsphalt, 0);
            EXPECT_EQ(d.dustOnAsphalt, 0);
            EXPECT_GT(d.leastUp, 0.95f);
            EXPECT_GT(d.topKmh, 40);
            EXPECT_LT(d.topKmh, 90);
            EXPECT_TRUE(d.stopped);
            EXPECT_LT(d.endKmh, 1);
            EXPECT_FALSE(d.removed);
        }
}

TEST(TrafficCarTemplates, CarryTheCarAndNoChassis) {
    for (const char* name : kCars) {
        SCOPED_TRACE(name);
        test::World w;
        GameObject* car =
            w.scene().instantiate(w.engine.content().loadTemplate(std::string("templates/") + name),
                                  {}, Quat::identity());
        auto* script = car->getComponent<vehicleScript>();
        ASSERT_NE(script, nullptr);
        EXPECT_NE(car->getComponent<RigidBody>(), nullptr);
        EXPECT_NE(script->dustGenerator.get(), nullptr);
        EXPECT_TRUE(w.scene().findAllByName("Chassis").empty());
        int wheels = 0;
        for (auto& axle : script->axleInfos)
            for (WheelCollider* wheel : {axle.leftWheel.get(), axle.rightWheel.get()}) {
                ASSERT_NE(wheel, nullptr);
                ++wheels;
                ASSERT_GT(wheel->transform().childCount(), 0);
                EXPECT_NE(wheel->transform().child(0)->object().getComponent<MeshRenderer>(),
                          nullptr);
            }
        EXPECT_EQ(wheels, 4);
    }
}

}  // namespace
}  // namespace rv

// The player's car template on Bullet: it meets the scene contract, reaches 100 km/h on a flat
// mesh road, stays steady at 200 km/h over the seams between tiles, reverses and turns, and
// throws dust off the asphalt only; an engine that draws nothing drives the countdown as one that
// draws does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "car_rig.h"
#include "fixture.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "road_rig.h"
#include "vehicles/autopilot.h"
#include "vehicles/vehicle_player.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {
namespace {

constexpr float kTile = 40;  // the game's straight tile

struct Car {
    GameObject* root = nullptr;
    GameObject* chassis = nullptr;
    RigidBody* body = nullptr;
    vehiclePlayerScript* script = nullptr;
    ParticleEmitter* dust = nullptr;
    float kmh() const { return body->speed() * 3.6f; }
    Vec3 at() const { return chassis->transform().position(); }
    float upright() const { return chassis->transform().up().y; }
    int grounded() const {
        int n = 0;
        for (auto& a : script->axleInfos)
            n += a.leftWheel->isGrounded() + a.rightWheel->isGrounded();
        return n;
    }
};

// Places the template the way a scene file does, so the root keeps the name "player_vehicle".
Car placeCar(test::World& w, Vec3 at) {
    auto scene = w.engine.content().parseScene(
        R"({"objects": [{"template": "templates/player_vehicle", "position": [)" +
            std::to_string(at.x) + "," + std::to_string(at.y) + "," + std::to_string(at.z) + "]}]}",
        "cars.json", "cars");
    Car c;
    c.root = w.scene().copyTrees(scene->roots, nullptr, nullptr).front();
    c.chassis = &c.root->transform().find("Chassis")->object();
    c.body = c.chassis->getComponent<RigidBody>();
    c.script = c.chassis->getComponent<vehiclePlayerScript>();
    c.dust = c.script->dustGenerator.get();
    return c;
}

TEST(PlayerCarTemplate, MeetsTheSceneContract) {
    test::World w;
    Car car = placeCar(w, {});
    EXPECT_EQ(car.root->name(), "player_vehicle");
    EXPECT_EQ(w.scene().findAllByName("Chassis").size(), 1u);
    EXPECT_EQ(car.chassis->tag, "Player");
    EXPECT_EQ(w.scene().findWithTag("Player"), car.chassis);
    ASSERT_NE(car.body, nullptr);
    EXPECT_FLOAT_EQ(car.body->mass, 1500);
    EXPECT_NE(car.chassis->getComponent<BoxCollider>(), nullptr);
    ASSERT_NE(car.script, nullptr);
    EXPECT_FLOAT_EQ(car.script->maxMotorTorque, 1500);
    ASSERT_NE(car.dust, nullptr);
    EXPECT_TRUE(car.dust->object().transform().isChildOf(car.chassis->transform()));

    std::set<WheelCollider*> wheels;
    int driven = 0, steered = 0;
    for (auto& axle : car.script->axleInfos) {
        driven += axle.motor;
        steered += axle.steering;
        for (WheelCollider* wheel : {axle.leftWheel.get(), axle.rightWheel.get()}) {
            ASSERT_NE(wheel, nullptr);
            wheels.insert(wheel);
            EXPECT_EQ(wheel->attachedRigidbody(), nullptr);  // set up lazily, before the first step
            Transform* mesh = wheel->transform().child(0);
            ASSERT_NE(mesh, nullptr) << wheel->object().name();
            auto* filter = mesh->object().getComponent<MeshFilter>();
            ASSERT_NE(filter, nullptr) << wheel->object().name();
            EXPECT_EQ(filter->shape.name(), "carWheel");
            EXPECT_NE(mesh->object().getComponent<MeshRenderer>(), nullptr);
        }
    }
    EXPECT_EQ(wheels.size(), 4u);
    EXPECT_GE(driven, 1);
    EXPECT_GE(steered, 1);
    w.physicsSteps(1);
    for (WheelCollider* wheel : wheels) EXPECT_EQ(wheel->attachedRigidbody(), car.body);
}

class PlayerCarOnRoad : public testing::Test {
  protected:
    test::World w;
    Car car;
    void SetUp() override {
        test::stripRoad(w, 32, kTile);
        car = placeCar(w, {2, 0, 5});
        w.seconds(1);  // settle on the springs
    }
    // Full throttle until `kmh` or `limit` seconds; the time taken, or the limit.
    double accelerateTo(float kmh, double limit) {
        test::holdDrive(w, 1);
        double t0 = w.time().time;
        while (car.kmh() < kmh && w.time().time - t0 < limit) w.physicsSteps(1);
        return w.time().time - t0;
    }
};

TEST_F(PlayerCarOnRoad, StandsLevelOnAllFourWheels) {
    EXPECT_EQ(car.grounded(), 4);
    EXPECT_GT(car.upright(), 0.999f);
    EXPECT_LT(car.kmh(), 0.5f);
}

TEST_F(PlayerCarOnRoad, ReachesHundredInAFewSeconds) {
    double t = accelerateTo(100, 15);
    RecordProperty("secondsTo100", std::to_string(t));
    EXPECT_LT(t, 8.0);
    EXPECT_NEAR(car.at().x, 2, 0.1f);  // straight ahead, no pull to a side
    EXPECT_GT(car.upright(), 0.999f);
}

TEST_F(PlayerCarOnRoad, SteadyAtTwoHundredOverTheSeams) {
    double t = accelerateTo(200, 30);
    RecordProperty("secondsTo200", std::to_string(t));
    ASSERT_GE(car.kmh(), 200) << "after " << t << " s";
    // Three more seconds flat out: more than four tile seams go under the wheels.
    const float startZ = car.at().z;
    const float restY = car.at().y;
    float lowY = restY, highY = restY, leastUp = 1;
    int airborne = 0;
    for (int i = 0; i < 150; ++i) {
        w.physicsSteps(1);
        lowY = std::min(lowY, car.at().y);
        highY = std::max(highY, car.at().y);
        leastUp = std::min(leastUp, car.upright());
        airborne += car.grounded() < 4;
    }
    EXPECT_GT(car.at().z - startZ, 4 * kTile);
    EXPECT_EQ(airborne, 0);
    EXPECT_LT(highY - lowY, 0.02f);
    EXPECT_GT(leastUp, 0.999f);
    EXPECT_NEAR(car.at().x, 2, 0.2f);
    EXPECT_GE(car.kmh(), 200);
}

TEST_F(PlayerCarOnRoad, ReversesUnderNegativeThrottle) {
    test::holdDrive(w, -1);
    w.seconds(2);
    EXPECT_LT(car.body->velocity().z, -3);
    EXPECT_LT(car.at().z, 5);
    for (auto& axle : car.script->axleInfos)
        for (WheelCollider* wheel : {axle.leftWheel.get(), axle.rightWheel.get()})
            EXPECT_EQ(wheel->brakeTorque, 0);
}

TEST_F(PlayerCarOnRoad, SteeringRightTurnsTowardPlusX) {
    accelerateTo(40, 10);
    test::holdDrive(w, 0.3f, 0.5f);
    w.seconds(1);
    EXPECT_GT(car.body->velocity().x, 1);
    float yaw = car.chassis->transform().eulerAngles().y;
    EXPECT_GT(yaw, 5);
    EXPECT_LT(yaw, 180);
    EXPECT_GT(car.upright(), 0.95f);
}

TEST_F(PlayerCarOnRoad, DustOnlyOffTheAsphalt) {
    // A second car on the grass shoulder beside the first; only its chassis name differs.
    Car grassCar = placeCar(w, {5.6f, 0, 5});
    grassCar.chassis->setName("Chassis on grass");
    accelerateTo(36, 10);
    w.physicsSteps(1);
    EXPECT_FALSE(car.dust->emitting);
    ASSERT_TRUE(grassCar.dust->emitting);
    // The rate was set from the speed before the last step moved the car on.
    EXPECT_NEAR(grassCar.dust->rateOverTime, dustRate(grassCar.body->speed()), 0.3f);
    EXPECT_GT(grassCar.dust->rateOverTime, 10);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// An engine that draws nothing leaves the wheels' visible meshes where the template put them and
// the dust as it was (no probe, no particles), and must drive the countdown exactly as one that
// draws: the player's car, every traffic car and the outcome, bit for bit, all the way through.
TEST(HeadlessCountdown, PlaysBitForBitLikeADrawnOneAndLeavesTheLooksAlone) {
    struct Run {
        Engine engine;
        Autopilot autopilot;
        explicit Run(bool drawn) : engine(EngineConfig{RV_ASSETS_DIR, {}, 3, 1280, 720, drawn}) {
            engine.loadSceneNow("demo_countDown");
            engine.beforeFrame = [this](Engine& e) { autopilot.drive(e); };
        }
        // Every car's pose, the player's first: position and rotation as raw bits.
        std::vector<float> poses() {
            std::vector<float> out;
            auto add = [&](const Transform& t) {
                Vec3 p = t.position();
                Quat q = t.rotation();
                out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
            };
            if (GameObject* car = engine.scene().findWithTag("Player")) add(car->transform());
            for (vehicleScript* t : engine.scene().findComponents<vehicleScript>())
                add(t->transform());
            return out;
        }
        // Particles alive in every car's dust.
        size_t dust() {
            size_t n = 0;
            for (ParticleEmitter* p : engine.scene().findComponents<ParticleEmitter>())
                n += p->particles().size();
            return n;
        }
        Transform* wheelMesh() {
            GameObject* car = engine.scene().findWithTag("Player");
            auto wheels =
                car ? car->getComponentsInChildren<WheelCollider>() : std::vector<WheelCollider*>{};
            return wheels.empty() ? nullptr : wheels.front()->transform().child(0);
        }
    };
    Run drawn(true), headless(false);
    Transform* shown = drawn.wheelMesh();
    Transform* hidden = headless.wheelMesh();
    ASSERT_TRUE(shown && hidden);
    const Vec3 restLocal = hidden->localPosition();
    const Quat restRotation = hidden->localRotation();
    int frames = 0;
    size_t drawnDust = 0;
    while (drawn.engine.sceneLoads().size() == 1 && frames < 4000) {
        drawn.engine.frame(1.0f / 60);
        headless.engine.frame(1.0f / 60);
        ++frames;
        if (frames % 30 != 0) continue;
        drawnDust += drawn.dust();
        ASSERT_EQ(headless.dust(), 0u) << "frame " << frames;
        std::vector<float> a = drawn.poses(), b = headless.poses();
        ASSERT_EQ(a.size(), b.size()) << "frame " << frames;
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)))
            << "frame " << frames;
        if (frames == 600) {
            // Well into the run: the drawn wheel turns on its car, the headless one never moved.
            EXPECT_GT((shown->localPosition() - restLocal).length() +
                          std::fabs(Quat::angle(shown->localRotation(), restRotation)),
                      1e-3f);
            EXPECT_EQ(hidden->localPosition(), restLocal);
            EXPECT_EQ(hidden->localRotation(), restRotation);
        }
    }
    EXPECT_GT(frames, 1500) << "the countdown ran to its end";
    EXPECT_GT(drawnDust, 0u) << "the drawn cars threw dust off the asphalt";
    EXPECT_EQ(headless.engine.sceneLoads().size(), drawn.engine.sceneLoads().size());
    EXPECT_EQ(headless.engine.report().outcomes().size(), drawn.engine.report().outcomes().size());
    EXPECT_EQ(headless.engine.time().frameCount, drawn.engine.time().frameCount);
}

}  // namespace
}  // namespace rv

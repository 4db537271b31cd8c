// The player car's drive routine: input to torque and steering, wheel meshes on the simulated
// wheels, and the dust emitter's switch and rate.
#include <gtest/gtest.h>

#include "car_rig.h"
#include "fixture.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "vehicles/vehicle_player.h"

namespace rv {
namespace {

// The shared test car with the player's script on it, and a mesh on every wheel.
struct PlayerCar : test::Car {
    vehiclePlayerScript* script = nullptr;
    GameObject* meshes[4] = {};
};

// Front axle steers, rear axle drives; every wheel mesh starts off its wheel so placement shows.
PlayerCar makePlayerCar(test::World& w, float maxTorque = 1500, float maxSteer = 30) {
    PlayerCar car;
    static_cast<test::Car&>(car) = test::makeCar(w, {0, 1, 0});
    for (int i = 0; i < 4; ++i) {
        car.meshes[i] = &w.make("mesh", {}, &car.wheels[i]->object());
        car.meshes[i]->transform().setLocalPosition({0.5f, 0.5f, 0.5f});
        car.meshes[i]->transform().setLocalEulerAngles({0, 0, 90});
    }
    car.script = &w.add<vehiclePlayerScript>(*car.chassis);
    car.script->maxMotorTorque = maxTorque;
    car.script->maxSteeringAngle = maxSteer;
    car.script->axleInfos = {{car.wheels[0], car.wheels[1], false, true},
                             {car.wheels[2], car.wheels[3], true, false}};
    return car;
}

TEST(PlayerDrive, AxesBecomeTorqueOnDrivenWheelsAndSteeringOnSteeredOnes) {
    struct Case {
        float vertical, horizontal;
        float torque, steer;
    };
    const Case cases[] = {
        {1, 0, 1500, 0},      {-1, 0, -1500, 0},  // full reverse is negative torque, never a brake
        {0.5f, -1, 750, -30}, {0, 0.25f, 0, 7.5f}, {-0.2f, 1, -300, 30},
    };
    for (const Case& c : cases) {
        test::World w;
        PlayerCar car = makePlayerCar(w);
        test::holdDrive(w, c.vertical, c.horizontal);
        w.physicsSteps(2);
        SCOPED_TRACE(testing::Message()
                     << "vertical " << c.vertical << " horizontal " << c.horizontal);
        for (int i : {0, 1}) {
            EXPECT_FLOAT_EQ(car.wheels[i]->steerAngle, c.steer);
            EXPECT_FLOAT_EQ(car.wheels[i]->motorTorque, 0);
        }
        for (int i : {2, 3}) {
            EXPECT_FLOAT_EQ(car.wheels[i]->motorTorque, c.torque);
            EXPECT_FLOAT_EQ(car.wheels[i]->steerAngle, 0);
        }
        for (WheelCollider* wheel : car.wheels) EXPECT_EQ(wheel->brakeTorque, 0);
    }
}

TEST(PlayerDrive, InputIsReadEveryPhysicsStep) {
    test::World w;
    PlayerCar car = makePlayerCar(w);
    test::holdDrive(w, 1, 1);
    w.physicsSteps(1);
    EXPECT_FLOAT_EQ(car.wheels[2]->motorTorque, 1500);
    test::holdDrive(w, 0, 0);
    w.physicsSteps(1);
    EXPECT_FLOAT_EQ(car.wheels[2]->motorTorque, 0);
    EXPECT_FLOAT_EQ(car.wheels[0]->steerAngle, 0);
}

// Records each wheel's simulated pose and its mesh's pose in the physics step, right after the
// car's script placed the meshes and before the world moves the car on.
struct WheelPoses : Component {
    const PlayerCar* car = nullptr;
    Vec3 position[4], meshPosition[4];
    Quat rotation[4], meshRotation[4];
    void onPhysicsStep() override {
        for (int i = 0; i < 4; ++i) {
            car->wheels[i]->getWorldPose(position[i], rotation[i]);
            meshPosition[i] = car->meshes[i]->transform().position();
            meshRotation[i] = car->meshes[i]->transform().rotation();
        }
    }
};

WheelPoses& watchWheels(test::World& w, const PlayerCar& car) {
    auto& poses = w.add<WheelPoses>(w.make("poses"));
    poses.car = &car;
    return poses;
}

void expectOnWheel(const PlayerCar& car, const WheelPoses& poses, int i) {
    EXPECT_NEAR(Vec3::distance(poses.meshPosition[i], poses.position[i]), 0, 1e-4f)
        << "wheel " << i;
    EXPECT_NEAR(Quat::angle(poses.meshRotation[i], poses.rotation[i]), 0, 0.05f) << "wheel " << i;
}

TEST(PlayerDrive, WheelMeshesFollowEveryAxleWhateverItsFlags) {
    test::World w;
    PlayerCar car = makePlayerCar(w);
    for (auto& axle : car.script->axleInfos) axle.motor = axle.steering = false;
    auto& poses = watchWheels(w, car);
    test::holdDrive(w, 1, 1);
    w.physicsSteps(3);
    for (int i = 0; i < 4; ++i) {
        expectOnWheel(car, poses, i);
        EXPECT_EQ(car.wheels[i]->motorTorque, 0);
        EXPECT_EQ(car.wheels[i]->steerAngle, 0);
    }
}

TEST(PlayerDrive, WheelWithoutChildIsSkippedAndTheRestGoesOn) {
    test::World w;
    PlayerCar car = makePlayerCar(w);
    // Hand the left front wheel's mesh to the chassis: that wheel now has nothing to place.
    car.meshes[0]->transform().setParent(&car.chassis->transform());
    auto& poses = watchWheels(w, car);
    test::holdDrive(w, 1, 1);
    w.physicsSteps(3);
    // It rides with the chassis now, off its wheel, and nobody puts it back.
    EXPECT_GT(Vec3::distance(poses.meshPosition[0], poses.position[0]), 0.1f);
    for (int i = 1; i < 4; ++i) expectOnWheel(car, poses, i);
    EXPECT_FLOAT_EQ(car.wheels[1]->steerAngle, 30);
    EXPECT_FLOAT_EQ(car.wheels[3]->motorTorque, 1500);
}

TEST(PlayerDrive, OnlyTheFirstChildIsTheWheelMesh) {
    test::World w;
    PlayerCar car = makePlayerCar(w);
    GameObject& second = w.make("hubcap", {}, &car.wheels[2]->object());
    second.transform().setLocalPosition({1, 2, 3});
    auto& poses = watchWheels(w, car);
    w.physicsSteps(3);
    expectOnWheel(car, poses, 2);
    EXPECT_GT(Vec3::distance(second.transform().position(), poses.position[2]), 1);
}

TEST(PlayerDrive, EmptyAxleListDrivesNothing) {
    test::World w;
    PlayerCar car = makePlayerCar(w);
    car.script->axleInfos.clear();
    auto& poses = watchWheels(w, car);
    test::holdDrive(w, 1, 1);
    w.physicsSteps(3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(car.wheels[i]->motorTorque, 0);
        EXPECT_EQ(car.wheels[i]->steerAngle, 0);
        // Unplaced meshes keep their offset from the wheel object.
        EXPECT_GT(Vec3::distance(poses.meshPosition[i], poses.position[i]), 0.5f);
    }
}

TEST(PlayerDrive, AxleWhoseWheelWentAwayKeepsTheOtherWheel) {
    test::World w;
    PlayerCar car = makePlayerCar(w);
    w.scene().destroy(car.wheels[2]->object());
    w.physicsSteps(1);  // the wheel goes at the end of this frame
    test::holdDrive(w, 1, 0);
    w.physicsSteps(1);
    EXPECT_FLOAT_EQ(car.wheels[3]->motorTorque, 1500);
}

// ---- dust ---------------------------------------------------------------------------------

class PlayerDust : public testing::Test {
  protected:
    test::World w;
    ParticleEmitter& dust = w.add<ParticleEmitter>(w.make("dust"));
    GameObject& asphalt = w.make("asphalt");
    GameObject& grass = w.make("grass");
    GameObject& bare = w.make("bare collider");

    void SetUp() override {
        w.add<MeshRenderer>(asphalt).materialName = "road_asphalt_mat";
        w.add<MeshRenderer>(grass).materialName = "grass_mat";
        w.add<BoxCollider>(bare);
    }
    static RaycastHit on(GameObject& o) {
        RaycastHit h;
        h.object = &o;
        return h;
    }
};

TEST_F(PlayerDust, RateIsHalfTheShownSpeed) {
    struct Case {
        float speed, rate;
    };
    const Case cases[] = {
        {0, 0},           {10, 18},  // 36 km/h
        {10.02f, 18.05f},            // 36.072 km/h shows as 36.1: rounded, not cut
        {27.7778f, 50},              // 100 km/h
        {-10, 18},                   // a magnitude
        {0.01f, 0},                  // 0.036 km/h shows as 0.0
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(dustRate(c.speed), c.rate) << c.speed;
}

TEST_F(PlayerDust, OffTheAsphaltEmitsAtTheSpeedRate) {
    dust.emitting = false;
    dust.rateOverTime = 99;
    RaycastHit hit = on(grass);
    applyDust(dust, &hit, 10);
    EXPECT_TRUE(dust.emitting);
    EXPECT_FLOAT_EQ(dust.rateOverTime, 18);
    applyDust(dust, &hit, 0);  // standing still off the road: on, at rate 0
    EXPECT_TRUE(dust.emitting);
    EXPECT_EQ(dust.rateOverTime, 0);
}

TEST_F(PlayerDust, AsphaltSwitchesEmissionOffOnTheFirstHit) {
    RaycastHit onGrass = on(grass), onRoad = on(asphalt);
    applyDust(dust, &onGrass, 20);
    ASSERT_TRUE(dust.emitting);
    applyDust(dust, &onRoad, 20);
    EXPECT_FALSE(dust.emitting);
    EXPECT_FLOAT_EQ(dust.rateOverTime, 36);  // the rate is left alone
}

TEST_F(PlayerDust, NoHitOrNoRendererLeavesTheEmitterAsItWas) {
    for (bool wasOn : {true, false}) {
        dust.emitting = wasOn;
        dust.rateOverTime = 7;
        RaycastHit onBare = on(bare), nothing;
        applyDust(dust, &onBare, 30);
        applyDust(dust, nullptr, 30);
        applyDust(dust, &nothing, 30);
        EXPECT_EQ(dust.emitting, wasOn);
        EXPECT_EQ(dust.rateOverTime, 7);
    }
}

TEST_F(PlayerDust, OnlyTheAsphaltInstanceNameCounts) {
    // A material whose shared name already carries the suffix is not the road surface.
    GameObject& lookalike = w.make("lookalike");
    w.add<MeshRenderer>(lookalike).materialName = "road_asphalt_mat (Instance)";
    dust.emitting = false;
    RaycastHit hit = on(lookalike);
    applyDust(dust, &hit, 10);
    EXPECT_TRUE(dust.emitting);
}

TEST_F(PlayerDust, EmptyEmitterSkipsTheDustStep) {
    PlayerCar car = makePlayerCar(w);
    car.script->dustGenerator = &dust;
    dust.emitting = true;
    w.scene().destroy(dust.object());
    w.physicsSteps(3);  // must neither crash nor touch the destroyed emitter
    EXPECT_FALSE(car.script->dustGenerator);
}

// ---- content ------------------------------------------------------------------------------

TEST(PlayerContent, BrokenCarsFailToLoadNamingTheField) {
    test::World w;
    try {
        w.templateJson(R"({"name": "car", "components": [
            {"type": "vehiclePlayerScript", "axleInfos": [{"motor": true}]}]})");
        FAIL() << "an axle without wheels loaded";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.where(), "/components/0/axleInfos/0/leftWheel");
    }
    try {
        w.templateJson(R"({"name": "car", "components": [{"type": "vehiclePlayerScript"}]})");
        FAIL() << "a car without a rigid body loaded";
    } catch (const ContentError& e) {
        EXPECT_EQ(e.where(), "/components/0");
        EXPECT_NE(e.problem().find("RigidBody"), std::string::npos) << e.problem();
    }
}

}  // namespace
}  // namespace rv

// The car's wheels on our own vehicle update (WheelSet) and on Bullet's btRaycastVehicle, the
// model it reworks: the player's car on the same flat ground, the same inputs, the same figures
// within 1e-5 of each other. A Bullet upgrade that changes the vehicle's internals fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "car_rig.h"
#include "fixture.h"
#include "platform/physics.h"
#include "platform/physics_internal.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "vehicles/vehicle_player.h"

namespace rv {
namespace {

// One drive of the player's car on a flat square of ground, by either vehicle update.
struct Drive {
    test::World w;
    GameObject* chassis = nullptr;
    RigidBody* body = nullptr;
    vehiclePlayerScript* script = nullptr;

    explicit Drive(bool bullets) {
        w.engine.physics().impl().bulletsOwnVehicle = bullets;
        GameObject& ground = w.make("ground", {0, 0, -1000});
        w.add<MeshFilter>(ground).mesh = test::flatStrip(2000, 2000, 40);
        w.add<MeshCollider>(ground);
        auto scene = w.engine.content().parseScene(
            R"({"objects": [{"template": "templates/player_vehicle", "position": [0, 0, 0]}]})", "car.json", "car");
        GameObject* root = w.scene().copyTrees(scene->roots, nullptr, nullptr).front();
        chassis = &root->transform().find("Chassis")->object();
        body = chassis->getComponent<RigidBody>();
        script = chassis->getComponent<vehiclePlayerScript>();
        test::holdDrive(w, 0);
        w.seconds(1);  // settled on its springs
    }
    float kmh() const { return body->speed() * 3.6f; }
    Vec3 at() const { return chassis->transform().position(); }
    void brakes(float torque) {
        for (auto& axle : script->axleInfos)
            for (WheelCollider* wheel : {axle.leftWheel.get(), axle.rightWheel.get()}) wheel->brakeTorque = torque;
    }
    // Metres driven (along the ground) in steps while `going` holds, at most `limit` steps.
    template <class Going>
    double driveWhile(Going going, int limit) {
        double metres = 0;
        Vec3 last = at();
        for (int i = 0; i < limit && going(); ++i) {
            w.physicsSteps(1);
            const Vec3 now = at();
            metres += Vec3::distance({now.x, 0, now.z}, {last.x, 0, last.z});
            last = now;
        }
        return metres;
    }
};

// The figures of one drive: 0-100 km/h, braking from 100 to a stop, then a steady turn.
struct Figures {
    double toHundred = 0, hundredSteps = 0, braking = 0, turnMetres = 0, turnHeading = 0, turnKmh = 0;
};

Figures figuresOf(bool bullets) {
    Drive d(bullets);
    Figures f;
    test::holdDrive(d.w, 1);
    int steps = 0;
    f.toHundred = d.driveWhile([&] { return ++steps, d.kmh() < 100; }, 3000);
    f.hundredSteps = steps;

    test::holdDrive(d.w, 0);
    d.brakes(2500);
    f.braking = d.driveWhile([&] { return d.body->speed() > 0.3f; }, 3000);
    d.brakes(0);

    // Steady cornering: part throttle, the wheel a third of the way round, for ten seconds.
    test::holdDrive(d.w, 0.35f, 0.35f);
    const float heading0 = d.chassis->transform().eulerAngles().y;
    f.turnMetres = d.driveWhile([] { return true; }, 500);
    float turned = d.chassis->transform().eulerAngles().y - heading0;
    f.turnHeading = std::fmod(double(turned) + 720.0, 360.0);
    f.turnKmh = d.kmh();
    return f;
}

TEST(BulletVehicle, OurWheelUpdateDrivesAsBulletsOwn) {
    const Figures ours = figuresOf(false), bullets = figuresOf(true);
    struct Row {
        const char* what;
        double a, b;
    };
    for (const Row& r : {Row{"metres from 0 to 100 km/h", ours.toHundred, bullets.toHundred},
                         Row{"steps from 0 to 100 km/h", ours.hundredSteps, bullets.hundredSteps},
                         Row{"braking metres from 100 km/h", ours.braking, bullets.braking},
                         Row{"metres in ten seconds of turning", ours.turnMetres, bullets.turnMetres},
                         Row{"degrees turned in them", ours.turnHeading, bullets.turnHeading},
                         Row{"km/h at the end of the turn", ours.turnKmh, bullets.turnKmh}}) {
        EXPECT_GT(r.a, 1.0) << r.what;  // the drive did something to compare
        EXPECT_NEAR(r.a, r.b, 1e-5 * std::fabs(r.b)) << r.what << ": ours " << r.a << ", Bullet's " << r.b;
        std::printf("%s: %.9g and %.9g, %.2g apart\n", r.what, r.a, r.b, std::fabs(r.a - r.b) / std::fabs(r.b));
    }
}

}  // namespace
}  // namespace rv

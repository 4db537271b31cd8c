// How a car reads from the chase camera: lamps that tell its front from its back on every car the
// game drives, and a shadow that lies on the ground under it and leaves with the ground.
#include "vehicles/car_looks.h"

#include <gtest/gtest.h>

#include <string>

#include "car_rig.h"
#include "platform/content.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "vehicles/car_shapes.h"

#include <set>

namespace rv {
namespace {

// In the game's cars +z is the way they drive (the wheels roll forward along it).
TEST(CarLamps, EveryCarShinesWhiteAheadAndRedBehind) {
    for (const char* name : {"player_vehicle", "traffic_car_compact", "traffic_car_sedan",
                             "traffic_car_van", "menu_car"}) {
        SCOPED_TRACE(name);
        test::World w;
        GameObject* car =
            w.scene().instantiate(w.engine.content().loadTemplate(std::string("templates/") + name),
                                  {3, 0, 7}, Quat::euler(0, 40, 0));
        ASSERT_NE(car, nullptr);
        w.frame();
        auto* lamps = car->getComponentInChildren<carLamps>();
        ASSERT_NE(lamps, nullptr);
        auto found = lamps->lamps();
        ASSERT_EQ(found.size(), 4u);
        Transform& host = lamps->transform();
        for (size_t i = 0; i < 4; ++i) {
            GameObject* lamp = found[i];
            const bool head = i < 2;
            auto* r = lamp->getComponent<MeshRenderer>();
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(r->emissive);
            if (head)
                EXPECT_TRUE(r->color.r > 0.8f && r->color.g > 0.8f && r->color.b > 0.5f);
            else
                EXPECT_TRUE(r->color.r > 0.8f && r->color.g < 0.2f && r->color.b < 0.2f);
            // Ahead of (or behind) everything else the car draws, at the side it names.
            Vec3 local = host.inverseTransformPoint(lamp->transform().position());
            float front = -1e9f, back = 1e9f;
            for (auto* mr : car->getComponentsInChildren<MeshRenderer>()) {
                if (mr->emissive || mr->object().name() == "Shadow") continue;
                auto* mf = mr->object().getComponent<MeshFilter>();
                if (!mf || !mf->mesh) continue;
                Vec3 c = host.inverseTransformPoint(mr->transform().position());
                front = std::max(front, c.z + mf->mesh->boundsMax.z);
                back = std::min(back, c.z + mf->mesh->boundsMin.z);
            }
            if (head)
                EXPECT_NEAR(local.z, front, 0.05f) << lamp->name();
            else
                EXPECT_NEAR(local.z, back, 0.05f) << lamp->name();
            EXPECT_EQ(local.x < 0, i % 2 == 0) << lamp->name();
        }
    }
}

struct ShadowRig {
    test::World w;
    test::Car car;
    groundShadow* shadow;
    ShadowRig(Quat facing) {
        test::straightRoad(w, 3);
        car = test::makeCar(w, {0, 1.0f, 20}, facing);
        shadow = &car.chassis->addComponent<groundShadow>();
        w.physicsSteps(60);
    }
    MeshRenderer* patch() { return shadow->patch()->getComponent<MeshRenderer>(); }
};

TEST(GroundShadow, LiesOnTheGroundUnderTheCarTurnedWithIt) {
    for (float yaw : {0.0f, 35.0f, -120.0f}) {
        SCOPED_TRACE(yaw);
        ShadowRig rig(Quat::euler(0, yaw, 0));
        ASSERT_TRUE(rig.car.allGrounded());
        GameObject* p = rig.shadow->patch();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(rig.patch()->visible);
        Vec3 at = p->transform().position(), car = rig.car.position();
        EXPECT_NEAR(at.y, rig.shadow->lift, 0.01f);
        EXPECT_NEAR(at.x, car.x, 0.05f);
        EXPECT_NEAR(at.z, car.z, 0.05f);
        Vec3 along = p->transform().forward(), carAlong = rig.car.chassis->transform().forward();
        EXPECT_GT(Vec3::dot(along, carAlong), 0.999f);
        EXPECT_NEAR(p->transform().up().y, 1, 1e-3f);
        // Translucent, so the road's lines show through it.
        Color c = rig.patch()->color;
        EXPECT_LT(c.a, 0.999f);
        EXPECT_GT(c.a, 0);
    }
}

TEST(GroundShadow, GoesWhenTheCarLeavesTheGroundAndComesBackWithIt) {
    ShadowRig rig(Quat::identity());
    ASSERT_TRUE(rig.patch()->visible);
    rig.car.body->setVelocity({0, 9, 0});  // a jump
    rig.w.physicsSteps(10);
    ASSERT_FALSE(rig.car.allGrounded());
    EXPECT_FALSE(rig.patch()->visible);
    rig.w.physicsSteps(150);
    ASSERT_TRUE(rig.car.allGrounded());
    EXPECT_TRUE(rig.patch()->visible);
    EXPECT_NEAR(rig.shadow->patch()->transform().position().y, rig.shadow->lift, 0.01f);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The tail lamps light up while a wheel brakes or the drive pushes against the way the car rolls,
// and go back to their tail colour when it stops doing so.
TEST(CarLamps, TailLampsLightWhileBraking) {
    test::World w;
    test::straightRoad(w, 3);
    test::Car car = test::makeCar(w, {0, 1.0f, 20}, Quat::identity());
    auto& lamps = car.chassis->addComponent<carLamps>();
    w.physicsSteps(30);
    w.frame();
    auto tail = [&] { return lamps.lamps()[2]->getComponent<MeshRenderer>()->color; };
    EXPECT_FALSE(lamps.braking());
    EXPECT_EQ(tail(), lamps.tailColor);
    auto wheels = car.chassis->getComponentsInChildren<WheelCollider>();
    ASSERT_FALSE(wheels.empty());
    struct Case {
        const char* what;
        float brake, motor, speed;  // speed along the car's forward axis
        bool braking;
    };
    const Case cases[] = {
        {"brake torque", 500, 0, 0, true},
        {"reverse torque while rolling forward", 0, -300, 10, true},
        {"forward torque while rolling back", 0, 300, -10, true},
        {"driving on", 0, 300, 10, false},
        {"reversing on purpose", 0, -300, -3, false},
        {"standing still", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (WheelCollider* wc : wheels) wc->brakeTorque = c.brake, wc->motorTorque = c.motor;
        car.body->setVelocity(car.chassis->transform().forward() * c.speed);
        lamps.onLateFrame();
        EXPECT_EQ(lamps.braking(), c.braking);
        EXPECT_EQ(tail(), c.braking ? lamps.brakeColor : lamps.tailColor);
    }
}

// Traffic colours come from the palette by the road's seed: the same road gives the same cars
// their colours again, other roads give other colours, and the physics never sees the paint.
TEST(CarPaint, ColoursVaryWithTheRoadAndRepeatWithIt) {
    std::set<std::string> seen;
    int repeats = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        Color a = carPaintFor(seed, {2, 0, 40}), b = carPaintFor(seed, {2, 0, 40});
        repeats += a == b ? 1 : 0;
        seen.insert(toString(Vec3{a.r, a.g, a.b}));
    }
    EXPECT_EQ(repeats, 40);
    EXPECT_GE(seen.size(), 6u);
    std::set<std::string> along;
    for (int i = 0; i < 40; ++i) {
        Color c = carPaintFor(7, {0, 0, float(i) * 20});
        along.insert(toString(Vec3{c.r, c.g, c.b}));
    }
    EXPECT_GE(along.size(), 6u);
}

TEST(CarShapes, EveryKindBuildsAClosedUsableMesh) {
    for (const char* kind : {"hatchback", "saloon", "van", "coupe"})
        for (const char* part : {"paint", "trim"}) {
            SCOPED_TRACE(std::string(kind) + " " + part);
            CarBodyShape s;
            s.kind = kind;
            s.part = part;
            MeshShape shape = MeshShape::make("carBody", s);
            EXPECT_FALSE(shape.problem());
            MeshRef m = meshes::build(shape);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->problem(), "");
            EXPECT_GT(m->triangleCount(), 20u);
            // Nothing is drawn far outside the body's box (and the cabin above it).
            EXPECT_LT(m->boundsMax.x, s.size.x * 0.5f + 0.05f);
            EXPECT_LT(m->boundsMax.z, s.size.z * 0.5f + 0.1f);
        }
    CarBodyShape bad;
    bad.kind = "limousine";
    EXPECT_EQ(MeshShape::make("carBody", bad).problem().field, "kind");
    bad.kind = "van";
    bad.size = {0, 1, 4};
    EXPECT_EQ(MeshShape::make("carBody", bad).problem().field, "size");
    CarWheelShape wheel;
    MeshRef w = meshes::build(MeshShape::make("carWheel", wheel));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->problem(), "");
    EXPECT_NEAR(w->boundsMax.y, wheel.radius, 1e-3f);
    wheel.segments = 2;
    EXPECT_EQ(MeshShape::make("carWheel", wheel).problem().field, "segments");
}

}  // namespace
}  // namespace rv

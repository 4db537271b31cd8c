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

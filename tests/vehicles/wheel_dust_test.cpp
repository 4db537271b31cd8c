// Dust behind the rear wheels: thrown only off the tarmac, in the colour of the ground it comes
// from, thicker with speed and slip, and nothing of it where no frame is drawn.
#include "vehicles/wheel_dust.h"

#include <gtest/gtest.h>

#include "car_rig.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace rv {
namespace {

float luminance(Color c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

TEST(DustKinds, TarmacAndWaterThrowNothingLooseGroundItsOwnColour) {
    struct Case {
        SurfaceType type;
        DustKind kind;
    };
    const Case cases[] = {
        {SurfaceType::TARMAC, DustKind::none},   {SurfaceType::RACETARMAC, DustKind::none},
        {SurfaceType::GRAVEL, DustKind::gravel}, {SurfaceType::DIRT, DustKind::dirt},
        {SurfaceType::MUD, DustKind::mud},       {SurfaceType::SNOW, DustKind::snow},
        {SurfaceType::SAND, DustKind::sand},     {SurfaceType::GRASS, DustKind::grass},
        {SurfaceType::CUSTOM01, DustKind::none},  // open water
        {static_cast<SurfaceType>(57), DustKind::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dustKindOf(c.type), c.kind) << int(c.type);
        EXPECT_EQ(dustColor(c.kind).a > 0, c.kind != DustKind::none) << int(c.type);
    }
}

TEST(DustKinds, MaterialsWithoutAMapByTheirNames) {
    EXPECT_EQ(dustKindOfMaterial("road_asphalt_mat (Instance)"), DustKind::none);
    EXPECT_EQ(dustKindOfMaterial("pit_tarmac_mat"), DustKind::none);
    EXPECT_EQ(dustKindOfMaterial("grass_mat (Instance)"), DustKind::grass);
    EXPECT_EQ(dustKindOfMaterial("gravel_trap_mat"), DustKind::gravel);
    EXPECT_EQ(dustKindOfMaterial("hill_mat (Instance)"), DustKind::dirt);
    EXPECT_EQ(dustKindOfMaterial(""), DustKind::dirt);
}

TEST(DustKinds, ColoursReadAsTheirGround) {
    const Color gravel = dustColor(DustKind::gravel), sand = dustColor(DustKind::sand),
                mud = dustColor(DustKind::mud), grass = dustColor(DustKind::grass);
    // Gravel: grey with a little warmth, nothing like saturated.
    EXPECT_GE(gravel.r, gravel.g);
    EXPECT_GE(gravel.g, gravel.b);
    EXPECT_LT(gravel.r - gravel.b, 0.2f);
    // Sand: the palest, warm.
    EXPECT_GT(luminance(sand), luminance(gravel));
    EXPECT_GT(sand.r, sand.b + 0.15f);
    // Mud: dark brown, the darkest.
    EXPECT_LT(luminance(mud), 0.3f);
    EXPECT_GT(mud.r, mud.g);
    EXPECT_GT(mud.g, mud.b);
    for (Color c : {gravel, sand, grass}) EXPECT_GT(luminance(c), luminance(mud));
    // Grass: earthy, a green-brown, never the bright green of the turf itself.
    EXPECT_GE(grass.g, grass.r);
    EXPECT_GT(grass.r, grass.b);
    EXPECT_LT(grass.g - grass.r, 0.1f);
}

TEST(DustStrength, GrowsWithSpeedAndSlipWithinZeroToOne) {
    EXPECT_EQ(dustStrength(0, 0), 0);
    EXPECT_EQ(dustStrength(1, 0), 0);  // a walk throws nothing
    float last = 0;
    for (float speed : {3.0f, 8.0f, 15.0f, 22.0f}) {
        float s = dustStrength(speed, 0);
        EXPECT_GT(s, last) << speed;
        EXPECT_GT(dustStrength(speed, 2), s) << speed;  // sliding throws more
        last = s;
    }
    EXPECT_EQ(dustStrength(80, 10), 1);
    EXPECT_EQ(dustStrength(-10, 0), dustStrength(10, 0));
    EXPECT_EQ(dustStrength(NAN, 1), 0);
    EXPECT_EQ(dustStrength(10, INFINITY), 0);
}

// A car on six tiles of one material, its dust emitter behind it, driven up to speed.
struct DustRig {
    test::World w;
    test::Car car;
    wheelDust* dust = nullptr;
    ParticleEmitter* own = nullptr;
    explicit DustRig(const char* ground, bool drawn = true)
        : w(EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720, drawn}) {
        for (int i = 0; i < 6; ++i) {
            GameObject& tile = w.make("tile", {0, 0, float(i) * 20});
            w.add<MeshFilter>(tile).mesh = test::flatStrip(12, 20);
            w.add<MeshRenderer>(tile).materialName = ground;
            w.add<MeshCollider>(tile);
        }
        car = test::makeCar(w, {0, 1.0f, 8});
        GameObject& e = w.make("Dust", {}, car.chassis);
        e.transform().setLocalPosition({0, -0.3f, -2.2f});
        own = &w.add<ParticleEmitter>(e);
        own->emitting = false;
        dust = &w.add<wheelDust>(*car.chassis);
        dust->emitter = own;
    }
    void driveFor(float seconds, float torque = 900) {
        car.drive(torque);
        w.seconds(seconds);
    }
    size_t wheelParticles() {
        size_t n = 0;
        for (ParticleEmitter* p : dust->wheelEmitters()) n += p->particles().size();
        return n;
    }
};

TEST(WheelDust, NoneOnTheRoad) {
    DustRig rig("road_asphalt_mat");
    rig.driveFor(3);
    ASSERT_GT(rig.car.speed(), 8);
    EXPECT_EQ(rig.dust->kind(), DustKind::none);
    EXPECT_EQ(rig.dust->strength(), 0);
    ASSERT_EQ(rig.dust->wheelEmitters().size(), 2u);  // the two rear wheels
    EXPECT_EQ(rig.wheelParticles(), 0u);
}

TEST(WheelDust, GrassThrowsEarthyDustThatThickensWithSpeed) {
    DustRig rig("grass_mat");
    rig.driveFor(0.5f);
    const float slow = rig.dust->strength();
    rig.driveFor(2.5f);
    ASSERT_GT(rig.car.speed(), 8);
    EXPECT_EQ(rig.dust->kind(), DustKind::grass);
    EXPECT_GT(rig.dust->strength(), slow);
    EXPECT_GT(rig.wheelParticles(), 10u);
    for (ParticleEmitter* p : rig.dust->wheelEmitters()) {
        EXPECT_TRUE(p->emitting);
        const Color want = dustColor(DustKind::grass);
        EXPECT_FLOAT_EQ(p->color.r, want.r);
        EXPECT_FLOAT_EQ(p->color.g, want.g);
        // Behind its wheel, near the ground.
        EXPECT_LT(p->transform().position().y, 0.6f);
        EXPECT_LT(p->transform().position().z, rig.car.position().z - 1);
    }
}

TEST(WheelDust, TheCarsOwnEmitterSpeaksForTheGroundWhereItThrowsDust) {
    DustRig rig("grass_mat");
    rig.own->emitting = true;  // as the driving script sets it off the asphalt
    rig.own->rateOverTime = 20;
    rig.driveFor(3);
    EXPECT_EQ(rig.dust->kind(), DustKind::grass);
    EXPECT_EQ(rig.wheelParticles(), 0u);  // no second cloud beside it
    EXPECT_FLOAT_EQ(rig.own->color.r, dustColor(DustKind::grass).r);
    EXPECT_EQ(rig.own->rateOverTime, 20);  // its rate stays its script's
}

TEST(WheelDust, NothingAtAllWhereNoFrameIsDrawn) {
    DustRig rig("grass_mat", false);
    rig.driveFor(3);
    EXPECT_TRUE(rig.dust->wheelEmitters().empty());
    EXPECT_EQ(rig.dust->kind(), DustKind::none);
    EXPECT_EQ(rig.car.chassis->transform().childCount(), 5);  // four wheels and the dust
}

}  // namespace
}  // namespace rv

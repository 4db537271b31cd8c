// The car camera: chase view (field of view under throttle, tilt with pitch, lagging yaw) and the
// orbit view behind the secondary pointer button (angle smoothing, pitch and distance clamps).
#include "vehicles/cam_switcher.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/camera.h"
#include "platform/content.h"
#include "platform/input.h"
#include "platform/physics.h"

namespace rv {
namespace {

// Two cameras, the switcher on a third object and, optionally, a target. The pointers are borrowed
// from the world, so they last only as long as the rig; target stays null when withTarget is
// false.
struct CameraRig {
    test::World world;
    GameObject* target = nullptr;
    Camera* back = nullptr;
    Camera* around = nullptr;
    camSwitcher* cams = nullptr;

    explicit CameraRig(bool withTarget = true) {
        // Away from the origin, so a camera placed without regard to the target's position fails
        // the position checks.
        if (withTarget) target = &world.make("Chassis", {10, 1, 20});
        back = &world.add<Camera>(world.make("BackCamera"));
        around = &world.add<Camera>(world.make("AroundCamera"));
        cams = &world.add<camSwitcher>(world.make("Cameras"));
        cams->backCamera = back;
        cams->aroundCamera = around;
        cams->cameraTarget = target;
    }
    // Axis values held for every following frame.
    void hold(float vertical, float mouseX = 0, float mouseY = 0, float scroll = 0) {
        // All four axes are set in one call, so an argument left out puts its axis back to 0:
        // hold(0) ends any pointer or scroll motion held before.
        world.holdAxes({{"Vertical", vertical},
                        {"Mouse X", mouseX},
                        {"Mouse Y", mouseY},
                        {"Mouse ScrollWheel", scroll}});
    }
    void orbitButton(bool down) { world.input().setButton(1, down); }
};

// Each step adds 0.2 times the axis, clamps to 50..85, then moves 0.1 toward 60. The order shows
// at 84.9 under full throttle: 85.1 is cut to 85 and relaxes to 84.9, whereas relaxing before the
// clamp would give 85.
TEST(ChaseFieldOfView, StepsFromTheThrottleAxis) {
    struct Case {
        float fov, vertical, expected;
    };
    const Case cases[] = {
        {70, 1, 70.1f},     // above 60: +0.2 from the axis, -0.1 relaxing
        {55, 1, 55.3f},     // below 60: +0.2 and +0.1
        {84.9f, 1, 84.9f},  // cut to 85, then relaxed: the settling point
        {85, 0, 84.9f},     {70, 0, 69.9f},  {60, 0, 60},
        {50.1f, -1, 50.1f},                   // braking narrows, down to the floor of 50, then +0.1
        {40, 0, 50.1f},     {60, -1, 59.9f},  // 59.8 below 60 gets +0.1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(chaseFieldOfView(c.fov, c.vertical), c.expected, 1e-4f)
            << c.fov << " " << c.vertical;
}

TEST(ChaseFieldOfView, FullThrottleSettlesAt84Point9AndReleaseDriftsBackTo60) {
    CameraRig rig;
    rig.hold(1);
    // Above 60 the net gain is 0.1 a frame, so going from 60 to 84.9 takes about 249 frames; 400
    // leaves room to settle.
    rig.world.frames(400);
    EXPECT_NEAR(rig.back->fieldOfView, 84.9f, 1e-3f);
    rig.world.frames(5);
    EXPECT_NEAR(rig.back->fieldOfView, 84.9f, 1e-3f);

    rig.hold(0);
    rig.world.frame();
    EXPECT_NEAR(rig.back->fieldOfView, 84.8f, 1e-3f);
    rig.world.frames(400);
    // Through rounding, the fixed 0.1 step can land just beside 60 and then hop from side to side,
    // so the tolerance is one whole step plus a little.
    EXPECT_NEAR(rig.back->fieldOfView, 60.0f, 0.1f + 1e-4f);
}

// Pitch comes in as 0..360. Within 10 degrees of level the tilt is 0; beyond that it is a sixth of
// the excess, (e - 10) / 6 up to 180 and (e - 350) / 6 above, so 40 gives 5 and 320 gives -5. The
// sign flips between 180 and 181.
TEST(ChaseTilt, BandsOfThePitchAngle) {
    struct Case {
        float e, tilt;
    };
    const Case cases[] = {
        {0, 0},
        {5, 0},
        {10, 0},
        {11, 1.0f / 6},
        {40, 5},
        {180, 170.0f / 6},
        {181, -169.0f / 6},
        {320, -5},
        {349, -1.0f / 6},
        {350, 0},
        {355, 0},
        {359.9f, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(chaseTilt(c.e), c.tilt, 1e-4f) << c.e;
}

TEST(ChaseView, PitchedTargetRaisesOrLowersTheCamera) {
    struct Case {
        float pitch, above;
    };
    // The height above the target is 2 plus the tilt. A pitch of 40 gives 2 + 5 = 7; -40 counts as
    // 320, so 2 - 5 = -3; both 5-degree cases fall in the flat band and leave 2.
    const Case cases[] = {{40, 7}, {-40, -3}, {5, 2}, {-5, 2}};
    for (const Case& c : cases) {
        CameraRig rig;
        rig.hold(0);
        rig.target->transform().setLocalEulerAngles({c.pitch, 0, 0});
        rig.world.frame();
        EXPECT_NEAR(rig.back->transform().position().y - rig.target->transform().position().y,
                    c.above, 1e-3f)
            << c.pitch;
    }
}

TEST(ChaseView, YawFollowsTheTargetByThreeTimesTheFrameTimeTheShortWayRound) {
    struct Case {
        float cameraYaw, targetYaw, dt, expected;
    };
    // The share of the gap closed is 3 * dt, 0.05 at 1/60 s. From 350 to 10 the short gap is +20,
    // so the yaw moves by 1 to 351; interpolating the raw numbers would give 333.
    const Case cases[] = {
        {0, 90, 1.0f / 60, 4.5f},   // 5% of the way
        {350, 10, 1.0f / 60, 351},  // through north, not the long way
        {10, 350, 1.0f / 60, 9},
        {0, 90, 1.0f / 3, 90},  // the fraction reaches 1: straight behind
    };
    for (const Case& c : cases) {
        CameraRig rig;
        rig.hold(0);
        rig.target->transform().setEulerAngles({0, c.targetYaw, 0});
        rig.back->transform().setEulerAngles({0, c.cameraYaw, 0});
        rig.world.frame(c.dt);
        float yaw = rig.back->transform().eulerAngles().y;
        EXPECT_NEAR(math::deltaAngle(yaw, c.expected), 0, 1e-2f)
            << c.cameraYaw << " -> " << c.targetYaw;

        // `dist` behind along that yaw, `height` above, looking at the target.
        Vec3 t = rig.target->transform().position();
        Vec3 p = rig.back->transform().position();
        Vec3 behind = Quat::euler(0, c.expected, 0) * Vec3::forward() * rig.cams->dist;
        EXPECT_NEAR(p.x, t.x - behind.x, 1e-2f);
        EXPECT_NEAR(p.z, t.z - behind.z, 1e-2f);
        EXPECT_NEAR(p.y, t.y + 2, 1e-4f);
        Vec3 look = (t - p).normalized();
        EXPECT_GT(Vec3::dot(rig.back->transform().forward(), look), 0.9999f);
    }
}

TEST(ChaseView, FractionIsClampedWhenTheFrameIsLong) {
    CameraRig rig;
    rig.hold(0);
    rig.world.time().timeScale = 2;  // a scaled frame of 2/3 s: 3 * dt = 2
    rig.target->transform().setEulerAngles({0, 90, 0});
    // Unclamped, the fraction of 2 would carry the yaw across twice the 90-degree gap, to 180.
    rig.world.frame(1.0f / 3);
    EXPECT_NEAR(math::deltaAngle(rig.back->transform().eulerAngles().y, 90), 0, 1e-2f);
}

TEST(CameraSwitch, StartUpEnablesTheChaseCameraAndLocksItsOwnBody) {
    CameraRig rig;
    auto& body = rig.world.add<RigidBody>(rig.cams->object());
    rig.world.frame();
    EXPECT_TRUE(rig.back->enabled());
    EXPECT_FALSE(rig.around->enabled());
    EXPECT_TRUE(body.freezeRotation);
    EXPECT_EQ(rig.cams->current(), rig.back);
}

TEST(CameraSwitch, SecondaryButtonHeldShowsTheOrbitCameraAndReleaseReturns) {
    CameraRig rig;
    rig.hold(0);
    rig.world.frame();
    rig.orbitButton(true);
    rig.world.frame();
    EXPECT_FALSE(rig.back->enabled());
    EXPECT_FALSE(rig.back->object().activeSelf());
    EXPECT_TRUE(rig.around->enabled());
    EXPECT_TRUE(rig.around->object().activeSelf());
    EXPECT_EQ(rig.cams->current(), rig.around);

    rig.orbitButton(false);
    rig.world.frame();
    EXPECT_TRUE(rig.back->enabled());
    EXPECT_TRUE(rig.back->object().activeSelf());
    EXPECT_FALSE(rig.around->enabled());
    EXPECT_FALSE(rig.around->object().activeSelf());
    EXPECT_EQ(rig.cams->current(), rig.back);
}

TEST(OrbitView, PitchStopsAtNinetyAndDistanceAtItsLimits) {
    CameraRig rig;
    rig.orbitButton(true);
    rig.hold(0, 0, -1);  // pointer moving down asks for more pitch, 10 degrees a frame
    // Thirty frames ask for 300 degrees, far past the stop. The way back from 90 to -90 takes 18
    // of the next thirty.
    rig.world.frames(30);
    EXPECT_FLOAT_EQ(rig.cams->orbitPitch(), 90);
    rig.hold(0, 0, 1);
    rig.world.frames(30);
    EXPECT_FLOAT_EQ(rig.cams->orbitPitch(), -90);

    rig.hold(0, 0, 0, 1);  // each step doubles the distance: 3, 6, then cut at 10
    rig.world.frame();
    EXPECT_FLOAT_EQ(rig.cams->orbitDistance(), 6);
    rig.world.frames(5);
    EXPECT_FLOAT_EQ(rig.cams->orbitDistance(), 10);
    rig.hold(0, 0, 0, -0.5f);
    rig.world.frames(5);
    EXPECT_FLOAT_EQ(rig.cams->orbitDistance(), 2);
}

TEST(OrbitView, AnglesAreSmoothedAndTheCameraCirclesTheTarget) {
    CameraRig rig;
    rig.orbitButton(true);
    rig.hold(0, 1);  // one frame of pointer motion: yaw asked 10 degrees
    rig.world.frame();
    // Stops the pointer, so the asked yaw stays at 10 while the smoothed yaw catches up over the
    // following frames.
    rig.hold(0);
    EXPECT_FLOAT_EQ(rig.cams->orbitYaw(), 10);
    float first = rig.cams->smoothedYaw();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 10);
    float previous = first;
    for (int i = 0; i < 120; ++i) {
        rig.world.frame();
        EXPECT_GE(rig.cams->smoothedYaw(), previous);  // critically damped: never back
        EXPECT_LE(rig.cams->smoothedYaw(), 10);
        previous = rig.cams->smoothedYaw();
    }
    EXPECT_NEAR(rig.cams->smoothedYaw(), 10, 1e-2f);

    Transform& cam = rig.around->transform();
    Vec3 t = rig.target->transform().position();
    // The orbit distance is measured straight to the target's position, with no height added as in
    // the chase view; 3 is the starting distance.
    EXPECT_NEAR(Vec3::distance(cam.position(), t), 3, 1e-4f);
    EXPECT_GT(Vec3::dot(cam.forward(), (t - cam.position()).normalized()), 0.9999f);
    EXPECT_NEAR(math::deltaAngle(cam.eulerAngles().y, rig.cams->smoothedYaw()), 0, 1e-2f);
}

TEST(OrbitView, StatePersistsAcrossSwitches) {
    CameraRig rig;
    rig.orbitButton(true);
    rig.hold(0, 0, 0, 1);
    rig.world.frame();
    // Without this the scroll would still be held when the orbit view returns, and that frame
    // would push the distance from 6 to the limit of 10.
    rig.hold(0);
    rig.orbitButton(false);
    rig.world.frames(10);
    rig.orbitButton(true);
    rig.world.frame();
    EXPECT_FLOAT_EQ(rig.cams->orbitDistance(), 6);
    EXPECT_NEAR(
        Vec3::distance(rig.around->transform().position(), rig.target->transform().position()), 6,
        1e-4f);
}

TEST(CameraSwitch, MissingTargetOrCamerasDoNothingButSwitch) {
    CameraRig rig(false);
    rig.hold(1);
    rig.world.frames(3);
    EXPECT_TRUE(rig.back->enabled());
    // Clears just the switcher's reference; the camera stays in the scene. The orbit view must
    // still come on with neither a chase camera nor a target.
    rig.cams->backCamera.reset();
    rig.orbitButton(true);
    rig.world.frames(3);
    EXPECT_TRUE(rig.around->enabled());
}

TEST(CameraSwitch, ContentMistakesAreNamed) {
    struct Case {
        const char* rigObject;  // where the switcher sits
        const char* fields;
        const char* mentions;
    };
    // Switching deactivates the hidden camera's object, so a switcher sitting on it would be
    // switched off too; hence the first case. The other two each leave out one field, and the
    // error must name it.
    const Case cases[] = {
        {"BackCamera",
         R"("backCamera": "BackCamera", "aroundCamera": "AroundCamera", "cameraTarget": "Car")",
         "on an object of its own"},
        {"Rig", R"("backCamera": "BackCamera", "aroundCamera": "AroundCamera")", "cameraTarget"},
        {"Rig", R"("aroundCamera": "AroundCamera", "cameraTarget": "Car")", "backCamera"},
    };
    for (const Case& c : cases) {
        test::World w;
        std::string sw = std::string(R"({"type": "camSwitcher", )") + c.fields + "}";
        // Builds one scene object as JSON: its own components, plus the switcher if the case puts
        // it there. The comma is added only after another component, as on BackCamera; Rig has
        // none of its own, so its list is the switcher alone.
        auto comps = [&](const char* name, const char* own) {
            std::string list = own;
            if (std::string(c.rigObject) == name)
                list += std::string(list.empty() ? "" : ", ") + sw;
            return std::string(R"({"name": ")") + name + R"(", "components": [)" + list + "]}";
        };
        std::string text = R"({"objects": [)" + comps("Car", "") + ", " +
                           comps("BackCamera", R"({"type": "Camera"})") + ", " +
                           comps("AroundCamera", R"({"type": "Camera"})") + ", " +
                           comps("Rig", "") + "]}";
        try {
            w.loadSceneJson(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace rv

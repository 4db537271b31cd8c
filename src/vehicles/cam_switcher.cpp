/*
 * Picks one of two cameras every late frame from whether mouse button 1 is held, switches the
 * other's component and object off, then places the chosen one around the target. The orbit view
 * keeps its angles and distance in the component, so they survive a release of the button. The
 * chase view keeps its state on the camera itself: last frame's rotation and field of view are the
 * input to this frame's.
 */
#include "vehicles/cam_switcher.h"

#include "platform/camera.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace rv {

// From 60 at full throttle one call gives 60.2, then 60.1; held there, the view stops widening at
// 84.9, because the relaxing step runs after the clamp.
float chaseFieldOfView(float fov, float vertical) {
    // Each test reads the value the previous one left; the last two relax toward 60.
    fov += vertical / 5.0f;
    if (fov > 85) fov = 85;
    if (fov < 50) fov = 50;
    if (fov < 60) fov += 0.1f;
    if (fov > 60) fov -= 0.1f;
    return fov;
}

// Within 10 degrees of level the result is 0, and it grows from 0 at either edge, so the camera
// does not jump: 40 gives 5, 320 gives -5.
float chaseTilt(float e) {
    if (e > 10 && e <= 180) return (e - 10) / 6.0f;
    if (e > 180 && e < 350) return (e - 350) / 6.0f;
    return 0;
}

void camSwitcher::onStart() {
    if (Camera* b = backCamera.get()) b->setEnabled(true);
    if (Camera* a = aroundCamera.get()) a->setEnabled(false);
    currentCamera = backCamera;
    if (RigidBody* body = object().getComponent<RigidBody>()) body->freezeRotation = true;
}

void camSwitcher::show(Camera* on, Camera* off) {
    if (on) on->setEnabled(true);
    if (off) off->setEnabled(false);
    if (on) on->object().setActive(true);
    if (off) off->object().setActive(false);
}

// The switch happens even without a target; only the placing needs both camera and target.
void camSwitcher::onLateFrame() {
    Camera* back = backCamera.get();
    Camera* around = aroundCamera.get();
    const GameObject* target = cameraTarget.get();
    if (input().getMouseButton(1)) {
        if (back) back->setEnabled(false);
        if (around) around->setEnabled(true);
        if (back) back->object().setActive(false);
        if (around) around->object().setActive(true);
        currentCamera = aroundCamera;
        if (around && target) orbitView(*around, *target);
    } else {
        show(back, around);
        currentCamera = backCamera;
        if (back && target) chaseView(*back, *target);
    }
}

void camSwitcher::orbitView(Camera& around, const GameObject& target) {
    const float dt = time().deltaTime;
    x += input().getAxis("Mouse X") * xSpeed;
    y -= input().getAxis("Mouse Y") * ySpeed;
    // Clamped before smoothing, so the smoothed pitch chases a value already within the limits.
    y = math::clamp(y, yMinLimit, yMaxLimit);
    xSmooth = math::smoothDamp(xSmooth, x, xVelocity, smoothTime, dt);
    ySmooth = math::smoothDamp(ySmooth, y, yVelocity, smoothTime, dt);
    // The scroll step is proportional to the present distance.
    distance = math::clamp(distance + input().getAxis("Mouse ScrollWheel") * distance, distanceMin,
                           distanceMax);

    Transform& t = around.transform();
    // The rotation comes first because the position below is computed from it.
    t.setLocalRotation(Quat::euler(ySmooth, xSmooth, 0));
    t.setPosition(target.transform().position() + t.rotation() * Vec3{0, 0, -distance});
}

void camSwitcher::chaseView(Camera& back, const GameObject& target) {
    back.fieldOfView = chaseFieldOfView(back.fieldOfView, input().getAxis("Vertical"));

    const Transform& tt = target.transform();
    const float tilt = chaseTilt(tt.localRotation().eulerX());

    Transform& ct = back.transform();
    const float current = ct.rotation().eulerY();
    const float wanted = tt.rotation().eulerY();
    // The clamp keeps a frame longer than a third of a second from turning past the target. At
    // 0.02 s a gap of 20 degrees closes by 1.2.
    const float yaw =
        current + math::deltaAngle(current, wanted) * math::clamp01(3.0f * time().deltaTime);

    const Vec3 targetPos = tt.position();
    const float h = targetPos.y;
    Vec3 p = targetPos - Quat::euler(0, yaw, 0) * Vec3::forward() * dist;
    // Replaces the height, so only the flat offset follows the yaw.
    p.y = h + height + tilt;
    ct.setPosition(p);
    ct.lookAt(targetPos);
}

namespace {

// The switch deactivates the object of whichever camera is not shown; a switcher on or under
// one of them would switch itself off and never switch back.
void checkSwitcher(const camSwitcher& c, const ReadCtx& ctx) {
    if (!c.backCamera)
        ctx.at("backCamera").fail("the chase camera (a Camera; backCamera is not set)");
    if (!c.aroundCamera)
        ctx.at("aroundCamera").fail("the orbit camera (a Camera; aroundCamera is not set)");
    if (!c.cameraTarget)
        ctx.at("cameraTarget").fail("the object the cameras follow (cameraTarget is not set)");
    // Dereferences both cameras, so the null checks above must come first.
    for (const Camera* cam : {c.backCamera.get(), c.aroundCamera.get()})
        if (c.object().transform().isChildOf(cam->transform()))
            ctx.fail("a camSwitcher on an object of its own, not on or under \"" +
                     cam->object().name() + "\", whose camera it switches off");
}

}  // namespace

// The orbit speeds and limits are not registered and keep their defaults from the header.
RV_COMPONENT(camSwitcher, t) {
    t.field("backCamera", &camSwitcher::backCamera);
    t.field("aroundCamera", &camSwitcher::aroundCamera);
    t.field("cameraTarget", &camSwitcher::cameraTarget);
    t.field("dist", &camSwitcher::dist);
    t.field("height", &camSwitcher::height);
    t.validate(checkSwitcher);
}

}  // namespace rv

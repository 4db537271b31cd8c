/*
 * Each late frame derives a point behind and above the tagged object from its flattened heading,
 * jumps there the first time, eases towards it afterwards, and then turns to look at the object.
 */
#include "road/follow_camera.h"

#include <cmath>

#include "platform/object.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace rv {

void followCamera::onStart() {
    target = Ref<GameObject>(scene().findWithTag("Player"));
}

void followCamera::onLateFrame() {
    if (!target) target = Ref<GameObject>(scene().findWithTag("Player"));
    GameObject* car = target.get();
    if (!car) return;
    const Transform& ct = car->transform();
    // Follow the heading only, so the view does not roll with the car.
    Vec3 f = ct.forward();
    f.y = 0;
    // A car pointing straight up or down leaves almost no horizontal part to normalise, so world
    // forward stands in.
    f = f.sqrLength() > 1e-6f ? f.normalized() : Vec3::forward();
    Vec3 want = ct.position() - f * distance + Vec3{0, height, 0};
    Transform& me = transform();
    if (!placed || smoothTime <= 0) {
        me.setPosition(want);
        placed = true;
    } else {
        float dt = time().deltaTime;
        Vec3 p = me.position();
        // velocity holds the damping state between frames, one component per axis, so it must not
        // be reset here.
        p.x = math::smoothDamp(p.x, want.x, velocity.x, smoothTime, dt);
        p.y = math::smoothDamp(p.y, want.y, velocity.y, smoothTime, dt);
        p.z = math::smoothDamp(p.z, want.z, velocity.z, smoothTime, dt);
        me.setPosition(p);
    }
    me.lookAt(ct.position() + Vec3{0, lookHeight, 0});
}

RV_COMPONENT(followCamera, t) {
    t.field("distance", &followCamera::distance);
    t.field("height", &followCamera::height);
    t.field("lookHeight", &followCamera::lookHeight);
    t.field("smoothTime", &followCamera::smoothTime);
}

}  // namespace rv

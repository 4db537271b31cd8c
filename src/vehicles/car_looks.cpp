/*
 * Gives a car its lamps, its body colour and its ground shadow by making child objects and setting
 * renderer colours. Each component builds in onStart; the lamps and the shadow then follow the
 * car's state in onLateFrame, reading the wheel colliders of the same object tree. Both late steps
 * return at once when the engine's config draws no frames. Objects and wheels are held through Ref
 * and tested for null at each use, so one that has gone is skipped.
 */
#include "vehicles/car_looks.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "vehicles/car_shapes.h"

namespace rv {

namespace {

GameObject& lampObject(Component& host, const char* name, Vec3 at, Vec3 size, Color c) {
    GameObject& o = host.scene().createObject(name, &host.transform());
    o.transform().setLocalPosition(at);
    o.transform().setLocalRotation(Quat::identity());
    o.transform().setLocalScale({1, 1, 1});
    o.addComponent<MeshFilter>().setMesh(meshes::box(size));
    auto& r = o.addComponent<MeshRenderer>();
    r.materialName = "car_lamp_mat";
    r.color = c;
    r.emissive = true;
    return o;
}

// A flat patch on y = 0, x by z, opaque in the middle and fading to clear over `feather` at its
// rim, so it reads as a soft shadow rather than a dark slab.
MeshRef softPatch(float x, float z, float feather) {
    auto m = std::make_shared<Mesh>();
    m->name = "car shadow";
    m->id = Mesh::newId();
    const float hx = x * 0.5f, hz = z * 0.5f;
    // Clamped at zero so a feather wider than half the patch shrinks the opaque middle to a line
    // or a point instead of turning it inside out. At 2.4 by 4.8 with a feather of 0.5 the middle
    // reaches 0.7 and 1.9 from the centre.
    const float ix = std::max(0.0f, hx - feather), iz = std::max(0.0f, hz - feather);
    // Outer corners 0..3, inner 4..7, both round the same way.
    const Vec3 corners[8] = {{-hx, 0, -hz}, {-hx, 0, hz}, {hx, 0, hz}, {hx, 0, -hz},
                             {-ix, 0, -iz}, {-ix, 0, iz}, {ix, 0, iz}, {ix, 0, -iz}};
    for (int i = 0; i < 8; ++i) {
        m->positions.push_back(corners[i]);
        m->normals.push_back(Vec3::up());
        m->colors.push_back({1, 1, 1, i < 4 ? 0.0f : 1.0f});
    }
    m->indices = {4, 5, 6, 4, 6, 7};
    // Each side of the rim joins outer edge i, j to inner edge i + 4, j + 4, with j wrapping from
    // 3 back to 0. The vertex alpha running from 0 to 1 across these four pieces makes the fade.
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t j = (i + 1) % 4;
        m->indices.insert(m->indices.end(), {i, j, j + 4, i, j + 4, i + 4});
    }
    m->computeBounds();
    return m;
}

}  // namespace

void carLamps::onStart() {
    const float depth = 0.06f;
    // Inset from the body's sides, a hair proud of its front and back faces.
    float x = std::fabs(bodySize.x) * 0.5f - std::fabs(lampSize.x) * 0.5f - 0.08f;
    float y = bodyCenter.y + lampHeight;
    // With the default body the front face is at 2.1 and the lamp's centre at 2.12, so the lamp
    // spans 2.09 to 2.15: 0.01 sunk into the body, which leaves no gap, and 0.05 standing out.
    float front = bodyCenter.z + std::fabs(bodySize.z) * 0.5f + depth * 0.5f - 0.01f;
    float back = bodyCenter.z - std::fabs(bodySize.z) * 0.5f - depth * 0.5f + 0.01f;
    Vec3 size{std::fabs(lampSize.x), std::fabs(lampSize.y), depth};
    // The order matters: onLateFrame takes entries 2 and 3 as the tail lamps, and lamps() hands
    // them out in this order.
    lamps_.clear();
    lamps_.emplace_back(
        &lampObject(*this, "HeadLampL", {bodyCenter.x - x, y, front}, size, headColor));
    lamps_.emplace_back(
        &lampObject(*this, "HeadLampR", {bodyCenter.x + x, y, front}, size, headColor));
    lamps_.emplace_back(
        &lampObject(*this, "TailLampL", {bodyCenter.x - x, y, back}, size, tailColor));
    lamps_.emplace_back(
        &lampObject(*this, "TailLampR", {bodyCenter.x + x, y, back}, size, tailColor));
}

void carLamps::onLateFrame() {
    if (lamps_.size() < 4) return;
    // Where nothing is drawn the lamps are never seen: they stay as they were made.
    if (const Engine* e = object().engine(); e && !e->config().drawsFrames) return;
    // Gathered at the first drawn late frame and kept; while no wheel is found, the search is
    // repeated every frame.
    if (wheels_.empty())
        for (WheelCollider* w : object().getComponentsInChildren<WheelCollider>(true))
            wheels_.emplace_back(w);
    bool braking = false;
    float forward = 0;
    if (RigidBody* body = object().getComponent<RigidBody>())
        forward = Vec3::dot(body->velocity(), transform().forward());
    for (auto& ref : wheels_) {
        WheelCollider* w = ref.get();
        if (!w || !w->isActiveAndEnabled()) continue;
        // Drive torque counts as braking when its sign is opposite to the rolling speed: 10
        // forward with a torque of -200 lights the lamps. Below 0.5 the speed is taken as standing
        // still, so pulling away in reverse does not light them. Without a RigidBody only
        // brakeTorque counts.
        if (w->brakeTorque > 0 || (std::fabs(forward) > 0.5f && w->motorTorque * forward < 0))
            braking = true;
    }
    braking_ = braking;
    for (size_t i = 2; i < 4; ++i)
        if (GameObject* o = lamps_[i].get())
            if (auto* r = o->getComponent<MeshRenderer>()) {
                r->color = braking ? brakeColor : tailColor;
                o->transform().setLocalScale(braking ? Vec3{1.15f, 1.4f, 1} : Vec3{1, 1, 1});
            }
}

void carPaint::onStart() {
    const Engine* e = object().engine();
    Transform* t = transform().find(part);
    // Without an engine or a child of that name the body keeps the colour it came with.
    if (!e || !t) return;
    if (auto* r = t->object().getComponent<MeshRenderer>())
        r->color = carPaintFor(e->sceneSeed(), transform().position());
}

std::vector<GameObject*> carLamps::lamps() const {
    std::vector<GameObject*> out;
    for (auto& l : lamps_)
        if (GameObject* o = l.get()) out.push_back(o);
    return out;
}

void groundShadow::onStart() {
    GameObject& o = scene().createObject("Shadow", &transform());
    o.transform().setLocalPosition({0, 0, 0});
    o.transform().setLocalRotation(Quat::identity());
    o.transform().setLocalScale({1, 1, 1});
    o.addComponent<MeshFilter>().setMesh(softPatch(std::fabs(size.x), std::fabs(size.y), 0.5f));
    auto& r = o.addComponent<MeshRenderer>();
    r.materialName = "car_shadow_mat";
    r.color = color;
    // The patch has no valid place until onLateFrame has found a contact.
    r.visible = false;  // until a wheel touches the ground
    patch_ = Ref<GameObject>(&o);
    wheels_.clear();
    for (WheelCollider* w : object().getComponentsInChildren<WheelCollider>(true))
        wheels_.emplace_back(w);
}

void groundShadow::onLateFrame() {
    // Where nothing is drawn the patch is never seen: it is left as it was made.
    if (const Engine* e = object().engine(); e && !e->config().drawsFrames) return;
    GameObject* p = patch_.get();
    if (!p) return;
    Vec3 sumPoint{}, sumNormal{};
    int touching = 0;
    for (auto& w : wheels_) {
        WheelCollider* wheel = w.get();
        Vec3 point, normal;
        // The null and enabled tests come before groundHit, which fills point and normal for the
        // sums below.
        if (!wheel || !wheel->isActiveAndEnabled() || !wheel->groundHit(point, normal)) continue;
        sumPoint += point;
        sumNormal += normal;
        ++touching;
    }
    auto* r = p->getComponent<MeshRenderer>();
    // Normals that cancel out give no direction to normalise, so that case hides the patch just as
    // having no contact does.
    if (touching == 0 || sumNormal.sqrLength() < 1e-8f) {
        if (r) r->visible = false;
        return;
    }
    Vec3 up = sumNormal.normalized();
    Vec3 at = sumPoint * (1.0f / float(touching)) + up * lift;
    // With fewer than all wheels down the mean point drifts toward the touching ones; the car's
    // own centre, dropped onto that plane, keeps the patch under the body.
    if (touching < int(wheels_.size())) {
        // Removes the part of the offset that lies along the normal. On level ground with the
        // contact plane lifted to 0.05 and the car's centre at height 0.6, the centre comes down
        // by 0.55 and keeps its x and z. A wheel that is switched off or gone counts as not
        // touching, because the list keeps its size from onStart.
        Vec3 c = transform().position();
        at = c - up * Vec3::dot(c - at, up);
    }
    Vec3 fwd = transform().forward();
    // The heading is flattened into the ground plane so the patch lies flat. When the nose points
    // straight along the normal nothing is left of it, and the car's right side, then square to
    // the normal, supplies a direction instead.
    fwd = fwd - up * Vec3::dot(fwd, up);
    if (fwd.sqrLength() < 1e-6f) fwd = Vec3::cross(transform().right(), up);
    p->transform().setPositionAndRotation(at, Quat::lookRotation(fwd.normalized(), up));
    if (r) r->visible = true;
}

// The sizes and headColor are read once in onStart, so later changes to them do not reach the
// lamps; tailColor and brakeColor are read again at each drawn late frame.
RV_COMPONENT(carLamps, t) {
    t.field("bodySize", &carLamps::bodySize);
    t.field("bodyCenter", &carLamps::bodyCenter);
    t.field("lampSize", &carLamps::lampSize);
    t.field("lampHeight", &carLamps::lampHeight);
    t.field("headColor", &carLamps::headColor);
    t.field("tailColor", &carLamps::tailColor);
    t.field("brakeColor", &carLamps::brakeColor);
}

RV_COMPONENT(carPaint, t) { t.field("part", &carPaint::part); }

// The size and colour are built into the patch in onStart, while lift is read at each placement.
RV_COMPONENT(groundShadow, t) {
    t.field("size", &groundShadow::size);
    t.field("lift", &groundShadow::lift);
    t.field("color", &groundShadow::color);
}

}  // namespace rv

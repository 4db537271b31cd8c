/*
 * Turns what each rear wheel stands on, and how fast the car moves and slips, into the colour,
 * rate, size and speed of that wheel's particle emitter. Start-up creates the emitters; the
 * late-frame step then picks a ground kind, from the ground map or else from the material, and a
 * strength from 0 to 1, and styles each emitter from the two. The strongest wheel's result is kept
 * for the accessors and also tints the car's own emitter. An engine that draws no frames skips all
 * of this.
 */
#include "vehicles/wheel_dust.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "soilgrid/soilgrid.h"
#include "vehicles/vehicle_player.h"

namespace rv {

DustKind dustKindOf(SurfaceType type) {
    switch (type) {
        case SurfaceType::GRAVEL: return DustKind::gravel;
        case SurfaceType::DIRT: return DustKind::dirt;
        case SurfaceType::MUD: return DustKind::mud;
        case SurfaceType::SNOW: return DustKind::snow;
        case SurfaceType::SAND: return DustKind::sand;
        case SurfaceType::GRASS: return DustKind::grass;
        default: return DustKind::none;  // tarmac, open water, kinds without a name
    }
}

// The match is case-sensitive and the first hit wins, so the order of the tests matters:
// "grass_sand" counts as grass.
DustKind dustKindOfMaterial(std::string_view name) {
    if (name == kAsphaltInstance) return DustKind::none;
    auto has = [&](std::string_view w) { return name.find(w) != std::string_view::npos; };
    if (has("asphalt") || has("tarmac")) return DustKind::none;
    if (has("grass")) return DustKind::grass;
    if (has("gravel")) return DustKind::gravel;
    if (has("sand")) return DustKind::sand;
    if (has("mud")) return DustKind::mud;
    if (has("snow")) return DustKind::snow;
    return DustKind::dirt;
}

Color dustColor(DustKind kind) {
    switch (kind) {
        case DustKind::gravel: return {0.66f, 0.62f, 0.55f, 0.55f};  // grey-beige
        case DustKind::sand: return {0.88f, 0.8f, 0.62f, 0.5f};     // pale
        case DustKind::mud: return {0.3f, 0.21f, 0.13f, 0.7f};      // dark brown, thrown in clods
        case DustKind::dirt: return {0.55f, 0.44f, 0.3f, 0.55f};
        case DustKind::grass: return {0.4f, 0.42f, 0.25f, 0.4f};    // earthy green-brown
        case DustKind::snow: return {0.94f, 0.95f, 0.98f, 0.6f};
        case DustKind::none: break;
    }
    return {0, 0, 0, 0};
}

float dustStrength(float speed, float slip) {
    // std::clamp would let a NaN through, and from there it would reach the emitter's rate and
    // size.
    if (!std::isfinite(speed) || !std::isfinite(slip)) return 0;
    // Nothing at a walk; full by about 90 km/h rolling straight, sooner when sliding or spinning.
    float s = (std::fabs(speed) - 1.5f) / 25.0f + std::fabs(slip) / 6.0f;
    // At 14 m/s without slip this is 12.5 / 25 = 0.5; a slip of 1.5 m/s adds 0.25. Below 1.5 m/s
    // the first term is negative and takes a little off the slip's share.
    return std::clamp(s, 0.0f, 1.0f);
}

void wheelDust::onStart() {
    started_ = true;
    wheels_.clear();
    const Engine* e = object().engine();
    if (e && !e->config().drawsFrames) return;
    // The rear wheels: those behind the car's middle.
    for (WheelCollider* w : object().getComponentsInChildren<WheelCollider>(true)) {
        Vec3 local = transform().inverseTransformPoint(w->transform().position());
        // Local z points forward, so a wheel level with the origin or ahead of it gets no emitter.
        if (local.z >= 0) continue;
        GameObject& o = scene().createObject("WheelDust", &transform());
        auto& p = o.addComponent<ParticleEmitter>();
        p.emitting = false;
        p.rateOverTime = 0;
        p.lifetime = 1.1f;
        p.startSpeed = 1.2f;
        p.startSize = 0.45f;
        p.maxParticles = 120;
        wheels_.push_back({Ref<WheelCollider>(w), Ref<ParticleEmitter>(&p)});
    }
}

void wheelDust::onLateFrame() {
    if (!started_) return;
    if (const Engine* e = object().engine(); e && !e->config().drawsFrames) return;
    const RigidBody* body = object().getComponentInParent<RigidBody>();
    const Vec3 v = body ? body->velocity() : Vec3{};
    const float speed = std::isfinite(v.length()) ? v.length() : 0.0f;
    // The velocity in the car's own axes: x is sideways sliding, z is forward speed.
    const Vec3 local = transform().rotation().inverse() * v;
    const Soilgrid* map = scene().findComponent<Soilgrid>();
    ParticleEmitter* own = emitter.get();
    DustKind seen = DustKind::none;
    float strongest = 0;
    for (Wheel& wheel : wheels_) {
        WheelCollider* w = wheel.collider.get();
        ParticleEmitter* dust = wheel.dust.get();
        if (!dust) continue;
        Vec3 point, normal;
        DustKind kind = DustKind::none;
        if (w && w->isActiveAndEnabled() && w->groundHit(point, normal)) {
            // A scene with a map goes by the map alone; the material is not consulted even when
            // the map answers none.
            if (map) {
                try {
                    kind = dustKindOf(map->GetSurfaceType(point));
                } catch (const std::exception&) {
                    kind = DustKind::none;  // a broken map throws nothing up; it is reported elsewhere
                }
            } else if (GameObject* g = w->groundObject()) {
                auto* r = g->getComponent<MeshRenderer>();
                kind = r ? dustKindOfMaterial(r->material().name) : DustKind::dirt;
            }
        }
        // Slip: the car sliding sideways, or this wheel turning faster or slower than it rolls.
        float spin = 0;
        if (w) {
            // Turns per minute to rim speed in m/s: 600 rpm on a 0.3 m wheel is about 18.8, so a
            // car rolling at 15 has a spin of about 3.8.
            const float rim = w->rpm() * (2 * kPi / 60.0f) * w->radius;
            spin = std::fabs(rim - local.z);
        }
        // The larger of the two counts, not their sum.
        float slip = std::max(std::fabs(local.x), spin);
        float strength = kind == DustKind::none ? 0.0f : dustStrength(speed, slip);
        // On a tie the earlier wheel keeps its kind.
        if (strength > strongest) strongest = strength, seen = kind;
        // The car's own emitter, where it throws dust, speaks for the ground; the wheels add theirs
        // only where it stays off.
        const bool fill = strength > 0 && !(own && own->emitting);
        dust->emitting = fill;
        if (!fill) continue;
        Color c = dustColor(kind);
        // Alpha runs from 35% of the kind's own up to all of it: mud at strength 0.5 gets 0.7 *
        // 0.675, about 0.47.
        c.a *= 0.35f + 0.65f * strength;
        dust->color = c;
        dust->rateOverTime = rate * strength;
        dust->startSize = kind == DustKind::mud ? 0.3f : 0.4f + 0.5f * strength;
        dust->startSpeed = 0.8f + 1.6f * strength;
        // A positive strength needs a ground hit, so point and normal are set here. The emitter
        // sits 0.15 above the contact and one wheel radius behind it.
        dust->transform().setPosition(point + normal * 0.15f - transform().forward() * (w ? w->radius : 0.3f));
    }
    kind_ = seen;
    strength_ = strongest;
    // Only the look is changed; emitting and rate stay as they are. With no dust seen, the last
    // colour and size remain.
    if (own && seen != DustKind::none) {
        Color c = dustColor(seen);
        c.a *= 0.35f + 0.65f * strongest;
        own->color = c;
        own->startSize = 0.4f + 0.5f * strongest;
    }
}

std::vector<ParticleEmitter*> wheelDust::wheelEmitters() const {
    std::vector<ParticleEmitter*> out;
    for (const Wheel& w : wheels_)
        if (ParticleEmitter* p = w.dust.get()) out.push_back(p);
    return out;
}

RV_COMPONENT(wheelDust, t) {
    t.field("emitter", &wheelDust::emitter);
    t.field("rate", &wheelDust::rate);
}

}  // namespace rv

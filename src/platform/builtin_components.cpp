// The engine's own component types, as scenes and templates name them, with their settings.
#include <cmath>

#include "platform/camera.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/terrain.h"

namespace rv {

namespace {

// Holds the fields shared by the colliders that call it, so they read the same keys. WheelCollider
// does not call it: it lists a friction of its own and takes no centre, trigger flag or
// restitution from a file.
template <class T>
void colliderFields(TypeBuilder<T>& t) {
    t.field("isTrigger", &Collider::isTrigger);
    t.field("center", &Collider::center);
    t.field("friction", &Collider::friction);
    t.field("restitution", &Collider::restitution);
}

// The test is written as !(v >= lo) because a comparison with NaN is false, so NaN fails here
// where v < lo would let it through. Infinity passes the comparison and is caught by isfinite. The
// bound itself is accepted. `field` has to be the key registered for the value, since it is where
// the error points.
void atLeast(float v, float lo, const ReadCtx& ctx, const char* field, const char* what) {
    if (!(v >= lo) || !std::isfinite(v)) ctx.at(field).fail(what);
}

// Like atLeast, but the bound itself is refused: with lo = 0 a mass of 0 fails, while a drag of 0
// passes atLeast.
void above(float v, float lo, const ReadCtx& ctx, const char* field, const char* what) {
    if (!(v > lo) || !std::isfinite(v)) ctx.at(field).fail(what);
}

}  // namespace

RV_COMPONENT(RigidBody, t) {
    t.field("mass", &RigidBody::mass);
    t.field("drag", &RigidBody::drag);
    t.field("angularDrag", &RigidBody::angularDrag);
    t.field("useGravity", &RigidBody::useGravity);
    t.field("isKinematic", &RigidBody::isKinematic);
    t.field("freezeRotation", &RigidBody::freezeRotation);
    t.field("centerOfMass", &RigidBody::centerOfMass);
    // The content loader runs this once the whole file is built, after overrides have been
    // applied, so it sees the final values and not those of a half-read component.
    t.validate([](const RigidBody& b, const ReadCtx& ctx) {
        above(b.mass, 0, ctx, "mass", "a mass above 0 (kg)");
        atLeast(b.drag, 0, ctx, "drag", "a drag of 0 or more");
        atLeast(b.angularDrag, 0, ctx, "angularDrag", "an angular drag of 0 or more");
    });
}

RV_COMPONENT(BoxCollider, t) {
    colliderFields(t);
    t.field("size", &BoxCollider::size);
    t.validate([](const BoxCollider& c, const ReadCtx& ctx) {
        // A flat box with 0 on an axis passes; a negative or NaN axis fails.
        if (!(c.size.x >= 0 && c.size.y >= 0 && c.size.z >= 0))
            ctx.at("size").fail("a size of 0 or more on each axis");
    });
}

RV_COMPONENT(SphereCollider, t) {
    colliderFields(t);
    t.field("radius", &SphereCollider::radius);
    t.validate([](const SphereCollider& c, const ReadCtx& ctx) {
        atLeast(c.radius, 0, ctx, "radius", "a radius of 0 or more");
    });
}

RV_COMPONENT(CapsuleCollider, t) {
    colliderFields(t);
    t.field("radius", &CapsuleCollider::radius);
    t.field("height", &CapsuleCollider::height);
    t.field("direction", &CapsuleCollider::direction);
    t.validate([](const CapsuleCollider& c, const ReadCtx& ctx) {
        atLeast(c.radius, 0, ctx, "radius", "a radius of 0 or more");
        atLeast(c.height, 0, ctx, "height", "a height of 0 or more");
        // Exactly 0, 1 and 2 pass, so code that uses the axis has three cases to handle.
        if (c.direction < 0 || c.direction > 2) ctx.at("direction").fail("0 (x), 1 (y) or 2 (z)");
    });
}

// There is no validate here. The loader skips the check for a type without one, so the values
// stand as they were read.
RV_COMPONENT(MeshCollider, t) {
    colliderFields(t);
    t.field("convex", &MeshCollider::convex);
}

RV_COMPONENT(TerrainCollider, t) {
    colliderFields(t);
}

RV_COMPONENT(WheelCollider, t) {
    t.field("radius", &WheelCollider::radius);
    t.field("suspensionDistance", &WheelCollider::suspensionDistance);
    t.field("springStiffness", &WheelCollider::springStiffness);
    t.field("damper", &WheelCollider::damper);
    t.field("friction", &WheelCollider::friction);
    t.field("mass", &WheelCollider::mass);
    // Radius and mass must be above 0, while the suspension, spring, damper and friction may be 0,
    // which leaves their effect out.
    t.validate([](const WheelCollider& w, const ReadCtx& ctx) {
        above(w.radius, 0, ctx, "radius", "a wheel radius above 0");
        atLeast(w.suspensionDistance, 0, ctx, "suspensionDistance",
                "a suspension distance of 0 or more");
        atLeast(w.springStiffness, 0, ctx, "springStiffness",
                "a spring stiffness of 0 or more (N/m)");
        atLeast(w.damper, 0, ctx, "damper", "a damper of 0 or more (N·s/m)");
        atLeast(w.friction, 0, ctx, "friction", "a friction of 0 or more");
        above(w.mass, 0, ctx, "mass", "a wheel mass above 0");
    });
}

RV_COMPONENT(MeshFilter, t) {
    t.field("shape", &MeshFilter::shape);  // checked as it is read
}

RV_COMPONENT(MeshRenderer, t) {
    t.field("materialName", &MeshRenderer::materialName);
    t.field("color", &MeshRenderer::color);
    t.field("visible", &MeshRenderer::visible);
    t.field("emissive", &MeshRenderer::emissive);
}

RV_COMPONENT(Camera, t) {
    t.field("fieldOfView", &Camera::fieldOfView);
    t.field("nearClip", &Camera::nearClip);
    t.field("farClip", &Camera::farClip);
    t.field("background", &Camera::background);
    t.field("depth", &Camera::depth);
    t.field("viewport", &Camera::viewport);
    t.validate([](const Camera& c, const ReadCtx& ctx) {
        // Both ends are excluded. The camera divides by the tangent of half this angle, which is 0
        // at 0 degrees and has no finite value at 90, half of 180.
        if (!(c.fieldOfView > 0 && c.fieldOfView < 180))
            ctx.at("fieldOfView").fail("a field of view between 0 and 180 degrees");
        above(c.nearClip, 0, ctx, "nearClip", "a near clip distance above 0");
        // Compared after the near distance has passed its own check, so nearClip is a finite
        // number above 0 here. Equal distances fail too: near 0.3 with far 0.3 leaves no depth to
        // draw.
        if (!(c.farClip > c.nearClip))
            ctx.at("farClip").fail("a far clip distance beyond the near one");
    });
}

RV_COMPONENT(Terrain, t) {
    t.field("resolution", &Terrain::resolution);
    t.field("size", &Terrain::size);
    t.field("heights", &Terrain::heights);
    t.validate([](const Terrain& terrain, const ReadCtx& ctx) {
        // Has to come before the multiplication below: a negative resolution cast to size_t would
        // turn into a huge count.
        if (terrain.resolution < 2 || terrain.resolution > 4097)
            ctx.at("resolution").fail("a resolution of 2 to 4097 samples");
        if (!(terrain.size.x > 0 && terrain.size.z > 0))
            ctx.at("size").fail("a width and depth above 0");
        // The samples form a square grid, so a resolution of 3 wants 9 heights; 8 or 10 are
        // refused, and an empty list is accepted.
        size_t want = size_t(terrain.resolution) * size_t(terrain.resolution);
        if (!terrain.heights.empty() && terrain.heights.size() != want)
            ctx.at("heights").fail(std::to_string(want) +
                                   " heights (resolution × resolution), or none; there are " +
                                   std::to_string(terrain.heights.size()));
    });
}

RV_COMPONENT(ParticleEmitter, t) {
    t.field("emitting", &ParticleEmitter::emitting);
    t.field("rateOverTime", &ParticleEmitter::rateOverTime);
    t.field("lifetime", &ParticleEmitter::lifetime);
    t.field("startSpeed", &ParticleEmitter::startSpeed);
    t.field("startSize", &ParticleEmitter::startSize);
    t.field("color", &ParticleEmitter::color);
    t.field("maxParticles", &ParticleEmitter::maxParticles);
    t.validate([](const ParticleEmitter& p, const ReadCtx& ctx) {
        // A rate of 0 is allowed but a lifetime of 0 is not. The particle limit below may be 0 as
        // well, and its upper end is included.
        atLeast(p.rateOverTime, 0, ctx, "rateOverTime", "a rate of 0 or more per second");
        above(p.lifetime, 0, ctx, "lifetime", "a lifetime above 0 seconds");
        // Each live particle is simulated and drawn every frame; far above any effect of the game.
        if (p.maxParticles < 0 || p.maxParticles > ParticleEmitter::kMostParticles)
            ctx.at("maxParticles").fail("0 to " + std::to_string(ParticleEmitter::kMostParticles) + " particles");
    });
}

}  // namespace rv

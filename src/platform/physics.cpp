// Placeholder world until the Bullet-backed one lands: nothing collides, nothing moves.
#include "platform/physics.h"

#include "platform/engine.h"

namespace rv {

struct PhysicsWorld::Impl {};

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<Impl>()), engine_(engine) {}
PhysicsWorld::~PhysicsWorld() = default;
bool PhysicsWorld::raycast(Vec3, Vec3, RaycastHit&, float, bool) { return false; }
void PhysicsWorld::step(float) {}
void PhysicsWorld::clear() {}
size_t PhysicsWorld::bodyCount() const { return 0; }

RigidBody* Collider::attachedRigidbody() const { return object().getComponentInParent<RigidBody>(); }
void Collider::onCreate() {}
void Collider::onEnable() {}
void Collider::onDisable() {}
void Collider::onDestroy() {}
void Collider::markDirty() {}
MeshRef MeshCollider::effectiveMesh() const { return mesh; }

Vec3 RigidBody::velocity() const { return {}; }
void RigidBody::setVelocity(Vec3) {}
Vec3 RigidBody::angularVelocity() const { return {}; }
void RigidBody::setAngularVelocity(Vec3) {}
void RigidBody::addForce(Vec3) {}
void RigidBody::addImpulse(Vec3) {}
void RigidBody::addTorque(Vec3) {}
void RigidBody::addForceAtPosition(Vec3, Vec3) {}
void RigidBody::setPose(Vec3 p, Quat q) { transform().setPositionAndRotation(p, q); }
void RigidBody::onCreate() {}
void RigidBody::onDestroy() {}
void RigidBody::onEnable() {}
void RigidBody::onDisable() {}

void WheelCollider::getWorldPose(Vec3& p, Quat& q) const {
    p = transform().position();
    q = transform().rotation();
}
bool WheelCollider::isGrounded() const { return false; }
float WheelCollider::rpm() const { return 0; }
bool WheelCollider::groundHit(Vec3&, Vec3&) const { return false; }
void WheelCollider::onCreate() {}
void WheelCollider::onDestroy() {}

}  // namespace rv

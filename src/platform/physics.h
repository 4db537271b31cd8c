#pragma once
// Physics on Bullet: rigid bodies, colliders, triggers, ray tests and wheel colliders on a raycast
// vehicle. Components register themselves with the world when enabled and leave it when disabled
// or destroyed; the world works out bodies, shapes and vehicles lazily, before the next step or
// query. Transforms that game code moved are pushed to Bullet before a step, and the poses of
// dynamic bodies are pulled back after it.
//
// A body's shape is the compound of the colliders on its object and on descendants without a body
// of their own; a collider with no body above it is static. Trigger colliders never push: they
// report onTriggerEnter/onTriggerLeave(other) to every component of their own object, once per
// pair, and a leave also when either side is disabled, deactivated or destroyed.
#include <limits>
#include <memory>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/render.h"

namespace rv {

class Engine;
class RigidBody;
class PhysicsWorld;

// Ray tests of "unlimited" length use this.
constexpr float kUnlimitedRay = 100000.0f;

// After changing a collider's settings (size, radius, mesh, trigger flag, centre, friction) at run
// time, call markDirty() so the shape is rebuilt before the next step.
class Collider : public Component {
  public:
    bool isTrigger = false;
    Vec3 center{};  // offset in the object's local frame
    float friction = 0.8f;
    float restitution = 0.0f;
    // The body whose compound shape holds this collider (on this object or an ancestor), or null
    // for a static collider.
    RigidBody* attachedRigidbody() const;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    // Shape changed (size, mesh): rebuild before the next step.
    void markDirty();

    struct Impl;  // the physics world's bookkeeping
    Impl* impl = nullptr;
};

class BoxCollider : public Collider {
  public:
    Vec3 size{1, 1, 1};
};

class SphereCollider : public Collider {
  public:
    float radius = 0.5f;
};

class CapsuleCollider : public Collider {
  public:
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;  // 0 x, 1 y, 2 z
};

// A triangle mesh: its own mesh, or the MeshFilter's on the same object. The collision shape is
// built once per mesh and shared by every collider using it. On a dynamic body (or with `convex`)
// the mesh collides as its convex hull.
class MeshCollider : public Collider {
  public:
    MeshRef mesh;
    bool convex = false;
    MeshRef effectiveMesh() const;
};

// The height field of the Terrain on the same object (axis-aligned: the object's rotation and scale
// play no part, as for the terrain itself).
class TerrainCollider : public Collider {};

class RigidBody : public Component {
  public:
    float mass = 1.0f;  // kg; at least 0.0001 on a dynamic body
    float drag = 0.0f;  // per second: velocity falls by a factor e^-drag each second
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    bool freezeRotation = false;
    Vec3 centerOfMass{};  // local offset of the centre of mass

    // Changes to the fields above take effect at the next step.
    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    Vec3 angularVelocity() const;  // radians per second, world frame
    void setAngularVelocity(Vec3 w);
    float speed() const { return velocity().length(); }
    void addForce(Vec3 force);  // newtons, world frame, at the centre of mass
    void addImpulse(Vec3 impulse);
    void addTorque(Vec3 torque);
    void addForceAtPosition(Vec3 force, Vec3 worldPoint);
    // Teleports the body (and clears nothing else).
    void setPose(Vec3 position, Quat rotation);

    void onCreate() override;
    void onDestroy() override;
    void onEnable() override;
    void onDisable() override;

    struct Impl;
    Impl* impl = nullptr;
};

// One wheel of the raycast vehicle of the nearest ancestor body. The object's position relative
// to the body is the top of the suspension; the wheel hangs along the body's -y, rolls forward
// along its +z and turns about its x axis.
class WheelCollider : public Component {
  public:
    float radius = 0.4f;
    float suspensionDistance = 0.3f;   // rest length of the suspension
    float springStiffness = 35000.0f;  // N/m
    float damper = 4500.0f;            // N·s/m
    float friction = 1.5f;             // tyre grip
    float mass = 20.0f;

    float steerAngle = 0;   // degrees, positive turns right
    float motorTorque = 0;  // N·m, positive drives forward
    float brakeTorque = 0;  // N·m, always opposing rotation

    // The body whose vehicle carries this wheel, null until the world has set it up.
    RigidBody* attachedRigidbody() const;
    // Pose of the simulated wheel (centre, steer and spin), for the visuals; the object's own pose
    // while the wheel has no vehicle.
    void getWorldPose(Vec3& position, Quat& rotation) const;
    bool isGrounded() const;
    float rpm() const;
    // Where the wheel touches the ground when grounded.
    bool groundHit(Vec3& point, Vec3& normal) const;
    // The object whose collider the wheel stood on after the last step, or null.
    GameObject* groundObject() const;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    struct Impl;
    Impl* impl = nullptr;
};

struct RaycastHit {
    Collider* collider = nullptr;
    GameObject* object = nullptr;  // the collider's object
    RigidBody* rigidbody = nullptr;
    Vec3 point{}, normal{};
    float distance = 0;
    int triangleIndex = -1;  // of a mesh or height-field hit, else -1
};

class PhysicsWorld {
  public:
    // What one scene may ask of a step: pairs of colliders whose boxes overlap at once, and
    // contact manifolds. The game's scenes hold at most a dozen pairs; a pair of touching boxes
    // costs Bullet about 4 KB, so these keep a step's contacts under about 80 MB. Past either,
    // step() throws a ContentError naming the scene.
    static constexpr int kMaxOverlappingPairs = 10000;
    static constexpr int kMaxContactManifolds = 20000;

    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld();
    Vec3 gravity{0, -9.81f, 0};

    // Closest hit from origin along direction (normalised inside); triggers are skipped unless
    // asked for. A ray that starts inside a convex collider does not hit that collider.
    bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kUnlimitedRay,
                 bool hitTriggers = false);
    // One fixed step: push moved transforms, step Bullet, pull poses back, report triggers.
    void step(float dt);

    // A collision that began in the last step: the two objects (a body's, or a static
    // collider's), where they met, and the impulse that stopped them there (N·s). Only contacts
    // that are new in the step count, so a body resting on another adds nothing after it lands.
    struct Impact {
        Ref<GameObject> a, b;
        Vec3 point{};
        float impulse = 0;
    };
    // The last step's, strongest contact of each touching pair, in the order Bullet keeps its
    // pairs; at most kMaxImpacts, and none weaker than kMinImpulse. Reading them changes nothing.
    const std::vector<Impact>& impacts() const;
    static constexpr size_t kMaxImpacts = 32;
    static constexpr float kMinImpulse = 1.0f;
    // Drops everything (scene change).
    void clear();
    size_t bodyCount() const;      // rigid bodies
    size_t colliderCount() const;  // colliders, static and attached, triggers included
    // Trigger pairs currently inside each other.
    size_t triggerPairCount() const;

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
    Engine& engine_;
};

}  // namespace rv

#pragma once
// The physics world's bookkeeping behind the components' Impl pointers. Only the physics sources
// include this.
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletDynamicsCommon.h>

// WheelSet, SteppedWorld, WatchedBroadphase and MeshPlan override or read parts of Bullet that
// are not its public contract (docs/physics.md lists them): another version is looked at first.
#if BT_BULLET_VERSION != 324
#error "rovantis is built against Bullet 3.24: check the overrides listed in docs/physics.md before moving"
#endif
#if defined(BT_USE_DOUBLE_PRECISION)
#error "rovantis uses Bullet's float build"
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/physics.h"

namespace rv {

class Scene;

// Collision groups. Static geometry never pairs with static geometry or with kinematic bodies,
// static triggers only see things that move, and queries run as dynamic.
enum : int {
    kGroupDynamic = 1,
    kGroupStatic = 2,
    kGroupKinematic = 4,
    kGroupTriggerStatic = 8,
    kGroupTriggerMoving = 16,
    kGroupTriggers = kGroupTriggerStatic | kGroupTriggerMoving,
    kGroupAll = kGroupDynamic | kGroupStatic | kGroupKinematic | kGroupTriggers,
    kGroupSolid = kGroupDynamic | kGroupStatic | kGroupKinematic,
};

// What a btCollisionObject's user pointer holds.
enum : int { kOwnerCollider = 1, kOwnerBody = 2 };

inline btVector3 toBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat fromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

inline bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Keeps per-body lists in registration order, so every run steps the same way.
template <class T>
void insertBySerial(std::vector<T*>& list, T* item) {
    auto at = std::upper_bound(list.begin(), list.end(), item,
                               [](T* x, T* y) { return x->serial < y->serial; });
    list.insert(at, item);
}

// Which columns of a mesh's ground plan (its local x-z plane, in square cells) hold any part of
// a triangle, with a margin wider than the edge tolerance of Bullet's ray-triangle test. A ray
// whose box meets no such column cannot hit the mesh, so the tree walk is left out: a wheel ray
// between the two strips of a road's shoulders, for one, where the shoulders' box holds the road.
//
// Built with the mesh's Bullet shape, the plan also keeps each cell's triangles, in the order
// Bullet's walk of the shape's tree meets them, with the tree's own boxes of them. A short ray
// then tests the triangles of the few cells under it itself, with the same box tests and the
// same ray-triangle test the walk would run, in the same order: the same hit to the bit, ties
// between equal hits included, without the walk from the root.
class MeshPlan {
  public:
    // `shape` (optional) is the mesh's Bullet shape; it must outlive the plan and keep its tree.
    void build(const Mesh& mesh, btBvhTriangleMeshShape* shape = nullptr);
    // False only when no triangle can be hit by the segment from `from` to `to` (mesh-local).
    bool mayHit(const btVector3& from, const btVector3& to) const;
    // The same for anything above or below the x-z rectangle from (lx, lz) to (hx, hz).
    bool mayHitArea(float lx, float hx, float lz, float hz) const;
    // The closest-hit ray test of `object` (a static, unscaled object of this plan's shape) from
    // `from` to `to` (world), giving `result` what btCollisionWorld::rayTestSingle would give.
    // False when the plan cannot answer (no triangle lists, a ray over many cells): ask Bullet.
    bool rayTest(const btTransform& from, const btTransform& to, const btCollisionObject& object,
                 btCollisionWorld::RayResultCallback& result) const;
    // Whether build() kept the cells' triangle lists that rayTest() answers from.
    bool answersRays() const { return tree_ != nullptr; }

  private:
    // What the cells under a rectangle are: none of the grid's, a block of at most `most`, or
    // unknown (no plan, too many cells, not a number).
    enum class Cover { none, cells, unknown };
    Cover cover(float lx, float hx, float lz, float hz, int most, int& i0, int& i1, int& k0,
                int& k1) const;
    void index(const Mesh& mesh, btBvhTriangleMeshShape& shape, std::vector<uint64_t>& marks);

    bool everywhere_ = true;  // no plan (empty, bad or huge mesh): every ray may hit
    float x0_ = 0, z0_ = 0, cell_ = 1, inverseCell_ = 1;
    int nx_ = 0, nz_ = 0;
    std::vector<uint8_t> filled_;

    // A leaf of Bullet's tree: its triangle, as the walk reads it, and the leaf's box.
    struct Leaf {
        float v[9];                   // the three corners
        float lo[3], hi[3];           // the box, unquantised as the walk does it
        uint16_t qlo[3], qhi[3];      // the box as the tree keeps it
        int part = 0, triangle = 0;   // as reported to the ray's callback
    };
    const btQuantizedBvh* tree_ = nullptr;  // the shape's tree: quantises a ray's box
    std::vector<Leaf> leaves_;              // in the walk's order
    std::vector<uint32_t> cellStart_;       // cell c's leaves: cellLeaves_[start[c] .. start[c+1])
    std::vector<uint32_t> cellLeaves_;      // indices into leaves_, rising within a cell
};

// A mesh's vertex and index arrays as Bullet reads them in place (the mesh must outlive it).
inline btIndexedMesh bulletPartOf(const Mesh& m) {
    btIndexedMesh part;
    part.m_numTriangles = int(m.triangleCount());
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m.indices.data());
    part.m_triangleIndexStride = int(3 * sizeof(uint32_t));
    part.m_numVertices = int(m.positions.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(m.positions.data());
    part.m_vertexStride = int(sizeof(Vec3));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    return part;
}

// One triangle mesh as Bullet sees it, shared by every collider that uses the mesh.
struct SharedMesh {
    MeshRef mesh;  // keeps the vertex and index arrays Bullet reads in place alive
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    // The internal-edge table Bullet smooths contact normals with. Made at the first contact
    // with the mesh, not with the shape: most meshes never get one (wheels meet the road by
    // rays), and the table is the same whenever it is made.
    std::unique_ptr<btTriangleInfoMap> edges;
    MeshPlan plan;
    void makeEdges();
    ~SharedMesh();
};

// The closest-hit ray test of one object as btCollisionWorld::rayTestSingle makes it, the same
// hit to the bit: a static, unscaled triangle mesh is answered from its plan where it can be (or
// skipped where its plan has nothing under the ray), everything else by Bullet.
void rayTestObject(const btTransform& from, const btTransform& to, btCollisionObject& o,
                   btCollisionWorld::RayResultCallback& result);
// The same for every ray inside the world box from lo to hi.
bool boxMayHit(const btCollisionObject& o, const btVector3& lo, const btVector3& hi);
// Every broadphase proxy whose tree leaf touches the box from lo to hi, in the trees' walk order
// (the order a ray walk visits them in), into `out` (cleared first).
void proxiesInBox(btDbvtBroadphase& broadphase, const btVector3& lo, const btVector3& hi,
                  std::vector<btDbvtProxy*>& out);

struct Collider::Impl {
    PhysicsWorld::Impl* world = nullptr;
    Collider* owner = nullptr;
    Transform* transform = nullptr;  // the owner's, kept at hand for the per-step checks
    Ref<Component> life;             // reads empty once the component is gone
    uint64_t serial = 0;

    // Shape, rebuilt when dirty.
    std::shared_ptr<SharedMesh> mesh;
    std::unique_ptr<btCollisionShape> own;  // box, sphere, hull, height field, or a scaled mesh
    std::vector<float> heights;             // height-field samples Bullet reads in place
    btCollisionShape* shape = nullptr;      // what collides; null when there is nothing to build
    bool concave = false;                   // a triangle mesh or height field
    bool shapeDirty = true;
    bool waiting = false;  // a mesh collider whose mesh is not there yet
    bool builtTrigger = false;
    Vec3 builtScale{1, 1, 1};
    std::string problem;  // why no shape could be built, reported once

    // Placement.
    bool resolveDirty = true;         // which body (if any) holds it must be worked out
    RigidBody::Impl* body = nullptr;  // compound owner, or the body a trigger follows
    btTransform local = btTransform::getIdentity();  // relative to the body's centre of mass
    std::unique_ptr<btCollisionObject> object;       // own object: static body or trigger
    bool inWorld = false;
    uint64_t seen = ~uint64_t(0);  // transform change count last looked at
    Vec3 heightOffset{};           // height-field centring
    bool queued = false;           // on the world's list of colliders to look at in the next sync
    bool waitListed = false;       // on the world's list of mesh colliders waiting for a mesh

    bool isTrigger() const { return builtTrigger; }
};

struct WheelCollider::Impl {
    PhysicsWorld::Impl* world = nullptr;
    WheelCollider* owner = nullptr;
    Transform* transform = nullptr;
    Ref<Component> life;
    uint64_t serial = 0;
    bool resolveDirty = true;
    RigidBody::Impl* body = nullptr;
    int index = -1;  // in the body's vehicle
    // The wheel's transform change count (and the body's centre of mass) when its place on the
    // body was last worked out; the body's own moves by the step carry it along.
    uint64_t placedAt = ~uint64_t(0);
    Vec3 placedCom{};
    bool carried = false;  // placed when the step's pull began
    // After each step, for the visuals and queries.
    bool grounded = false;
    Vec3 contactPoint{}, contactNormal{0, 1, 0};
    // What the wheel stands on: the Bullet object of the last step and the scene object behind
    // it, looked up again only when the first changes.
    const btCollisionObject* groundSeen = nullptr;
    Ref<GameObject> ground;
    float lastRotation = 0;
    float rpm = 0;
};

struct RigidBody::Impl {
    PhysicsWorld::Impl* world = nullptr;
    RigidBody* owner = nullptr;
    Transform* transform = nullptr;
    Ref<Component> life;
    uint64_t serial = 0;

    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    btEmptyShape empty;
    std::vector<Collider::Impl*> colliders;  // solid colliders held, in registration order
    std::vector<Collider::Impl*> children;   // compound child i belongs to children[i]
    std::vector<Collider::Impl*> triggers;   // trigger colliders that ride along
    std::vector<WheelCollider::Impl*> wheels;
    std::unique_ptr<btVehicleRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
    bool shapeDirty = true;
    bool wheelsDirty = false;
    bool inWorld = false;
    bool needsSubtreeResolve = true;
    uint64_t seen = ~uint64_t(0);
    btTransform pulled = btTransform::getIdentity();  // last pose written back to the object

    // The component's fields as last read, so a sync that finds them unchanged skips the rest.
    struct Fields {
        float mass = 0, drag = 0, angularDrag = 0;
        bool useGravity = true, isKinematic = false, freezeRotation = false;
        Vec3 centerOfMass{}, gravity{};
        bool operator==(const Fields&) const = default;
    } read;
    // Settings as applied, to notice changes.
    bool applied = false;
    float mass = 0, drag = 0, angularDrag = 0;
    bool useGravity = true, kinematic = false, freeze = false;
    Vec3 com{}, gravity{};

    bool isKinematic() const { return kinematic; }
};

// Bullet's broadphase, counting every change to what does not move by itself: a static object
// added, removed or moved. What a query found among those stays true until the count moves.
class WatchedBroadphase final : public btDbvtBroadphase {
  public:
    uint64_t fixedVersion() const { return fixedVersion_; }
    static bool movesByItself(const btBroadphaseProxy* p) {
        return !static_cast<const btCollisionObject*>(p->m_clientObject)->isStaticObject();
    }

    btBroadphaseProxy* createProxy(const btVector3& lo, const btVector3& hi, int shapeType,
                                   void* owner, int group, int mask, btDispatcher* d) override {
        ++fixedVersion_;
        return btDbvtBroadphase::createProxy(lo, hi, shapeType, owner, group, mask, d);
    }
    void destroyProxy(btBroadphaseProxy* p, btDispatcher* d) override {
        ++fixedVersion_;
        btDbvtBroadphase::destroyProxy(p, d);
    }
    void setAabb(btBroadphaseProxy* p, const btVector3& lo, const btVector3& hi,
                 btDispatcher* d) override {
        if (!movesByItself(p)) ++fixedVersion_;
        btDbvtBroadphase::setAabb(p, lo, hi, d);
    }

  private:
    uint64_t fixedVersion_ = 0;
};

// Bullet's world with two passes of its step cut to what this game uses. No body asks for
// continuous collision, yet the stock step works out every body's next pose to look for early
// contacts. And the kinematic bodies' poses are saved from the moving bodies' list, not from a
// walk over every object in the world, most of them static road.
class SteppedWorld final : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  protected:
    void createPredictiveContacts(btScalar) override {
        releasePredictiveContacts();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
            m_nonStaticRigidBodies[i]->setHitFraction(1);
    }
    void saveKinematicState(btScalar dt) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
                body->saveKinematicState(dt);
        }
    }
};

// The broadphase's say on which overlapping boxes become pairs, with a budget: past `limit` pairs
// held at once a new pair is refused (and counted), so a scene that heaps thousands of bodies on
// one spot cannot make Bullet build a contact manifold for every two of them (N²/2; 2,000 boxes
// took 6.5 GB). The world reports a refusal after its step; the engine stops the scene.
struct PairBudget final : btOverlapFilterCallback {
    const btOverlappingPairCache* cache = nullptr;
    int limit = 0;
    mutable int64_t refused = 0;
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        // Bullet's own test first: the bodies' groups and masks.
        if ((a->m_collisionFilterGroup & b->m_collisionFilterMask) == 0 ||
            (b->m_collisionFilterGroup & a->m_collisionFilterMask) == 0)
            return false;
        if (cache && cache->getNumOverlappingPairs() >= limit) {
            ++refused;
            return false;
        }
        return true;
    }
};

struct PhysicsWorld::Impl {
    // `pools`: the collision configuration of the world this one replaces, or null for a new one.
    explicit Impl(Engine& e, std::unique_ptr<btDefaultCollisionConfiguration> pools = nullptr);
    ~Impl();
    Engine& engine;
    PhysicsWorld* owner = nullptr;

    // The configuration holds nothing but memory pools (contact manifolds, collision
    // algorithms; a few MB, written through when made), so a scene load hands it on to the next
    // world rather than building it again.
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    btCollisionDispatcher dispatcher{config.get()};
    WatchedBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    SteppedWorld world{&dispatcher, &broadphase, &solver, config.get()};
    PairBudget pairBudget;

    uint64_t nextSerial = 1;
    std::vector<std::unique_ptr<Collider::Impl>> colliders;
    std::vector<std::unique_ptr<RigidBody::Impl>> bodies;
    std::vector<std::unique_ptr<WheelCollider::Impl>> wheels;
    std::map<uint64_t, Collider::Impl*> bySerial;
    std::map<const Mesh*, std::weak_ptr<SharedMesh>> meshCache;
    // Shapes replaced during a sync, kept until every compound that held them is rebuilt.
    std::vector<std::unique_ptr<btCollisionShape>> retiredShapes;
    std::vector<std::shared_ptr<SharedMesh>> retiredMeshes;
    Vec3 appliedGravity{0, -9.81f, 0};
    bool anyResolve = true;  // some collider or wheel waits to be placed
    // Cars built from now on step with Bullet's own btRaycastVehicle instead of WheelSet: the
    // model ours reworks, for the test that holds the two together.
    bool bulletsOwnVehicle = false;
    // Colliders that may need placing or building (dirty, or their transform moved), and mesh
    // colliders still waiting for their mesh: a sync looks at these and at nothing else.
    std::vector<Collider::Impl*> queue;
    std::vector<Collider::Impl*> waitingList;
    Scene* scene = nullptr;  // whose moved transforms those are
    std::vector<btDbvtProxy*> rayScratch;  // a short ray test's candidates, kept between tests

    struct Pair {
        Collider::Impl* trigger;
        Collider::Impl* other;
    };
    std::map<std::pair<uint64_t, uint64_t>, Pair> pairs;  // by (trigger, other) serials
    struct TriggerScratch {
        std::vector<std::pair<uint64_t, uint64_t>> now, leaving, entering;
    } triggerScratch;

    // Registration, from the components' hooks.
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void addBody(RigidBody& b);
    void removeBody(RigidBody& b);
    void addWheel(WheelCollider& w);
    void removeWheel(WheelCollider& w);

    // Before a step or a query: place, build and push whatever changed.
    void sync();
    // Puts a collider on the list the next sync looks at.
    void touch(Collider::Impl& c) {
        if (!c.queued) {
            c.queued = true;
            queue.push_back(&c);
        }
    }
    void applyWheelInputs(float dt);
    void pull(float dt);
    void reportTriggers();
    // Collisions that began in the step just taken (PhysicsWorld::impacts).
    void gatherImpacts();
    std::vector<PhysicsWorld::Impact> impacts;
    // Stops the scene (ContentError naming it) once a step went past the pair or manifold budget.
    void checkBudget();
    int peakPairs = 0, peakManifolds = 0;
    void clearAll();

    // Helpers.
    RigidBody::Impl* nearestBody(const Transform& t) const;
    void resolveCollider(Collider::Impl& c);
    void detachCollider(Collider::Impl& c);
    void buildShape(Collider::Impl& c);
    void placeStatic(Collider::Impl& c);
    void removeObject(Collider::Impl& c);
    void rebuildBody(RigidBody::Impl& b);
    void applyBodySettings(RigidBody::Impl& b);
    void pushBodyPose(RigidBody::Impl& b);
    void rebuildVehicle(RigidBody::Impl& b);
    void resolveWheel(WheelCollider::Impl& w);
    void followBody(RigidBody::Impl& b);
    void wakeAround(const btCollisionObject& o);
    std::shared_ptr<SharedMesh> sharedMesh(const MeshRef& m);
    Collider::Impl* colliderOf(const btCollisionObject* o, int part, int index) const;
    void dropPairsOf(Collider::Impl& c);
    void deliver(Collider& trigger, Collider& other, std::pair<uint64_t, uint64_t> key, bool enter);
    void warn(const std::string& message);
};

}  // namespace rv

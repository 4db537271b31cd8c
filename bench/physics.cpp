// One physics step of a stretch of road laid out as the game builds it: 40 flat tiles (asphalt
// and shoulders, each a static mesh collider), the player's car driving on four wheel colliders at
// about 70 km/h and five crates resting on the road. The same world is also built with
// Bullet alone, configured the same way, so the engine's own cost per step shows as the ratio.
#include "platform/physics.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics_internal.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/scene.h"

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace {

using namespace rv;

constexpr int kTiles = 40;
// Crate i stands on tile 6 + 7 * i, so five crates need at least 35 tiles: the last one, i = 4,
// indexes tile 34 of the 40.
constexpr int kCrates = 5;
// At 0.02 s a step, a lap of 1200 steps is 24 s. Near 20 m/s the car covers at most about 480 m of
// it from z = 5, inside the 800 m that 40 tiles of 20 m give.
constexpr float kStep = 0.02f;
// The car is put back at the start this often, before it runs out of road.
constexpr int kLap = 1200;

constexpr float kTileLength = 20;

struct TilePose {
    Vec3 position;
    Quat rotation;
};

// Straight tiles end to end along +z.
std::vector<TilePose> layRoad() {
    std::vector<TilePose> out;
    for (int i = 0; i < kTiles; ++i)
        out.push_back({{0, 0, kTileLength * float(i)}, Quat::identity()});
    return out;
}

// A flat tile surface laid out as a straight road tile is: bands across x (left edge, right edge)
// from z = 0 to the tile's length in 8 rows of two triangles each.
MeshRef flatBands(std::initializer_list<std::pair<float, float>> bands) {
    // Each band must name its smaller x first: the triangle winding below relies on it to face up.
    constexpr int kRows = 8;
    auto m = std::make_shared<Mesh>();
    m->name = "flat tile";
    m->id = Mesh::newId();
    for (auto [from, to] : bands) {
        // Indices count from the start of the whole mesh, so each band adds the vertices already
        // there: the second shoulder starts at 18, after the 9 pairs of the first.
        auto base = uint32_t(m->positions.size());
        // Eight rows need nine pairs of vertices, hence <=. The last pair lies at z = 20, exactly
        // where the next tile's first pair lies, so the road has no gap.
        for (int i = 0; i <= kRows; ++i) {
            float z = kTileLength * float(i) / float(kRows);
            m->positions.push_back({from, 0, z});
            m->positions.push_back({to, 0, z});
        }
        for (int i = 0; i < kRows; ++i) {
            // a is the left vertex of row i, a + 1 the right one, a + 2 and a + 3 the pair after
            // it. Row 1 of the second band has a = 20 and gives 20, 22, 23 and 20, 23, 21, both
            // wound so that the normal points to +y.
            uint32_t a = base + uint32_t(2 * i);
            m->indices.insert(m->indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
        }
    }
    m->computeNormals();
    m->computeBounds();
    return m;
}

// Asphalt 8 wide with a shoulder of 3 on each side, one mesh each for every tile.
struct TileMeshes {
    // The asphalt has 16 triangles and the shoulders 32. They meet at x = -4 and x = 4 without
    // sharing vertices, being separate meshes.
    MeshRef asphalt = flatBands({{-4, 4}});
    MeshRef shoulders = flatBands({{-7, -4}, {4, 7}});
};

Vec3 crateAt(const std::vector<TilePose>& road, int i) {
    // With tiles of 20 m the crates land at z = 130, 270, 410, 550 and 690. A height of 0.5 rests
    // a 1 m crate on the road, and x = 2.5 leaves its near side at 2, clear of the car, which
    // reaches 0.9.
    const TilePose& t = road[size_t(6 + 7 * i)];
    return t.position + t.rotation * Vec3{2.5f, 0.5f, 10};
}

// ---- the engine's world -------------------------------------------------------------------

struct EngineRoad {
    Engine engine{EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720}};
    RigidBody* car = nullptr;
    // Filled in the order front left, front right, rear left, rear right, with left at -x. step()
    // relies on 2 and 3 being the rear pair.
    WheelCollider* wheels[4] = {};
    int steps = 0;

    EngineRoad() {
        Scene& s = engine.scene();
        auto road = layRoad();
        TileMeshes surface;
        const std::pair<const char*, MeshRef> parts[] = {{"asphalt", surface.asphalt},
                                                         {"shoulders", surface.shoulders}};
        for (const TilePose& t : road) {
            GameObject& tile = s.createObject("road_tile(Clone)");
            tile.transform().setPositionAndRotation(t.position, t.rotation);
            // Every tile refers to the same two meshes, so the 80 colliders bring in only two
            // different surfaces.
            for (const auto& [part, mesh] : parts) {
                GameObject& o = s.createObject(part, &tile.transform());
                o.addComponent<MeshFilter>().mesh = mesh;
                o.addComponent<MeshRenderer>().materialName = "road_asphalt_mat";
                o.addComponent<MeshCollider>();
            }
        }
        for (int i = 0; i < kCrates; ++i) {
            GameObject& c = s.createObject("crate");
            c.transform().setPosition(crateAt(road, i));
            c.addComponent<BoxCollider>();
            c.addComponent<RigidBody>().mass = 40;
        }
        GameObject& chassis = s.createObject("Chassis");
        chassis.transform().setPosition({0, 0.8f, 5});
        car = &chassis.addComponent<RigidBody>();
        car->mass = 1500;
        // The centre of mass sits 0.3 below the object's origin. The bare world has to shift its
        // chassis, wheels and reported height by the same 0.3, so a change here must be made there
        // too.
        car->centerOfMass = {0, -0.3f, 0};
        auto& box = chassis.addComponent<BoxCollider>();
        box.size = {1.8f, 0.6f, 4.2f};
        box.center = {0, 0.25f, 0};
        const Vec3 at[4] = {
            {-0.8f, -0.2f, 1.3f}, {0.8f, -0.2f, 1.3f}, {-0.8f, -0.2f, -1.3f}, {0.8f, -0.2f, -1.3f}};
        for (int i = 0; i < 4; ++i) {
            GameObject& w = s.createObject("wheel", &chassis.transform());
            w.transform().setLocalPosition(at[i]);
            wheels[i] = &w.addComponent<WheelCollider>();
            wheels[i]->radius = 0.35f;
        }
        // Two seconds of game time let the car and crates come to rest before anything is timed.
        // These steps go straight to the physics and do not count towards the lap.
        for (int i = 0; i < 100; ++i) engine.physics().step(kStep);  // settle
    }

    void step() {
        // The reset comes before the step that completes the lap. Both velocities are cleared as
        // well, or the car would leave the start at its old speed.
        if (++steps % kLap == 0) {
            car->setPose({0, 0.8f, 5}, Quat::identity());
            car->setVelocity({});
            car->setAngularVelocity({});
        }
        // Hold about 70 km/h with the rear wheels.
        float torque = car->speed() < 20 ? 1500.0f : 0.0f;
        // The drive is either full or off: 1500 on each rear wheel below 20 m/s (72 km/h), nothing
        // at or above it.
        wheels[2]->motorTorque = wheels[3]->motorTorque = torque;
        engine.physics().step(kStep);
    }
};

// ---- the same world in bare Bullet --------------------------------------------------------

bool bareEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
               const btCollisionObjectWrapper* w1, int part1, int index1) {
    // The shape is asked of the collision object, not of the wrapper: during a mesh contact the
    // wrapper holds the single triangle being tested, while the object still has the whole mesh.
    int type = w1->getCollisionObject()->getCollisionShape()->getShapeType();
    if (type == TRIANGLE_MESH_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    return false;
}

// Bullet's world keeps raw pointers and owns nothing, so this struct owns it all. The
// configuration, dispatcher, broadphase and solver are declared before the world that uses them
// and outlive it; bodies, shapes and vehicle are declared after it and die first, which is why the
// destructor has to take the bodies and the vehicle out of the world.
struct BareRoad {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    // One mesh's collision data, which must live together: the arrays point into the mesh's own
    // vectors without copying, the shape reads the arrays, and the edge map is attached to the
    // shape by pointer.
    struct MeshShape {
        MeshRef mesh;
        std::unique_ptr<btTriangleIndexVertexArray> arrays;
        std::unique_ptr<btBvhTriangleMeshShape> shape;
        std::unique_ptr<btTriangleInfoMap> edges;
    };
    std::vector<std::unique_ptr<MeshShape>> shapes;
    std::vector<std::unique_ptr<btCollisionShape>> owned;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btRigidBody* car = nullptr;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
    int steps = 0;

    // Looks the mesh up by identity and builds a shape only the first time, so the 80 tile bodies
    // share two shapes and the tree and edge map are built once for each. The returned pointer
    // stays good when the vector grows, as each entry is on the heap.
    btBvhTriangleMeshShape* shapeFor(MeshRef m) {
        for (auto& s : shapes)
            if (s->mesh == m) return s->shape.get();
        auto s = std::make_unique<MeshShape>();
        s->mesh = m;
        btIndexedMesh part;
        part.m_numTriangles = int(m->indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m->indices.data());
        // Three 4-byte indices to a triangle here and three floats to a position below, both read
        // in place. The strides hold only while the mesh stores them tightly packed.
        part.m_triangleIndexStride = 12;
        part.m_numVertices = int(m->positions.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(m->positions.data());
        part.m_vertexStride = 12;
        s->arrays = std::make_unique<btTriangleIndexVertexArray>();
        s->arrays->addIndexedMesh(part, PHY_INTEGER);
        s->shape = std::make_unique<btBvhTriangleMeshShape>(s->arrays.get(), true, true);
        s->edges = std::make_unique<btTriangleInfoMap>();
        // This walks the finished shape's triangles to find neighbours across each edge, so it
        // comes after the tree is built. bareEdges has nothing to correct with unless the map is
        // there.
        btGenerateInternalEdgeInfo(s->shape.get(), s->edges.get());
        shapes.push_back(std::move(s));
        return shapes.back()->shape.get();
    }

    btRigidBody* add(float mass, btCollisionShape* shape, const btTransform& at, int flags = 0) {
        btVector3 inertia(0, 0, 0);
        // Mass 0 makes a static body, whose inertia stays zero; Bullet does not support computing
        // it for a triangle mesh.
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = at;
        auto b = std::make_unique<btRigidBody>(info);
        // The flags are added to those already set, since Bullet has marked a body of mass 0 as
        // static by now and addRigidBody reads that mark.
        b->setCollisionFlags(b->getCollisionFlags() | flags);
        world.addRigidBody(b.get());
        bodies.push_back(std::move(b));
        return bodies.back().get();
    }

    BareRoad() {
        // The callback is one pointer for the whole process, not for each world. Bullet calls it
        // only for contacts where a body carries the custom material flag, which the tiles get
        // below.
        gContactAddedCallback = bareEdges;
        // Only active bodies then have their bounding boxes refreshed in a step; the 80 static
        // tiles are passed over.
        world.setForceUpdateAllAabbs(false);
        auto road = layRoad();
        TileMeshes surface;
        for (const TilePose& t : road) {
            btTransform at(btQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                           btVector3(t.position.x, t.position.y, t.position.z));
            for (const MeshRef& m : {surface.asphalt, surface.shoulders})
                add(0, shapeFor(m), at, btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        }
        owned.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
        for (int i = 0; i < kCrates; ++i) {
            Vec3 p = crateAt(road, i);
            // All five crates share the one box, found as the last entry of owned, so nothing may
            // be added to owned inside this loop.
            add(40, owned.back().get(),
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        }
        // A Bullet body's origin is its centre of mass, so the box is shifted inside a compound
        // instead: its centre 0.25 above the engine's origin is 0.25 + 0.3 = 0.55 above the centre
        // of mass. The half extents are half of 1.8, 0.6 and 4.2.
        auto compound = std::make_unique<btCompoundShape>();
        owned.push_back(std::make_unique<btBoxShape>(btVector3(0.9f, 0.3f, 2.1f)));
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.55f, 0)),
                                owned.back().get());
        btCompoundShape* chassisShape = compound.get();
        owned.push_back(std::move(compound));
        car = add(1500, chassisShape,
                  btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 5)));
        // Engine force does not wake a sleeping chassis, so the car must never be put to sleep.
        car->setActivationState(DISABLE_DEACTIVATION);
        raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
        btRaycastVehicle::btVehicleTuning tuning;
        // Bullet multiplies the suspension force by the chassis mass, so spring and damper are
        // given per kilogram: 35000 / 1500 is about 23.3 and 4500 / 1500 is 3.
        tuning.m_suspensionStiffness = 35000.0f / 1500;
        tuning.m_suspensionCompression = tuning.m_suspensionDamping = 4500.0f / 1500;
        tuning.m_frictionSlip = 1.5f;
        // Far above the car's weight of about 15,000 N under Bullet's default gravity of 10, so
        // this cap does not shape the ride.
        tuning.m_maxSuspensionForce = 1e7f;
        tuning.m_maxSuspensionTravelCm = 30;
        vehicle = std::make_unique<btRaycastVehicle>(tuning, car, raycaster.get());
        vehicle->setCoordinateSystem(0, 1, 2);
        // The engine's wheel height of -0.2 measured from the centre of mass: -0.2 + 0.3 = 0.1.
        // The order matches too, with the rear pair at 2 and 3.
        const btVector3 at[4] = {
            {-0.8f, 0.1f, 1.3f}, {0.8f, 0.1f, 1.3f}, {-0.8f, 0.1f, -1.3f}, {0.8f, 0.1f, -1.3f}};
        // Each wheel's ray is the rest length plus the radius, 0.3 + 0.35 = 0.65. The mounts start
        // 0.5 + 0.1 = 0.6 above the road, so the wheels touch from the first step.
        for (auto& a : at)
            vehicle->addWheel(a, btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.3f, 0.35f, tuning,
                              false);
        world.addAction(vehicle.get());
        // With 0 substeps Bullet advances by exactly the time given, once, with no accumulator or
        // interpolation, so each call is one step as in the engine's world.
        for (int i = 0; i < 100; ++i) world.stepSimulation(kStep, 0);
    }

    ~BareRoad() {
        world.removeAction(vehicle.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    void step() {
        if (++steps % kLap == 0) {
            btTransform start(btQuaternion::getIdentity(), btVector3(0, 0.5f, 5));
            car->setWorldTransform(start);
            car->setInterpolationWorldTransform(start);
            car->setLinearVelocity(btVector3(0, 0, 0));
            car->setAngularVelocity(btVector3(0, 0, 0));
        }
        float torque = car->getLinearVelocity().length() < 20 ? 1500.0f : 0.0f;
        // Bullet takes a force where the engine takes a torque: 1500 / 0.35 is about 4286 N at
        // each rear wheel.
        vehicle->applyEngineForce(torque / 0.35f, 2);
        vehicle->applyEngineForce(torque / 0.35f, 3);
        world.stepSimulation(kStep, 0);
    }
};

void BM_PhysicsStepEngine(benchmark::State& state) {
    EngineRoad road;
    for (auto _ : state) road.step();
    // Read after the timed loop, these two figures show whether both worlds ended up driving
    // alike; without that the times could not be compared.
    state.counters["speed_kmh"] = road.car->speed() * 3.6f;
    state.counters["car_y"] = road.car->transform().position().y;
}
BENCHMARK(BM_PhysicsStepEngine)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStepBareBullet(benchmark::State& state) {
    BareRoad road;
    for (auto _ : state) road.step();
    state.counters["speed_kmh"] = road.car->getLinearVelocity().length() * 3.6f;
    // Adds back the 0.3 between the centre of mass and the engine's origin, so the height compares
    // directly with the other benchmark's.
    state.counters["car_y"] = road.car->getWorldTransform().getOrigin().y() + 0.3f;
}
BENCHMARK(BM_PhysicsStepBareBullet)->Unit(benchmark::kMicrosecond);

// ---- one ray against one road tile --------------------------------------------------------

// The asphalt of a curved tile from the game's content, placed far out and turned as tiles are,
// and rays straight down over it: a wheel's reach (0.85 m, arg 85 cm) or the dust probe's 10 m
// (arg 1000). Bullet's walk of the tile's tree against the plan's cell lists, for the same rays.
struct TileRays {
    Engine engine{EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720}};
    MeshRef mesh;
    btTriangleIndexVertexArray arrays;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    MeshPlan plan;
    btCollisionObject object;
    std::vector<std::pair<btTransform, btTransform>> rays;

    explicit TileRays(float length) {
        // The tile is instantiated only to reach its asphalt mesh; the rays go against the
        // separate collision object set up below.
        GameObject* tile =
            engine.scene().instantiate(engine.content().loadTemplate("templates/road_right_medium"));
        mesh = tile->transform().find("asphalt")->object().getComponent<MeshFilter>()->mesh;
        const btIndexedMesh part = bulletPartOf(*mesh);
        arrays.addIndexedMesh(part, PHY_INTEGER);
        shape = std::make_unique<btBvhTriangleMeshShape>(&arrays, true, true);
        plan.build(*mesh, shape.get());
        const btTransform T(btQuaternion(btVector3(0, 1, 0), 0.5f), btVector3(120, 2, 1500));
        object.setCollisionShape(shape.get());
        object.setWorldTransform(T);
        // A fixed seed, with draws that do not depend on the length, gives both benchmarks and
        // both lengths the same 1024 starting points.
        Random r(3);
        for (int i = 0; i < 1024; ++i) {
            const size_t t = size_t(r.range(0, int(mesh->triangleCount())));
            const Vec3 centre = (mesh->positions[mesh->indices[3 * t]] +
                                 mesh->positions[mesh->indices[3 * t + 1]] +
                                 mesh->positions[mesh->indices[3 * t + 2]]) *
                                (1.0f / 3);
            // Each ray starts 0.5 above a triangle's centre, moved by up to 0.5 in x and z, so one
            // of 0.85 ends 0.35 below that centre. The offset is made in the tile's space and then
            // carried to the world by T; a turn about y leaves straight down unchanged.
            const btVector3 from = T(toBt(centre + Vec3{r.range(-0.5f, 0.5f), 0.5f,
                                                         r.range(-0.5f, 0.5f)}));
            btTransform a = btTransform::getIdentity(), b = a;
            a.setOrigin(from);
            b.setOrigin(from - btVector3(0, length, 0));
            rays.emplace_back(a, b);
        }
    }
};

void BM_RayOnRoadTileBullet(benchmark::State& state) {
    TileRays tile(float(state.range(0)) * 0.01f);
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& [from, to] = tile.rays[i++ % tile.rays.size()];
        btCollisionWorld::ClosestRayResultCallback ray(from.getOrigin(), to.getOrigin());
        // Tests this one object directly, so no broadphase search is counted in the time.
        btCollisionWorld::rayTestSingle(from, to, &tile.object, tile.shape.get(),
                                        tile.object.getWorldTransform(), ray);
        hits += ray.hasHit() ? 1 : 0;
    }
    state.counters["hit_share"] = double(hits) / double(std::max<size_t>(i, 1));
    state.counters["triangles"] = double(tile.mesh->triangleCount());
}
BENCHMARK(BM_RayOnRoadTileBullet)->Arg(85)->Arg(1000);

void BM_RayOnRoadTilePlan(benchmark::State& state) {
    TileRays tile(float(state.range(0)) * 0.01f);
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& [from, to] = tile.rays[i++ % tile.rays.size()];
        btCollisionWorld::ClosestRayResultCallback ray(from.getOrigin(), to.getOrigin());
        // A false return means the plan did not answer the ray. Counting it would time work that
        // was not done, so the benchmark reports an error instead.
        if (!tile.plan.rayTest(from, to, tile.object, ray))
            state.SkipWithError("the plan left a short ray to Bullet");
        hits += ray.hasHit() ? 1 : 0;
    }
    // The rays and their order are those of the Bullet benchmark, so for the same argument the two
    // shares should nearly agree; the number of iterations may differ.
    state.counters["hit_share"] = double(hits) / double(std::max<size_t>(i, 1));
}
BENCHMARK(BM_RayOnRoadTilePlan)->Arg(85)->Arg(1000);

}  // namespace

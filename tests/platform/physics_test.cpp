// Physics on Bullet: bodies coming to rest, compounds, kinematic and static colliders that game
// code moves, ray tests, triggers, wheel colliders on a raycast vehicle, and repeatable runs.
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "car_rig.h"
#include "fixture.h"
#include "mesh_rays.h"
#include "platform/physics_internal.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/terrain.h"

namespace rv {
namespace {

using test::Car;
using test::PlannedMesh;
using test::RecordedHit;
using test::World;

// Measures how far the object's own up leans from the world's: 0 when upright, 180 when upside
// down. A turn about the vertical does not change it.
float tiltDegrees(const GameObject& o) {
    return Vec3::angle(o.transform().up(), Vec3::up());
}

// ---- bodies come to rest ------------------------------------------------------------------

TEST(PhysicsBodies, DroppedShapesComeToRestOnTheGround) {
    struct Case {
        const char* name;
        std::function<void(World&, GameObject&)> ground;
        std::function<void(World&, GameObject&)> shape;
        float restY;  // height of the body's origin at rest
    };
    // The three grounds are placed so that their surface lies at y 0, which lets one table of rest
    // heights serve them all.
    auto meshGround = [](World& w, GameObject& g) {
        w.add<MeshFilter>(g).mesh = test::flatStrip(10, 20);
        w.add<MeshCollider>(g);
        g.transform().setPosition({0, 0, -10});
    };
    auto terrainGround = [](World& w, GameObject& g) {
        auto& t = w.add<Terrain>(g);
        t.resolution = 5;
        t.size = {20, 10, 20};
        t.heights.assign(25, 2.0f);  // flat, two units above its corner
        w.add<TerrainCollider>(g);
        // The corner goes to y -2, so the surface two units above it lies at 0; -10 in x and z
        // centres the 20 by 20 terrain on the origin.
        g.transform().setPosition({-10, -2, -10});
    };
    auto boxGround = [](World& w, GameObject& g) {
        w.add<BoxCollider>(g).size = {20, 1, 20};
        // A box one unit high centred at -0.5 has its top at 0.
        g.transform().setPosition({0, -0.5f, 0});
    };
    auto box = [](World& w, GameObject& o) { w.add<BoxCollider>(o).size = {1, 0.6f, 1}; };
    auto sphere = [](World& w, GameObject& o) { w.add<SphereCollider>(o).radius = 0.4f; };
    auto capsule = [](World& w, GameObject& o) {
        auto& c = w.add<CapsuleCollider>(o);
        c.radius = 0.3f;
        c.height = 1.6f;
    };
    // The rest height is half of what the shape measures vertically: 0.6 / 2 for the box, the
    // radius 0.4 for the sphere, and 1.6 / 2 for the capsule, whose height includes its round
    // ends.
    const Case cases[] = {
        {"box on a mesh", meshGround, box, 0.3f},
        {"sphere on a mesh", meshGround, sphere, 0.4f},
        {"capsule on a mesh", meshGround, capsule, 0.8f},
        {"box on a terrain", terrainGround, box, 0.3f},
        {"box on a box", boxGround, box, 0.3f},
    };
    for (const Case& c : cases) {
        World w;
        c.ground(w, w.make("ground"));
        GameObject& o = w.make("body", {0.3f, 3, 0.2f});
        c.shape(w, o);
        auto& rb = w.add<RigidBody>(o);
        rb.freezeRotation = true;  // a capsule would tip over, which is not what is tested here
        w.seconds(4);
        Vec3 p = o.transform().position();
        EXPECT_NEAR(p.y, c.restY, 0.03f) << c.name;
        // A flat ground gives no reason to move sideways, so a drift in x would point at a wrong
        // contact normal.
        EXPECT_NEAR(p.x, 0.3f, 0.01f) << c.name;
        EXPECT_LT(rb.speed(), 0.05f) << c.name;
    }
}

TEST(PhysicsBodies, ABoxLandsFlatOnMeshTilesAndStaysWhereItLanded) {
    World w;
    test::straightRoad(w, 3);
    GameObject& o = w.make("crate", {0.5f, 2, 19.6f});  // over the seam between two tiles
    o.transform().setEulerAngles({10, 30, 5});
    w.add<BoxCollider>(o);
    auto& rb = w.add<RigidBody>(o);
    w.seconds(5);
    EXPECT_NEAR(o.transform().position().y, 0.5f, 0.02f);
    // The crate starts tilted and meets the road with a corner first, so this shows that it tipped
    // over onto a face. The wider tolerance on z below leaves room for the shift that tipping
    // causes.
    EXPECT_LT(tiltDegrees(o), 1.0f);
    EXPECT_LT(rb.speed(), 0.05f);
    EXPECT_NEAR(o.transform().position().z, 19.6f, 0.6f);
}

TEST(PhysicsBodies, ABoxSlidingFastOverTriangleEdgesAndTileSeamsDoesNotHop) {
    // Without smoothing the contact normals on internal edges such a box jumps a metre or more.
    for (bool tiles : {false, true}) {
        // At 0 degrees the crate crosses the seams with a whole edge at once, at 45 with a corner
        // leading.
        for (float yaw : {0.0f, 45.0f}) {
            World w;
            if (tiles) {
                for (auto* t : test::straightRoad(w, 10))
                    t->getComponent<MeshCollider>()->friction = 0;
            } else {
                GameObject& g = w.make("long road");
                w.add<MeshFilter>(g).mesh = test::flatStrip(8, 200, 200);
                w.add<MeshCollider>(g).friction = 0;
            }
            GameObject& b = w.make("crate", {0.3f, 0.5f, 2});
            b.transform().setEulerAngles({0, yaw, 0});
            w.add<BoxCollider>(b).friction = 0;
            auto& rb = w.add<RigidBody>(b);
            // The crate gets time to settle before it is pushed, so that its landing is not
            // counted as a hop.
            w.physicsSteps(20);
            rb.setVelocity({0, 0, 30});
            float maxVy = 0, maxY = 0;
            // 200 steps of 0.02 s at 30 units a second cover about 120 units. With no friction the
            // crate should go from z 2 to about 122, so passing 110 shows that no seam held it
            // back.
            for (int i = 0; i < 200; ++i) {
                w.physicsSteps(1);
                maxVy = std::max(maxVy, std::fabs(rb.velocity().y));
                maxY = std::max(maxY, b.transform().position().y);
            }
            EXPECT_LT(maxVy, 0.5f) << (tiles ? "tiles " : "one mesh ") << yaw;
            // The centre of a one-unit crate rests at 0.5, which leaves two hundredths for a rise.
            EXPECT_LT(maxY, 0.52f) << (tiles ? "tiles " : "one mesh ") << yaw;
            EXPECT_GT(b.transform().position().z, 110);
        }
    }
}

TEST(PhysicsBodies, ChildCollidersJoinTheBodyUnlessTheChildHasItsOwn) {
    World w;
    GameObject& ground = w.make("ground", {0, -0.5f, 0});
    w.add<BoxCollider>(ground).size = {40, 1, 40};
    // A body with its box on a child one unit below: the child's box is what lands.
    GameObject& body = w.make("body", {0, 3, 0});
    auto& rb = w.add<RigidBody>(body);
    rb.freezeRotation = true;
    // The position given is in world space even with a parent: y 2 under a body at y 3 puts the
    // foot one unit below it.
    GameObject& foot = w.make("foot", {0, 2, 0}, &body);
    auto& footBox = w.add<BoxCollider>(foot);
    // A child with a body of its own falls on its own and is not part of the parent's shape.
    GameObject& rider = w.make("rider", {5, 6, 0}, &body);
    w.add<BoxCollider>(rider);
    auto& riderBody = w.add<RigidBody>(rider);
    w.physicsSteps(1);
    EXPECT_EQ(footBox.attachedRigidbody(), &rb);
    EXPECT_EQ(rider.getComponent<BoxCollider>()->attachedRigidbody(), &riderBody);
    w.seconds(4);
    // The foot's unit box rests with its centre at 0.5, and the body's origin is carried one unit
    // above that.
    EXPECT_NEAR(body.transform().position().y, 1.5f, 0.03f);  // foot box half a unit above y 0
    EXPECT_NEAR(foot.transform().position().y, 0.5f, 0.03f);
    RaycastHit hit;
    ASSERT_TRUE(w.engine.physics().raycast({0, 5, 0}, -Vec3::up(), hit));
    EXPECT_EQ(hit.collider, &footBox);
    EXPECT_EQ(hit.rigidbody, &rb);
    // The hit tells the parts of a compound apart: collider and object are the child's, while the
    // rigid body is the parent's that carries it.
    EXPECT_EQ(hit.object, &foot);
}

TEST(PhysicsBodies, CollidersMoveBetweenBodiesAndStaticAsBodiesComeAndGo) {
    World w;
    GameObject& o = w.make("thing", {0, 5, 0});
    auto& box = w.add<BoxCollider>(o);
    w.physicsSteps(5);
    EXPECT_EQ(box.attachedRigidbody(), nullptr);
    EXPECT_FLOAT_EQ(o.transform().position().y, 5);  // static: stays put

    // From here the same collider has to leave the static world and join the new body, without
    // being added again.
    auto& rb = w.add<RigidBody>(o);  // added after its collider
    w.physicsSteps(5);
    EXPECT_EQ(box.attachedRigidbody(), &rb);
    EXPECT_LT(o.transform().position().y, 5);

    rb.setEnabled(false);
    w.physicsSteps(1);
    // The height is read after a step with the body disabled, so the five steps that follow must
    // leave it exactly there; a collider still tied to a moving body would sink.
    float y = o.transform().position().y;
    w.physicsSteps(5);
    EXPECT_EQ(box.attachedRigidbody(), nullptr);
    EXPECT_FLOAT_EQ(o.transform().position().y, y);
    RaycastHit hit;
    ASSERT_TRUE(
        w.engine.physics().raycast({0, 10, 0}, -Vec3::up(), hit));  // static again, still there
    EXPECT_EQ(hit.collider, &box);
    EXPECT_NEAR(hit.point.y, y + 0.5f, 1e-3f);
}

TEST(PhysicsBodies, GameCodeMovesKinematicAndStaticCollidersAndTeleportsBodies) {
    World w;
    GameObject& kin = w.make("platform", {0, 2, 0});
    w.add<BoxCollider>(kin);
    auto& kb = w.add<RigidBody>(kin);
    kb.isKinematic = true;
    GameObject& wall = w.make("wall", {10, 0, 0});
    w.add<BoxCollider>(wall);
    GameObject& ball = w.make("ball", {0, 0, 30});
    w.add<SphereCollider>(ball);
    auto& bb = w.add<RigidBody>(ball);
    bb.useGravity = false;
    w.physicsSteps(10);
    EXPECT_FLOAT_EQ(kin.transform().position().y, 2);  // kinematic: no gravity

    // No step is run between these moves and the rays below, so a ray test itself has to take in
    // poses that game code changed since the last step.
    kin.transform().setPosition({-20, 2, 0});
    wall.transform().setPosition({20, 0, 0});
    bb.setPose({0, 0, -30}, Quat::identity());
    bb.setVelocity({0, 0, 1});
    RaycastHit hit;
    PhysicsWorld& physics = w.engine.physics();
    ASSERT_TRUE(physics.raycast({-20, 10, 0}, -Vec3::up(), hit));
    EXPECT_EQ(hit.object, &kin);
    ASSERT_TRUE(physics.raycast({20, 10, 0}, -Vec3::up(), hit));
    EXPECT_EQ(hit.object, &wall);
    // The wall used to stand at x 10; a hit here would mean that its old place was still in the
    // ray structure.
    EXPECT_FALSE(physics.raycast({10, 10, 0}, -Vec3::up(), hit));
    w.physicsSteps(1);
    // One step of 0.02 s at one unit a second adds 0.02 to the new position. The velocity was set
    // after the teleport and must come through the step whole.
    EXPECT_NEAR(ball.transform().position().z, -30 + 0.02f, 1e-4f);  // kept its velocity
}

TEST(PhysicsBodies, FrozenRotationIgnoresTorqueAndDragSlowsDown) {
    World w;
    GameObject& o = w.make("o", {0, 10, 0});
    w.add<BoxCollider>(o);
    auto& rb = w.add<RigidBody>(o);
    rb.useGravity = false;
    rb.freezeRotation = true;
    rb.drag = 1;
    w.physicsSteps(1);
    rb.setVelocity({0, 0, 10});
    rb.addTorque({0, 1000, 0});
    w.seconds(1, 0.02f);
    // Exact zero is asked for, not a small number: a frozen body must take up none of the torque.
    EXPECT_EQ(rb.angularVelocity(), Vec3{});
    // 10 / e is about 3.68. Damping is applied step by step, and even a plain cut of 2 percent in
    // each of 50 steps gives 3.64, which the tolerance of 0.1 takes in.
    EXPECT_NEAR(rb.velocity().z, 10 * std::exp(-1.0f), 0.1f);  // e^-drag per second
}

TEST(PhysicsBodies, ManyTilesOfOneMeshShareOneCollisionShape) {
    World w;
    auto tiles = test::straightRoad(w, 12);
    w.physicsSteps(1);
    // Sharing is checked by address: tiles of the same mesh must point at one Bullet shape, not at
    // equal copies, which would cost memory and building time for each tile.
    const btCollisionShape* first = tiles.front()->getComponent<MeshCollider>()->impl->shape;
    ASSERT_NE(first, nullptr);
    for (auto* t : tiles) EXPECT_EQ(t->getComponent<MeshCollider>()->impl->shape, first);
    // Copies of one template built from a mesh description share it too.
    TemplateRef tile = w.templateJson(R"({"name": "tile", "components": [
        {"type": "MeshFilter", "shape": {"shape": "hill", "size": [20, 2, 20], "segments": 6}},
        {"type": "MeshCollider"}]})");
    GameObject* a = w.scene().instantiate(tile, {0, 0, 300}, {});
    GameObject* b = w.scene().instantiate(tile, {0, 0, 400}, {});
    w.physicsSteps(1);
    EXPECT_EQ(a->getComponent<MeshCollider>()->impl->shape,
              b->getComponent<MeshCollider>()->impl->shape);
    // A different mesh must get a shape of its own; otherwise the check on the tiles would pass
    // for a cache that handed one shape to everybody.
    EXPECT_NE(a->getComponent<MeshCollider>()->impl->shape, first);
}

TEST(PhysicsBodies, ABrokenMeshGivesNoShapeAndAWarningNamingTheObject) {
    World w;
    auto bad = std::make_shared<Mesh>();
    bad->name = "bent";
    bad->positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // There are three vertices, so the valid indices are 0 to 2; the 7 in place 2 would make
    // Bullet read past the vertex array.
    bad->indices = {0, 1, 7};
    GameObject& o = w.make("crooked");
    w.add<MeshCollider>(o).mesh = bad;
    w.physicsSteps(2);
    RaycastHit hit;
    // The ray goes through where the triangle would lie if the shape had been built.
    EXPECT_FALSE(w.engine.physics().raycast({0.2f, 5, 0.2f}, -Vec3::up(), hit));
    const auto& lines = w.engine.log().lines();
    // The list is checked first because back() on an empty vector is undefined. The tests below
    // read the last line, so the warning has to be the latest thing logged.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("crooked"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("index 2 is 7"), std::string::npos) << lines.back();
}

TEST(PhysicsBodies, SceneChangeLeavesAnEmptyWorld) {
    World w;
    test::straightRoad(w, 3);
    test::makeCar(w);
    w.physicsSteps(2);
    // The car counts as one body however many colliders and wheels it has, and the road tiles are
    // static and count as none.
    EXPECT_EQ(w.engine.physics().bodyCount(), 1u);
    w.loadSceneJson(R"({"objects": [{"name": "floor", "components": [{"type": "BoxCollider"}]}]})");
    EXPECT_EQ(w.engine.physics().bodyCount(), 0u);
    EXPECT_EQ(w.engine.physics().colliderCount(), 1u);
    // Stepping once more would bring out anything in the physics world that still pointed at
    // objects of the old scene.
    w.physicsSteps(2);
}

// ---- ray tests ----------------------------------------------------------------------------

class PhysicsRays : public testing::Test {
  protected:
    // Members are initialised in the order they are declared, so the world has to come first: the
    // physics reference and the three objects are all taken from it.
    World w;
    PhysicsWorld& physics = w.engine.physics();
    GameObject& road = w.make("road", {0, 0, -10});
    GameObject& zone = w.make("zone", {0, 3, 0});
    GameObject& crate = w.make("crate", {0, 6, 0});
    // Builds a stack along the y axis: the road's surface at 0, a trigger from 2 to 4, and a solid
    // crate from 5.5 to 6.5. A ray's start height picks what it meets first.
    void SetUp() override {
        w.add<MeshFilter>(road).mesh = test::flatStrip(8, 20);
        w.add<MeshRenderer>(road).materialName = "road_asphalt_mat";
        w.add<MeshCollider>(road);
        auto& z = w.add<BoxCollider>(zone);
        z.isTrigger = true;
        z.size = {2, 2, 2};
        w.add<BoxCollider>(crate);
    }
};

TEST_F(PhysicsRays, ClosestSolidHitWithItsColliderObjectPointNormalAndDistance) {
    RaycastHit hit;
    ASSERT_TRUE(
        physics.raycast({0.25f, 10, 0.25f}, {0, -2, 0}, hit));  // direction normalised inside
    EXPECT_EQ(hit.object, &crate);
    EXPECT_EQ(hit.collider, crate.getComponent<BoxCollider>());
    EXPECT_NEAR(hit.point.y, 6.5f, 1e-4f);
    // From y 10 to the crate's top at 6.5. The distance is in world units, so the direction's
    // length of 2 must not halve it to 1.75.
    EXPECT_NEAR(hit.distance, 3.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-5f);
    EXPECT_EQ(hit.rigidbody, nullptr);

    // Under the crate: past the trigger to the road's mesh, whose renderer names its material.
    ASSERT_TRUE(physics.raycast({0.25f, 5, 0.25f}, -Vec3::up(), hit));
    EXPECT_EQ(hit.object, &road);
    EXPECT_NEAR(hit.point.y, 0, 1e-4f);
    EXPECT_GE(hit.triangleIndex, 0);
    auto* renderer = hit.object->getComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    // Asking for the material gives the renderer an instance whose name shows it, while the shared
    // one keeps the plain name. Code that recognises a surface by its material has to allow for
    // the suffix.
    EXPECT_EQ(renderer->material().name, "road_asphalt_mat (Instance)");
    EXPECT_EQ(renderer->sharedMaterial()->name, "road_asphalt_mat");
}

TEST_F(PhysicsRays, TriggersOnlyWhenAskedAndOnlyWithinReach) {
    RaycastHit hit;
    ASSERT_TRUE(physics.raycast({0, 5, 0}, -Vec3::up(), hit, kUnlimitedRay, true));
    EXPECT_EQ(hit.object, &zone);
    // The trigger's top is at 3 + 1 = 4, one below the start. With the flag left out, the same ray
    // passes through it to the road, as the next two rays do.
    EXPECT_NEAR(hit.distance, 1, 1e-4f);
    EXPECT_FALSE(physics.raycast({0, 5, 0}, -Vec3::up(), hit, 4.9f));  // the road is 5 away
    EXPECT_TRUE(physics.raycast({0, 5, 0}, -Vec3::up(), hit, 5.1f));
    // Looking up from below the road: the mesh is hit from behind too, facing the ray.
    ASSERT_TRUE(physics.raycast({0, -1, 0}, Vec3::up(), hit));
    EXPECT_EQ(hit.object, &road);
    EXPECT_NEAR(hit.normal.y, -1, 1e-5f);
}

TEST_F(PhysicsRays, UnusableRaysMissInsteadOfFailing) {
    RaycastHit hit;
    // The result is filled with an old hit on purpose: a miss must clear it, or a caller that
    // reuses the variable would see the crate again.
    hit.object = &crate;
    EXPECT_FALSE(physics.raycast({0, 10, 0}, {0, 0, 0}, hit));
    EXPECT_EQ(hit.object, nullptr);
    EXPECT_FALSE(physics.raycast({0, 10, 0}, -Vec3::up(), hit, 0));
    EXPECT_FALSE(physics.raycast({0, 10, 0}, -Vec3::up(), hit, -5));
    // A value that is not a number has to be caught before Bullet sees it, because each comparison
    // with it is false and bounds tests then give no sound answer.
    EXPECT_FALSE(physics.raycast({NAN, 10, 0}, -Vec3::up(), hit));
    EXPECT_FALSE(physics.raycast({0, 10, 0}, {0, NAN, 0}, hit));
    EXPECT_TRUE(physics.raycast({0, 10, 0}, -Vec3::up(), hit, INFINITY));  // as long as "unlimited"
}

TEST_F(PhysicsRays, ObjectsAddedThisFrameAreHitAndDestroyedOnesAreNot) {
    GameObject& fresh = w.make("fresh", {30, 0, 0});
    w.add<BoxCollider>(fresh);
    RaycastHit hit;
    // No step or frame has run since the box was added, so the ray test must bring new colliders
    // in by itself.
    ASSERT_TRUE(physics.raycast({30, 10, 0}, -Vec3::up(), hit));
    EXPECT_EQ(hit.object, &fresh);
    w.scene().destroy(fresh);
    // Destruction waits for the end of the frame, so one has to pass before the box is gone.
    w.frame();
    EXPECT_FALSE(physics.raycast({30, 10, 0}, -Vec3::up(), hit));
    crate.setActive(false);
    // Deactivating takes effect at once, with no frame between: the ray goes through where the
    // crate was, ignores the trigger and ends on the road.
    ASSERT_TRUE(physics.raycast({0.5f, 10, 0.25f}, -Vec3::up(), hit));
    EXPECT_EQ(hit.object, &road);
}

// ---- triggers -----------------------------------------------------------------------------

// Writes every trigger message its object receives.
struct TriggerLog : Component {
    std::vector<std::string> events;
    std::vector<std::string>* outlives = nullptr;  // a copy kept where the test can still read it
    // Called after the event is written down, so whatever the handler sets off is logged behind
    // its own enter.
    std::function<void(Collider&)> onEnter;
    void note(std::string e) {
        // The copy has to be made first, since the next line moves the string away.
        if (outlives) outlives->push_back(e);
        events.push_back(std::move(e));
    }
    void onTriggerEnter(Collider& other) override {
        note("enter " + other.object().name());
        if (onEnter) onEnter(other);
    }
    void onTriggerLeave(Collider& other) override { note("leave " + other.object().name()); }
};

using Events = std::vector<std::string>;

class PhysicsTriggers : public testing::Test {
  protected:
    World w;
    GameObject& gate = w.make("gate", {0, 5, 0});
    TriggerLog* log = nullptr;
    TriggerLog* second = nullptr;
    // The volume reaches from y 4 to 6 and 2 units to each side. Two logs sit on the same object,
    // so a test can tell whether a message goes to each of its components.
    void SetUp() override {
        auto& box = w.add<BoxCollider>(gate);
        box.isTrigger = true;
        box.size = {4, 2, 4};
        log = &w.add<TriggerLog>(gate);
        second = &w.add<TriggerLog>(gate);
    }
    // Makes a solid ball with a falling body. Tests that need it to stay inside the gate turn its
    // gravity off before the first step.
    GameObject& dropBall(const std::string& name, Vec3 at) {
        GameObject& b = w.make(name, at);
        w.add<SphereCollider>(b).radius = 0.25f;
        w.add<RigidBody>(b);
        return b;
    }
};

TEST_F(PhysicsTriggers, ABodyFallingThroughEntersAndLeavesOnceToEveryComponent) {
    dropBall("ball", {0, 7, 0});
    // There is no floor in this world. The ball touches the volume once its centre is below 6.25
    // and is clear of it below 3.75, which takes well under a second.
    w.seconds(2);  // through the volume and well below it
    EXPECT_EQ(log->events, (Events{"enter ball", "leave ball"}));
    EXPECT_EQ(second->events, log->events);
    EXPECT_EQ(w.engine.physics().triggerPairCount(), 0u);
}

TEST_F(PhysicsTriggers, DestroyingOrDeactivatingTheOtherInsideLeavesOnce) {
    GameObject& a = dropBall("a", {-1, 5, 0});
    GameObject& b = dropBall("b", {1, 5, 0});
    a.getComponent<RigidBody>()->useGravity = false;
    b.getComponent<RigidBody>()->useGravity = false;
    w.physicsSteps(2);
    EXPECT_EQ(log->events, (Events{"enter a", "enter b"}));
    w.scene().destroy(a);
    b.setActive(false);
    w.physicsSteps(3);
    // b leaves first although a was destroyed before it: deactivating ends a pair at once, while
    // destroying waits for the end of the frame.
    EXPECT_EQ(log->events, (Events{"enter a", "enter b", "leave b", "leave a"}));
    EXPECT_EQ(w.engine.physics().triggerPairCount(), 0u);
    b.setActive(true);  // back inside: a fresh pair
    w.physicsSteps(1);
    EXPECT_EQ(log->events.back(), "enter b");
}

TEST_F(PhysicsTriggers, TheTriggerGoingAwayLeavesItsPairsWithoutDangling) {
    GameObject& a = dropBall("a", {0, 5, 0});
    a.getComponent<RigidBody>()->useGravity = false;
    w.physicsSteps(1);
    ASSERT_EQ(log->events, (Events{"enter a"}));
    gate.getComponent<BoxCollider>()->setEnabled(false);  // the volume alone goes
    // No step has run since the volume was disabled, so the leave has to be sent from within the
    // call that disables it.
    EXPECT_EQ(log->events, (Events{"enter a", "leave a"}));
    gate.getComponent<BoxCollider>()->setEnabled(true);
    w.physicsSteps(1);
    EXPECT_EQ(log->events.back(), "enter a");
    Events heard;
    // The log is destroyed together with the gate, so its own list cannot be read afterwards;
    // messages go to a list owned by the test as well.
    log->outlives = &heard;
    w.scene().destroy(gate);  // the whole trigger object: its components hear no more
    w.physicsSteps(2);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(w.engine.physics().triggerPairCount(), 0u);
    w.physicsSteps(2);  // and the body goes on without it
}

TEST_F(PhysicsTriggers, LeaveHandlersThatEndOtherPairsStillBalanceEveryEnter) {
    GameObject& a = dropBall("a", {-1, 5, 0});
    GameObject& b = dropBall("b", {1, 5, 0});
    a.getComponent<RigidBody>()->useGravity = false;
    b.getComponent<RigidBody>()->useGravity = false;
    w.physicsSteps(1);
    ASSERT_EQ(log->events, (Events{"enter a", "enter b"}));
    struct Closer : Component {
        GameObject* also = nullptr;
        void onTriggerLeave(Collider&) override {
            if (also) also->setActive(false);  // ends the other pair while the first is told
            also = nullptr;
        }
    };
    // Deactivating the gate ends both pairs. While the leave for a is being told, this component
    // deactivates b, which ends the second pair from inside the first, so the code walking the
    // pairs must cope with one vanishing and still report it once.
    w.add<Closer>(gate).also = &b;
    gate.setActive(false);
    EXPECT_EQ(log->events, (Events{"enter a", "enter b", "leave a", "leave b"}));
    EXPECT_EQ(w.engine.physics().triggerPairCount(), 0u);
}

TEST_F(PhysicsTriggers, AKinematicBodyMovedByCodeEntersAndLeaves) {
    GameObject& lift = w.make("lift", {10, 5, 0});
    w.add<BoxCollider>(lift);
    w.add<RigidBody>(lift).isKinematic = true;
    w.physicsSteps(2);
    EXPECT_TRUE(log->events.empty());
    // The lift is moved through its transform and has no velocity, so entering must be found from
    // where it now is. At x 0.5 it is inside the gate, which reaches 2 units each way.
    lift.transform().setPosition({0.5f, 5, 0});
    w.physicsSteps(2);
    lift.transform().setPosition({-10, 5, 0});
    w.physicsSteps(2);
    EXPECT_EQ(log->events, (Events{"enter lift", "leave lift"}));
}

TEST_F(PhysicsTriggers, EachColliderOfACompoundBodyIsItsOwnPair) {
    GameObject& car = w.make("car", {0, 5, 0});
    w.add<BoxCollider>(car).size = {1, 0.5f, 1};
    GameObject& roof = w.make("roof", {0, 5.6f, 0}, &car);
    w.add<BoxCollider>(roof).size = {1, 0.5f, 1};
    w.add<RigidBody>(car).useGravity = false;
    w.physicsSteps(1);
    Events got = log->events;
    // Both colliders enter in the same step. The test is about each having its own message and not
    // about their order, so the names are sorted.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Events{"enter car", "enter roof"}));
}

TEST_F(PhysicsTriggers, ATriggerRidingOnABodyFindsStaticGeometryButNotItsOwnBody) {
    GameObject& sensor = w.make("sensor", {20, 3, 0});
    w.add<BoxCollider>(sensor).size = {1, 1, 1};
    w.add<RigidBody>(sensor);
    GameObject& feeler = w.make("feeler", {20, 2, 0}, &sensor);
    auto& f = w.add<SphereCollider>(feeler);
    f.isTrigger = true;
    // The sphere reaches up to y 2.6 and the sensor's own box down to 2.5, so they overlap from
    // the start; without the rule about its own body the log would begin with the sensor.
    f.radius = 0.6f;
    auto& heard = w.add<TriggerLog>(feeler);
    GameObject& floor = w.make("floor", {20, -0.5f, 0});
    w.add<BoxCollider>(floor).size = {10, 1, 10};
    w.seconds(2);
    // The sensor's box comes to rest at 0.5, which holds the feeler one unit lower, inside the
    // floor slab. The one enter therefore stands with no leave after it.
    EXPECT_EQ(heard.events, (Events{"enter floor"}));
    EXPECT_EQ(f.attachedRigidbody(), sensor.getComponent<RigidBody>());
}

TEST_F(PhysicsTriggers, AHandlerThatDeactivatesTheOtherGetsAMatchingLeave) {
    GameObject& a = dropBall("a", {-1, 5, 0});
    GameObject& b = dropBall("b", {1, 5, 0});
    a.getComponent<RigidBody>()->useGravity = false;
    b.getComponent<RigidBody>()->useGravity = false;
    log->onEnter = [&](Collider& other) { other.object().setActive(false); };
    w.physicsSteps(2);
    // Each pair ends before the next message: no leave without its enter, no enter left open.
    EXPECT_EQ(log->events, (Events{"enter a", "leave a", "enter b", "leave b"}));
    EXPECT_EQ(w.engine.physics().triggerPairCount(), 0u);
}

// ---- wheel colliders ----------------------------------------------------------------------

class PhysicsWheels : public testing::Test {
  protected:
    World w;
    Car car;
    // Each test starts from a car that already stands still on its springs, so the speeds and
    // positions it measures come from its own commands and not from the drop.
    void SetUp() override {
        test::straightRoad(w, 40);
        car = test::makeCar(w);
        w.seconds(2, 0.02f);  // settle on the springs
    }
    void drive(float seconds) { w.seconds(seconds, 0.02f); }
};

TEST_F(PhysicsWheels, ACarSettlesOnItsSpringsWithEveryWheelOnTheRoad) {
    EXPECT_TRUE(car.allGrounded());
    EXPECT_LT(car.speed(), 0.01f);
    float y = car.position().y;
    // 1500 kg on four 35000 N/m springs of 0.3 rest length: about 0.1 compressed each.
    float hardpoint = y - 0.2f, expected = 0.35f + 0.3f - 1500 * 9.81f / 4 / 35000;
    EXPECT_NEAR(hardpoint, expected, 0.02f);
    for (auto* wheel : car.wheels) {
        Vec3 p;
        Quat q;
        wheel->getWorldPose(p, q);
        EXPECT_NEAR(p.y, 0.35f, 0.01f);  // the simulated wheel touches the road
        // The car is standing and has not driven, so the wheel's pose should show neither spin nor
        // steering.
        EXPECT_LT(Quat::angle(q, Quat::identity()), 0.5f);
        Vec3 point, normal;
        ASSERT_TRUE(wheel->groundHit(point, normal));
        EXPECT_NEAR(point.y, 0, 1e-4f);
        EXPECT_NEAR(normal.y, 1, 1e-4f);
        EXPECT_EQ(wheel->attachedRigidbody(), car.body);
    }
}

TEST_F(PhysicsWheels, MotorTorqueDrivesForwardAndNegativeTorqueReverses) {
    car.drive(800);
    drive(2);
    EXPECT_GT(car.body->velocity().z, 5);
    EXPECT_NEAR(car.position().x, 0, 0.01f);
    EXPECT_GT(car.wheels[2]->rpm(), 100);
    Vec3 p;
    Quat spun;
    car.wheels[0]->getWorldPose(p, spun);
    // Measured against the chassis and not the world, so the rolling of the wheel is what counts
    // and a turn of the car would not.
    EXPECT_GT(Quat::angle(spun, car.chassis->transform().rotation()), 0.01f);  // the wheel turns

    // The car is still going forward here; the torque first has to use up that speed and then
    // build at least 5 units a second the other way.
    car.drive(-1500);
    drive(5);
    EXPECT_LT(car.body->velocity().z, -5);
    EXPECT_LT(car.wheels[2]->rpm(), -100);
}

TEST_F(PhysicsWheels, BrakeTorqueStopsTheCarAndHoldsIt) {
    car.drive(1500);
    drive(3);
    // A fatal check, because stopping a car that had hardly moved would prove nothing about the
    // brakes.
    ASSERT_GT(car.speed(), 15);
    car.drive(0);
    car.brake(3000);
    drive(4);
    EXPECT_LT(car.speed(), 0.05f);
    float z = car.position().z;
    // On the driven wheels a brake stronger than the motor holds the car; a weaker one only
    // takes its share off the drive.
    car.brake(0);
    car.drive(1000);
    // Each driven wheel has a motor torque of 1000 against a brake of 1500, so the car must not
    // creep. The next case, with a brake of 500, leaves a net 500 to pull away with.
    car.wheels[2]->brakeTorque = car.wheels[3]->brakeTorque = 1500;
    drive(1);
    EXPECT_NEAR(car.position().z, z, 0.05f);
    car.wheels[2]->brakeTorque = car.wheels[3]->brakeTorque = 500;
    drive(1);
    float braked = car.body->velocity().z;
    EXPECT_GT(braked, 1);
    car.wheels[2]->brakeTorque = car.wheels[3]->brakeTorque = 0;
    drive(1);
    // The second before ran from rest on a net torque of 500, so its end speed is also its gain.
    // With 1000 the gain should be about double; asking for 1.5 times leaves room for slip and
    // drag. For a first second that ended at 2, more than 3 must be added.
    EXPECT_GT(car.body->velocity().z - braked, braked * 1.5f);  // twice the net drive now
}

TEST_F(PhysicsWheels, SteeringRightTurnsTowardPlusXAndLeftTowardMinusX) {
    for (float steer : {20.0f, -20.0f}) {
        // A fresh world for each direction keeps the left turn from starting with anything the
        // right turn left behind.
        World w2;
        test::straightRoad(w2, 40);
        // Side by side tiles wide enough to turn on.
        for (float x : {-12.0f, 12.0f}) {
            GameObject& side = w2.make("side", {x, 0, 0});
            w2.add<BoxCollider>(side).size = {12, 0.02f, 2000};
            // Each slab is 0.02 thick and centred at -0.01, so its top is level with the road at
            // 0. At 12 wide about x 12 they cover 6 to 18 on either side.
            side.transform().setPosition({x, -0.01f, 400});
        }
        Car c = test::makeCar(w2);
        w2.seconds(1, 0.02f);
        c.drive(600);
        c.steer(steer);
        w2.seconds(3, 0.02f);
        Vec3 v = c.body->velocity();
        Vec3 fwd = c.chassis->transform().forward();
        if (steer > 0) {
            EXPECT_GT(c.position().x, 1) << steer;
            EXPECT_GT(fwd.x, 0.2f) << steer;
        } else {
            EXPECT_LT(c.position().x, -1) << steer;
            EXPECT_LT(fwd.x, -0.2f) << steer;
        }
        EXPECT_GT(v.z, 0) << steer;
        Vec3 p;
        Quat q;
        c.wheels[0]->getWorldPose(p, q);
        // The front wheel's axle is turned by the steer angle from the body's (its spin leaves
        // the axle where it is).
        auto heading = [](Vec3 axle) { return std::atan2(-axle.z, axle.x) * kRad2Deg; };
        // The body has turned as well by now, so its own heading is taken off and the steering
        // alone is left.
        float turned = heading(q * Vec3::right()) - heading(c.chassis->transform().right());
        EXPECT_NEAR(turned, steer, 0.5f) << steer;
        EXPECT_LT(tiltDegrees(*c.chassis), 10) << steer;
    }
}

TEST_F(PhysicsWheels, FullTorqueReaches100AndStaysStableAt200AcrossTileSeams) {
    car.drive(1500);
    float reached100 = -1, reached200 = -1;
    // The height limits start the wrong way round, low at 10 and high at -10, so that the first
    // sample replaces both.
    float t = 0, maxTilt = 0, maxVy = 0, yLow = 10, yHigh = -10;
    bool everLifted = false;
    // The limit on time ends the loop for a car that never gets fast enough; the two marks then
    // stay at -1 and the assertions below say which speed was missed.
    while (t < 25) {
        w.physicsSteps(1);
        t += 0.02f;
        float kmh = car.speed() * 3.6f;
        if (reached100 < 0 && kmh >= 100) reached100 = t;
        if (reached200 < 0 && kmh >= 200) {
            reached200 = t;
            car.drive(0);  // cruise: no squat from the throttle
        }
        everLifted |= !car.allGrounded();
        // The first second after the throttle is cut is left out, since the body rocks back from
        // its squat then. The samples cover the three seconds after that.
        if (reached200 >= 0 && t > reached200 + 1) {
            maxTilt = std::max(maxTilt, tiltDegrees(*car.chassis));
            maxVy = std::max(maxVy, std::fabs(car.body->velocity().y));
            yLow = std::min(yLow, car.position().y);
            yHigh = std::max(yHigh, car.position().y);
        }
        if (reached200 >= 0 && t > reached200 + 4) break;
    }
    ASSERT_GT(reached100, 0) << "never reached 100 km/h";
    EXPECT_LT(reached100, 8);
    ASSERT_GT(reached200, 0) << "never reached 200 km/h";
    // The car has coasted for four seconds by now, so this also bounds how much speed rolling over
    // the seams may cost.
    EXPECT_GT(car.speed() * 3.6f, 195);
    // Three seconds at 200 km/h: about 45 tile seams, with no wheel leaving the road.
    EXPECT_FALSE(everLifted);
    EXPECT_LT(maxTilt, 0.5f);
    EXPECT_LT(maxVy, 0.05f);
    EXPECT_LT(yHigh - yLow, 0.01f);
    EXPECT_NEAR(car.position().x, 0, 0.05f);
}

TEST_F(PhysicsWheels, WheelsFollowTheirBodyAsItsSetupChanges) {
    // A wheel added later joins the vehicle; one taken away leaves it.
    GameObject& extra = w.make("extra", {}, car.chassis);
    // Puts the wheel in the middle of the car at the same depth below the chassis origin as the
    // others, so it reaches the road when they do.
    extra.transform().setLocalPosition({0, -0.2f, 0});
    auto& fifth = w.add<WheelCollider>(extra);
    fifth.radius = 0.35f;
    drive(0.5f);
    EXPECT_TRUE(fifth.isGrounded());
    EXPECT_EQ(fifth.attachedRigidbody(), car.body);
    w.scene().destroy(extra);
    drive(0.5f);
    EXPECT_TRUE(car.allGrounded());
    // A wheel moved on its body touches the road where it now is.
    Vec3 before, after, normal;
    ASSERT_TRUE(car.wheels[0]->groundHit(before, normal));
    Transform& front = car.wheels[0]->transform();
    front.setLocalPosition(front.localPosition() + Vec3{-0.3f, 0, 0});
    drive(0.1f);
    ASSERT_TRUE(car.wheels[0]->groundHit(after, normal));
    // The car stands facing along z, so a shift of -0.3 in the body's own x shows up as the same
    // shift of the contact point in the world.
    EXPECT_NEAR(after.x - before.x, -0.3f, 0.02f);
    // Without its body a wheel reports its object's pose and no ground.
    car.body->setEnabled(false);
    drive(0.1f);
    EXPECT_FALSE(car.wheels[0]->isGrounded());
    Vec3 p;
    Quat q;
    car.wheels[0]->getWorldPose(p, q);
    // Exact equality is right here: with no vehicle to simulate the wheel there is no suspension
    // travel to add, and the pose is the transform's own.
    EXPECT_EQ(p, car.wheels[0]->transform().position());
}

// A car at rest keeps what its wheel rays may meet from one step to the next; ground put under
// it, moved away, put back or taken away must still be met at once.
TEST_F(PhysicsWheels, WheelsMeetStaticGroundAddedMovedOrRemovedUnderACarAtRest) {
    // Gives the one ground height that the wheels report, or -1 as soon as one of them has no
    // contact. It also checks that they agree, so ground under just some of the wheels fails the
    // test.
    auto groundUnder = [&] {
        float lowest = 1e9f, highest = -1e9f;
        for (auto* wheel : car.wheels) {
            Vec3 point, normal;
            if (!wheel->groundHit(point, normal)) return -1.0f;
            lowest = std::min(lowest, point.y);
            highest = std::max(highest, point.y);
        }
        EXPECT_NEAR(lowest, highest, 1e-3f);
        return lowest;
    };
    ASSERT_NEAR(groundUnder(), 0, 1e-3f);
    GameObject& slab = w.make("slab", {50, 0.1f, 5});
    // The slab is 0.2 thick with its centre at 0.1, so its top is at 0.2 once it lies under the
    // car. It starts at x 50, where no wheel ray can meet it.
    w.add<BoxCollider>(slab).size = {6, 0.2f, 8};
    w.physicsSteps(1);
    EXPECT_NEAR(groundUnder(), 0, 1e-3f) << "added aside";
    slab.transform().setPosition({0, 0.1f, 5});
    // One step is all each change gets, so a wheel that still used its remembered ground would
    // report the old height here.
    w.physicsSteps(1);
    EXPECT_NEAR(groundUnder(), 0.2f, 1e-3f) << "moved under";
    GameObject& block = w.make("block", {0, 0.15f, 5});
    // This top is at 0.3, above the slab's 0.2, so the rays must pick the nearer of two grounds in
    // the same place.
    w.add<BoxCollider>(block).size = {6, 0.3f, 8};
    w.physicsSteps(1);
    EXPECT_NEAR(groundUnder(), 0.3f, 1e-3f) << "added under";
    w.scene().destroy(block);  // gone at the end of this frame: the next step is the first without
    w.physicsSteps(2);
    EXPECT_NEAR(groundUnder(), 0.2f, 1e-3f) << "removed";
    slab.transform().setPosition({50, 0.1f, 5});
    w.physicsSteps(1);
    EXPECT_NEAR(groundUnder(), 0, 1e-3f) << "moved away";
    slab.transform().setPosition({0, 0.1f, 5});
    w.physicsSteps(1);
    EXPECT_NEAR(groundUnder(), 0.2f, 1e-3f) << "moved back";
}

// ---- repeatable runs ----------------------------------------------------------------------

struct Snapshot {
    std::vector<Vec3> positions;
    std::vector<Quat> rotations;
    // Compares the bytes, which is stricter than comparing numbers: 0 and -0 differ. The sizes of
    // the positions are matched first so that memcmp stays inside both arrays; the rotations need
    // no check of their own because runOnce adds one with each position.
    bool operator==(const Snapshot& o) const {
        return positions.size() == o.positions.size() &&
               std::memcmp(positions.data(), o.positions.data(), positions.size() * sizeof(Vec3)) ==
                   0 &&
               std::memcmp(rotations.data(), o.rotations.data(), rotations.size() * sizeof(Quat)) ==
                   0;
    }
};

// Plays one fixed script from a fresh world with a fixed seed and returns the final poses. Nothing
// in it may depend on the clock, on addresses or on an earlier run, or the comparison of two runs
// would fail.
Snapshot runOnce(int steps) {
    World w(7);
    test::straightRoad(w, 40);
    Car car = test::makeCar(w);
    std::vector<GameObject*> crates;
    for (int i = 0; i < 5; ++i) {
        // The crates drop from rising heights at z 60 to 100 along the road, each with a tilt of
        // its own, so the run includes tumbling contacts and not just a rolling car.
        GameObject& c = w.make("crate", {float(i) - 2, 2.0f + float(i), 60 + 10 * float(i)});
        c.transform().setEulerAngles({float(i) * 13, float(i) * 29, 3});
        w.add<BoxCollider>(c).size = {1, 1, 1};
        w.add<RigidBody>(c).mass = 50;
        crates.push_back(&c);
    }
    Snapshot s;
    for (int i = 0; i < steps; ++i) {
        // Full torque for the first 600 steps, which is 12 s, then coasting, and braking after
        // step 1500. The steering swings slowly between -4 and 4 all the while, so each part of
        // the vehicle code gets used.
        car.drive(i < 600 ? 1500 : 0);
        car.steer(std::sin(float(i) * 0.01f) * 4);
        car.brake(i > 1500 ? 2000 : 0);
        w.physicsSteps(1);
    }
    for (GameObject* o : crates) {
        s.positions.push_back(o->transform().position());
        s.rotations.push_back(o->transform().rotation());
    }
    // The order matters to the test below: entries 0 to 4 are the crates, 5 is the car, and its
    // wheels follow.
    s.positions.push_back(car.position());
    s.rotations.push_back(car.chassis->transform().rotation());
    for (auto* wheel : car.wheels) {
        Vec3 p;
        Quat q;
        wheel->getWorldPose(p, q);
        s.positions.push_back(p);
        s.rotations.push_back(q);
    }
    return s;
}

TEST(PhysicsRepeatability, SameInputsGiveBitIdenticalPosesAfter2000Steps) {
    Snapshot a = runOnce(2000), b = runOnce(2000);
    EXPECT_TRUE(a == b);
    // And the run did something: the car drove off and the crates fell.
    EXPECT_GT(a.positions[5].z, 100);
    // The first crate started at y 2, so being lower shows that it fell. Two runs in which nothing
    // moved would be identical as well.
    EXPECT_LT(a.positions[0].y, 1.9f);
}

// ---- ground plans of meshes ---------------------------------------------------------------

// Two strips of quads with an 8-unit gap between them, like a road's shoulders; a twisted,
// slanted sheet with steep faces; and a loose scatter of triangles of every size and slope.
std::vector<MeshRef> planMeshes() {
    std::vector<MeshRef> out;
    // Makes one mesh and lets the caller fill it. The id is set by hand because the mesh comes
    // from no loader, and normals and bounds have to wait until the vertices are in.
    auto mesh = [&](auto fill) {
        auto m = std::make_shared<Mesh>();
        m->id = Mesh::newId();
        fill(*m);
        m->computeNormals();
        m->computeBounds();
        out.push_back(m);
    };
    auto quad = [](Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        // The first new index is taken before the insert, so that the two triangles, 0 1 2 and 0 2
        // 3 counted from it, refer to the four corners just added.
        auto i = uint32_t(m.positions.size());
        m.positions.insert(m.positions.end(), {a, b, c, d});
        m.indices.insert(m.indices.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
    };
    mesh([&](Mesh& m) {
        for (float side : {-1.0f, 1.0f})
            for (int r = 0; r < 6; ++r) {
                // Each side runs from 4 to 20 away from the middle, which leaves x from -4 to 4
                // empty; six quads of 7 cover z from 0 to 42.
                float z0 = 7.0f * float(r), z1 = z0 + 7.0f, x0 = side * 4, x1 = side * 20;
                quad(m, {x0, 0, z0}, {x0, 0, z1}, {x1, 0.5f, z1}, {x1, 0.5f, z0});
            }
    });
    mesh([&](Mesh& m) {
        for (int r = 0; r < 10; ++r) {
            float z0 = 3.0f * float(r), z1 = z0 + 3;
            quad(m, {-5, std::sin(z0), z0}, {-5, std::sin(z1), z1}, {5, 4 + z1 * 0.3f, z1 + 1},
                 {5, 4 + z0 * 0.3f, z0 + 1});
            // A nearly upright face: it drops 7 units over just 0.02 in x, so seen from above it
            // is a sliver that the plan must not lose.
            quad(m, {5, 4, z0 + 1}, {5, 4, z1 + 1}, {5.02f, -3, z1 + 1}, {5.02f, -3, z0 + 1});
        }
    });
    mesh([&](Mesh& m) {
        // The fixed seed gives the same scatter on each call, so the two tests that use these
        // meshes see the same triangles.
        Random r(7);
        for (int t = 0; t < 60; ++t) {
            Vec3 c{r.range(-15.0f, 15.0f), r.range(-2.0f, 2.0f), r.range(-15.0f, 15.0f)};
            float size = r.range(0.05f, 6.0f);
            auto corner = [&] {
                return c + Vec3{r.range(-size, size), r.range(-size, size), r.range(-size, size)};
            };
            auto i = uint32_t(m.positions.size());
            // Elements of a braced list are evaluated from left to right, so the random draws for
            // the corners come in a fixed order; as plain function arguments they could be drawn
            // in another order by another compiler.
            m.positions.insert(m.positions.end(), {corner(), corner(), corner()});
            m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
        }
    });
    return out;
}

TEST(PhysicsMeshPlan, NeverTurnsAwayARayBulletWouldHitAndSkipsTheGaps) {
    Random r(11);
    const std::vector<MeshRef> meshes = planMeshes();
    for (size_t k = 0; k < meshes.size(); ++k) {
        const MeshRef& mesh = meshes[k];
        // Bullet's part refers to the mesh's arrays by pointer, and the shape refers to the list
        // of parts. The mesh, the arrays and the shape must therefore all live until the last ray.
        const btIndexedMesh part = bulletPartOf(*mesh);
        btTriangleIndexVertexArray arrays;
        arrays.addIndexedMesh(part, PHY_INTEGER);
        btBvhTriangleMeshShape shape(&arrays, true, true);
        MeshPlan plan;
        plan.build(*mesh);
        for (int pose = 0; pose < 4; ++pose) {
            btCollisionObject object;
            object.setCollisionShape(&shape);
            btTransform T(
                btQuaternion(btVector3(0, 1, 0), float(pose) * 0.7f),
                btVector3(float(pose) * 130.5f, float(pose) - 1.5f, -40.25f * float(pose)));
            // Poses 0 to 2 turn about the vertical, by 0, 0.7 and 1.4 radians. This one tips the
            // mesh over, so rays that come down in the world cross it at a slant.
            if (pose == 3) T.setRotation(btQuaternion(btVector3(0.3f, 1, 0.2f).normalized(), 2.1f));
            object.setWorldTransform(T);
            int hits = 0, turnedAway = 0;
            for (int i = 0; i < 20000; ++i) {
                // Mostly short rays down, like a wheel's, some slanted or long; a quarter start
                // on a vertex, where a hit is decided by the edge tolerance.
                Vec3 local{r.range(-25.0f, 25.0f), r.range(-4.0f, 10.0f), r.range(-20.0f, 45.0f)};
                if (i % 4 == 0) {
                    // Starts on a random vertex or up to 2 units above it, since random points
                    // would hardly ever land on an edge.
                    local = mesh->positions[size_t(r.range(0, int(mesh->positions.size())))];
                    local.y += r.range(0.0f, 2.0f);
                }
                Vec3 dir{r.range(-0.4f, 0.4f), -1, r.range(-0.4f, 0.4f)};
                if (i % 7 == 0)
                    dir = {r.range(-1.0f, 1.0f), r.range(-1.0f, 1.0f), r.range(-1.0f, 1.0f)};
                float length = i % 5 == 0 ? r.range(2.0f, 12.0f) : r.range(0.2f, 1.5f);
                // The ray is drawn in the mesh's space and then taken to the world; the direction
                // gets the rotation alone, because a shift would change where it points.
                btVector3 from = T(toBt(local)),
                          to = from + T.getBasis() * toBt(dir.normalized() * length);
                btCollisionWorld::ClosestRayResultCallback ray(from, to);
                btTransform fromT = btTransform::getIdentity(), toT = fromT;
                fromT.setOrigin(from);
                toT.setOrigin(to);
                btCollisionWorld::rayTestSingle(fromT, toT, &object, &shape, T, ray);
                // The plan works in the mesh's own space, so the ends go back through the inverse.
                // That round trip brings in the rounding a real query has, at offsets of up to
                // some 390 units, and the plan's margins must absorb it.
                bool may = plan.mayHit(T.invXform(from), T.invXform(to));
                if (ray.hasHit()) {
                    ++hits;
                    // The rule is one-sided: turning away a ray that hits would let a wheel fall
                    // through the road, while letting through one that misses just costs Bullet a
                    // test.
                    ASSERT_TRUE(may) << "mesh " << k << " pose " << pose << " ray " << i;
                }
                turnedAway += may ? 0 : 1;
            }
            // Without these two counts the test would also pass if no ray ever hit, or if the plan
            // let everything through.
            EXPECT_GT(hits, 500);
            EXPECT_GT(turnedAway, 1000) << "the plan should spare most rays that miss";
        }
    }
    // Straight down the middle of the shoulders' gap: nothing there, though the box holds it.
    MeshPlan shoulders;
    shoulders.build(*meshes.front());
    EXPECT_FALSE(shoulders.mayHit({0, 1, 20}, {0, -1, 20}));
    EXPECT_FALSE(shoulders.mayHit({3.5f, 1, 3}, {3.5f, -1, 3.2f}));
    EXPECT_TRUE(shoulders.mayHit({4.1f, 1, 20}, {4.1f, -1, 20}));
    // The mesh ends at z 42, so this ray lies outside its bounds altogether.
    EXPECT_FALSE(shoulders.mayHit({0, 1, 100}, {0, -1, 100}));
}

// ---- rays against meshes answered from their plans ----------------------------------------

TEST(PhysicsMeshRays, AnswerEveryRayExactlyAsBulletsTreeWalk) {
    // The road's tile meshes get the same check in the road's tests.
    Random r(23);
    // Bullet's own walk of its tree is the reference here: the plan may be faster, but it has to
    // agree on each ray.
    test::expectPlanAnswersRaysAsBullet(planMeshes(), r);
}

TEST(PhysicsMeshRays, LeaveToBulletWhatThePlanCannotAnswer) {
    World w;
    const MeshRef strip = test::flatStrip(10, 20);
    const PlannedMesh planned(strip);
    btCollisionObject object;
    object.setCollisionShape(planned.shape.get());
    // Whether the plan answered; an answer here never has a hit.
    auto ray = [&](const MeshPlan& plan, btVector3 from, btVector3 to) {
        btTransform fromT = btTransform::getIdentity(), toT = fromT;
        fromT.setOrigin(from);
        toT.setOrigin(to);
        RecordedHit hit(from, to);
        const bool answered = plan.rayTest(fromT, toT, object, hit);
        EXPECT_FALSE(hit.hasHit());
        return answered;
    };
    // A plan built without the shape keeps no lists.
    MeshPlan bare;
    bare.build(*strip);
    // Such a plan can still say where nothing lies, as the test above uses it, but it cannot name
    // a triangle and so has to decline.
    EXPECT_FALSE(bare.answersRays());
    EXPECT_FALSE(ray(bare, {0, 1, 0}, {0, -1, 0}));
    // A long ray over many cells, and one that is not a number.
    EXPECT_FALSE(ray(planned.plan, {-5, 1, -10}, {5, -1, 10}));
    EXPECT_FALSE(ray(planned.plan, {NAN, 1, 0}, {0, -1, 0}));
    // Wholly off the mesh, or of no length: answered, with no hit.
    EXPECT_TRUE(ray(planned.plan, {500, 1, 0}, {500, -1, 0}));
    EXPECT_TRUE(ray(planned.plan, {0, 0, 0}, {0, 0, 0}));
    EXPECT_TRUE(ray(planned.plan, {0, 0, 0}, {0, 1e-30f, 0}));
    RaycastHit hit;
    EXPECT_FALSE(w.engine.physics().raycast({0, 1e-30f, 0}, {0, -1, 0}, hit, 1e-30f));

    // A mesh whose triangles would fill the lists past their bound: the plan still skips what
    // lies beside it, and every ray over it goes to Bullet.
    auto big = std::make_shared<Mesh>();
    big->id = Mesh::newId();
    // Stacks 2000 large triangles 0.01 apart, all with the same outline from above, so each cell
    // they cover would have to list every one of them.
    for (int t = 0; t < 2000; ++t) {
        const float y = float(t) * 0.01f;
        const auto i = uint32_t(big->positions.size());
        big->positions.insert(big->positions.end(), {{-50, y, -50}, {-50, y, 50}, {50, y, 50}});
        big->indices.insert(big->indices.end(), {i, i + 1, i + 2});
    }
    const PlannedMesh crowded(big);
    EXPECT_FALSE(crowded.plan.answersRays());
    // Seen from above the triangles fill the half of the square where z is at least x. The point
    // (-40, 40) lies in that half and (40, -40) in the other, although the bounding box holds
    // both.
    EXPECT_TRUE(crowded.plan.mayHit({-40, 20, 40}, {-40, -1, 40}));
    EXPECT_FALSE(crowded.plan.mayHit({40, 20, -40}, {40, -1, -40}));
}

// ---- content ------------------------------------------------------------------------------

TEST(PhysicsContent, BadSettingsFailToLoadNamingTheField) {
    struct Case {
        const char* component;
        // The place expected in the error, written as a path through the document: the first
        // component, then the field at fault.
        const char* where;
    };
    const Case cases[] = {
        {R"({"type": "RigidBody", "mass": 0})", "/components/0/mass"},
        {R"({"type": "BoxCollider", "size": [1, -1, 1]})", "/components/0/size"},
        {R"({"type": "CapsuleCollider", "direction": 3})", "/components/0/direction"},
        {R"({"type": "WheelCollider", "radius": 0})", "/components/0/radius"},
        {R"({"type": "SphereCollider", "radious": 1})", "/components/0/radious"},
    };
    for (const Case& c : cases) {
        World w;
        try {
            // The component is wrapped in an otherwise valid template, so the one bad field is the
            // sole reason to refuse it. The misspelt "radious" shows that an unknown field is an
            // error and is not skipped.
            w.templateJson(std::string(R"({"name": "thing", "components": [)") + c.component +
                           "]}");
            // Reached when no error was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << c.component << " loaded";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.where(), c.where) << e.what();
            EXPECT_EQ(e.file(), "tmpl.json");
        }
    }
}

TEST(PhysicsContent, CollidersAndBodiesLoadFromTemplates) {
    World w;
    TemplateRef t = w.templateJson(R"({"name": "crate", "position": [0, 3, 0], "components": [
        {"type": "BoxCollider", "size": [2, 2, 2], "friction": 0.5},
        {"type": "RigidBody", "mass": 40, "drag": 0.1}]})");
    GameObject* crate = w.scene().instantiate(t);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->getComponent<BoxCollider>()->size, (Vec3{2, 2, 2}));
    EXPECT_FLOAT_EQ(crate->getComponent<RigidBody>()->mass, 40);
    w.physicsSteps(10);
    // The template puts the crate at y 3 and no other position was given, so being lower shows
    // that the loaded body really falls.
    EXPECT_LT(crate->transform().position().y, 3);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// ---- the work a scene may ask ---------------------------------------------------------------

// Bodies heaped on one spot would have Bullet build a contact manifold for every two of them; the
// world holds no more than its budget of pairs and stops the scene with an error naming it.
TEST(PhysicsBudget, BodiesHeapedOnOneSpotStopTheSceneWithItsNameNotTheMachine) {
    World w;
    GameObject& ground = w.make("ground", {0, -1, 0});
    w.add<BoxCollider>(ground).size = {50, 1, 50};
    // Each of the 150 boxes overlaps each other one: 150 * 149 / 2 = 11,175, before the pairs with
    // the ground are added.
    for (int i = 0; i < 150; ++i) {  // 11,175 pairs
        GameObject& b = w.make("box" + std::to_string(i), {0, 1, 0});
        w.add<BoxCollider>(b);
        w.add<RigidBody>(b).mass = 1;
    }
    try {
        w.frames(5);
        FAIL() << "the heap was stepped";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find(w.scene().name()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("overlapping pairs"), std::string::npos) << e.what();
    }
    // The peak is checked as well as the error: the budget has to stop the pairs from being
    // stored, not notice afterwards that there were too many.
    EXPECT_LE(w.engine.physics().impl().peakPairs, PhysicsWorld::kMaxOverlappingPairs);
}

// Many bodies that merely share a scene are no heap: a grid of boxes on the ground settles.
TEST(PhysicsBudget, ManyBodiesSpreadOutAreStepped) {
    World w;
    GameObject& ground = w.make("ground", {0, -0.5f, 0});
    w.add<BoxCollider>(ground).size = {200, 1, 200};
    for (int i = 0; i < 900; ++i) {
        // Thirty to a row, 2 units apart: unit boxes leave a gap of one between them, and they
        // start 0.1 above the ground. The integer division i / 30 gives the row, so box 31 stands
        // at x -28, z -28.
        GameObject& b = w.make("box" + std::to_string(i), {float(i % 30) * 2 - 30, 0.6f, float(i / 30) * 2 - 30});
        w.add<BoxCollider>(b);
        w.add<RigidBody>(b).mass = 1;
    }
    EXPECT_NO_THROW(w.frames(30));
    // Each of the 900 boxes pairs with the ground at least, so a smaller peak would mean that the
    // pairs were not being counted and the test above proved little.
    EXPECT_GE(w.engine.physics().impl().peakPairs, 900);
}

}  // namespace
}  // namespace rv

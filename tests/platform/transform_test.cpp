// The transform tree: world pose through parents, re-parenting that keeps the world or the local
// values, children by index and by name, and the change flag.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace rv {
namespace {

void expectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol) << "got " << toString(a) << " want " << toString(b);
    EXPECT_NEAR(a.y, b.y, tol) << "got " << toString(a) << " want " << toString(b);
    EXPECT_NEAR(a.z, b.z, tol) << "got " << toString(a) << " want " << toString(b);
}

// A parent away from the origin, turned 90 degrees about y and scaled by 2.
GameObject& turnedParent(test::World& w) {
    GameObject& p = w.make("parent", {10, 0, 0});
    p.transform().setLocalEulerAngles({0, 90, 0});
    p.transform().setLocalScale({2, 2, 2});
    return p;
}

TEST(Transform, WorldPoseComposesThroughTheChain) {
    test::World w;
    GameObject& p = turnedParent(w);
    GameObject& c = w.make("child", {}, &p);
    c.transform().setLocalPosition({0, 0, 1});
    c.transform().setLocalEulerAngles({0, 30, 0});
    // Local forward 1, scaled by 2, turned 90 about y: world +x by 2.
    expectNear(c.transform().position(), {12, 0, 0});
    EXPECT_NEAR(c.transform().eulerAngles().y, 120, 1e-3f);
    expectNear(c.transform().lossyScale(), {2, 2, 2});
    expectNear(c.transform().forward(), Quat::euler(0, 120, 0) * Vec3::forward());
    // World setters land where asked, whatever the parent does.
    c.transform().setPosition({3, 4, 5});
    expectNear(c.transform().position(), {3, 4, 5});
    expectNear(p.transform().inverseTransformPoint({3, 4, 5}), c.transform().localPosition());
    c.transform().setRotation(Quat::euler(0, 45, 0));
    EXPECT_NEAR(c.transform().eulerAngles().y, 45, 1e-3f);
    EXPECT_NEAR(c.transform().localEulerAngles().y, 315, 1e-3f);
}

TEST(Transform, ReparentKeepingWorldLeavesTheObjectInPlace) {
    test::World w;
    GameObject& p = turnedParent(w);
    GameObject& c = w.make("child", {4, 5, 6});
    c.transform().setLocalEulerAngles({0, 10, 0});
    c.transform().setParent(&p.transform(), true);
    expectNear(c.transform().position(), {4, 5, 6});
    EXPECT_NEAR(c.transform().eulerAngles().y, 10, 1e-3f);
    expectNear(c.transform().lossyScale(), {1, 1, 1});
    expectNear(c.transform().localScale(), {0.5f, 0.5f, 0.5f});
    // And back to the root, still in place.
    c.transform().setParent(nullptr, true);
    expectNear(c.transform().position(), {4, 5, 6});
    expectNear(c.transform().localPosition(), {4, 5, 6});
    expectNear(c.transform().localScale(), {1, 1, 1});
}

TEST(Transform, ReparentKeepingLocalMovesWithTheParent) {
    test::World w;
    GameObject& p = turnedParent(w);
    GameObject& c = w.make("child", {0, 0, 1});
    c.transform().setParent(&p.transform(), false);
    expectNear(c.transform().localPosition(), {0, 0, 1});
    expectNear(c.transform().position(), {12, 0, 0});
    EXPECT_NEAR(c.transform().eulerAngles().y, 90, 1e-3f);
}

TEST(Transform, ZeroScaleParentGivesFiniteValues) {
    test::World w;
    GameObject& p = w.make("flat", {1, 1, 1});
    p.transform().setLocalScale({0, 1, 1});
    GameObject& c = w.make("child", {5, 5, 5});
    c.transform().setParent(&p.transform(), true);
    for (float f : {c.transform().localPosition().x, c.transform().localScale().x,
                    c.transform().position().x})
        EXPECT_TRUE(std::isfinite(f));
    c.transform().setPosition({2, 2, 2});
    EXPECT_TRUE(std::isfinite(c.transform().localPosition().x));
}

TEST(Transform, RefusesToBecomeItsOwnAncestor) {
    test::World w;
    GameObject& a = w.make("a");
    GameObject& b = w.make("b", {}, &a);
    GameObject& c = w.make("c", {}, &b);
    a.transform().setParent(&c.transform());
    a.transform().setParent(&a.transform());
    EXPECT_EQ(a.transform().parent(), nullptr);
    EXPECT_EQ(c.transform().childCount(), 0);
    EXPECT_TRUE(c.transform().isChildOf(a.transform()));
}

TEST(Transform, ChildrenByIndexAndByName) {
    test::World w;
    GameObject& tile = w.make("road_straight(Clone)");
    w.make("laneR1", {}, &tile);
    GameObject& end = w.make("roadEndCoords", {}, &tile);
    w.make("laneL1", {}, &tile);
    GameObject& deep = w.make("bolt", {}, &end);

    Transform& t = tile.transform();
    ASSERT_EQ(t.childCount(), 3);
    EXPECT_EQ(t.child(0)->object().name(), "laneR1");
    EXPECT_EQ(t.child(2)->object().name(), "laneL1");
    EXPECT_EQ(t.child(-1), nullptr);
    EXPECT_EQ(t.child(3), nullptr);
    EXPECT_EQ(t.find("roadEndCoords"), &end.transform());
    EXPECT_EQ(t.find("roadEndCoords/bolt"), &deep.transform());
    EXPECT_EQ(t.find("bolt"), nullptr);  // only direct children by bare name
    EXPECT_EQ(t.find("missing"), nullptr);
    EXPECT_EQ(t.find(""), nullptr);
    EXPECT_EQ(t.find("roadEndCoords/"), &end.transform());
    EXPECT_EQ(end.transform().siblingIndex(), 1);
    EXPECT_EQ(deep.path(), "road_straight(Clone)/roadEndCoords/bolt");

    // Moving a child elsewhere closes the gap and appends it to the new parent.
    GameObject& other = w.make("other");
    w.make("first", {}, &other);
    t.child(0)->setParent(&other.transform());
    EXPECT_EQ(t.childCount(), 2);
    EXPECT_EQ(t.child(0), &end.transform());
    EXPECT_EQ(other.transform().child(1)->object().name(), "laneR1");
    EXPECT_EQ(other.transform().child(1)->siblingIndex(), 1);
}

TEST(Transform, ChangeFlagFollowsChangesOfSelfAndAncestors) {
    test::World w;
    GameObject& p = w.make("p");
    GameObject& c = w.make("c", {}, &p);
    GameObject& other = w.make("other");
    for (GameObject* o : {&p, &c, &other}) o->transform().hasChanged = false;

    p.transform().setLocalPosition({1, 0, 0});
    EXPECT_TRUE(p.transform().hasChanged);
    EXPECT_TRUE(c.transform().hasChanged);
    EXPECT_FALSE(other.transform().hasChanged);

    c.transform().hasChanged = false;
    c.transform().setParent(&other.transform());
    EXPECT_TRUE(c.transform().hasChanged);
}

TEST(Transform, LookAtTurnsForwardToTheTarget) {
    test::World w;
    GameObject& cam = w.make("cam", {0, 5, -10});
    cam.transform().lookAt({0, 0, 0});
    Vec3 want = Vec3{0, -5, 10}.normalized();
    expectNear(cam.transform().forward(), want);
    EXPECT_GT(cam.transform().up().y, 0.0f);
    // Looking at its own position changes nothing.
    Quat before = cam.transform().rotation();
    cam.transform().lookAt({0, 5, -10});
    EXPECT_EQ(cam.transform().rotation(), before);
}

TEST(Transform, RotateTurnsAboutOwnOrWorldAxes) {
    test::World w;
    GameObject& o = w.make("o");
    o.transform().setLocalEulerAngles({0, 0, 90});  // rolled: own up is world -x
    GameObject& o2 = w.make("o2");
    o2.transform().setLocalEulerAngles({0, 0, 90});
    o.transform().rotate({0, 90, 0});            // about its own up
    o2.transform().rotate({0, 90, 0}, true);     // about the world's up
    expectNear(o.transform().up(), {-1, 0, 0});  // a turn about its own up keeps it
    expectNear(o2.transform().up(), {0, 0, 1});  // world turn carries -x round to +z
}

}  // namespace
}  // namespace rv

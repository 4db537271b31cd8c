// The area planter's set-up, the hidden marker component, and the planar geometry beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixture.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_math.h"

namespace rv {
namespace {

// Compares axis by axis to within 0.001, so that expected positions can be written as rounded
// decimals such as 8.660254, and prints the whole vector whichever axis fails.
void expectNear(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << toString(got);
    EXPECT_NEAR(got.y, want.y, 1e-3f) << toString(got);
    EXPECT_NEAR(got.z, want.z, 1e-3f) << toString(got);
}

TEST(StrewerAreaSetUp, AnEmptyObjectGetsThreeUnnamedMarkersObjectsAndALayerOfDensityZero) {
    test::World w;
    GameObject& o = w.make("Area", {5, 0, 5});
    // The turn is what tells the two children apart below: without it, a child that keeps the
    // area's rotation and one that is level in the world would look the same.
    o.transform().setEulerAngles({0, 90, 0});
    auto& a = w.add<StrewerArea>(o);

    EXPECT_EQ(StrewerArea::version, "1.1.159");
    ASSERT_NE(a.markers(), nullptr);
    ASSERT_NE(a.objects(), nullptr);
    EXPECT_EQ(a.markers()->name(), "Markers");
    EXPECT_EQ(a.objects()->name(), "Objects");
    EXPECT_EQ(o.transform().childCount(), 2);

    // Markers keeps the area's turn (only its position is set); Objects is level in the world.
    const Transform& m = a.markers()->transform();
    EXPECT_EQ(m.localPosition(), Vec3(0, 0, 0));
    EXPECT_EQ(m.localRotation(), Quat::identity());
    // Compared by angle rather than exactly, since this world rotation is combined from the turned
    // parent's and the child's own and may carry rounding.
    EXPECT_LT(Quat::angle(a.objects()->transform().rotation(), Quat::identity()), 0.01f);

    ASSERT_EQ(m.childCount(), 3);
    // An equilateral triangle on a circle of radius 10 about the area: 5² + 8.660254² is 100. The
    // order counts, because the loop matches each position to a child index.
    const Vec3 want[] = {{-10, 0, 0}, {5, 0, -8.660254f}, {5, 0, 8.660254f}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.child(i)->object().name(), "");
        expectNear(m.child(i)->localPosition(), want[i]);
    }

    ASSERT_EQ(a.layers.size(), 1u);
    EXPECT_EQ(a.layers[0].density, 0);
    EXPECT_EQ(a.layers[0].sourceObject, nullptr);
    EXPECT_EQ(a.layers[0].minScale, 1);
    EXPECT_EQ(a.layers[0].maxScale, 1);
    EXPECT_EQ(a.layers[0].offsetYmin, 0);
    EXPECT_EQ(a.layers[0].offsetYmax, 0);
    EXPECT_EQ(a.layer.density, 10);  // the single layer is left as constructed
    EXPECT_FALSE(a.combineMeshes);
    EXPECT_FALSE(a.addTreesToTerrain);
    EXPECT_EQ(a.randomSeed, 0);
}

// Markers already present take the first places of the default triangle, and only the places left
// over are filled. One marker therefore gets the second and third corners, and four get nothing.
TEST(StrewerAreaSetUp, ExistingMarkersTopUpToThree) {
    struct Case {
        int markers;
        std::vector<Vec3> added;  // local positions, in order
    };
    const Case cases[] = {
        {1, {{5, 0, -8.660254f}, {5, 0, 8.660254f}}},
        {2, {{5, 0, 8.660254f}}},
        {4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markers);
        test::World w;
        GameObject& o = w.make("Area");
        GameObject& m = w.make("Markers", {}, &o);
        for (int i = 0; i < c.markers; ++i) w.make("Mine", {float(i), 0, 0}, &m);
        // Has to come after the markers are made: set-up runs while the component is being added,
        // and looks for existing children then.
        auto& a = w.add<StrewerArea>(o);
        EXPECT_EQ(a.markers(), &m);
        ASSERT_EQ(m.transform().childCount(), c.markers + int(c.added.size()));
        // New markers follow the existing ones, so with one marker k = 0 reads child 1 and k = 1
        // reads child 2. For four markers the loop is empty and the count above is the whole
        // check.
        for (size_t k = 0; k < c.added.size(); ++k)
            expectNear(m.transform().child(c.markers + int(k))->localPosition(), c.added[k]);
    }
}

TEST(StrewerAreaSetUp, LayersFromASceneFileAreKept) {
    test::World w;
    w.loadSceneJson(R"({"objects": [{"name": "Area", "components": [{"type": "StrewerArea",
        "addTreesToTerrain": true, "layer": {"density": 40},
        "layers": [{"density": 25, "minScale": 0.5, "maxScale": 2, "offsetYmin": -1}]}]}]})");
    auto* a = w.scene().find("Area")->getComponent<StrewerArea>();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->addTreesToTerrain);
    EXPECT_EQ(a->layer.density, 40);
    ASSERT_EQ(a->layers.size(), 1u);
    EXPECT_EQ(a->layers[0].density, 25);
    EXPECT_EQ(a->layers[0].minScale, 0.5f);
    EXPECT_EQ(a->layers[0].offsetYmin, -1);
    EXPECT_EQ(a->layers[0].offsetYmax, 0);
    // The scene gives the area no children, so these three come from set-up, which still ran but
    // left the loaded layers alone.
    EXPECT_EQ(a->markers()->transform().childCount(), 3);
}

TEST(FlaggedByStrewer, HidesItselfFromTheInspectorWheneverEnabled) {
    test::World w;
    GameObject& o = w.make("copy");
    auto& f = w.add<FlaggedByStrewer>(o);
    EXPECT_EQ(f.hideFlags, unsigned(HideInInspector));
    EXPECT_EQ(o.hideFlags, unsigned(HideNone));  // its own flags, not the object's
    f.setEnabled(false);
    // Cleared while disabled, so that the flag found afterwards can only come from enabling again
    // and not from the first time.
    f.hideFlags = HideNone;
    f.setEnabled(true);
    EXPECT_EQ(f.hideFlags, unsigned(HideInInspector));
}

// ---- planar geometry ------------------------------------------------------------------------

Vec3 g(float x, float z) {
    return {x, 99, z};
}  // y must play no part

TEST(StrewerMath, PointInTriangleCountsEdgesOnlyForPositiveWinding) {
    struct Case {
        Vec3 point, a, b, c;
        bool inside;
    };
    // The corner (0, 0) yields 0 for the two edges it touches and +1 for the third, or -1 with the
    // other winding. The first two results hold only if 0 is grouped with the positive signs.
    const Case cases[] = {
        {g(0, 0), g(0, 0), g(1, 0), g(0, 1), true},     // a corner, positive winding
        {g(0, 0), g(0, 0), g(0, 1), g(1, 0), false},    // the same corner, other winding
        {g(0.5f, 0), g(0, 0), g(1, 0), g(0, 1), true},  // on an edge
        {g(0.2f, 0.2f), g(0, 0), g(1, 0), g(0, 1), true},
        {g(0.2f, 0.2f), g(0, 0), g(0, 1), g(1, 0), true},  // strictly inside either way
        {g(1, 1), g(0, 0), g(1, 0), g(0, 1), false},
        {g(-0.1f, 0.5f), g(0, 0), g(0, 1), g(1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.point) + " in " + toString(c.a) + toString(c.b) + toString(c.c));
        EXPECT_EQ(Math::IsPointInTriangle(c.point, c.a, c.b, c.c), c.inside);
    }
    // The sign of (b - a) × (c - a) in x and z: 1 * 1 - 0 * 0 = 1, and swapping two corners
    // negates it.
    EXPECT_EQ(Math::Sign(g(0, 0), g(1, 0), g(0, 1)), 1);
    EXPECT_EQ(Math::Sign(g(0, 0), g(0, 1), g(1, 0)), -1);
}

// Unlike IsPointInTriangle, this one leaves out corners and edges, and with negative winding it
// rejects even interior points.
TEST(StrewerMath, CollisionTrianglePointIsStrictlyInside) {
    const Vec2 a{0, 0}, b{1, 0}, c{0, 1};
    EXPECT_TRUE(Math::CollisionTrianglePoint(a, b, c, {0.2f, 0.2f}));
    EXPECT_FALSE(Math::CollisionTrianglePoint(a, b, c, a));
    EXPECT_FALSE(Math::CollisionTrianglePoint(a, b, c, {0.5f, 0}));
    EXPECT_FALSE(Math::CollisionTrianglePoint(a, c, b, {0.2f, 0.2f}));  // negative winding
    // 14 - 15 = -1, so the order of the arguments matters: swapped, they would give +1.
    EXPECT_EQ(Math::Determinant({2, 3}, {5, 7}), 2 * 7 - 3 * 5);
}

TEST(StrewerMath, FacingFollowsTheWinding) {
    // Summing (x2 - x1) * (z2 + z1) round the closed outline, only the edge from (0, 1) to (1, 1)
    // contributes: 1 * 2 = 2.
    std::vector<Vec3> square{g(0, 0), g(0, 1), g(1, 1), g(1, 0)};  // sum 2
    EXPECT_TRUE(Math::CheckPolygonFacing(square));
    std::vector<Vec3> reversed(square.rbegin(), square.rend());  // sum -2
    EXPECT_FALSE(Math::CheckPolygonFacing(reversed));
    // With no points the sum stays 0, which counts as facing, as it does for the flat line below.
    std::vector<Vec3> none;
    EXPECT_TRUE(Math::CheckPolygonFacing(none));
    std::vector<Vec3> line{g(0, 0), g(5, 0)};  // sum 0
    EXPECT_TRUE(Math::CheckPolygonFacing(line));

    // Facing is true for the winding that Math::Sign calls negative: these corners give it -1.
    EXPECT_TRUE(Math::CheckTriangleFacing(g(0, 0), g(0, 1), g(1, 0)));
    EXPECT_FALSE(Math::CheckTriangleFacing(g(0, 0), g(1, 0), g(0, 1)));
    EXPECT_TRUE(Math::CheckTriangleFacing(g(0, 0), g(1, 0), g(2, 0)));  // flat: sum 0
}

}  // namespace
}  // namespace rv

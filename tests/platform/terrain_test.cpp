// Terrains: heights and normals at known points, the collider standing exactly where the samples
// say, coverage, the list of active terrains, and broken data.
#include "platform/terrain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/physics.h"

namespace rv {
namespace {

// A terrain of `res` samples per side whose heights are f(x, z) in its own frame.
template <class F>
Terrain& makeTerrain(test::World& w, Vec3 corner, Vec3 size, int res, F f, bool collider = true) {
    GameObject& o = w.make("terrain", corner);
    auto& t = w.add<Terrain>(o);
    t.resolution = res;
    t.size = size;
    t.heights.resize(size_t(res) * size_t(res));
    for (int iz = 0; iz < res; ++iz)
        for (int ix = 0; ix < res; ++ix)
            t.heights[size_t(iz * res + ix)] =
                f(float(ix) * size.x / float(res - 1), float(iz) * size.z / float(res - 1));
    if (collider) w.add<TerrainCollider>(o);
    return t;
}

TEST(TerrainHeights, AtKnownPointsOfAPlaneAndOfABump) {
    test::World w;
    // A plane rising 0.5 per unit along x and 0.25 along z: every sample is exact.
    Terrain& plane = makeTerrain(w, {100, 7, 200}, {40, 30, 20}, 9,
                                 [](float x, float z) { return 0.5f * x + 0.25f * z; });
    struct Case {
        Vec3 at;
        float height;
    };
    const Case cases[] = {
        {{100, 0, 200}, 0},
        {{113.3f, 99, 207.1f}, 0.5f * 13.3f + 0.25f * 7.1f},  // the point's own y plays no part
        {{140, 0, 220}, 25},                                  // far corner, inclusive
        {{90, 0, 190}, 0},                                    // off the tile: clamped to its edge
        {{150, 0, 210}, 20 + 2.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(plane.sampleHeight(c.at), c.height, 1e-4f) << toString(c.at);

    // One raised sample in a 3 × 3 grid: the two cells' triangles split along (1,0)-(0,1).
    Terrain& bump = makeTerrain(w, {0, 0, 0}, {2, 1, 2}, 3,
                                [](float x, float z) { return x == 1 && z == 1 ? 1.0f : 0.0f; });
    EXPECT_FLOAT_EQ(bump.sampleHeight({1, 0, 1}), 1);
    EXPECT_FLOAT_EQ(bump.sampleHeight({0.5f, 0, 0.5f}),
                    0);  // the first cell's diagonal runs beside the bump
    EXPECT_FLOAT_EQ(bump.sampleHeight({0.25f, 0, 0.25f}),
                    0);  // its lower triangle never touches the bump
    EXPECT_FLOAT_EQ(bump.sampleHeight({0.75f, 0, 0.75f}), 0.5f);
}

TEST(TerrainHeights, TheColliderIsWhereTheSamplesAre) {
    test::World w;
    // Uneven on purpose: Bullet centres height fields on their height range, which must not show.
    auto f = [](float x, float z) {
        return 3 + 2 * std::sin(x * 0.3f) + std::cos(z * 0.21f) * 1.5f + (x > 20 ? 4.0f : 0.0f);
    };
    Terrain& t = makeTerrain(w, {-50, -10, 30}, {64, 20, 48}, 17, f);
    for (Vec3 at : {Vec3{-49.5f, 0, 30.5f}, Vec3{-30.1f, 0, 41.7f}, Vec3{-3.3f, 0, 60},
                    Vec3{13.9f, 0, 77.5f}, Vec3{-20.2f, 0, 52.9f}}) {
        RaycastHit hit;
        ASSERT_TRUE(w.engine.physics().raycast({at.x, 100, at.z}, -Vec3::up(), hit))
            << toString(at);
        EXPECT_EQ(hit.object, &t.object());
        EXPECT_NEAR(hit.point.y, -10 + t.sampleHeight(at), 2e-3f) << toString(at);
        EXPECT_GE(hit.triangleIndex, 0);
    }
}

TEST(TerrainNormals, PlanesAreExactAndBumpsTurnSmoothly) {
    test::World w;
    Terrain& plane = makeTerrain(
        w, {}, {40, 30, 20}, 9, [](float x, float z) { return 0.5f * x + 0.25f * z; }, false);
    Vec3 want = Vec3{-0.5f, 1, -0.25f}.normalized();
    for (auto [u, v] : {std::pair{0.0f, 0.0f}, {0.3f, 0.71f}, {1.0f, 1.0f}, {0.5f, 0.0f}}) {
        Vec3 n = plane.interpolatedNormal(u, v);
        EXPECT_NEAR(n.x, want.x, 1e-5f);
        EXPECT_NEAR(n.y, want.y, 1e-5f);
        EXPECT_NEAR(n.z, want.z, 1e-5f);
    }
    // A ridge along z at x = 10: the normal leans away from it on each side and is up on top,
    // turning by small steps rather than jumping at cell borders.
    Terrain& ridge = makeTerrain(
        w, {}, {20, 5, 20}, 11, [](float x, float) { return 5 - std::fabs(x - 10) * 0.5f; }, false);
    EXPECT_LT(ridge.interpolatedNormal(0.2f, 0.5f).x, -0.3f);
    EXPECT_GT(ridge.interpolatedNormal(0.8f, 0.5f).x, 0.3f);
    EXPECT_NEAR(ridge.interpolatedNormal(0.5f, 0.5f).x, 0, 1e-5f);
    Vec3 prev = ridge.interpolatedNormal(0.3f, 0.5f);
    for (float u = 0.3f; u <= 0.7f; u += 0.01f) {
        Vec3 n = ridge.interpolatedNormal(u, 0.5f);
        EXPECT_LT(Vec3::angle(n, prev), 3) << u;
        prev = n;
    }
    EXPECT_EQ(ridge.interpolatedNormal(NAN, 0.5f), Vec3::up());
}

TEST(TerrainList, CoverageAndActiveTerrainsInCreationOrder) {
    test::World w;
    auto flat = [](float, float) { return 1.0f; };
    Terrain& a = makeTerrain(w, {0, 0, 0}, {10, 1, 10}, 2, flat, false);
    Terrain& b = makeTerrain(w, {5, 0, 0}, {10, 1, 10}, 2, flat, false);
    Terrain& c = makeTerrain(w, {20, 0, 0}, {10, 1, 10}, 2, flat, false);
    EXPECT_EQ(Terrain::activeTerrains(w.scene()), (std::vector<Terrain*>{&a, &b, &c}));
    EXPECT_TRUE(a.covers({10, 0, 10}));  // far edges are inside
    EXPECT_TRUE(a.covers({0, 50, 0}));
    EXPECT_FALSE(a.covers({10.01f, 0, 5}));
    b.setEnabled(false);
    c.object().setActive(false);
    EXPECT_EQ(Terrain::activeTerrains(w.scene()), (std::vector<Terrain*>{&a}));
}

TEST(TerrainData, BrokenDataIsReportedAndNeverReadPastItsEnd) {
    test::World w;
    GameObject& o = w.make("t");
    auto& t = w.add<Terrain>(o);
    t.resolution = 4;
    t.heights = {1, 2, 3};  // too few
    EXPECT_NE(t.problem().find("3 heights"), std::string::npos);
    EXPECT_EQ(t.sampleHeight({1, 0, 1}), 0);
    EXPECT_EQ(t.heightAt(3, 3), 0);
    EXPECT_EQ(t.interpolatedNormal(0.5f, 0.5f), Vec3::up());
    w.add<TerrainCollider>(o);
    w.physicsSteps(1);  // no shape, a warning, no crash
    EXPECT_NE(w.engine.log().lines().back().find("terrain has 3 heights"), std::string::npos);
    t.heights.clear();  // empty means flat
    EXPECT_EQ(t.problem(), "");
    EXPECT_EQ(t.sampleHeight({1, 0, 1}), 0);
    t.resolution = 1;
    EXPECT_NE(t.problem(), "");
    EXPECT_EQ(t.sampleHeight({1, 0, 1}), 0);

    for (auto [json, where] :
         {std::pair{R"("resolution": 3, "heights": [1, 2])", "/components/0/heights"},
          std::pair{R"("resolution": 1)", "/components/0/resolution"},
          std::pair{R"("size": [0, 1, 10])", "/components/0/size"}}) {
        EXPECT_EQ(w.templateErrorAt(std::string(R"({"name": "t", "components": [{"type": "Terrain", )") +
                                    json + "}]}"),
                  where)
            << json;
    }
}

}  // namespace
}  // namespace rv

// Ground queries over the scene's active terrains: which tile answers where tiles overlap, the
// edges, and the fallbacks off every tile.
#include "strewer/terrain_tools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/terrain.h"

namespace rv {
namespace {

// Flat tiles: A at the origin, 100 x 100, ground 5 above its base; B overlapping A's right half
// and beyond, ground 9 above its base. A comes first in the list.
struct TwoTiles : test::World {
    Terrain& a = tile("A", {0, 0, 0}, 5);
    Terrain& b = tile("B", {50, 7, 0}, 9);

    Terrain& tile(const std::string& name, Vec3 at, float height) {
        Terrain& t = add<Terrain>(make(name, at));
        t.resolution = 2;
        t.size = {100, 20, 100};
        t.heights.assign(4, height);
        return t;
    }
};

TEST(TerrainTools, OverlappingTilesLastWinsForThePositionFirstForTheRest) {
    TwoTiles w;
    struct Case {
        Vec3 at;
        float position;      // y of GetGroundPosition
        float height;        // GetGroundHeight
        const Terrain* get;  // Get
    };
    const Case cases[] = {
        {{25, 42, 10}, 5, 5, &w.a},       // A only
        {{75, 42, 10}, 9, 5, &w.a},       // both: the position from B, the rest from A
        {{100, 42, 10}, 9, 5, &w.a},      // A's far edge, inside B
        {{150, 42, 100}, 9, 9, &w.b},     // B's far corner counts as on B
        {{0, 42, 0}, 5, 5, &w.a},         // A's near corner
        {{500, 42, 10}, 42, 0, nullptr},  // off both: y kept, height 0
        {{-0.01f, 42, 10}, 42, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.at));
        const Vec3 g = TerrainTools::GetGroundPosition(w.scene(), c.at);
        EXPECT_EQ(g.x, c.at.x);
        EXPECT_EQ(g.z, c.at.z);
        EXPECT_FLOAT_EQ(g.y, c.position);
        EXPECT_FLOAT_EQ(TerrainTools::GetGroundHeight(w.scene(), c.at), c.height);
        EXPECT_EQ(TerrainTools::Get(w.scene(), c.at), c.get);
    }
}

TEST(TerrainTools, AGivenTileIsSampledWithoutACoverageTest) {
    TwoTiles w;
    const Vec3 off{500, 42, 10};
    EXPECT_FLOAT_EQ(TerrainTools::GetGroundPosition(w.scene(), off, &w.a).y, 5);
    EXPECT_FLOAT_EQ(TerrainTools::GetGroundHeight(w.scene(), off, &w.b), 9);
    // Inside both, the given one answers, whichever the search would pick.
    EXPECT_FLOAT_EQ(TerrainTools::GetGroundPosition(w.scene(), {75, 0, 10}, &w.a).y, 5);
    EXPECT_FLOAT_EQ(TerrainTools::GetGroundHeight(w.scene(), {75, 0, 10}, &w.b), 9);
}

TEST(TerrainTools, GetLooksOnlyAtTheHorizontalPosition) {
    TwoTiles w;
    for (float y : {0.0f, 500.0f, -500.0f})
        EXPECT_EQ(TerrainTools::Get(w.scene(), {120, y, 50}), &w.b) << y;
}

TEST(TerrainTools, OnlyActiveTilesTakePart) {
    TwoTiles w;
    w.a.setEnabled(false);
    EXPECT_FLOAT_EQ(TerrainTools::GetGroundHeight(w.scene(), {75, 0, 10}), 9);
    EXPECT_EQ(TerrainTools::Get(w.scene(), {75, 0, 10}), &w.b);
    w.b.object().setActive(false);
    EXPECT_FLOAT_EQ(TerrainTools::GetGroundPosition(w.scene(), {75, 3, 10}).y, 3);
    EXPECT_EQ(TerrainTools::Get(w.scene(), {75, 0, 10}), nullptr);
}

TEST(TerrainTools, NormalIsAskedInWorldXAndZ) {
    test::World w;
    // A slope rising 1 in 1 along x, away from the origin.
    Terrain& t = w.add<Terrain>(w.make("slope", {100, 0, 200}));
    t.resolution = 2;
    t.size = {10, 20, 10};
    t.heights = {0, 10, 0, 10};
    const Vec3 slope = Vec3{-1, 1, 0}.normalized();
    const Vec3 n = TerrainTools::GetNormal(w.scene(), 105, 205);
    EXPECT_NEAR(n.x, slope.x, 1e-5f);
    EXPECT_NEAR(n.y, slope.y, 1e-5f);
    EXPECT_NEAR(n.z, slope.z, 1e-5f);
    EXPECT_EQ(TerrainTools::GetNormal(w.scene(), 5, 5), Vec3::up());  // off the tile
    const Vec3 given = TerrainTools::GetNormal(w.scene(), 5, 5, &t);  // clamped onto it
    EXPECT_NEAR(given.x, slope.x, 1e-5f);
    EXPECT_NEAR(TerrainTools::GetGroundHeight(w.scene(), {107.5f, 0, 201}), 7.5f, 1e-4f);
}

}  // namespace
}  // namespace rv

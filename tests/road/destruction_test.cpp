// Road clean-up: the distance rule (strict, three-dimensional), who counts as the player's body,
// and what goes with a removed tile.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/scene.h"
#include "road/road_destruction.h"
#include "road_rig.h"

namespace rv::test {
namespace {

struct DistanceRow {
    Vec3 tile;  // the player's body stands at the origin
    int limit;
    bool removed;
};

class CleanupDistance : public ::testing::TestWithParam<DistanceRow> {};

TEST_P(CleanupDistance, RemovesOnlyBeyondTheLimit) {
    const DistanceRow row = GetParam();
    World w;
    w.make("Chassis");
    GameObject& tile = w.make("tile", row.tile);
    auto& c = tile.addComponent<roadDestruction>();
    c.destroyInMeters = row.limit;
    Ref<GameObject> watch(&tile);
    w.frame();
    EXPECT_EQ(!watch, row.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Distance, CleanupDistance,
    ::testing::Values(DistanceRow{{0, 0, 300}, 300, false},
                      DistanceRow{{0, 0, 300.001f}, 300, true},
                      DistanceRow{{0, 0, -299}, 300, false},
                      DistanceRow{{180, 0, 240}, 300, false},   // exactly 300
                      DistanceRow{{0, -250, -200}, 300, true},  // 200 behind, 250 below: 320 away
                      DistanceRow{{0, -150, -200}, 300, false}, DistanceRow{{0, 0, 51}, 50, true},
                      DistanceRow{{0, 0, 0}, 0, false}, DistanceRow{{0, 0, 1}, 0, true}));

TEST(RoadCleanup, DefaultsTo300) {
    EXPECT_EQ(roadDestruction{}.destroyInMeters, 300);
}

TEST(RoadCleanup, WatchesTheBodyAsItMoves) {
    World w;
    GameObject& body = w.make("Chassis");
    GameObject& tile = w.make("tile", {0, 0, 0});
    tile.addComponent<roadDestruction>();
    Ref<GameObject> watch(&tile);
    w.frames(3);
    body.transform().setPosition({0, 0, 300});
    w.frames(3);
    EXPECT_TRUE(watch);
    body.transform().setPosition({0, 0.01f, 300.01f});
    w.frame();
    EXPECT_FALSE(watch);
}

TEST(RoadCleanup, DressingGoesWithTheTileAndCarsStay) {
    World w;
    w.make("Chassis");
    GameObject& tile = w.make("tile", {0, 0, 400});
    tile.addComponent<roadDestruction>();
    GameObject& hill = w.make("hill", {50, 0, 400}, &tile);
    GameObject& rockOnHill = w.make("rock", {50, 5, 400}, &hill);
    GameObject& car = w.make("car", {0, 2, 400});  // traffic is never parented to tiles
    Ref<GameObject> t(&tile), h(&hill), r(&rockOnHill), c(&car);
    w.frame();
    EXPECT_FALSE(t);
    EXPECT_FALSE(h);
    EXPECT_FALSE(r);
    EXPECT_TRUE(c);
}

TEST(RoadCleanup, WithoutAChassisAtStartUpNothingIsEverRemoved) {
    World w;
    GameObject& tile = w.make("tile", {0, 0, 1e6f});
    tile.addComponent<roadDestruction>();
    Ref<GameObject> watch(&tile);
    w.frames(3);
    EXPECT_TRUE(watch);
    // The body is looked for once, before the first frame; one that turns up later is not seen.
    w.make("Chassis");
    w.frames(3);
    EXPECT_TRUE(watch);
}

TEST(RoadCleanup, TheLastChassisInSceneOrderWins) {
    World w;
    w.make("Chassis", {0, 0, 0});
    w.make("Chassis", {0, 0, 1000});
    GameObject& nearFirst = w.make("tile", {0, 0, 100});
    nearFirst.addComponent<roadDestruction>();
    GameObject& nearLast = w.make("tile2", {0, 0, 900});
    nearLast.addComponent<roadDestruction>();
    Ref<GameObject> a(&nearFirst), b(&nearLast);
    w.frame();
    EXPECT_FALSE(a) << "measured against the last chassis, 900 away";
    EXPECT_TRUE(b);
}

TEST(RoadCleanup, InactiveChassisIsNotTheBody) {
    World w;
    GameObject& hidden = w.make("Chassis", {0, 0, 1000});
    w.make("Chassis", {0, 0, 0});
    GameObject& inactiveLast = w.make("Chassis", {0, 0, 5000});
    inactiveLast.setActive(false);
    (void)hidden;
    GameObject& tile = w.make("tile", {0, 0, 100});
    auto& c = tile.addComponent<roadDestruction>();
    w.frame();
    ASSERT_NE(c.player(), nullptr);
    EXPECT_EQ(c.player()->transform().position().z, 0);
}

TEST(RoadCleanup, LiveTilesStayBoundedOnALongDrive) {
    // A player driving the generated road for a long time never has more than the look-ahead
    // plus the clean-up distance worth of tiles around.
    RoadRig rig(5);
    TileShape s;
    s.cleanup = true;
    rig.useTiles(s);
    rig.gen->roadHardess = 55;
    rig.gen->hillsPercentage = 40;
    rig.grow(1);
    size_t maxLive = 0;
    Vec3 pos = rig.player->transform().position();
    for (int frame = 0; frame < 20000; ++frame) {
        // Drive toward the newest tile at 40 m/s.
        GameObject* newest = rig.gen->newestTile();
        ASSERT_NE(newest, nullptr);
        Vec3 to = newest->transform().position() - pos;
        float step = 40.0f / 60.0f;
        if (to.length() > step) pos += to.normalized() * step;
        rig.player->transform().setPosition(pos);
        rig.world.frame();
        maxLive = std::max(maxLive, rig.world.scene().findAllByName("roadEndCoords").size());
    }
    EXPECT_GT(rig.gen->tally().tilesBuilt, 300);
    // 40-unit tiles: 150 ahead and 300 behind hold at most about a dozen.
    EXPECT_LE(maxLive, 14u);
}

}  // namespace
}  // namespace rv::test

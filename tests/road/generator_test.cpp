// The growth step: which tile comes next, ramps and the height band, the banked override, the
// start-up, and where traffic cars are dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "platform/scene.h"
#include "road_rig.h"
#include "vehicles/vehicle_traffic.h"

namespace rv::test {
namespace {

// ---- flat picks ---------------------------------------------------------------------------

struct PickRow {
    int hardness;
    int lo, hi;  // picks drawn, both ends included
};

class PickTable : public ::testing::TestWithParam<PickRow> {};

TEST_P(PickTable, BuildsExactlyTheDrawnKindsAndNothingBeyondTheFlatPicks) {
    const PickRow row = GetParam();
    RoadRig rig(7);
    rig.useTiles();
    rig.gen->roadHardess = row.hardness;
    const int frames = 1500;
    rig.grow(frames);

    // The flat picks are the table's FlatPick rows in order (0..10 today).
    const std::vector<int>& flats = roadGenerate::kindsOf(TileRole::FlatPick);
    const int lastFlat = int(flats.size()) - 1;
    const RoadTally& t = rig.gen->tally();
    const int buildHi = std::min(row.hi, lastFlat);
    const int span = row.hi - row.lo + 1;
    std::set<int> kinds;
    for (int i = 0; i <= lastFlat; ++i) {
        int n = rig.built(roadGenerate::tileFieldNames()[size_t(flats[size_t(i)])]) -
                (i == 0 ? 1 : 0);  // start-up straight
        if (n > 0) kinds.insert(i);
        if (i >= row.lo && i <= buildHi) {
            EXPECT_GT(n, frames / span / 2) << "pick " << i << " is under-drawn";
        }
    }
    std::set<int> expected;
    for (int i = row.lo; i <= buildHi; ++i) expected.insert(i);
    EXPECT_EQ(kinds, expected);

    // Every frame either builds one tile or, for a pick beyond the flat picks, nothing at all.
    EXPECT_EQ(t.tilesBuilt - 1 + t.emptyFrames, frames);
    double emptyShare = double(row.hi - buildHi) / span;
    EXPECT_NEAR(double(t.emptyFrames) / frames, emptyShare, 0.04);
    if (row.hi <= lastFlat) {
        EXPECT_EQ(t.emptyFrames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Hardness, PickTable,
                         ::testing::Values(PickRow{0, 0, 0}, PickRow{9, 0, 0}, PickRow{10, 0, 1},
                                           PickRow{14, 0, 1}, PickRow{25, 0, 4}, PickRow{50, 0, 9},
                                           PickRow{54, 0, 9}, PickRow{55, 0, 10},
                                           PickRow{59, 0, 10}, PickRow{60, 1, 11},
                                           PickRow{64, 1, 11}, PickRow{95, 8, 18},
                                           PickRow{99, 8, 18}, PickRow{100, 9, 19}));

TEST(RoadGenerator, HardnessIsClampedOnlyAtStartUp) {
    RoadRig high(3);
    high.useTiles();
    high.gen->roadHardess = 150;
    high.growFrame();
    EXPECT_EQ(high.gen->roadHardess, 100);

    RoadRig low(3);
    low.useTiles();
    low.gen->roadHardess = -20;
    low.growFrame();
    EXPECT_EQ(low.gen->roadHardess, 0);

    // A later write is taken as it is: 150 draws picks 19..29, none of which builds.
    high.gen->roadHardess = 150;
    int before = high.gen->tally().tilesBuilt;
    high.grow(60);
    EXPECT_EQ(high.gen->tally().tilesBuilt, before);
    EXPECT_EQ(high.gen->roadHardess, 150);

    // Extreme writes neither overflow nor build anything from outside the table.
    for (int wild : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        high.gen->roadHardess = wild;
        high.grow(20);
    }
    for (auto& [kind, n] : high.gen->tally().byKind) EXPECT_EQ(kind, "roadPref_Straight");
}

// ---- ramps --------------------------------------------------------------------------------

struct RampRow {
    int hillsPercentage;
    double chance;
};

class RampChance : public ::testing::TestWithParam<RampRow> {};

TEST_P(RampChance, FollowsTheTwoDrawSplit) {
    const RampRow row = GetParam();
    RoadRig rig(11);
    rig.useTiles();
    rig.gen->hillsPercentage = row.hillsPercentage;
    const int frames = 4000;
    rig.grow(frames);
    const RoadTally& t = rig.gen->tally();
    if (row.chance == 0) {
        EXPECT_EQ(t.ramps, 0);
    } else {
        EXPECT_NEAR(double(t.ramps) / frames, row.chance, 0.025);
    }
    // A frame that builds a ramp builds nothing else; straights fill every other frame.
    EXPECT_EQ(t.tilesBuilt - 1, frames);
    EXPECT_EQ(rig.built("roadPref_Up") + rig.built("roadPref_Down"), t.ramps);
}

INSTANTIATE_TEST_SUITE_P(HillsPercentage, RampChance,
                         ::testing::Values(RampRow{0, 0}, RampRow{19, 0}, RampRow{20, 1.0 / 16},
                                           RampRow{35, 1.0 / 7}, RampRow{40, 1.0 / 4},
                                           RampRow{50, 2.0 / 5}, RampRow{60, 7.0 / 12},
                                           RampRow{79, 5.0 / 7}, RampRow{80, 13.0 / 16},
                                           RampRow{90, 8.0 / 9}, RampRow{100, 9.0 / 10}));

struct BandRow {
    float height;
    bool up, down;  // which ramps may appear
};

class HeightBand : public ::testing::TestWithParam<BandRow> {};

TEST_P(HeightBand, StrictlyOutsideForcesTheWayBack) {
    const BandRow row = GetParam();
    RoadRig rig(5);
    // Tiles that end where they start keep the cursor at the height under test.
    rig.useTiles(TileShape{{0, 0, 0}});
    rig.gen->hillsPercentage = 100;
    rig.gen->maxRoadHeight = 10;
    rig.gen->lastRoadTilePosition = {0, row.height, 0};
    rig.grow(300);
    EXPECT_FLOAT_EQ(rig.gen->lastRoadTilePosition.y, row.height);
    EXPECT_EQ(rig.built("roadPref_Up") > 0, row.up);
    EXPECT_EQ(rig.built("roadPref_Down") > 0, row.down);
}

INSTANTIATE_TEST_SUITE_P(MaxRoadHeight10, HeightBand,
                         ::testing::Values(BandRow{10.001f, false, true}, BandRow{250, false, true},
                                           BandRow{10, true, true}, BandRow{0, true, true},
                                           BandRow{-10, true, true}, BandRow{-10.001f, true, false},
                                           BandRow{-250, true, false}));

TEST(RoadGenerator, ZeroHeightBandStillLetsTheCoinDecideAtZero) {
    RoadRig rig(5);
    rig.useTiles(TileShape{{0, 0, 0}});
    rig.gen->hillsPercentage = 100;
    rig.gen->lastRoadTilePosition = {0, 0, 0};
    rig.grow(200);
    EXPECT_GT(rig.built("roadPref_Up"), 0);
    EXPECT_GT(rig.built("roadPref_Down"), 0);
}

// ---- banked override ----------------------------------------------------------------------

// A rotation whose roll reads back as exactly `roll` where one exists nearby, so the boundary
// values are really hit; else the nearest one tried (a roll inside a range needs no exactness,
// and whether one reads back exactly turns on the last bit of atan2).
Quat rollReadingBackAs(float roll) {
    auto exact = [roll](Quat q) { return q.eulerAngles().z == roll; };
    double h = double(roll) * kPi / 360.0;
    Quat direct{0, 0, float(std::sin(h)), float(std::cos(h))};
    if (std::fabs(direct.w) < 1e-6f)
        direct = {0, 0, direct.z > 0 ? 1.0f : -1.0f, 0};  // a half turn
    if (exact(direct)) return direct;
    for (float base : {roll, roll - 360.0f}) {
        float up = base, down = base;
        for (int i = 0; i < 2000; ++i) {
            if (exact(Quat::euler(0, 0, up))) return Quat::euler(0, 0, up);
            if (exact(Quat::euler(0, 0, down))) return Quat::euler(0, 0, down);
            up = std::nextafter(up, 1e9f);
            down = std::nextafter(down, -1e9f);
        }
    }
    return direct;
}

struct BankRow {
    float roll;
    const char* built;  // the field that builds the next tile
};

class BankedOverride : public ::testing::TestWithParam<BankRow> {};

TEST_P(BankedOverride, StrictBoundsAtFiveOneEightyAndThreeFiftyFive) {
    const BankRow row = GetParam();
    RoadRig rig(2);
    rig.useTiles();
    rig.growFrame();
    ASSERT_EQ(rig.gen->tally().tilesBuilt, 2);
    // Roll the newest tile, then let the next one be decided.
    const Quat rolled = rollReadingBackAs(row.roll);
    if (row.roll == 5 || row.roll == 180 || row.roll == 355)
        ASSERT_EQ(rolled.eulerAngles().z, row.roll) << "the bound itself is not hit";
    else
        ASSERT_NEAR(rolled.eulerAngles().z, row.roll, 1e-3f);
    rig.gen->newestTile()->transform().setRotation(rolled);
    RoadTally before = rig.gen->tally();
    rig.growFrame();
    const RoadTally& t = rig.gen->tally();
    ASSERT_EQ(t.tilesBuilt, 3);
    bool kept = row.built == std::string("roadPref_Straight");
    EXPECT_EQ(rig.built(row.built) - before.byKind[row.built], 1);
    EXPECT_EQ(t.bankedOverrides, kept ? 0 : 1);
    // The kind chosen before the override is what the generator remembers.
    EXPECT_EQ(rig.gen->lastChosenKind(), rig.gen->roadPref_Straight);
}

INSTANTIATE_TEST_SUITE_P(
    Roll, BankedOverride,
    ::testing::Values(BankRow{0, "roadPref_Straight"}, BankRow{5, "roadPref_Straight"},
                      BankRow{5.01f, "roadPref_LeanR"}, BankRow{90, "roadPref_LeanR"},
                      BankRow{179.99f, "roadPref_LeanR"}, BankRow{180, "roadPref_Straight"},
                      BankRow{180.01f, "roadPref_LeanL"}, BankRow{270, "roadPref_LeanL"},
                      BankRow{354.99f, "roadPref_LeanL"}, BankRow{355, "roadPref_Straight"},
                      BankRow{359.5f, "roadPref_Straight"}));

TEST(RoadGenerator, OverrideAlsoReplacesRamps) {
    RoadRig rig(4);
    rig.useTiles();
    rig.gen->hillsPercentage = 100;
    rig.gen->lastRoadTileEndRotation = {0, 0, 40};
    rig.grow(30);
    const RoadTally& t = rig.gen->tally();
    // Every tile after the rolled first one is laid rolled too, so all are banked tiles.
    EXPECT_EQ(rig.built("roadPref_LeanR"), t.tilesBuilt - 1);
    EXPECT_EQ(t.bankedOverrides, t.tilesBuilt - 1);
    EXPECT_EQ(rig.built("roadPref_Up") + rig.built("roadPref_Down"), 0);
    EXPECT_GT(t.ramps, 0);
    const TemplateRef& last = rig.gen->lastChosenKind();
    EXPECT_TRUE(last == rig.gen->roadPref_Up || last == rig.gen->roadPref_Down ||
                last == rig.gen->roadPref_Straight);
}

// ---- start-up and cursor ------------------------------------------------------------------

TEST(RoadGenerator, SecondTileStartsAtTheFirstEndWithTheInitialHeading) {
    RoadRig rig(1);
    rig.useTiles(TileShape{{5, 1, 40}, {0, 10, 0}});
    rig.gen->lastRoadTilePosition = {10, 2, 20};
    rig.gen->lastRoadTileEndRotation = {0, 30, 0};
    rig.growFrame();

    GameObject* first = rig.world.scene().find("road_straight(Clone)");
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(Vec3::distance(first->transform().position(), {10, 2, 20}), 0, 1e-4f);
    Vec3 firstEnd = first->transform().find("roadEndCoords")->position();

    GameObject* second = rig.gen->newestTile();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_NEAR(Vec3::distance(second->transform().position(), firstEnd), 0, 1e-4f);
    EXPECT_NEAR(second->transform().eulerAngles().y, 30, 1e-3f);
    // After the second tile the cursor is its end marker: heading 30 + 10.
    EXPECT_NEAR(rig.gen->lastRoadTileEndRotation.y, 40, 1e-3f);
    EXPECT_NEAR(Vec3::distance(rig.gen->lastRoadTilePosition,
                               second->transform().find("roadEndCoords")->position()),
                0, 1e-4f);
    EXPECT_EQ(rig.gen->newestTileEnd(), &second->transform().find("roadEndCoords")->object());
}

TEST(RoadGenerator, GrowsOnlyWhileTheNewestTileIsNearerThan150) {
    RoadRig rig(1);
    rig.useTiles();
    rig.world.frame();  // start-up: first tile at (0, -0.5, 0)
    int base = rig.gen->tally().tilesBuilt;
    // The newest tile's origin is what counts; park the player exactly 150 away from it.
    Vec3 origin = rig.gen->newestTile()->transform().position();
    rig.player->transform().setPosition(origin + Vec3{0, 0, -150});
    rig.world.frames(5);
    EXPECT_EQ(rig.gen->tally().tilesBuilt, base);
    EXPECT_FLOAT_EQ(rig.gen->lastMeasuredDistance(), 150);
    rig.player->transform().setPosition(origin + Vec3{0, 0, -149.9f});
    rig.world.frame();
    EXPECT_EQ(rig.gen->tally().tilesBuilt, base + 1);
}

TEST(RoadGenerator, KeepsTheLastDistanceWhenTheNewestTileIsGone) {
    RoadRig rig(1);
    rig.useTiles();
    rig.grow(3);
    rig.player->transform().setPosition({0, 0, -5000});
    rig.world.frame();
    EXPECT_GE(rig.gen->lastMeasuredDistance(), 150);
    int built = rig.gen->tally().tilesBuilt;
    rig.world.scene().destroy(*rig.gen->newestTile());
    rig.world.frame();  // destroys take effect at the end of the frame
    ASSERT_EQ(rig.gen->newestTile(), nullptr);
    rig.player->transform().setPosition({0, 0, 0});
    rig.world.frames(5);
    // The stored (far) distance is used, so nothing more is built.
    EXPECT_EQ(rig.gen->tally().tilesBuilt, built);
}

TEST(RoadGenerator, MissingReferencesMakeFramesDoNothing) {
    // No player at all: the first tile is laid, nothing after it.
    RoadRig lonely(1, false);
    lonely.useTiles();
    lonely.world.frames(20);
    EXPECT_EQ(lonely.gen->tally().tilesBuilt, 1);

    // Empty template fields: nothing is laid and nothing breaks.
    RoadRig empty(1);
    empty.gen->roadHardess = 55;
    empty.gen->hillsPercentage = 60;
    empty.gen->hillsCount.push_back(empty.tile({}, "hill"));
    empty.grow(50);
    EXPECT_EQ(empty.gen->tally().tilesBuilt, 0);
    EXPECT_EQ(empty.gen->tally().hills, 0);
}

// ---- traffic ------------------------------------------------------------------------------

struct TrafficRow {
    int traffic;
    double share;
};

class TrafficDraw : public ::testing::TestWithParam<TrafficRow> {};

TEST_P(TrafficDraw, CarsOnlyFrom80AndOnEveryTileFrom89) {
    const TrafficRow row = GetParam();
    RoadRig rig(9);
    rig.useTiles();
    rig.gen->trafficCount = {codeTemplate("car_a", {"vehicleScript"}),
                             codeTemplate("car_b", {"vehicleScript"})};
    rig.gen->traffic = row.traffic;
    const int frames = 1000;
    rig.grow(frames);
    const auto& made = rig.world.scene().instantiated();
    int cars = 0;
    for (const char* p : {"templates/car_a", "templates/car_b"})
        if (auto it = made.find(p); it != made.end()) cars += it->second;
    EXPECT_EQ(cars, rig.gen->tally().traffic);
    if (row.share == 0 || row.share == 1) {
        EXPECT_EQ(cars, int(row.share * frames));
    } else {
        EXPECT_NEAR(double(cars) / frames, row.share, 0.04);
    }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficDraw,
                         ::testing::Values(TrafficRow{0, 0}, TrafficRow{79, 0}, TrafficRow{80, 0.1},
                                           TrafficRow{85, 0.6}, TrafficRow{89, 1},
                                           TrafficRow{100, 1}));

TEST(RoadGenerator, TrafficDrawIsMadeEvenWithoutCarTemplates) {
    // Replays depend on the draw count: an empty list still costs the 80..89 draw.
    RoadRig withCars(21), without(21);
    withCars.useTiles();
    without.useTiles();
    withCars.gen->trafficCount = {codeTemplate("car_a", {"vehicleScript"})};
    withCars.gen->traffic = 0;
    without.gen->traffic = 100;
    withCars.grow(40);
    without.grow(40);
    EXPECT_EQ(withCars.world.engine.random().draws(), without.world.engine.random().draws());
    EXPECT_EQ(without.gen->tally().traffic, 0);
}

TEST(RoadGenerator, TrafficCarsTakeTheirLaneSideAndFacing) {
    RoadRig rig(13);
    // Curved tiles, so the heading at a tile's end differs from its start.
    rig.useTiles(TileShape{{6, 0, 40}, {0, 20, 0}});
    rig.gen->trafficCount = {codeTemplate("car", {"vehicleScript"})};
    rig.gen->traffic = 100;
    rig.gen->lastRoadTileEndRotation = {0, 35, 0};
    rig.growFrame();  // start-up and the first appended tile
    std::set<std::string> lanes;
    for (int i = 0; i < 20; ++i) {
        Vec3 start = rig.gen->lastRoadTilePosition;
        uint64_t lastSerial = rig.world.scene().objects().back()->serial();
        rig.growFrame();
        Quat endHeading = Quat::euler(rig.gen->lastRoadTileEndRotation);
        GameObject* car = nullptr;
        for (auto& o : rig.world.scene().objects())
            if (o->serial() > lastSerial && o->name() == "car(Clone)") car = o.get();
        ASSERT_NE(car, nullptr) << "traffic 100 puts a car on every tile";
        auto* script = car->getComponent<vehicleScript>();
        ASSERT_NE(script, nullptr);
        lanes.insert(script->nameWP_GO);
        Vec3 forward = car->transform().forward();
        Vec3 endForward = endHeading * Vec3::forward();
        if (script->nameWP_GO == "laneR1") {
            // 2 up, 2 along world +x whatever the road's heading; facing the end heading.
            EXPECT_NEAR(Vec3::distance(car->transform().position(), start + Vec3{2, 2, 0}), 0,
                        1e-3f);
            EXPECT_NEAR(Vec3::distance(forward, endForward), 0, 1e-4f);
        } else {
            ASSERT_EQ(script->nameWP_GO, "laneL1");
            EXPECT_NEAR(Vec3::distance(car->transform().position(), start + Vec3{-2, 2, 0}), 0,
                        1e-3f);
            EXPECT_NEAR(Vec3::distance(forward, -endForward), 0, 1e-4f);
        }
        // Cars live on their own, never under the tile.
        EXPECT_EQ(car->transform().parent(), nullptr);
    }
    EXPECT_EQ(lanes, (std::set<std::string>{"laneL1", "laneR1"}));
}

}  // namespace
}  // namespace rv::test

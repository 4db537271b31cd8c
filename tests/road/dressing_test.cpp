// Roadside dressing: draw order (replays depend on it), anchors, the end heading, parenting,
// chances, and the ranges of distances and scales.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "platform/random.h"
#include "platform/scene.h"
#include "road_rig.h"

namespace rv::test {
namespace {

// Holds plain pointers into the scene and owns nothing, so the tests use it only within the frame
// in which it was collected. Each list keeps the tile's child order, which is why callers may take
// hills[0] as the right hill and hills[1] as the left one.
struct Dressed {
    std::vector<GameObject*> hills, obstacles, props;
};

// Dressing children of a tile, by the list their template came from.
Dressed dressingOf(GameObject& tile) {
    Dressed d;
    // Looks at direct children only. The tile's own lane and end markers match none of the
    // prefixes and drop out.
    for (int i = 0; i < tile.transform().childCount(); ++i) {
        GameObject& c = tile.transform().child(i)->object();
        const std::string& n = c.name();
        // rfind with position 0 is a starts-with test. It has to be a prefix match because
        // instances carry a "(Clone)" suffix, as in "hill_a(Clone)".
        if (n.rfind("hill_", 0) == 0) d.hills.push_back(&c);
        if (n.rfind("rock_", 0) == 0) d.obstacles.push_back(&c);
        if (n.rfind("prop_", 0) == 0) d.props.push_back(&c);
    }
    return d;
}

// List sizes and order matter to the replay below: two hills, two rocks and three props fix the
// upper bounds of the template draws, and index 0 must be the "_a" entry.
void addDressingLists(RoadRig& rig) {
    auto& g = *rig.gen;
    g.hillsCount = {rig.tile({}, "hill_a"), rig.tile({}, "hill_b")};
    g.obstaclesCount = {rig.tile({}, "rock_a"), rig.tile({}, "rock_b")};
    g.propsCount = {rig.tile({}, "prop_a"), rig.tile({}, "prop_b"), rig.tile({}, "prop_c")};
}

// World position of a lane marker. The tile must have a child with that name.
Vec3 lanePos(GameObject& tile, const char* lane) {
    return tile.transform().find(lane)->position();
}

void expectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(Vec3::distance(a, b), 0, 1e-3f)
        << what << ": " << toString(a) << " vs " << toString(b);
}

// Replays the generator's random stream with a second Random on the same seed, making the same
// range calls in the same order. One draw added, dropped or moved in the generator shifts every
// later value and shows up as a wrong name, offset or scale.
TEST(RoadDressing, DrawsInOrderFromTheLaneMarkersWithTheEndHeading) {
    const uint64_t seed = 77;
    RoadRig rig(seed);
    // Curved tiles: dressing must take the heading at the tile's end, not its start.
    rig.useTiles(TileShape{{6, 0, 40}, {0, 20, 0}});
    addDressingLists(rig);
    rig.gen->spoilers = 100;
    rig.gen->sideProps = 100;
    Random mirror(seed);
    int leftHills = 0, noLeft = 0, acrossProps = 0, rightProps = 0;
    for (int frame = 0; frame < 40; ++frame) {
        rig.growFrame();
        // The generator's draws for this frame, in their order.
        mirror.range(0, 0);                // ramp a (k = 0)
        // With the default settings this draw never leads to a ramp, but it still has to be
        // replayed to keep the streams in step.
        mirror.range(0, 10);               // ramp b
        EXPECT_EQ(mirror.range(0, 0), 0);  // flat pick
        mirror.range(80, 90);              // traffic, made even with no cars
        GameObject* tile = rig.gen->newestTile();
        ASSERT_NE(tile, nullptr);
        // Read after the frame has run, when the cursor has already moved to the new tile's end
        // marker. With these curved tiles that is 20 degrees further round than the tile's own
        // start heading.
        Quat end = Quat::euler(rig.gen->lastRoadTileEndRotation);
        Dressed d = dressingOf(*tile);

        struct HillDraw {
            int index, distance, angle;
            Vec3 scale;
        };
        // Both sides draw in the same order: template, distance, angle, then scale x, y, z.
        // Separate statements keep that order fixed.
        auto drawHill = [&](bool left) {
            HillDraw h;
            h.index = mirror.range(0, 2);
            // The upper bound is excluded and the left bounds run downward, so the right side
            // gives 40 to 79 and the left -40 to -79.
            h.distance = left ? mirror.range(-40, -80) : mirror.range(40, 80);
            h.angle = mirror.range(0, 360);
            h.scale.x = mirror.range(0.7f, 1.2f);
            h.scale.y = mirror.range(0.7f, 1.2f);
            h.scale.z = mirror.range(0.7f, 1.2f);
            return h;
        };
        auto checkHill = [&](GameObject* hill, const HillDraw& h, const char* lane) {
            EXPECT_EQ(hill->name(), h.index == 0 ? "hill_a(Clone)" : "hill_b(Clone)");
            expectNear(hill->transform().position(),
                       lanePos(*tile, lane) + end * Vec3{float(h.distance), 0, 0}, "hill position");
            // The random yaw is applied in the end heading's frame, so the hill turns about that
            // heading's own up axis.
            Quat want = end * Quat::euler(0, float(h.angle), 0);
            // Comparing two rotated axes pins down the whole rotation and avoids comparing
            // quaternions directly, where q and -q mean the same turn.
            for (Vec3 axis : {Vec3::forward(), Vec3::up()})
                EXPECT_NEAR(Vec3::distance(hill->transform().rotation() * axis, want * axis), 0,
                            1e-4f);
            EXPECT_EQ(hill->transform().localScale(), h.scale);
            EXPECT_EQ(hill->transform().parent(), &tile->transform());
        };
        HillDraw right = drawHill(false);
        ASSERT_GE(d.hills.size(), 1u);
        checkHill(d.hills[0], right, "laneR1");
        // The draw gives 0 to 9 and 0 to 5 pass, so six tiles in ten get a left hill. A miss costs
        // this one draw only; the left hill's own draws are made just on a hit.
        if (mirror.range(0, 10) <= 5) {
            HillDraw left = drawHill(true);
            ASSERT_EQ(d.hills.size(), 2u);
            checkHill(d.hills[1], left, "laneL1");
            ++leftHills;
        } else {
            EXPECT_EQ(d.hills.size(), 1u);
            ++noLeft;
        }

        // The chance roll is 1 to 100, so a setting of 100 passes every time and exactly one
        // obstacle can be asserted below.
        EXPECT_LE(mirror.range(1, 101), 100);
        // For obstacles the lane is drawn before the template; for props the template comes first,
        // then the side and the distance.
        const char* lane = mirror.range(0, 2) == 0 ? "laneL1" : "laneR1";
        int rock = mirror.range(0, 2);
        ASSERT_EQ(d.obstacles.size(), 1u);
        EXPECT_EQ(d.obstacles[0]->name(), rock == 0 ? "rock_a(Clone)" : "rock_b(Clone)");
        // 5 up in world terms, then 2 along its own up.
        expectNear(d.obstacles[0]->transform().position(),
                   lanePos(*tile, lane) + Vec3{0, 5, 0} + end * Vec3{0, 2, 0}, "obstacle position");

        EXPECT_LE(mirror.range(1, 101), 100);
        int prop = mirror.range(0, 3);
        int side = mirror.range(0, 2);
        // Side 1 goes left of laneR1 by 12 to 14, the other side goes right by 7 to 9.
        int dist = side == 1 ? mirror.range(-12, -15) : mirror.range(7, 10);
        (side == 1 ? acrossProps : rightProps)++;
        ASSERT_EQ(d.props.size(), 1u);
        EXPECT_EQ(d.props[0]->name(), std::string("prop_") + char('a' + prop) + "(Clone)");
        expectNear(d.props[0]->transform().position(),
                   lanePos(*tile, "laneR1") + end * Vec3{float(dist), 0, 0}, "prop position");
    }
    // Catches surplus draws after the last checked value, and shows that the start-up tile
    // consumes none.
    EXPECT_EQ(rig.world.engine.random().draws(), mirror.draws());
    // The seed gives both branches of each choice.
    EXPECT_GT(leftHills, 0);
    EXPECT_GT(noLeft, 0);
    EXPECT_GT(acrossProps, 0);
    EXPECT_GT(rightProps, 0);
}

struct ChanceRow {
    int spoilers, sideProps;
    double obstacleShare, propShare;
};

class DressingChance : public ::testing::TestWithParam<ChanceRow> {};

TEST_P(DressingChance, PercentSettingsGiveTheirShare) {
    const ChanceRow row = GetParam();
    RoadRig rig(31);
    rig.useTiles();
    addDressingLists(rig);
    rig.gen->spoilers = row.spoilers;
    rig.gen->sideProps = row.sideProps;
    const int tiles = 1000;
    rig.grow(tiles);
    const RoadTally& t = rig.gen->tally();
    auto share = [&](int n) { return double(n) / tiles; };
    auto check = [&](int n, double want) {
        // Shares of 0 and 1 are certainties, so they are checked as exact counts (0 or 1000). The
        // rest are samples and get a tolerance.
        if (want == 0 || want == 1) {
            EXPECT_EQ(n, int(want * tiles));
        } else {
            EXPECT_NEAR(share(n), want, 0.04);
        }
    };
    check(t.obstacles, row.obstacleShare);
    check(t.props, row.propShare);
    // Every flat tile gets a right hill; about six in ten a left one as well.
    EXPECT_NEAR(share(t.hills - tiles), 0.6, 0.04);
}

// Settings outside 0 to 100 act like the nearest end, since the roll is 1 to 100: 150 always
// passes and -5 never does. A setting of 30 passes on rolls 1 to 30.
INSTANTIATE_TEST_SUITE_P(Percent, DressingChance,
                         ::testing::Values(ChanceRow{0, 0, 0, 0}, ChanceRow{100, 100, 1, 1},
                                           ChanceRow{150, 250, 1, 1}, ChanceRow{-5, 80, 0, 0.8},
                                           ChanceRow{30, 1, 0.3, 0.01}));

TEST(RoadDressing, DistancesAndScalesStayInTheirRanges) {
    RoadRig rig(8);
    rig.useTiles();  // straight tiles heading +z: offsets read directly in world x
    addDressingLists(rig);
    rig.gen->spoilers = 100;
    rig.gen->sideProps = 100;
    std::set<int> rightHill, leftHill, propOffsets;
    std::set<std::string> obstacleLanes;
    // Both start outside 0.7 to 1.2, on the far side, so the first scale seen replaces them.
    float minScale = 10, maxScale = 0;
    bool unevenScale = false;
    for (int i = 0; i < 1500; ++i) {
        rig.growFrame();
        GameObject* tile = rig.gen->newestTile();
        Dressed d = dressingOf(*tile);
        Vec3 r = lanePos(*tile, "laneR1"), l = lanePos(*tile, "laneL1");
        for (size_t h = 0; h < d.hills.size(); ++h) {
            Vec3 p = d.hills[h]->transform().position();
            EXPECT_FLOAT_EQ(p.y, r.y);
            if (h == 0)
                rightHill.insert(int(std::lround(p.x - r.x)));
            else
                leftHill.insert(int(std::lround(p.x - l.x)));
            Vec3 s = d.hills[h]->transform().localScale();
            for (float v : {s.x, s.y, s.z}) {
                minScale = std::min(minScale, v);
                maxScale = std::max(maxScale, v);
            }
            if (s.x != s.y || s.y != s.z) unevenScale = true;
        }
        for (GameObject* o : d.obstacles) {
            Vec3 p = o->transform().position();
            // 5 up in the world plus 2 along the obstacle's own up, which on these level tiles is
            // the same direction.
            EXPECT_FLOAT_EQ(p.y, r.y + 7);
            // An obstacle over neither lane adds "?" to the set, which makes the final comparison
            // fail.
            obstacleLanes.insert(std::fabs(p.x - r.x) < 1e-3f   ? "laneR1"
                                 : std::fabs(p.x - l.x) < 1e-3f ? "laneL1"
                                                                : "?");
        }
        for (GameObject* o : d.props)
            propOffsets.insert(int(std::lround(o->transform().position().x - r.x)));
    }
    std::set<int> right, left;
    // Equality with the full set checks the limits and also that every whole distance turns up:
    // 1500 right hills over 40 values is about 37 each.
    for (int v = 40; v <= 79; ++v) right.insert(v), left.insert(-v);
    EXPECT_EQ(rightHill, right);
    EXPECT_EQ(leftHill, left);
    EXPECT_GE(minScale, 0.7f);
    EXPECT_LE(maxScale, 1.2f);
    // The samples must also come close to both ends. A strip of 0.01 is 2% of the 0.5 range, about
    // 90 of the 4500 right-hill values alone.
    EXPECT_LT(minScale, 0.71f);
    EXPECT_GT(maxScale, 1.19f);
    EXPECT_TRUE(unevenScale) << "the three axes are drawn independently";
    // Never on the right lane marker itself: 7..9 to its right or 12..14 to its left.
    EXPECT_EQ(propOffsets, (std::set<int>{-14, -13, -12, 7, 8, 9}));
    EXPECT_EQ(obstacleLanes, (std::set<std::string>{"laneL1", "laneR1"}));
}

TEST(RoadDressing, RampsAreBareAndBankedFlatTilesAreDressed) {
    RoadRig rig(17);
    rig.useTiles();
    addDressingLists(rig);
    rig.gen->hillsPercentage = 100;
    rig.gen->spoilers = 100;
    rig.gen->sideProps = 100;
    int ramps = 0, flats = 0;
    for (int i = 0; i < 200; ++i) {
        // The change in the ramp count across one frame tells whether the new tile is a ramp. At
        // 100 percent about nine frames in ten build one, so some flat tiles still appear.
        int before = rig.gen->tally().ramps;
        rig.growFrame();
        GameObject* tile = rig.gen->newestTile();
        Dressed d = dressingOf(*tile);
        if (rig.gen->tally().ramps > before) {
            ++ramps;
            // The three children are the tile's own markers: two lanes and the road end.
            EXPECT_EQ(tile->transform().childCount(), 3) << "a ramp gets no dressing";
        } else {
            ++flats;
            EXPECT_FALSE(d.hills.empty());
        }
    }
    EXPECT_GT(ramps, 150);
    EXPECT_GT(flats, 0);

    // A flat pick turned into a banked tile is dressed like any flat tile.
    RoadRig banked(18);
    banked.useTiles();
    addDressingLists(banked);
    // Lays a newest tile first, so there is one to roll. Its 30 degrees lie between 5 and 180,
    // which turns the next pick into roadPref_LeanR.
    banked.growFrame();
    banked.gen->newestTile()->transform().setRotation(Quat::euler(0, 0, 30));
    banked.growFrame();
    EXPECT_EQ(banked.built("roadPref_LeanR"), 1);
    EXPECT_FALSE(dressingOf(*banked.gen->newestTile()).hills.empty());
}

TEST(RoadDressing, EmptyListsDressNothingAndDrawNothing) {
    RoadRig bare(3);
    bare.useTiles();
    // Chances at 100 make sure it is the empty lists, not a failed roll, that keep the tiles bare.
    bare.gen->spoilers = bare.gen->sideProps = 100;
    bare.grow(50);
    EXPECT_EQ(bare.gen->tally().hills + bare.gen->tally().obstacles + bare.gen->tally().props, 0);
    // Per frame only the ramp, pick and traffic draws remain.
    Random mirror(3);
    for (int i = 0; i < 50; ++i) {
        mirror.range(0, 0);
        mirror.range(0, 10);
        mirror.range(0, 0);
        mirror.range(80, 90);
    }
    // Equal counts mean an empty list skips even its chance roll, unlike traffic, whose draw is
    // made without any car templates.
    EXPECT_EQ(bare.world.engine.random().draws(), mirror.draws());
}

}  // namespace
}  // namespace rv::test

// Lines painted on the asphalt: they lie on the drawn surface of every kind of tile, stay on the
// asphalt, and their dashes never straddle the joint between two tiles.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/physics.h"
#include "road/road_markings.h"
#include "road/road_tiles.h"

namespace rv {
namespace {

// Paint hovers a few centimetres over the asphalt triangles themselves (not over the ideal curve
// they approximate), measured straight down onto the tile's own collision mesh.
TEST(RoadMarkings, LieJustAboveTheAsphaltOfEveryTileKind) {
    const RoadMarkings paint;
    for (const auto& spec : roadtiles::specs()) {
        SCOPED_TRACE(spec.name);
        RoadStrip strip = roadtiles::stripOf(spec);
        test::World w;
        GameObject& tile = w.make("tile");
        tile.addComponent<MeshFilter>().mesh = roadAsphalt(strip);
        tile.addComponent<MeshCollider>();
        w.frame();
        MeshRef m = roadMarkings(strip);
        ASSERT_TRUE(m && m->problem().empty());
        ASSERT_GT(m->triangleCount(), 0u);
        const Vec3 middle = roadPoint(strip, 0.5f, 0);
        float worst = 0, lowest = 1;
        for (Vec3 p : m->positions) {
            // Ends of the lines sit on the tile's own end edges; look a hair inside them.
            Vec3 in = middle - p;
            in.y = 0;
            Vec3 from = p + in.normalized() * 0.002f + Vec3{0, 1, 0};
            RaycastHit hit;
            ASSERT_TRUE(w.engine.physics().raycast(from, {0, -1, 0}, hit, 3))
                << toString(p) << " is not over the asphalt";
            worst = std::max(worst, std::fabs(hit.distance - 1 - paint.lift));
            lowest = std::min(lowest, hit.distance - 1);
        }
        // Measured straight down, a few degrees of bank lengthen the lift by under a millimetre.
        EXPECT_LT(worst, 0.002f) << "lowest " << lowest;
    }
}

TEST(RoadMarkings, EdgeLinesRunTheWholeTileInsideTheAsphalt) {
    for (const auto& spec : roadtiles::specs()) {
        SCOPED_TRACE(spec.name);
        RoadStrip strip = roadtiles::stripOf(spec);
        MeshRef m = roadMarkings(strip);
        const float half = strip.roadWidth / 2;
        bool startsLeft = false, startsRight = false, endsLeft = false, endsRight = false;
        for (Vec3 p : m->positions) {
            // Across the road, in the frame of the nearest point of the centre line: the start
            // and end cross-sections are what the neighbouring tiles meet.
            for (float t : {0.0f, 1.0f}) {
                Vec3 c = roadPoint(strip, t, 0);
                Vec3 side = roadFrame(strip, t) * Vec3::right();
                Vec3 along = roadFrame(strip, t) * Vec3::forward();
                if (std::fabs(Vec3::dot(p - c, along)) > 1e-3f) continue;
                float across = Vec3::dot(p - c, side);
                EXPECT_LT(std::fabs(across), half) << toString(p);
                bool right = across > half - 0.6f, left = across < -half + 0.6f;
                (t == 0 ? startsLeft : endsLeft) |= left;
                (t == 0 ? startsRight : endsRight) |= right;
            }
        }
        EXPECT_TRUE(startsLeft && startsRight && endsLeft && endsRight);
    }
}

TEST(RoadMarkings, DashesComeInWholePeriodsSoTheyNeverCrossAJoint) {
    struct Case {
        float length;
        size_t dashes;
    };
    const RoadMarkings paint;  // 3 of every 8 units
    for (Case c : {Case{40, 5}, Case{20, 3}, Case{8, 1}, Case{2, 1}, Case{100, 13}}) {
        SCOPED_TRACE(c.length);
        auto d = dashesAlong(c.length, paint);
        ASSERT_EQ(d.size(), c.dashes);
        const float period = 1.0f / float(d.size());
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_GT(d[i].from, float(i) * period);
            EXPECT_LT(d[i].to, float(i + 1) * period);
            // Every dash the same length, and the gaps at the two ends add up to a whole gap.
            EXPECT_NEAR(d[i].to - d[i].from, d[0].to - d[0].from, 1e-5f);
        }
        EXPECT_NEAR(d.front().from + (1 - d.back().to), period - (d[0].to - d[0].from), 1e-5f);
        // Paint keeps its share of each period whatever the stretch.
        EXPECT_NEAR((d[0].to - d[0].from) / period, 3.0f / 8.0f, 1e-4f);
    }
    EXPECT_TRUE(dashesAlong(0, paint).empty());
    EXPECT_TRUE(dashesAlong(std::nanf(""), paint).empty());
}

TEST(RoadMarkings, TheWindowFindsThemAsTheAsphaltsDecal) {
    RoadShape asphalt;
    asphalt.length = 40;
    asphalt.turn = 10;
    asphalt.segments = 8;
    RoadShape shoulders = asphalt;
    shoulders.part = "shoulders";
    MeshRef a = meshes::decal(MeshShape::make("road", asphalt));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->positions.size(), roadMarkings(asphalt)->positions.size());
    EXPECT_EQ(a->colors.size(), a->positions.size());
    // Every copy of a tile kind shares one decal.
    EXPECT_EQ(meshes::decal(MeshShape::make("road", asphalt)), a);
    EXPECT_EQ(meshes::decal(MeshShape::make("road", shoulders)), nullptr);
    EXPECT_EQ(meshes::decal(MeshShape::make("box", BoxShape{})), nullptr);
    EXPECT_EQ(meshes::decal(MeshShape()), nullptr);
}

}  // namespace
}  // namespace rv

// Road strips: the end pose is where the next strip starts, ramps and banks, the meshes' edges and
// winding, and the "road" mesh shape as content describes it.
#include "road/road_strip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace rv {
namespace {

// Checks strips against their own reference geometry: roadPoint and roadFrame say where the
// surface lies, roadEnd gives the pose for the next strip, and mesh vertices must land on the same
// points. Chained tests place a local point as position + rotation * point. The last tests come
// from the content side, where a "road" description is built, shared or rejected. This helper
// compares axis by axis, so a failure names the axis.
void expectNear(Vec3 a, Vec3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what << " x";
    EXPECT_NEAR(a.y, b.y, tol) << what << " y";
    EXPECT_NEAR(a.z, b.z, tol) << what << " z";
}

// Width and shoulder keep their defaults, which put the asphalt edges at -4 and 4 and the outer
// shoulder edge at 7. Ten segments make 11 rows.
RoadStrip strip(float length, float turn, float climb, float bank, float startBank = 0) {
    RoadStrip r;
    r.length = length;
    r.turn = turn;
    r.climb = climb;
    r.bank = bank;
    r.startBank = startBank;
    r.segments = 10;
    return r;
}

// The tiles the road is built from, by kind: straights, curves both ways, ramps, banked ones.
const RoadStrip kStrips[] = {
    strip(20, 0, 0, 0),    strip(30, 15, 0, 0),     strip(30, -15, 0, 0), strip(25, 60, 0, 0),
    strip(25, -90, 0, -8), strip(20, 0, 0, 8),      strip(40, 0, 4, 0),   strip(40, 0, -4, 0),
    strip(30, 45, 2, -6),  strip(20, -30, 0, 6, 3),
};

TEST(RoadStrip, EveryStripContinuesFromTheEndPoseOfTheOneBefore) {
    for (const RoadStrip& a : kStrips)
        for (const RoadStrip& b0 : kStrips) {
            RoadStrip b = b0;
            b.startBank = a.startBank;  // chained strips share their start roll
            Vec3 p;
            Quat q;
            // The pose carries only the roll gained. The last strip starts at 3 and gains 6, so it
            // ends at 9: q supplies 6 and b's own start roll the other 3.
            roadEnd(a, p, q);
            std::string what = "turn " + std::to_string(a.turn) + " bank " +
                               std::to_string(a.bank) + " then turn " + std::to_string(b.turn);
            // A wrong roll would still join at the centre, side 0, and open a step only towards
            // the edges.
            for (float side : {-4.0f, 0.0f, 4.0f, 7.0f})
                expectNear(p + q * roadPoint(b, 0, side), roadPoint(a, 1, side), 2e-4f, what);
            // No kink: the heading carries on, and so does the roll.
            Vec3 endTangent = (roadPoint(a, 1, 0) - roadPoint(a, 0.999f, 0)).normalized();
            Vec3 startTangent = q * (roadPoint(b, 0.001f, 0) - roadPoint(b, 0, 0)).normalized();
            // The tangents are chords over 0.001 of a strip, so a 90 degree turn puts each off by
            // about 0.045 degrees; 0.2 leaves room for both.
            EXPECT_LT(Vec3::angle(endTangent, startTangent), 0.2f) << what;
            EXPECT_LT(Quat::angle(q * roadFrame(b, 0), roadFrame(a, 1)), 0.1f)
                << what;  // float acos floor
        }
}

TEST(RoadStrip, EndPoseMatchesTurnClimbAndBank) {
    struct Case {
        RoadStrip r;
        Vec3 end;
        Vec3 euler;
    };
    // Arc length is radius * angle, so R is about 25.46, and the end lies R forward and R to the
    // side.
    const float R = 40 / (kPi / 2);  // a quarter circle 40 long
    const Case cases[] = {
        {strip(20, 0, 0, 0), {0, 0, 20}, {0, 0, 0}},
        {strip(40, 90, 0, 0), {R, 0, R}, {0, 90, 0}},  // right is +x
        {strip(40, -90, 0, 0), {-R, 0, R}, {0, -90, 0}},
        {strip(40, 0, 3.5f, 0), {0, 3.5f, 40}, {0, 0, 0}},  // ramps end level
        {strip(20, 0, 0, -7, 2), {0, 0, 20}, {0, 0, -7}},   // the roll gained, not the roll reached
    };
    for (const Case& c : cases) {
        Vec3 p, e;
        // This overload returns Euler degrees, so the angles can be compared below without a
        // tolerance.
        roadEnd(c.r, p, e);
        expectNear(p, c.end, 1e-4f, "turn " + std::to_string(c.r.turn));
        EXPECT_EQ(e, c.euler);
    }
}

TEST(RoadStrip, RampsLeaveAndArriveLevelAndBankRaisesTheRightEdge) {
    RoadStrip ramp = strip(40, 0, 4, 0);
    // A ramp of constant slope would already be 0.04 up at t = 0.01, twenty times the limit.
    float early = roadPoint(ramp, 0.01f, 0).y, late = 4 - roadPoint(ramp, 0.99f, 0).y;
    EXPECT_LT(early, 0.002f);  // second order: the slope is zero at both ends
    EXPECT_LT(late, 0.002f);
    EXPECT_NEAR(roadPoint(ramp, 0.5f, 0).y, 2, 1e-5f);

    RoadStrip banked = strip(20, 0, 0, 10, 4);
    // Valid because the strip is straight, so across is the x axis. At the end the edges differ by
    // about 1.94 in y over 7.76 in x, which is 14 degrees: start 4 plus gained 10.
    auto roll = [&](float t) {
        Vec3 l = roadPoint(banked, t, -4), r = roadPoint(banked, t, 4);
        return std::atan2(r.y - l.y, r.x - l.x) * kRad2Deg;
    };
    EXPECT_NEAR(roll(0), 4, 1e-3f);
    EXPECT_NEAR(roll(1), 14, 1e-3f);
    EXPECT_NEAR(roadPoint(banked, 1, 0, 1).y, std::cos(14 * kDeg2Rad),
                1e-5f);  // `up` follows the roll
}

TEST(RoadStrip, MeshEdgesAreExactlyTheStripsPoints) {
    for (const RoadStrip& r : kStrips) {
        MeshRef asphalt = roadAsphalt(r), shoulders = roadShoulders(r);
        ASSERT_EQ(asphalt->positions.size(), size_t(2 * (r.segments + 1)));
        ASSERT_EQ(asphalt->triangleCount(), size_t(2 * r.segments));
        // Each row stores its left vertex and then its right, so size - 2 is the left end and
        // back() the right one.
        const auto& a = asphalt->positions;
        EXPECT_EQ(a.front(), roadPoint(r, 0, -4));
        EXPECT_EQ(a[a.size() - 2], roadPoint(r, 1, -4));
        EXPECT_EQ(a.back(), roadPoint(r, 1, 4));
        // Shoulders meet the asphalt edge to edge.
        const auto& s = shoulders->positions;
        // The left shoulder fills the first half, outer vertex before inner; the right one begins
        // at the middle with its inner vertex.
        EXPECT_EQ(s[1], a[0]);
        EXPECT_EQ(s[s.size() / 2], a[1]);
        EXPECT_EQ(s.back(), roadPoint(r, 1, 7));
    }
}

TEST(RoadStrip, FiftyChainedTilesEndWhereTheirMarkersSay) {
    // Markers multiply up the chain the way the road generator places tiles.
    Vec3 pos{};
    Quat rot{};
    Vec3 lastEdge{};
    for (int i = 0; i < 50; ++i) {
        // 7 and 10 share no factor, so every ten steps visit each strip once: 0, 7, 4, 1 and so
        // on.
        const RoadStrip& r = kStrips[(i * 7) % 10];
        RoadStrip s = r;
        // The tiles need one common start roll, since roadEnd passes on only the gain; the last
        // strip's 3 would make a step beside neighbours at 0.
        s.startBank = 0;
        MeshRef m = roadAsphalt(s);
        if (i > 0)
            expectNear(pos + rot * m->positions.front(), lastEdge, 5e-3f,
                       "tile " + std::to_string(i));
        lastEdge = pos + rot * m->positions[m->positions.size() - 2];
        Vec3 p;
        Quat q;
        roadEnd(s, p, q);
        // Position goes first: p is in this tile's frame, so it needs rot before the tile's own
        // turn is added. Normalizing stops rounding from building up in the quaternion over 50
        // products.
        pos = pos + rot * p;
        rot = (rot * q).normalized();
    }
}

TEST(RoadStrip, MeshesFaceUpAndNormalsAgree) {
    for (MeshRef mesh : {roadAsphalt(strip(30, 40, 1, -5)), roadShoulders(strip(30, -40, 0, 5))}) {
        const Mesh& m = *mesh;
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.problem(), "");
        ASSERT_EQ(m.normals.size(), m.positions.size());
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                 d = m.positions[m.indices[i + 2]];
            // Left unnormalized, so a triangle without area gives zero and fails as well. Swapping
            // two corners would flip the sign.
            Vec3 face = Vec3::cross(b - a, d - a);
            Vec3 n =
                m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
            EXPECT_GT(Vec3::dot(face, n), 0) << "triangle " << i / 3;
            EXPECT_GT(face.y, 0) << "triangle " << i / 3;
        }
    }
}

// ---- the "road" mesh shape ----------------------------------------------------------------

TEST(RoadShape, FiltersBuildTheStripTheyDescribe) {
    test::World w;
    TemplateRef t = w.templateJson(R"({"name": "tile", "components": [
        {"type": "MeshFilter", "shape": {"shape": "road", "length": 30, "turn": -20, "part": "shoulders"}},
        {"type": "MeshRenderer", "materialName": "grass_mat"}]})");
    GameObject* tile = w.scene().instantiate(t);
    auto* f = tile->getComponent<MeshFilter>();
    ASSERT_NE(f->mesh, nullptr);
    // Left out: 8 wide, shoulders of 3, 16 rows.
    RoadStrip described{30, -20, 0, 0, 0, 8, 3, 16};
    // Side 7 is 8 / 2 + 3, so this one vertex depends on both the default width and the default
    // shoulder.
    EXPECT_EQ(f->mesh->positions.back(), roadPoint(described, 1, 7));
    EXPECT_EQ(f->mesh->positions, roadShoulders(described)->positions);
    const RoadShape* read = f->shape.settings<RoadShape>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->turn, -20);
    EXPECT_EQ(read->part, "shoulders");
}

TEST(RoadShape, EqualDescriptionsShareOneMesh) {
    RoadShape a;
    a.turn = 15;
    MeshRef ma = meshes::build(MeshShape::make("road", a));
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(meshes::build(MeshShape::make("road", a)), ma);
    EXPECT_EQ(ma->positions, roadAsphalt(a)->positions);
    RoadShape b = a;
    b.part = "shoulders";
    EXPECT_NE(meshes::build(MeshShape::make("road", b)), ma);
    // Starts again from a, so only the turn differs; a lookup that dropped the half degree would
    // hand back ma.
    b = a;
    b.turn = 15.5f;
    EXPECT_NE(meshes::build(MeshShape::make("road", b)), ma);
    EXPECT_TRUE(
        MeshShape::make("road", RoadStrip{}).empty());  // the shape's settings are a RoadShape
}

TEST(RoadShape, BadSettingsNameTheField) {
    struct Case {
        const char* shape;
        const char* where;
        const char* says;
    };
    // Each row breaks one setting, and the error must give that field's path. The last key is
    // misspelled on purpose: an unknown field has to be reported, not ignored.
    const Case cases[] = {
        {R"({"shape": "road", "length": 0})", "/components/0/shape/length", "a length above 0"},
        {R"({"shape": "road", "turn": "x"})", "/components/0/shape/turn", "expected a number"},
        {R"({"shape": "road", "turn": 400})", "/components/0/shape/turn", "-360 and 360"},
        {R"({"shape": "road", "bank": -91})", "/components/0/shape/bank", "-90 and 90"},
        {R"({"shape": "road", "startBank": 95})", "/components/0/shape/startBank", "-90 and 90"},
        {R"({"shape": "road", "roadWidth": 0})", "/components/0/shape/roadWidth", "above 0"},
        {R"({"shape": "road", "shoulder": -1})", "/components/0/shape/shoulder", "zero or more"},
        {R"({"shape": "road", "segments": 0})", "/components/0/shape/segments", "1 to 4096"},
        {R"({"shape": "road", "part": "kerb"})", "/components/0/shape/part", "\"shoulders\""},
        {R"({"shape": "road", "lenght": 20})", "/components/0/shape/lenght", "no field \"lenght\""},
    };
    test::World w;
    for (const Case& c : cases) {
        auto e = w.meshShapeError(c.shape);
        // No error means the bad shape loaded. The loop records that and moves on, so e is not
        // read while empty and the remaining rows still run.
        if (!e) {
            ADD_FAILURE() << c.shape << " loaded";
            continue;
        }
        EXPECT_EQ(e->file(), "bad.json") << e->what();
        EXPECT_EQ(e->where(), c.where) << e->what();
        EXPECT_NE(std::string(e->what()).find(c.says), std::string::npos) << e->what();
    }
}

}  // namespace
}  // namespace rv

// Procedural meshes: road strips whose end pose is where the next strip starts, the winding every
// builder keeps, shared meshes from equal descriptions, and per-object material instances.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/particles.h"

namespace rv {
namespace {

using meshes::RoadStrip;

void expectNear(Vec3 a, Vec3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what << " x";
    EXPECT_NEAR(a.y, b.y, tol) << what << " y";
    EXPECT_NEAR(a.z, b.z, tol) << what << " z";
}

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
            meshes::roadEnd(a, p, q);
            std::string what = "turn " + std::to_string(a.turn) + " bank " +
                               std::to_string(a.bank) + " then turn " + std::to_string(b.turn);
            for (float side : {-4.0f, 0.0f, 4.0f, 7.0f})
                expectNear(p + q * meshes::roadPoint(b, 0, side), meshes::roadPoint(a, 1, side),
                           2e-4f, what);
            // No kink: the heading carries on, and so does the roll.
            Vec3 endTangent =
                (meshes::roadPoint(a, 1, 0) - meshes::roadPoint(a, 0.999f, 0)).normalized();
            Vec3 startTangent =
                q * (meshes::roadPoint(b, 0.001f, 0) - meshes::roadPoint(b, 0, 0)).normalized();
            EXPECT_LT(Vec3::angle(endTangent, startTangent), 0.2f) << what;
            EXPECT_LT(Quat::angle(q * meshes::roadFrame(b, 0), meshes::roadFrame(a, 1)), 0.1f)
                << what;  // float acos floor
        }
}

TEST(RoadStrip, EndPoseMatchesTurnClimbAndBank) {
    struct Case {
        RoadStrip r;
        Vec3 end;
        Vec3 euler;
    };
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
        meshes::roadEnd(c.r, p, e);
        expectNear(p, c.end, 1e-4f, "turn " + std::to_string(c.r.turn));
        EXPECT_EQ(e, c.euler);
    }
}

TEST(RoadStrip, RampsLeaveAndArriveLevelAndBankRaisesTheRightEdge) {
    RoadStrip ramp = strip(40, 0, 4, 0);
    float early = meshes::roadPoint(ramp, 0.01f, 0).y,
          late = 4 - meshes::roadPoint(ramp, 0.99f, 0).y;
    EXPECT_LT(early, 0.002f);  // second order: the slope is zero at both ends
    EXPECT_LT(late, 0.002f);
    EXPECT_NEAR(meshes::roadPoint(ramp, 0.5f, 0).y, 2, 1e-5f);

    RoadStrip banked = strip(20, 0, 0, 10, 4);
    auto roll = [&](float t) {
        Vec3 l = meshes::roadPoint(banked, t, -4), r = meshes::roadPoint(banked, t, 4);
        return std::atan2(r.y - l.y, r.x - l.x) * kRad2Deg;
    };
    EXPECT_NEAR(roll(0), 4, 1e-3f);
    EXPECT_NEAR(roll(1), 14, 1e-3f);
    EXPECT_NEAR(meshes::roadPoint(banked, 1, 0, 1).y, std::cos(14 * kDeg2Rad),
                1e-5f);  // `up` follows the roll
}

TEST(RoadStrip, MeshEdgesAreExactlyTheStripsPoints) {
    for (const RoadStrip& r : kStrips) {
        MeshRef asphalt = meshes::roadAsphalt(r), shoulders = meshes::roadShoulders(r);
        ASSERT_EQ(asphalt->positions.size(), size_t(2 * (r.segments + 1)));
        ASSERT_EQ(asphalt->triangleCount(), size_t(2 * r.segments));
        const auto& a = asphalt->positions;
        EXPECT_EQ(a.front(), meshes::roadPoint(r, 0, -4));
        EXPECT_EQ(a[a.size() - 2], meshes::roadPoint(r, 1, -4));
        EXPECT_EQ(a.back(), meshes::roadPoint(r, 1, 4));
        // Shoulders meet the asphalt edge to edge.
        const auto& s = shoulders->positions;
        EXPECT_EQ(s[1], a[0]);
        EXPECT_EQ(s[s.size() / 2], a[1]);
        EXPECT_EQ(s.back(), meshes::roadPoint(r, 1, 7));
    }
}

TEST(RoadStrip, FiftyChainedTilesEndWhereTheirMarkersSay) {
    // Markers multiply up the chain the way the road generator places tiles.
    Vec3 pos{};
    Quat rot{};
    Vec3 lastEdge{};
    for (int i = 0; i < 50; ++i) {
        const RoadStrip& r = kStrips[(i * 7) % 10];
        RoadStrip s = r;
        s.startBank = 0;
        MeshRef m = meshes::roadAsphalt(s);
        if (i > 0)
            expectNear(pos + rot * m->positions.front(), lastEdge, 5e-3f,
                       "tile " + std::to_string(i));
        lastEdge = pos + rot * m->positions[m->positions.size() - 2];
        Vec3 p;
        Quat q;
        meshes::roadEnd(s, p, q);
        pos = pos + rot * p;
        rot = (rot * q).normalized();
    }
}

// ---- winding and shapes -------------------------------------------------------------------

TEST(Meshes, TrianglesFaceOutAndNormalsAgree) {
    struct Case {
        const char* name;
        MeshRef mesh;
        bool closed;  // every face points away from the centre
    };
    const Case cases[] = {
        {"box", meshes::box({2, 1, 3}), true},
        {"cylinder", meshes::cylinder(0.4f, 0.3f, 12), true},
        {"hill", meshes::hill({10, 3, 8}, 8), false},
        {"curve", meshes::roadAsphalt(strip(30, 40, 1, -5)), false},
        {"shoulders", meshes::roadShoulders(strip(30, -40, 0, 5)), false},
    };
    for (const Case& c : cases) {
        const Mesh& m = *c.mesh;
        EXPECT_EQ(m.problem(), "") << c.name;
        ASSERT_EQ(m.normals.size(), m.positions.size()) << c.name;
        EXPECT_NE(m.id, 0u) << c.name;
        for (size_t i = 0; i < m.indices.size(); i += 3) {
            Vec3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                 d = m.positions[m.indices[i + 2]];
            Vec3 face = Vec3::cross(b - a, d - a);
            Vec3 n =
                m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
            EXPECT_GT(Vec3::dot(face, n), 0) << c.name << " triangle " << i / 3;
            if (c.closed) {
                EXPECT_GT(Vec3::dot(face, (a + b + d) * (1.0f / 3)), 0)
                    << c.name << " triangle " << i / 3;
            } else {
                EXPECT_GT(face.y, 0) << c.name << " triangle " << i / 3;  // ground faces up
            }
        }
    }
    Mesh box = *meshes::box({2, 1, 3});
    EXPECT_EQ(box.boundsMin, (Vec3{-1, -0.5f, -1.5f}));
    EXPECT_EQ(box.boundsMax, (Vec3{1, 0.5f, 1.5f}));
    MeshRef hill = meshes::hill({10, 3, 8}, 8);
    EXPECT_FLOAT_EQ(hill->boundsMax.y, 3);
    EXPECT_FLOAT_EQ(hill->boundsMin.y, 0);  // its rim sits on the ground
}

TEST(Meshes, ProblemsNameWhatIsWrong) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    m.indices = {0, 1};
    EXPECT_NE(m.problem().find("not a multiple of 3"), std::string::npos);
    m.indices = {0, 1, 3};
    EXPECT_NE(m.problem().find("index 2 is 3"), std::string::npos);
    m.indices = {0, 1, 2};
    m.positions[1].y = NAN;
    EXPECT_NE(m.problem().find("vertex 1"), std::string::npos);
    m.positions[1].y = 0;
    EXPECT_EQ(m.problem(), "");
    m.indices.push_back(9);  // normals skip what they cannot reach instead of reading past the end
    m.indices.push_back(0);
    m.indices.push_back(1);
    m.computeNormals();
    EXPECT_EQ(m.normals.size(), 3u);
}

TEST(Meshes, EqualDescriptionsShareOneMesh) {
    MeshShape a;
    a.shape = "road";
    a.turn = 15;
    MeshShape b = a;
    MeshRef ma = meshes::build(a), mb = meshes::build(b);
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(ma, mb);
    b.part = "shoulders";
    EXPECT_NE(meshes::build(b), ma);
    b = a;
    b.turn = 15.5f;
    EXPECT_NE(meshes::build(b), ma);
    EXPECT_EQ(meshes::build(MeshShape{}), nullptr);  // no shape
    b.shape = "cone";
    EXPECT_EQ(meshes::build(b), nullptr);
}

// ---- content and components ---------------------------------------------------------------

TEST(MeshContent, FiltersBuildTheirShapeAndBadShapesNameTheField) {
    test::World w;
    TemplateRef t = w.templateJson(R"({"name": "tile", "components": [
        {"type": "MeshFilter", "shape": {"shape": "road", "length": 30, "turn": -20, "part": "shoulders"}},
        {"type": "MeshRenderer", "materialName": "grass_mat"}]})");
    GameObject* tile = w.scene().instantiate(t);
    auto* f = tile->getComponent<MeshFilter>();
    ASSERT_NE(f->mesh, nullptr);
    Vec3 end = meshes::roadPoint(RoadStrip{30, -20, 0, 0, 0, 8, 3, 16}, 1, 7);
    EXPECT_EQ(f->mesh->positions.back(), end);

    struct Case {
        const char* shape;
        const char* where;
    };
    const Case cases[] = {
        {R"({"shape": "cone"})", "/components/0/shape/shape"},
        {R"({"shape": "road", "length": 0})", "/components/0/shape/length"},
        {R"({"shape": "road", "part": "kerb"})", "/components/0/shape/part"},
        {R"({"shape": "cylinder", "segments": 2})", "/components/0/shape/segments"},
        {R"({"shape": "box", "size": [1, -2, 1]})", "/components/0/shape/size"},
        {R"({"shape": "road", "lenght": 20})", "/components/0/shape/lenght"},
    };
    for (const Case& c : cases) {
        try {
            w.templateJson(
                std::string(R"({"name": "bad", "components": [{"type": "MeshFilter", "shape": )") +
                c.shape + "}]}");
            ADD_FAILURE() << c.shape << " loaded";
        } catch (const ContentError& e) {
            EXPECT_EQ(e.where(), c.where) << e.what();
        }
    }
}

TEST(MeshRendererMaterial, EachObjectGetsItsOwnNamedInstance) {
    test::World w;
    defineMaterial("test_paint", Color::red());
    auto& a = w.add<MeshRenderer>(w.make("a"));
    auto& b = w.add<MeshRenderer>(w.make("b"));
    a.materialName = b.materialName = "test_paint";
    EXPECT_FALSE(a.hasInstance());
    Material& mine = a.material();
    EXPECT_EQ(mine.name, "test_paint (Instance)");
    EXPECT_EQ(mine.color, Color::red());
    EXPECT_EQ(&a.material(), &mine);  // made once
    mine.color = Color::white();
    EXPECT_EQ(a.sharedMaterial()->color, Color::red());  // the shared one is untouched
    EXPECT_EQ(b.material().color, Color::red());
    EXPECT_NE(&b.material(), &mine);
    EXPECT_EQ(a.sharedMaterial(), b.sharedMaterial());
    b.materialName = "other_paint";
    EXPECT_EQ(b.sharedMaterial()->name, "other_paint");
}

// ---- particles ----------------------------------------------------------------------------

TEST(Particles, EmitAtTheirRateFromTheEmitterAndDieOfAge) {
    test::World w;
    GameObject& o = w.make("dust", {3, 1, 2});
    auto& p = w.add<ParticleEmitter>(o);
    p.rateOverTime = 30;
    p.lifetime = 0.5f;
    w.seconds(1);
    // Half a second of particles alive at 30 per second, each born at the emitter and moving up.
    EXPECT_NEAR(double(p.particles().size()), 15, 1);
    for (auto& q : p.particles()) {
        EXPECT_LT(q.age, q.lifetime);
        EXPECT_NEAR(q.position.y, 1 + q.velocity.y * q.age, 1e-3f);
    }
    p.maxParticles = 5;
    p.rateOverTime = 1e9f;
    w.frame();
    EXPECT_LE(p.particles().size(), 15u);  // the cap stops new ones
    p.rateOverTime = NAN;
    w.seconds(1);
    EXPECT_TRUE(p.particles().empty());
    p.rateOverTime = 30;  // a bad rate once does not stop it for good
    p.maxParticles = 200;
    w.seconds(0.2);
    EXPECT_GT(p.particles().size(), 3u);
    p.emitting = false;
    w.seconds(1);
    EXPECT_TRUE(p.particles().empty());
}

}  // namespace
}  // namespace rv

// The line planter: its set-up, the arc chain through its markers, when the chain is rebuilt, the
// side flags, and the path it draws while selected.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/services.h"
#include "platform/terrain.h"
#include "strewer/strewer_line.h"

namespace rv {
namespace {

using Arc = BiarcInterpolation::Arc;
constexpr float pi = 3.1415927f;

Transform& markerOf(StrewerLine& l, int i) {
    return *l.markers()->transform().child(i);
}

// A line whose markers stand at `at` (world) with the given yaws, replacing the two of set-up.
struct LineWorld : test::World {
    StrewerLine& line(const std::vector<std::pair<Vec3, float>>& markers,
                      GameObject* on = nullptr) {
        GameObject& o = on ? *on : make("Line");
        GameObject& m = make("Markers", {}, &o);
        for (auto& [at, yaw] : markers) {
            GameObject& k = make("Marker", {}, &m);
            k.transform().setPosition(at);
            k.transform().setEulerAngles({0, yaw, 0});
        }
        return add<StrewerLine>(o);
    }
};

void expectSameGeometry(const Arc& a, const Arc& b) {
    EXPECT_EQ(a.m_center, b.m_center);
    EXPECT_EQ(a.m_axis1, b.m_axis1);
    EXPECT_EQ(a.m_axis2, b.m_axis2);
    EXPECT_EQ(a.m_radius, b.m_radius);
    EXPECT_EQ(a.m_angle, b.m_angle);
    EXPECT_EQ(a.m_arcLen, b.m_arcLen);
}

// ---- set-up ---------------------------------------------------------------------------------

TEST(StrewerLineSetUp, AnEmptyObjectGetsMarkersObjectsAndOneDefaultLayer) {
    test::World w;
    GameObject& o = w.make("Line", {100, 3, 50});
    o.transform().setEulerAngles({0, 90, 0});
    o.transform().setLocalScale({2, 2, 2});
    auto& l = w.add<StrewerLine>(o);

    EXPECT_EQ(StrewerLine::version, "1.1.159");
    ASSERT_NE(l.markers(), nullptr);
    ASSERT_NE(l.objects(), nullptr);
    EXPECT_EQ(o.transform().childCount(), 2);
    EXPECT_EQ(o.transform().child(0), &l.markers()->transform());
    EXPECT_EQ(o.transform().child(1), &l.objects()->transform());

    for (GameObject* c : {l.markers(), l.objects()}) {
        SCOPED_TRACE(c->name());
        const Transform& t = c->transform();
        EXPECT_EQ(t.localPosition(), Vec3(0, 0, 0));
        EXPECT_EQ(t.localScale(), Vec3(1, 1, 1));
        EXPECT_LT(Quat::angle(t.rotation(), Quat::identity()), 0.01f);  // level in the world
    }
    EXPECT_EQ(l.markers()->name(), "Markers");
    EXPECT_EQ(l.objects()->name(), "Objects");
    EXPECT_EQ(l.objects()->transform().childCount(), 0);

    const Transform& m = l.markers()->transform();
    ASSERT_EQ(m.childCount(), 2);
    EXPECT_EQ(m.child(0)->object().name(), "Marker");
    EXPECT_EQ(m.child(1)->object().name(), "Marker");
    EXPECT_EQ(m.child(0)->localPosition(), Vec3(-10, 0, 0));
    EXPECT_EQ(m.child(1)->localPosition(), Vec3(10, 0, 0));

    ASSERT_EQ(l.layers.size(), 1u);
    const LineLayer& layer = l.layers[0];
    EXPECT_EQ(layer.sourceObject, nullptr);
    EXPECT_EQ(layer.cloningDistance, 0);
    EXPECT_EQ(layer.rotation, Vec3(0, 0, 0));
    EXPECT_EQ(layer.scale, Vec3(1, 1, 1));
    EXPECT_EQ(layer.offsetMin, Vec3(0, 0, 0));
    EXPECT_EQ(layer.offsetMax, Vec3(0, 0, 0));
    EXPECT_EQ(layer.rotationMin, Vec3(0, 0, 0));
    EXPECT_EQ(layer.rotationMax, Vec3(0, 0, 0));
    EXPECT_EQ(layer.scaleMin, Vec3(1, 1, 1));
    EXPECT_EQ(layer.scaleMax, Vec3(1, 1, 1));
    EXPECT_EQ(layer.scaleMinLocked, 1);
    EXPECT_EQ(layer.scaleMaxLocked, 1);
    EXPECT_TRUE(layer.scaleLock);

    EXPECT_EQ(l.pattern, "");
    EXPECT_EQ(l.count, 5);
    EXPECT_TRUE(l.align);
    EXPECT_FALSE(l.combineMeshes);
    EXPECT_EQ(l.randomSeed, 0);
    EXPECT_FALSE(l.closed());
    EXPECT_EQ(l.length(), 0);
    EXPECT_TRUE(l.chain().empty());
}

TEST(StrewerLineSetUp, ExistingChildrenAreKeptAndTopUpToTwoMarkers) {
    struct Case {
        int markers;         // already under "Markers"
        int want;            // after set-up
        bool lastAddedAt10;  // the last one is a new marker at (10, 0, 0)
    };
    for (Case c : {Case{1, 2, true}, Case{2, 2, false}, Case{3, 3, false}}) {
        SCOPED_TRACE(c.markers);
        test::World w;
        GameObject& o = w.make("Line");
        GameObject& m = w.make("Markers", {0, 0, 4}, &o);
        for (int i = 0; i < c.markers; ++i) w.make("Mine", {3, 0, 3}, &m);
        GameObject& objects = w.make("Objects", {}, &o);
        w.make("copy", {}, &objects);
        auto& l = w.add<StrewerLine>(o);
        EXPECT_EQ(l.markers(), &m);
        EXPECT_EQ(l.objects(), &objects);
        EXPECT_EQ(o.transform().childCount(), 2);
        EXPECT_EQ(objects.transform().childCount(), 1);
        EXPECT_EQ(m.transform().localPosition(), Vec3(0, 0, 4));  // left where it was
        ASSERT_EQ(m.transform().childCount(), c.want);
        for (int i = 0; i < c.markers; ++i)
            EXPECT_EQ(m.transform().child(i)->object().name(), "Mine");
        if (c.lastAddedAt10) {
            EXPECT_EQ(m.transform().child(c.want - 1)->object().name(), "Marker");
            EXPECT_EQ(m.transform().child(c.want - 1)->localPosition(), Vec3(10, 0, 0));
        }
    }
}

TEST(StrewerLineSetUp, OnlyADirectChildCountsAsMarkers) {
    test::World w;
    GameObject& o = w.make("Line");
    GameObject& deeper = w.make("Group", {}, &o);
    w.make("Markers", {}, &deeper);
    auto& l = w.add<StrewerLine>(o);
    EXPECT_EQ(&l.markers()->transform().parent()->object(), &o);
    EXPECT_EQ(l.markers()->transform().childCount(), 2);
}

TEST(StrewerLineSetUp, SettingsFromASceneFileKeepTheirLayers) {
    test::World w;
    w.loadSceneJson(R"({"objects": [
        {"name": "Line", "components": [{"type": "StrewerLine", "count": 0, "pattern": "aab",
          "align": false, "m_closed": true,
          "layers": [{"cloningDistance": 2.5, "scaleLock": false, "scaleMax": [1, 2, 3]},
                     {"rotation": [0, 90, 0]}]}],
         "children": [{"name": "Markers", "children": [
            {"name": "a", "position": [0, 0, 0]}, {"name": "b", "position": [10, 0, 0]},
            {"name": "c", "position": [10, 0, 10]}]}]}]})");
    auto* l = w.scene().find("Line")->getComponent<StrewerLine>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 0);
    EXPECT_EQ(l->pattern, "aab");
    EXPECT_FALSE(l->align);
    EXPECT_TRUE(l->closed());
    ASSERT_EQ(l->layers.size(), 2u);
    EXPECT_EQ(l->layers[0].cloningDistance, 2.5);
    EXPECT_FALSE(l->layers[0].scaleLock);
    EXPECT_EQ(l->layers[0].scaleMax, Vec3(1, 2, 3));
    EXPECT_EQ(l->layers[0].scaleMin, Vec3(1, 1, 1));
    EXPECT_EQ(l->layers[1].rotation, Vec3(0, 90, 0));
    EXPECT_EQ(l->markers()->transform().childCount(), 3);
    l->CreateBiarchChain();
    EXPECT_EQ(l->chain().size(), 3u);  // closed as stored
}

// ---- the chain ------------------------------------------------------------------------------

TEST(StrewerLineChain, MarkerHeadingsGiveTheQuarterTurn) {
    LineWorld w;
    // Heading +x at the first marker, +z at the second (a yaw of 270 turns +x to +z).
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    l.CreateBiarchChain();
    ASSERT_EQ(l.chain().size(), 1u);
    for (const Arc& a : l.chain()[0]) {
        EXPECT_NEAR(a.m_center.x, 0, 1e-4f);
        EXPECT_NEAR(a.m_center.z, 10, 1e-4f);
        EXPECT_NEAR(a.m_radius, 10, 1e-4f);
        EXPECT_NEAR(a.m_angle, pi / 4, 1e-4f);
    }
    EXPECT_NEAR(l.length(), 5 * pi, 1e-4);
}

// A named operation, so a scene's button or `rovantis run --call` builds the chain too.
TEST(StrewerLineChain, CreateBiarchChainIsANamedOperation) {
    LineWorld w;
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    EXPECT_TRUE(l.chain().empty());
    EXPECT_TRUE(l.callOperation("CreateBiarchChain"));
    ASSERT_EQ(l.chain().size(), 1u);
    EXPECT_NEAR(l.length(), 5 * pi, 1e-4);
}

TEST(StrewerLineChain, OpenAndClosedPathsOverThreeMarkers) {
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        LineWorld w;
        auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}, {{-5, 0, 20}, 200}});
        l.setClosed(closed);
        l.CreateBiarchChain();
        ASSERT_EQ(l.chain().size(), closed ? 3u : 2u);
        double sum = 0;
        for (const auto& pair : l.chain())
            sum += double(pair[0].m_arcLen) + double(pair[1].m_arcLen);
        EXPECT_EQ(l.length(), sum);
        // Each pair runs from its marker to the next; the closing one back to the first.
        const int n = int(l.chain().size());
        for (int i = 0; i < n; ++i) {
            const auto& pair = l.chain()[size_t(i)];
            const Vec3 from = markerOf(l, i).position();
            const Vec3 to = markerOf(l, (i + 1) % 3).position();
            EXPECT_LT(Vec3::distance(BiarcInterpolation::Interpolate(pair[0], pair[1], 0), from),
                      1e-3f);
            EXPECT_LT(Vec3::distance(BiarcInterpolation::Interpolate(pair[0], pair[1], 1), to),
                      1e-3f);
        }
    }
}

TEST(StrewerLineChain, TooFewMarkers) {
    struct Case {
        int markers;
        bool closed;
        size_t pairs;
    };
    for (Case c : {Case{0, false, 0}, Case{1, false, 0}, Case{0, true, 0}, Case{1, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.markers << " closed " << c.closed);
        test::World w;
        auto& l = w.add<StrewerLine>(w.make("Line"));
        for (int i = c.markers; i < 2; ++i) w.scene().destroy(markerOf(l, i).object());
        w.frame();
        l.setClosed(c.closed);
        l.CreateBiarchChain();
        EXPECT_EQ(l.chain().size(), c.pairs);
        EXPECT_EQ(l.length(), 0);
    }
}

TEST(StrewerLineChain, MarkerHeightsPlayNoPart) {
    LineWorld flat, raised;
    auto& a = flat.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}, {{20, 0, 0}, 90}});
    auto& b = raised.line({{{0, 0, 0}, 0}, {{10, 5, 10}, 270}, {{20, 0, 0}, 90}});
    a.CreateBiarchChain();
    b.CreateBiarchChain();
    ASSERT_EQ(a.chain().size(), b.chain().size());
    for (size_t i = 0; i < a.chain().size(); ++i)
        for (int k = 0; k < 2; ++k) {
            expectSameGeometry(a.chain()[i][size_t(k)], b.chain()[i][size_t(k)]);
            EXPECT_EQ(a.chain()[i][size_t(k)].m_center.y, 0);
        }
    EXPECT_EQ(a.length(), b.length());
}

// ---- rebuilds -------------------------------------------------------------------------------

// Moves a marker without raising its change flag, so only a rebuild for another reason shows it.
void sneakMove(StrewerLine& l, int i, Vec3 to) {
    markerOf(l, i).setPosition(to);
    markerOf(l, i).hasChanged = false;
}

bool endsAt(const StrewerLine& l, Vec3 p) {
    const auto& last = l.chain().back();
    return Vec3::distance(BiarcInterpolation::Interpolate(last[0], last[1], 1), p) < 1e-3f;
}

TEST(StrewerLineRebuild, ARequestConsumesTheFlagsAndRebuildsOnlyWhenOneWasRaised) {
    LineWorld w;
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    l.CreateBiarchChain();
    EXPECT_FALSE(l.transform().hasChanged);
    EXPECT_FALSE(l.markers()->transform().hasChanged);
    EXPECT_FALSE(markerOf(l, 0).hasChanged);
    EXPECT_FALSE(markerOf(l, 1).hasChanged);

    sneakMove(l, 1, {20, 0, 20});
    l.CreateBiarchChain();
    EXPECT_TRUE(endsAt(l, {10, 0, 10}));  // nothing raised: the old chain stands

    // Any one of the three kinds of flag brings the move in.
    Transform* raisers[] = {&l.transform(), &l.markers()->transform(), &markerOf(l, 0)};
    Vec3 to{20, 0, 20};
    for (Transform* t : raisers) {
        SCOPED_TRACE(t->object().name());
        t->hasChanged = true;
        l.CreateBiarchChain();
        EXPECT_TRUE(endsAt(l, to));
        EXPECT_FALSE(t->hasChanged);
        to = to + Vec3{5, 0, 0};
        sneakMove(l, 1, to);
        l.CreateBiarchChain();
        EXPECT_FALSE(endsAt(l, to));
    }

    // A real move raises the flags of what moved and of everything under it.
    markerOf(l, 1).setPosition({0, 0, 30});
    l.CreateBiarchChain();
    EXPECT_TRUE(endsAt(l, {0, 0, 30}));
    l.transform().translate({0, 0, 1});
    l.CreateBiarchChain();
    EXPECT_TRUE(endsAt(l, {0, 0, 31}));
    markerOf(l, 0).setEulerAngles({0, 45, 0});
    const Vec3 before = l.chain()[0][0].m_center;
    l.CreateBiarchChain();
    EXPECT_NE(l.chain()[0][0].m_center, before);
}

TEST(StrewerLineRebuild, ClosedRebuildsOnlyWhenItChanges) {
    LineWorld w;
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}, {{-5, 0, 20}, 200}});
    l.CreateBiarchChain();
    ASSERT_EQ(l.chain().size(), 2u);
    sneakMove(l, 2, {-5, 0, 40});

    l.setClosed(false);  // its present value: nothing raised
    EXPECT_FALSE(l.transform().hasChanged);
    l.CreateBiarchChain();
    EXPECT_EQ(l.chain().size(), 2u);
    EXPECT_TRUE(endsAt(l, {-5, 0, 20}));

    l.setClosed(true);
    EXPECT_TRUE(l.closed());
    EXPECT_TRUE(l.transform().hasChanged);
    l.CreateBiarchChain();
    ASSERT_EQ(l.chain().size(), 3u);
    EXPECT_TRUE(endsAt(l, {0, 0, 0}));  // the closing pair comes back to the first marker
    const auto& second = l.chain()[1];
    EXPECT_LT(Vec3::distance(BiarcInterpolation::Interpolate(second[0], second[1], 1), {-5, 0, 40}),
              1e-3f);

    l.setClosed(true);
    EXPECT_FALSE(l.transform().hasChanged);
}

TEST(StrewerLineRebuild, AnEmptyChainIsBuiltWithNoFlagRaised) {
    LineWorld w;
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    l.transform().hasChanged = false;
    l.markers()->transform().hasChanged = false;
    markerOf(l, 0).hasChanged = markerOf(l, 1).hasChanged = false;
    l.CreateBiarchChain();
    EXPECT_EQ(l.chain().size(), 1u);
}

TEST(StrewerLineRebuild, WithoutMarkersTheChainAndLengthStay) {
    LineWorld w;
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    l.CreateBiarchChain();
    const double length = l.length();
    w.scene().destroy(*l.markers());
    w.frame();
    ASSERT_EQ(l.markers(), nullptr);
    l.transform().translate({1, 0, 0});
    l.setClosed(true);
    l.CreateBiarchChain();
    EXPECT_EQ(l.chain().size(), 1u);
    EXPECT_EQ(l.length(), length);
    EXPECT_FALSE(l.transform().hasChanged);  // read and cleared before the markers are looked for
}

// ---- side flags -----------------------------------------------------------------------------

TEST(StrewerLineSides, TheMarkersFullRightDirectionDecidesTheSide) {
    // The quarter turn: both centres at (0, 0, 10). A level first marker's right direction puts
    // its centre on the right (k1 = 10); the second marker looks back, and finds it on the right
    // too. Tipping a marker over about its heading carries its right direction past vertical and
    // flips its arc's flag, while its tangent (yaw only) and so the chain stay as they were.
    struct Case {
        const char* name;
        Vec3 first, second;  // Euler angles of the two markers
        bool left1, left2;
    };
    const Case cases[] = {
        {"level", {0, 0, 0}, {0, 270, 0}, false, false},
        {"pitched about x", {40, 0, 0}, {-30, 270, 0}, false, false},
        {"rolled 30", {0, 0, 30}, {0, 270, 30}, false, false},
        {"first rolled past vertical", {0, 0, 100}, {0, 270, 0}, true, false},
        {"second rolled past vertical", {0, 0, 0}, {0, 270, 120}, false, true},
    };
    LineWorld ref;
    auto& level = ref.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    level.CreateBiarchChain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineWorld w;
        auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 0}});
        markerOf(l, 0).setEulerAngles(c.first);
        markerOf(l, 1).setEulerAngles(c.second);
        l.CreateBiarchChain();
        ASSERT_EQ(l.chain().size(), 1u);
        const auto& pair = l.chain()[0];
        EXPECT_EQ(pair[0].m_left, c.left1);
        EXPECT_EQ(pair[1].m_left, c.left2);
        for (int k = 0; k < 2; ++k) {
            const Arc& a = pair[size_t(k)];
            const Arc& b = level.chain()[0][size_t(k)];
            EXPECT_NEAR(a.m_center.x, b.m_center.x, 1e-3f);
            EXPECT_NEAR(a.m_center.z, b.m_center.z, 1e-3f);
            EXPECT_NEAR(a.m_angle, b.m_angle, 1e-4f);
        }
    }
}

TEST(StrewerLineSides, MirroredTurnsAreOnTheLeftAndStraightPiecesNever) {
    LineWorld w;
    // A quarter turn the other way (+x, then -z): centres at (0, 0, -10), left of both markers.
    auto& mirrored = w.line({{{0, 0, 0}, 0}, {{10, 0, -10}, 90}});
    mirrored.CreateBiarchChain();
    EXPECT_TRUE(mirrored.chain()[0][0].m_left);
    EXPECT_TRUE(mirrored.chain()[0][1].m_left);

    // Straight pieces, with every marker rotation that would otherwise flag them.
    for (float roll : {0.0f, 100.0f, 180.0f}) {
        LineWorld s;
        auto& l = s.line({{{0, 0, 0}, 0}, {{10, 0, 0}, 0}});
        markerOf(l, 0).setEulerAngles({0, 0, roll});
        markerOf(l, 1).setEulerAngles({0, 0, roll});
        l.CreateBiarchChain();
        for (const Arc& a : l.chain()[0]) {
            EXPECT_EQ(a.m_radius, 0) << roll;
            EXPECT_FALSE(a.m_left) << roll;
        }
    }
}

// ---- drawing while selected -----------------------------------------------------------------

TEST(StrewerLineDrawing, SamplesThePathOnTheGroundInBlue) {
    LineWorld w;
    // Ground 3 above its base under the first half of the quarter turn only.
    Terrain& t = w.add<Terrain>(w.make("ground", {-50, 0, -50}));
    t.resolution = 2;
    t.size = {57.07f, 10, 100};
    t.heights.assign(4, 3.0f);
    auto& l = w.line({{{0, 0, 0}, 0}, {{10, 0, 10}, 270}});
    Component& selected = l;
    selected.onEditorSelected();

    const auto& lines = w.engine.debugLines().lines();
    // 5 pi long: samples every 0.1 (the floor), 158 of them, 157 lines between them.
    ASSERT_GE(lines.size(), 150u);
    ASSERT_LE(lines.size(), 160u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(line.color, Color(0, 0, 1, 1));
        EXPECT_NEAR(std::hypot(line.from.x - line.to.x, line.from.z - line.to.z), 0.1f, 2e-3f);
        for (Vec3 p : {line.from, line.to}) {
            EXPECT_NEAR(std::hypot(p.x, p.z - 10), 10, 1e-3f);
            EXPECT_FLOAT_EQ(p.y, t.covers({p.x, 0, p.z}) ? 3.2f : 0.2f);
        }
        if (i > 0) {
            EXPECT_EQ(line.to, lines[i - 1].from);  // from the new sample back to the last
        }
    }
    EXPECT_LT(Vec3::distance(lines.front().to, {0, 3.2f, 0}), 1e-5f);
    // The very last stretch, to the end marker, is left out.
    const Vec3 last = lines.back().from;
    EXPECT_GT(Vec3::distance(last, {10, 0.2f, 10}), 0);
    EXPECT_LT(Vec3::distance(last, {10, 0.2f, 10}), 0.1f);
}

TEST(StrewerLineDrawing, SpacingCarriesAcrossPairsAndGrowsWithTheLength) {
    struct Case {
        float half;  // markers at x = -half, 0, half, heading +x: two straight pairs
        float step;  // the sampling step: length / 300, at least 0.1
    };
    for (Case c : {Case{10.3f, 0.1f}, Case{1500, 10}}) {
        SCOPED_TRACE(c.half);
        LineWorld w;
        auto& l = w.line({{{-c.half, 0, 0}, 0}, {{0, 0, 0}, 0}, {{c.half, 0, 0}, 0}});
        static_cast<Component&>(l).onEditorSelected();
        const auto& lines = w.engine.debugLines().lines();
        const size_t want = size_t(std::ceil(2 * c.half / c.step)) - 1;
        EXPECT_NEAR(double(lines.size()), double(want), 2);
        int joins = 0;
        for (const auto& line : lines) {
            EXPECT_EQ(line.from.y, 0.2f);
            // The first pair's end point is joined to the second pair's first sample, which lies
            // a step past the first pair's last sample.
            if (line.to == Vec3(0, 0.2f, 0)) {
                ++joins;
                EXPECT_LE(line.from.x, c.step);
                continue;
            }
            EXPECT_NEAR(line.to.x - line.from.x, -c.step, c.step * 1e-3f);
        }
        EXPECT_EQ(joins, 1);
    }
}

}  // namespace
// A gap next to nothing would have the planter work out copies without end: refused at load, with
// the file and the field.
TEST(StrewerLineSetUp, ACloningDistanceNextToNothingIsRefusedAtLoad) {
    for (const char* d : {"1e-30", "0.001"}) {
        test::World w;
        try {
            w.loadSceneJson(std::string(R"({"objects": [{"name": "Line", "components": [{"type": "StrewerLine",
                "count": 0, "layers": [{"cloningDistance": 5}, {"cloningDistance": )") + d + "}]}]}]}");
            ADD_FAILURE() << d << " was loaded";
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find("/objects/0/components/0/layers/1/cloningDistance"), std::string::npos)
                << e.what();
        }
    }
    test::World w;
    EXPECT_NO_THROW(w.loadSceneJson(R"({"objects": [{"name": "Line", "components": [{"type": "StrewerLine",
        "layers": [{"cloningDistance": 0.01}, {"cloningDistance": 0}, {"cloningDistance": -1}]}]}]})"));
}

}  // namespace rv

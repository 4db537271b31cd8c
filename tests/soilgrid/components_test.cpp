// The Soilgrid and SoilgridArea components in a running scene.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/services.h"
#include "platform/terrain.h"
#include "soilgrid/soilgrid.h"
#include "soilgrid/indicate_soilgrid.h"
#include "soilgrid/soilgrid_area.h"
#include "platform/ui.h"
#include "soilgrid_maps.h"

namespace rv {
namespace {

using namespace testmaps;

// Wraps raw data as a shared resource, the form a Soilgrid takes its map in. The name matters only
// where a test looks for it in a logged load error.
BytesRef bytes(std::vector<std::uint8_t> data, std::string name = "maps/test") {
    auto b = std::make_shared<Bytes>();
    b->name = std::move(name);
    b->data = std::move(data);
    return b;
}

// Echo is off, so the warnings these tests provoke are not echoed; warnings() can still count them
// from the stored log lines. soil() only sets the map on a new object: the tree is not there until
// a frame has run, so tests call frame() before they look at it.
struct MapWorld : test::World {
    MapWorld() { engine.services().log().echo = false; }
    Soilgrid& soil(BytesRef map) {
        auto& s = add<Soilgrid>(make("ground"));
        s.soilgrid = std::move(map);
        return s;
    }
    // Counts log lines by their "warning: " prefix, over the whole life of the world. The
    // const_cast is there only to reach the log from a const method, and nothing is changed
    // through it.
    std::size_t warnings() const {
        std::size_t n = 0;
        for (const auto& l : const_cast<MapWorld*>(this)->engine.services().log().lines())
            n += l.starts_with("warning: ");
        return n;
    }
};

// The component here is attached to no object and has seen no frame, so it has no tree. A query
// must still work and answer the default surface.
TEST(SoilgridComponent, Defaults) {
    Soilgrid s;
    EXPECT_EQ(s.defaultSurface, SurfaceType::DIRT);
    EXPECT_EQ(Soilgrid::version, "1.1.159");
    EXPECT_EQ(SoilgridArea::version, "1.1.159");
    EXPECT_EQ(s.quadTree, nullptr);
    EXPECT_EQ(s.GetSurfaceType({1, 0, 1}), SurfaceType::DIRT);
}

TEST(SoilgridComponent, LoadsAndDrawsBeforeTheFirstFrame) {
    MapWorld w;
    Soilgrid& s = w.soil(bytes(gravelMap()));
    EXPECT_EQ(s.quadTree, nullptr);
    w.frame();
    ASSERT_NE(s.quadTree, nullptr);
    // The next three points lie on the diagonal x = z: (5, 5) still counts as gravel, (9, 9) is
    // off the triangle and gets the default.
    EXPECT_EQ(s.GetSurfaceType({1, 0, 1}), SurfaceType::GRAVEL);
    EXPECT_EQ(s.GetSurfaceType({5, 0, 5}), SurfaceType::GRAVEL);
    EXPECT_EQ(s.GetSurfaceType({9, 0, 9}), SurfaceType::DIRT);
    // The default is read at query time, so a change after loading shows in the next answer
    // without a reload.
    s.defaultSurface = SurfaceType::SAND;
    EXPECT_EQ(s.GetSurfaceType({9, 0, 9}), SurfaceType::SAND);

    const auto& lines = w.engine.debugLines();
    // One triangle reference gives three lines, one for each edge.
    EXPECT_EQ(lines.totalAdded(), 3u);
    for (const auto& l : lines.lines()) {
        EXPECT_EQ(l.color, (Color{1, 235.0f / 255.0f, 4.0f / 255.0f, 1}));
        EXPECT_EQ(l.from.y, 0.0f);
    }
    EXPECT_EQ(lines.lines()[0].from, (Vec3{0, 0, 0}));
    EXPECT_EQ(lines.lines()[0].to, (Vec3{10, 0, 0}));
    const double drawnAt = w.time().time;
    EXPECT_NEAR(lines.lines()[0].until - drawnAt, 3.0, 0.05);
    EXPECT_EQ(w.warnings(), 0u);
    w.frames(5);
    EXPECT_EQ(lines.totalAdded(), 3u);  // drawn once, never reloaded
}

TEST(SoilgridComponent, NoTreeAnswersTheDefault) {
    // The three maps are no resource at all, a resource without bytes, and a lone lead byte with
    // no records after it. None of them yields a tree, so queries fall back to the default and
    // nothing is drawn.
    for (auto map : {BytesRef{}, bytes({}), bytes({42})}) {
        MapWorld w;
        Soilgrid& s = w.soil(map);
        s.defaultSurface = SurfaceType::MUD;
        w.frame();
        EXPECT_EQ(s.quadTree, nullptr);
        EXPECT_EQ(s.GetSurfaceType({1, 0, 1}), SurfaceType::MUD);
        EXPECT_EQ(w.engine.debugLines().totalAdded(), 0u);
        // Only the empty resource is an error: it lacks even the lead byte.
        EXPECT_EQ(w.warnings(), map && map->data.empty() ? 1u : 0u);
    }
}

TEST(SoilgridComponent, FailedLoadKeepsItsTreeAndSkipsDrawing) {
    // The arguments of record() run: id, depth, x range, z range, child ids, triangle indexes, and
    // for the root the triangle table. Root 1 links nodes 2 (x 0..5, z 5..10) and 3 (x 5..10, z
    // 5..10), and a child id of 0 means no child. Both leaves refer to triangle 0, whose long edge
    // is the line x + z = 10.
    auto data = map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
                     record(2, 1, 0, 5, 5, 10, {}, {0}), record(3, 1, 5, 10, 5, 10, {}, {0})});
    // Losing one byte cuts the third record short, so the load fails at record 2, counted from
    // zero, after the root and node 2 have been read.
    data.pop_back();
    MapWorld w;
    Soilgrid& s = w.soil(bytes(data, "maps/broken"));
    w.frame();
    ASSERT_NE(s.quadTree, nullptr);
    ASSERT_TRUE(s.loadError());
    EXPECT_EQ(s.loadError()->record(), 2);
    // Node 2 was read whole, so it still answers: 1 + 6 = 7 is inside the triangle's long edge at
    // x + z = 10. At (6, 6) the sum is 12, which is outside it.
    EXPECT_EQ(s.GetSurfaceType({1, 0, 6}), SurfaceType::GRAVEL);
    EXPECT_EQ(s.GetSurfaceType({6, 0, 6}), SurfaceType::DIRT);
    // Node 2 has a triangle that could be drawn, but a load error suppresses the drawing
    // altogether.
    EXPECT_EQ(w.engine.debugLines().totalAdded(), 0u);
    ASSERT_EQ(w.warnings(), 1u);
    const auto& log = w.engine.services().log().lines();
    EXPECT_NE(log.back().find("maps/broken: out-of-range read at offset"), std::string::npos)
        << log.back();
}

TEST(SoilgridComponent, BadIndexStopsDrawingAndFailsItsQueries) {
    // Two leaves; the second refers to a triangle the table lacks.
    auto data = map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
                     record(2, 1, 0, 5, 5, 10, {}, {0}), record(3, 1, 5, 10, 5, 10, {}, {0, 8})});
    MapWorld w;
    Soilgrid& s = w.soil(bytes(data));
    w.frame();
    // Three lines each for two good references make six. Index 8 then ends the drawing with a
    // single warning, and the lines already added stay.
    EXPECT_EQ(w.engine.debugLines().totalAdded(), 6u);  // node 2, then node 3's first index
    EXPECT_EQ(w.warnings(), 1u);
    EXPECT_EQ(s.GetSurfaceType({1, 0, 6}), SurfaceType::GRAVEL);
    // The point falls in node 3. Triangle 0 does not hold it, as 9 + 9 is more than 10, so the
    // search goes on to index 8 and throws to the caller. Loading does not reject such an index;
    // it shows up only when it is used.
    EXPECT_THROW(s.GetSurfaceType({9, 0, 9}), SoilgridIndexError);
    EXPECT_EQ(s.GetSurfaceType({6, 0, 1}), SurfaceType::DIRT);  // under no child
}

// A surface can be given by name or by number, and a number without a name, such as 50, is kept as
// it is. An unknown name must fail the whole scene load with ContentError, not fall back to a
// default.
TEST(SoilgridComponent, SettingsFromASceneFile) {
    MapWorld w;
    w.loadSceneJson(R"({"objects": [
        {"name": "ground", "components": [{"type": "Soilgrid", "defaultSurface": "CUSTOM01"}]},
        {"name": "ground2", "components": [{"type": "Soilgrid", "defaultSurface": 50}]},
        {"name": "area", "components": [{"type": "SoilgridArea", "surfaceType": "GRAVEL"}]}
    ]})");
    auto soils = w.scene().findComponents<Soilgrid>();
    ASSERT_EQ(soils.size(), 2u);
    EXPECT_EQ(soils[0]->defaultSurface, SurfaceType::CUSTOM01);
    EXPECT_EQ(static_cast<int>(soils[1]->defaultSurface), 50);
    EXPECT_EQ(w.scene().findComponent<SoilgridArea>()->surfaceType, SurfaceType::GRAVEL);
    EXPECT_THROW(w.loadSceneJson(R"({"objects": [{"name": "g", "components": [
        {"type": "Soilgrid", "defaultSurface": "LAVA"}]}]})"),
                 ContentError);
}

TEST(SoilgridComponent, TheSampleMapFromAssets) {
    MapWorld w;
    w.loadSceneJson(R"({"objects": [{"name": "ground", "components": [
        {"type": "Soilgrid", "soilgrid": "maps/sample"}]}]})");
    w.frame();
    auto* s = w.scene().findComponent<Soilgrid>();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->quadTree, nullptr);
    EXPECT_FALSE(s->loadError());
    struct Case {
        Vec3 at;
        SurfaceType want;
    };
    for (Case c : {Case{{60, 0, 40}, SurfaceType::CUSTOM01}, Case{{0, 0, -50}, SurfaceType::TARMAC},
                   Case{{11, 0, 0}, SurfaceType::RACETARMAC}, Case{{20, 0, 90}, SurfaceType::GRAVEL},
                   Case{{-90, 0, -90}, SurfaceType::GRASS}, Case{{150, 0, 0}, SurfaceType::DIRT}})
        EXPECT_EQ(s->GetSurfaceType(c.at), c.want) << toString(c.at);
    // Drawing goes by leaf reference, not by distinct triangle: a triangle listed in two leaves is
    // drawn twice and adds six lines. The expected count therefore sums the index lists of the
    // linked nodes.
    std::size_t refs = 0;
    for (const SoilgridNode* n : s->tree().linkedNodes()) refs += n->triangleIndexes.size();
    EXPECT_EQ(w.engine.debugLines().totalAdded(), 3 * refs);
}

// ---- IndicateSoilgrid -----------------------------------------------------------------------

struct IndicatorWorld : MapWorld {
    // These initialisers use make() and add() of the base world, which is complete by then. They
    // run in the order declared, before the constructor body ties the label and the car to the
    // indicator.
    GameObject& car = make("car");
    UIText& label = add<UIText>(make("label"));
    IndicateSoilgrid& indicator = add<IndicateSoilgrid>(make("hud"));
    IndicatorWorld() {
        indicator.outText = &label;
        indicator.player = &car;
    }
    // Moves the car, runs one frame and returns whatever the label then holds. On the first call
    // that frame also loads the map. If the indicator writes nothing, the earlier text comes back,
    // which the tests below rely on.
    std::string at(Vec3 p) {
        car.transform().setPosition(p);
        frame();
        return label.text;
    }
};

TEST(IndicateSoilgridDisplay, ShowsTheGroundUnderThePlayer) {
    // One triangle per type over x 0..10, each its own 1 m strip of z.
    std::vector<SoilgridTriangle> table;
    // The first three numbers have names and are shown by them; 50 has none, so its digits are
    // shown.
    const int types[] = {2, 100, 101, 50};
    for (int i = 0; i < 4; ++i)
        table.push_back(tri(0, float(i), 10, float(i), 0, float(i) + 1, types[i]));
    IndicatorWorld w;
    w.soil(bytes(map({record(1, 0, 0, 10, 0, 10, {}, {0, 1, 2, 3}, table)})));
    // Strip i has its long edge from (10, i) to (0, i + 1), so at x = 1 it reaches up to z = i +
    // 0.9. A probe at z = i + 0.2 is therefore well inside its own strip.
    EXPECT_EQ(w.at({1, 0, 0.2f}), "GRAVEL");
    EXPECT_EQ(w.at({1, 0, 1.2f}), "WATER");
    EXPECT_EQ(w.at({1, 0, 2.2f}), "CUSTOM02");
    // Height plays no part in the lookup: 500 up gives the same answer as on the ground.
    EXPECT_EQ(w.at({1, 500, 3.2f}), "50");
    EXPECT_EQ(w.at({-50, 0, -50}), "DIRT");  // off the map: the default surface
}

// The inactive first Soilgrid is passed over and the second is taken. It has no map, so its
// default SNOW tells it apart from the third, which would show GRAVEL at this point.
TEST(IndicateSoilgridDisplay, FindsTheFirstActiveSoilgrid) {
    IndicatorWorld w;
    Soilgrid& hidden = w.soil(bytes(gravelMap()));
    hidden.object().setActive(false);
    Soilgrid& second = w.soil(nullptr);
    second.defaultSurface = SurfaceType::SNOW;
    Soilgrid& third = w.soil(bytes(gravelMap()));
    w.indicator.soilgrid = &third;  // replaced before the first frame
    EXPECT_EQ(w.at({1, 0, 1}), "SNOW");
    EXPECT_EQ(w.indicator.soilgrid.get(), &second);
}

TEST(IndicateSoilgridDisplay, MissingPartsShowNothing) {
    struct Case {
        const char* what;
        bool map, text, player;
    };
    for (Case c : {Case{"no Soilgrid", false, true, true}, Case{"no text", true, false, true},
                   Case{"no player", true, true, false}}) {
        // A new world for each row, so that exactly one part is missing at a time.
        IndicatorWorld w;
        if (c.map) w.soil(bytes(gravelMap()));
        if (!c.text) w.indicator.outText = nullptr;
        if (!c.player) w.indicator.player = nullptr;
        w.label.text = "before";
        EXPECT_EQ(w.at({1, 0, 1}), "before") << c.what;
    }
    // The player destroyed mid-run: the handle empties and the text stays.
    IndicatorWorld w;
    w.soil(bytes(gravelMap()));
    EXPECT_EQ(w.at({1, 0, 1}), "GRAVEL");
    w.scene().destroy(w.car);
    w.frame();
    // The text is set after the frame that follows the destruction, so only the last frame could
    // overwrite it. That frame has no player left to look under.
    w.label.text = "kept";
    w.frame();
    EXPECT_EQ(w.label.text, "kept");
}

TEST(IndicateSoilgridDisplay, BadIndexKeepsTheLastText) {
    IndicatorWorld w;
    w.soil(bytes(map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
                      record(2, 1, 0, 5, 5, 10, {}, {0}), record(3, 1, 5, 10, 5, 10, {}, {7})})));
    EXPECT_EQ(w.at({1, 0, 6}), "GRAVEL");
    EXPECT_EQ(w.at({6, 0, 6}), "GRAVEL");  // the NE leaf's query fails: nothing new shown
    // The failed query does not stop the indicator: the next position that can be answered updates
    // the text again.
    EXPECT_EQ(w.at({6, 0, 1}), "DIRT");
}

// ---- SoilgridArea ---------------------------------------------------------------------------

std::vector<Vec3> markerPositions(const SoilgridArea& area) {
    // Positions are relative to the Markers object and in child order, so tests can tell kept
    // markers from those appended after them. The area must already have its Markers object.
    std::vector<Vec3> out;
    const Transform& m = area.markers()->transform();
    for (int i = 0; i < m.childCount(); ++i) out.push_back(m.child(i)->localPosition());
    return out;
}

// A tolerance of a millimetre is for marker positions computed on a circle, which need not be
// exact floats.
void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(SoilgridAreaMarkers, MissingMarkersAreMade) {
    MapWorld w;
    GameObject& o = w.make("area", {100, 5, 100});
    o.transform().setEulerAngles({0, 90, 0});
    auto& area = w.add<SoilgridArea>(o);
    // The markers exist as soon as the component is added, without a frame. The area is moved and
    // turned on purpose: the local positions below must not depend on that.
    ASSERT_NE(area.markers(), nullptr);
    EXPECT_EQ(area.markers()->name(), "Markers");
    EXPECT_EQ(area.markers()->transform().parent(), &o.transform());
    EXPECT_EQ(area.markers()->transform().localPosition(), (Vec3{0, 0, 0}));
    const auto p = markerPositions(area);
    ASSERT_EQ(p.size(), 3u);
    // The default markers stand on a circle of radius 10, 120 degrees apart: 10 cos 60° = 5 and 10
    // sin 60° = 8.660254.
    expectNear(p[0], {-10, 0, 0});
    expectNear(p[1], {5, 0, -8.660254f});
    expectNear(p[2], {5, 0, 8.660254f});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(area.markers()->transform().child(i)->object().name(), "");
    EXPECT_EQ(area.surfaceType, SurfaceType::TARMAC);
}

TEST(SoilgridAreaMarkers, ExistingMarkersAreKept) {
    struct Case {
        int existing;
        std::size_t total;
    };
    // Markers are topped up to three and never cut down: two get one more, four stay four, and an
    // empty Markers object gets all three.
    for (Case c : {Case{2, 3}, Case{4, 4}, Case{0, 3}}) {
        MapWorld w;
        GameObject& o = w.make("area");
        GameObject& m = w.make("Markers", {0, 0, 0}, &o);
        for (int i = 0; i < c.existing; ++i) w.make("m" + std::to_string(i), {float(i), 0, 1}, &m);
        auto& area = w.add<SoilgridArea>(o);
        EXPECT_EQ(area.markers(), &m);
        const auto p = markerPositions(area);
        ASSERT_EQ(p.size(), c.total);
        for (int i = 0; i < c.existing; ++i) EXPECT_EQ(p[i], (Vec3{float(i), 0, 1}));
        // The single added marker takes the last of the three default places, not the first.
        if (c.existing == 2) expectNear(p[2], {5, 0, 8.660254f});  // the n = 1 position
    }
}

TEST(SoilgridAreaMarkers, MarkersFromASceneFile) {
    MapWorld w;
    w.loadSceneJson(R"({"objects": [{"name": "area", "position": [10, 0, 0],
        "components": [{"type": "SoilgridArea"}],
        "children": [{"name": "Markers", "children": [
            {"name": "a", "position": [0, 0, 0]}, {"name": "b", "position": [4, 0, 0]},
            {"name": "c", "position": [4, 0, 3]}, {"name": "d", "position": [0, 0, 3]}]}]}]})");
    auto* area = w.scene().findComponent<SoilgridArea>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(markerPositions(*area).size(), 4u);
    std::vector<Vec3> v;
    std::vector<std::int32_t> t;
    area->Generate(v, t);
    // Positions are world positions; (0,0),(4,0),(4,3),(0,3) winds negatively and is reversed.
    EXPECT_EQ(v, (std::vector<Vec3>{{10, 0, 3}, {14, 0, 3}, {14, 0, 0}, {10, 0, 0}}));
    EXPECT_EQ(t.size(), 6u);
}

// area() makes the markers before it adds the component, because the component fills up to three
// as it is added. Given three or more, it adds none of its own. The objects stand at the origin,
// so local and world positions agree.
struct AreaWorld : MapWorld {
    SoilgridArea& area(std::vector<Vec3> worldMarkers) {
        GameObject& o = make("area");
        GameObject& m = make("Markers", {}, &o);
        for (Vec3 p : worldMarkers) make("m", p, &m);
        return add<SoilgridArea>(o);
    }
    // Four equal heights on a 2 by 2 grid make flat ground. Heights are not scaled by size.y: a
    // height of 2 under a size.y of 20 gives ground at 2.
    Terrain& terrain(Vec3 at, Vec3 size, float height) {
        auto& t = add<Terrain>(make("terrain", at));
        t.size = size;
        t.resolution = 2;
        t.heights.assign(4, height);
        return t;
    }
};

TEST(SoilgridAreaGenerate, TheFourMarkerExamples) {
    struct Case {
        std::vector<Vec3> markers;
        std::vector<Vec3> vertices;
        std::vector<std::int32_t> triangles;
    };
    // Both cases have the same outline, begun at different corners, and both come out reversed.
    // Triangles fan out from vertex 0. In the first case the fan's second triangle, (0, 0), (2,
    // 0), (1, 0), has no area and is left out, though its vertex stays. In the second the fan
    // starts at the apex (1, 2), so both triangles count.
    const Case cases[] = {
        {{{1, 0, 0}, {2, 0, 0}, {1, 0, 2}, {0, 0, 0}},
         {{0, 0, 0}, {1, 0, 2}, {2, 0, 0}, {1, 0, 0}},
         {0, 1, 2}},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 2}},
         {{1, 0, 2}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}},
         {0, 1, 2, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        AreaWorld w;
        auto& a = w.area(c.markers);
        // The lists start with junk to show that Generate replaces their contents and does not
        // append.
        std::vector<Vec3> v{{9, 9, 9}};
        std::vector<std::int32_t> t{7};
        a.Generate(v, t);
        EXPECT_EQ(v, c.vertices);
        EXPECT_EQ(t, c.triangles);
    }
}

TEST(SoilgridAreaGenerate, FewerThanThreeMarkersLeavesTheListsAlone) {
    AreaWorld w;
    auto& a = w.area({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    // Take markers away after set-up: Generate must not touch the caller's lists.
    w.scene().destroy(a.markers()->transform().child(2)->object());
    // A frame runs between the destruction and the count, so the marker is gone by the time
    // Generate is called. The area started with three because fewer would have been topped up.
    w.frame();
    ASSERT_EQ(a.markers()->transform().childCount(), 2);
    std::vector<Vec3> v{{1, 2, 3}};
    std::vector<std::int32_t> t{4, 5, 6};
    a.Generate(v, t);
    EXPECT_EQ(v, (std::vector<Vec3>{{1, 2, 3}}));
    EXPECT_EQ(t, (std::vector<std::int32_t>{4, 5, 6}));

    // Three markers on two ground positions: the vertices, no triangles.
    auto& b = w.area({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    // The lists still hold the values from above. The duplicate position is merged, leaving two
    // vertices, and the old triangle indexes are cleared, unlike in the case of too few markers.
    b.Generate(v, t);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_TRUE(t.empty());
}

TEST(SoilgridAreaGenerate, CornersDropOntoTheTerrain) {
    AreaWorld w;
    w.terrain({0, 0, 0}, {10, 20, 10}, 2.0f);   // first
    w.terrain({5, 0, 0}, {10, 20, 10}, 7.0f);   // overlaps the first for x 5..10; wins there
    auto& a = w.area({{1, 50, 1}, {10, 50, 1}, {15, 50, 10}, {30, 50, 5}});
    std::vector<Vec3> v;
    std::vector<std::int32_t> t;
    a.Generate(v, t);
    ASSERT_EQ(v.size(), 4u);
    // Looks a corner up by its ground position, since Generate may reverse the order. Exact
    // comparison works because x and z pass through unchanged. After a miss, NAN makes the
    // caller's check fail as well.
    auto heightOf = [&](float x, float z) {
        for (Vec3 p : v)
            if (p.x == x && p.z == z) return p.y;
        ADD_FAILURE() << "no vertex at " << x << ", " << z;
        return NAN;
    };
    EXPECT_FLOAT_EQ(heightOf(1, 1), 2.0f);
    EXPECT_FLOAT_EQ(heightOf(10, 1), 7.0f);   // on the first's far edge, inside the second
    EXPECT_FLOAT_EQ(heightOf(15, 10), 7.0f);  // the second's far corner counts
    EXPECT_FLOAT_EQ(heightOf(30, 5), 50.0f);  // off every terrain: its own height
    // Outside the terrains the point comes back unchanged, height included.
    EXPECT_EQ(SoilgridArea::GetGroundPosition(w.scene(), {-1, 3, 5}), (Vec3{-1, 3, 5}));
}

}  // namespace
}  // namespace rv

// Ear clipping of marker polygons, and the areas files the map tool builds maps from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>


#include "soilgrid/area_triangulation.h"
#include "soilgrid/soilgrid_areas.h"
#include "soilgrid_maps.h"

namespace rv {
namespace {

using soilgrid_area::triangulate;

// Heights are all 0 here, so whole Vec3 lists can be compared with == while the tests spell out x
// and z only.
std::vector<Vec3> pts(std::initializer_list<std::pair<float, float>> xz) {
    std::vector<Vec3> out;
    for (auto [x, z] : xz) out.push_back({x, 0, z});
    return out;
}

// The triangles are index triples into this vertices list, not into the ground points passed in:
// triangulate may drop duplicates and reverse the order first.
struct Result {
    std::vector<Vec3> vertices;
    std::vector<std::int32_t> triangles;
};
// A new Result for each call means both lists start out empty, so nothing from an earlier polygon
// can end up in the next one's counts.
Result run(const std::vector<Vec3>& ground) {
    Result r;
    triangulate(ground, r.vertices, r.triangles);
    return r;
}

TEST(AreaTriangulation, FourMarkerExamples) {
    // Child order (1,0), (2,0), (1,2), (0,0): winding sum -4, so the list is reversed; the
    // second pass meets three corners on one line and stops with one triangle.
    auto r = run(pts({{1, 0}, {2, 0}, {1, 2}, {0, 0}}));
    // Cutting 0, 1, 2 leaves (0,0), (2,0), (1,0), all on z = 0, which is why the expected list
    // ends after one triangle although four corners would need two.
    EXPECT_EQ(r.vertices, pts({{0, 0}, {1, 2}, {2, 0}, {1, 0}}));
    EXPECT_EQ(r.triangles, (std::vector<std::int32_t>{0, 1, 2}));

    // The same outline started one marker earlier. Reversed, its first ear is (1,2), (2,0), (1,0),
    // and the rest, (1,2), (1,0), (0,0), still has an area. The starting corner alone decides
    // whether the cutting completes.
    r = run(pts({{0, 0}, {1, 0}, {2, 0}, {1, 2}}));
    EXPECT_EQ(r.vertices, pts({{1, 2}, {2, 0}, {1, 0}, {0, 0}}));
    EXPECT_EQ(r.triangles, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(AreaTriangulation, ConvexQuadInBothWindings) {
    const auto ccw = pts({{0, 0}, {4, 0}, {4, 3}, {0, 3}});  // sum < 0: reversed
    const auto cw = pts({{0, 3}, {4, 3}, {4, 0}, {0, 0}});   // sum >= 0: kept
    EXPECT_FALSE(soilgrid_area::isClockwise(ccw));
    EXPECT_TRUE(soilgrid_area::isClockwise(cw));
    // An empty list has the sum 0, which falls on the "kept" side of the >= 0 rule.
    EXPECT_TRUE(soilgrid_area::isClockwise({}));

    auto a = run(ccw);
    EXPECT_EQ(a.vertices, std::vector<Vec3>(ccw.rbegin(), ccw.rend()));
    auto b = run(cw);
    EXPECT_EQ(b.vertices, cw);
    for (const Result* r : {&a, &b}) {
        // Four corners give 4 - 2 = 2 triangles of three indexes each.
        ASSERT_EQ(r->triangles.size(), 6u);
        // Every ear has negative winding.
        for (std::size_t i = 0; i < r->triangles.size(); i += 3) {
            const Vec2 p = soilgrid_area::flat(r->vertices[r->triangles[i]]);
            const Vec2 q = soilgrid_area::flat(r->vertices[r->triangles[i + 1]]);
            const Vec2 s = soilgrid_area::flat(r->vertices[r->triangles[i + 2]]);
            // For the corners (0,3), (4,3), (4,0) the edges are (4,0) and (0,-3), with determinant
            // 4 * -3 - 0 * 0 = -12. The strict comparison also turns down an ear without area,
            // whose determinant is 0.
            EXPECT_LT(soilgrid_area::determinant(q - p, s - q), 0.0f);
        }
    }
}

TEST(AreaTriangulation, DuplicatesAndTooFewPoints) {
    // (4,3) repeats next to itself and (0,3) repeats three places later, so comparing neighbours
    // only would not bring the six points down to four.
    auto r = run(pts({{0, 3}, {4, 3}, {4, 3}, {4, 0}, {0, 3}, {0, 0}}));
    EXPECT_EQ(r.vertices.size(), 4u);
    EXPECT_EQ(r.triangles.size(), 6u);

    // Equal only in x and z is not a duplicate: the height counts.
    r = run({{0, 0, 0}, {0, 1, 0}, {4, 0, 0}, {0, 0, 4}});
    EXPECT_EQ(r.vertices.size(), 4u);

    // Two distinct points remain after the duplicate goes. They are still returned as vertices, so
    // a caller has to look at the triangles to see that nothing was cut.
    r = run(pts({{1, 1}, {1, 1}, {2, 2}}));
    EXPECT_EQ(r.vertices.size(), 2u);
    EXPECT_TRUE(r.triangles.empty());
}

TEST(AreaTriangulation, ConcaveCornersAndBlockingVertices) {
    // The first candidate (0,4), (4,4), (4,0) holds the notch (3,3): it is skipped, and the
    // next one is cut first.
    auto r = run(pts({{0, 4}, {4, 4}, {4, 0}, {3, 3}, {0, 0}}));
    EXPECT_EQ(r.vertices, pts({{0, 4}, {4, 4}, {4, 0}, {3, 3}, {0, 0}}));
    // Once 1, 2, 3 is cut, corner 2 is gone and the notch (3,3) has become a corner of the next
    // ear 0, 1, 3 instead of a point blocking it.
    EXPECT_EQ(r.triangles, (std::vector<std::int32_t>{1, 2, 3, 0, 1, 3, 0, 3, 4}));

    // A reflex corner at the first candidate: (2, 1) between (0, 4) and (4, 4).
    r = run(pts({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}));
    EXPECT_EQ(r.vertices, pts({{0, 4}, {2, 1}, {4, 4}, {4, 0}, {0, 0}}));
    // Candidate 0, 1, 2 has the edges (2,-3) and (2,3), determinant 2 * 3 - (-3) * 2 = 12, so it
    // is reflex and skipped. After the first cut, 0, 1, 3 is still reflex at 2 * -1 - (-3) * 2 =
    // 4, so 1, 3, 4 comes next and 0, 1, 4 is what remains.
    EXPECT_EQ(r.triangles, (std::vector<std::int32_t>{1, 2, 3, 1, 3, 4, 0, 1, 4}));

    // A vertex exactly on an edge of a candidate ear does not block it; one strictly inside does.
    EXPECT_FALSE(soilgrid_area::collisionTrianglePoint({0, 0}, {4, 0}, {0, 4}, {2, 0}));
    EXPECT_FALSE(soilgrid_area::collisionTrianglePoint({0, 0}, {4, 0}, {0, 4}, {0, 0}));
    EXPECT_TRUE(soilgrid_area::collisionTrianglePoint({0, 0}, {4, 0}, {0, 4}, {1, 1}));
    // The same triangle and inner point as above with the last two corners swapped: the test
    // answers for one winding only, so the order in which a caller passes the corners matters.
    EXPECT_FALSE(soilgrid_area::collisionTrianglePoint({0, 0}, {0, 4}, {4, 0}, {1, 1}));
}

TEST(SoilgridAreasFile, ParsesAreasInOrder) {
    // The type may be a name or a number, and the name field may be missing. Points are [x, z]
    // pairs and get the height 0.
    auto areas = parseSoilgridAreas(R"({"areas": [
        {"name": "road", "type": "TARMAC", "points": [[0, 0], [10, 0], [10, 2], [0, 2]]},
        {"type": 100, "points": [[0, 0], [5, 0], [0, 5]]},
        {"type": "CUSTOM02", "points": [[0, 0], [5, 0], [0, 5]]}
    ]})",
                                    "a.json");
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].name, "road");
    EXPECT_EQ(areas[0].points[2], (Vec3{10, 0, 2}));
    EXPECT_EQ(areas[1].type, SurfaceType::CUSTOM01);
    EXPECT_EQ(areas[2].type, SurfaceType::CUSTOM02);
}

TEST(SoilgridAreasFile, ErrorsNameFileAndPath) {
    struct Case {
        const char* text;
        const char* where;
    };
    // The first two messages come from the JSON library behind the file name; the later ones
    // mostly carry the path of the offending value. 48.2E313 is too large even for a double, so
    // parsing itself fails, while 1e39 is a valid double beyond the float range of about 3.4e38
    // and is refused with its path.
    const Case cases[] = {
        {"{", "a.json: [json.exception.parse_error"},
        {R"({"areas": [{"type": 1, "points": [[0,0],[48.2E313,0],[0,1]]}]})",
         "a.json: [json.exception.out_of_range.406] number overflow"},
        {"[]", "a.json: expected an object with \"areas\""},
        {R"({"area": []})", "a.json: /area: unknown field"},
        {R"({"areas": {}})", "a.json: /areas: "},
        {R"({"areas": [{"points": [[0,0],[1,0],[0,1]]}]})", "a.json: /areas/0/type: missing"},
        {R"({"areas": [{"type": "LAVA", "points": [[0,0],[1,0],[0,1]]}]})",
         "a.json: /areas/0/type: unknown surface type \"LAVA\""},
        {R"({"areas": [{"type": 256, "points": [[0,0],[1,0],[0,1]]}]})", "a.json: /areas/0/type: "},
        {R"({"areas": [{"type": 1, "points": [[0,0],[1,0]]}]})",
         "a.json: /areas/0/points: an area needs at least 3 points"},
        {R"({"areas": [{"type": 1, "points": [[0,0],[1,"x"],[0,1]]}]})",
         "a.json: /areas/0/points/1/1: expected a number"},
        {R"({"areas": [{"type": 1, "points": [[0,0],[1,0,2],[0,1]]}]})",
         "a.json: /areas/0/points/1: expected [x, z]"},
        {R"({"areas": [{"type": 1, "points": [[0,0],[1e39,0],[0,1]]}]})",
         "a.json: /areas/0/points/1/0: number out of range"},
        {R"({"areas": [{"type": 1, "colour": 3, "points": [[0,0],[1,0],[0,1]]}]})",
         "a.json: /areas/0/colour: unknown field"},
    };
    for (const Case& c : cases) {
        try {
            parseSoilgridAreas(c.text, "a.json");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const SoilgridAreasError& e) {
            // Only the start is compared, so a case ending in ": " pins the file and path and
            // leaves the rest of the wording free.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.where)) << e.what();
        }
    }
}

TEST(SoilgridAreasFile, TrianglesOwnTheirEdgesAndFirstAreaWins) {
    auto areas = parseSoilgridAreas(R"({"areas": [
        {"type": "SNOW", "points": [[0, 0], [4, 0], [4, 4], [0, 4]]},
        {"type": "SAND", "points": [[-10, -10], [10, -10], [10, 10], [-10, 10]]}
    ]})",
                                    "a.json");
    auto tris = soilgridAreaTriangles(areas, "a.json");
    // Two triangles per square. They have to stay in area order, because the SNOW square lies
    // wholly inside the SAND one and the first match wins.
    ASSERT_EQ(tris.size(), 4u);
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(writeSoilgrid(tris)));
    // -1 is outside the 0 to 255 a map can store, so this default cannot be mistaken for a stored
    // type.
    const SurfaceType none = static_cast<SurfaceType>(-1);
    // Both diagonals of the square pass through (2,2), so this holds whichever way it was cut.
    // Clockwise triangles would not own the point, so the triangles must be stored
    // counter-clockwise, opposite to the ears that triangulate returns.
    EXPECT_EQ(tree.surfaceTypeAt({2, 0, 2}, none), SurfaceType::SNOW);  // on the diagonal cut
    EXPECT_EQ(tree.surfaceTypeAt({4, 0, 4}, none), SurfaceType::SNOW);  // a corner
    EXPECT_EQ(tree.surfaceTypeAt({0, 0, 2}, none), SurfaceType::SNOW);  // an outer edge
    EXPECT_EQ(tree.surfaceTypeAt({5, 0, 5}, none), SurfaceType::SAND);
    EXPECT_EQ(tree.surfaceTypeAt({10, 0, 0}, none), SurfaceType::SAND);
    EXPECT_EQ(tree.surfaceTypeAt({11, 0, 0}, none), none);
}

TEST(SoilgridAreasFile, IncompleteTriangulationIsAnError) {
    // The marker order from FourMarkerExamples that stops after one triangle. A partly covered
    // area must be reported, not written with a hole.
    auto areas = parseSoilgridAreas(
        R"({"areas": [{"name": "kerb", "type": 1, "points": [[1,0],[2,0],[1,2],[0,0]]}]})",
        "a.json");
    try {
        soilgridAreaTriangles(areas, "a.json");
        ADD_FAILURE();
    } catch (const SoilgridAreasError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("a.json: /areas/0 (\"kerb\"): ")) << e.what();
        EXPECT_NE(std::string(e.what()).find("only 1 of 2 triangles"), std::string::npos);
    }
    // Three equal points satisfy the parser's minimum of 3, since it counts them as written. They
    // shrink to one vertex only when cut, so the error has to come from soilgridAreaTriangles.
    areas = parseSoilgridAreas(R"({"areas": [{"type": 1, "points": [[1,1],[1,1],[1,1]]}]})", "a");
    EXPECT_THROW(soilgridAreaTriangles(areas, "a"), SoilgridAreasError);
}

// Cutting a polygon takes time that grows with the square of its corners: an area of more corners
// than the limit, or areas with more in all, are refused from the count, before any cutting.
TEST(SoilgridAreasFile, CornersPerAreaAndInAllAreBounded) {
    // The corners lie on a circle of radius 100, so they are distinct and the refusals below can
    // come only from their number.
    auto area = [](std::size_t n) {
        std::string s = R"({"type": "GRASS", "points": [)";
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 6.283185307179586 * double(i) / double(n);
            s += (i ? "," : "") + ("[" + std::to_string(100 * std::cos(a)) + "," + std::to_string(100 * std::sin(a)) + "]");
        }
        return s + "]}";
    };
    auto file = [](const std::vector<std::string>& areas) {
        std::string s = R"({"areas": [)";
        for (std::size_t i = 0; i < areas.size(); ++i) s += (i ? "," : "") + areas[i];
        return s + "]}";
    };
    // Exactly at the limit is still accepted. Only parsing runs here, so the test does not pay for
    // cutting such a polygon.
    EXPECT_EQ(parseSoilgridAreas(file({area(kSoilgridMaxAreaPoints)}), "a.json").size(), 1u);
    try {
        // The small valid area in front makes the expected path /areas/1, showing that the error
        // names the area at fault.
        parseSoilgridAreas(file({area(3), area(kSoilgridMaxAreaPoints + 1)}), "a.json");
        ADD_FAILURE() << "an area past the limit was read";
    } catch (const SoilgridAreasError& e) {
        EXPECT_NE(std::string(e.what()).find("a.json: /areas/1/points"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("at most 20000 points"), std::string::npos) << e.what();
    }
    // Each area is at its own limit and passes that check. The division rounds down and one more
    // is added, so the sum always exceeds the total limit, even if the total is not a multiple of
    // the area limit.
    std::vector<std::string> many(kSoilgridMaxTotalPoints / kSoilgridMaxAreaPoints + 1, area(kSoilgridMaxAreaPoints));
    EXPECT_THROW(parseSoilgridAreas(file(many), "a.json"), SoilgridAreasError);
}

}  // namespace
}  // namespace rv

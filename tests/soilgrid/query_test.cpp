// Point queries on loaded maps, the point test's windings, drawing, and the display texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "soilgrid/surface_type.h"
#include "soilgrid_maps.h"

namespace rv {
namespace {

using namespace testmaps;
constexpr SurfaceType kDefault = SurfaceType::DIRT;

SoilgridTree load(const std::vector<std::uint8_t>& bytes) {
    SoilgridTree tree;
    EXPECT_TRUE(tree.load(bytes)) << (tree.error() ? tree.error()->what() : "");
    return tree;
}

TEST(SoilgridQuery, GravelMapAnswers) {
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(gravelMap()));
    struct Case {
        Vec3 at;
        SurfaceType want;
    };
    const Case cases[] = {
        {{1, 0, 1}, SurfaceType::GRAVEL},
        {{5, 0, 5}, SurfaceType::GRAVEL},  // on the long edge of a counter-clockwise triangle
        {{9, 0, 9}, kDefault},
        {{0, 0, 0}, SurfaceType::GRAVEL},  // a corner
        {{1, 1000, 1}, SurfaceType::GRAVEL},
        {{1, -5, 1}, SurfaceType::GRAVEL},
        {{-1, 0, 1}, kDefault},
        {{20, 0, 20}, kDefault},  // off the root's bounds: a leaf root never tests them
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.surfaceTypeAt(c.at, kDefault), c.want) << toString(c.at);
    EXPECT_EQ(tree.surfaceTypeAt({9, 0, 9}, SurfaceType::SNOW), SurfaceType::SNOW);
}

TEST(SoilgridQuery, PointTestWindings) {
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 0, 1};
    struct Case {
        Vec3 p;
        bool ccw, cw;
    };
    const Case cases[] = {
        {{0.25f, 0, 0.25f}, true, true},  // interior: both windings
        {{0.5f, 0, 0}, true, false},      // edge
        {{0.5f, 0, 0.5f}, true, false},   // hypotenuse
        {{0, 0, 0}, true, false},         // corner
        {{1, 0, 1}, false, false},
        {{-0.1f, 0, 0.5f}, false, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(soilgridPointInTriangle(k.p, a, b, c), k.ccw) << toString(k.p);
        EXPECT_EQ(soilgridPointInTriangle(k.p, a, c, b), k.cw) << toString(k.p);
    }
    // All corners on one line: the whole line is inside, even far beyond the corners.
    const Vec3 l0{0, 0, 0}, l1{1, 0, 0}, l2{2, 0, 0};
    EXPECT_TRUE(soilgridPointInTriangle({1.5f, 0, 0}, l0, l1, l2));
    EXPECT_TRUE(soilgridPointInTriangle({-100, 0, 0}, l0, l1, l2));
    EXPECT_FALSE(soilgridPointInTriangle({1, 0, 0.5f}, l0, l1, l2));
}

// The four-lane test of laid-out leaves, its portable form and a plain scan with the point test
// find the same first triangle: on edges and corners of both windings, a triangle on one line,
// points a float off an edge, and NaN or infinite corners and points; every count up to three
// groups and one past it, so partly filled groups are tried.
TEST(SoilgridQuery, LaidOutLeavesFindTheFirstTriangleAsTheScan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float off = std::nextafter(0.5f, 1.0f);
    std::vector<SoilgridTriangle> table = {
        tri(0, 0, 1, 0, 0, 1, 1),  // counter-clockwise: owns its edges
        tri(0, 0, 0, 1, 1, 0, 2),  // the same, clockwise: does not
        tri(0, 0, 1, 0, 2, 0, 3),  // corners on a line: the whole line
        tri(2, 2, 3, 2, 2, 3, 4),
        tri(nan, 0, 1, 1, 0, 1, 5),
        tri(-inf, 0, inf, 0, 0, 1, 6),
        tri(0.5f, 0, 0.5f, 1, -1, 0.5f, 7),
        tri(1e30f, 1e30f, -1e30f, 1e30f, 0, -1e30f, 8),
        tri(0, 0, 1, 1, 1, 0, 9),
        tri(5, 5, 5, 5, 5, 5, 10),  // a point
        tri(-3, -3, -2, -3, -3, -2, 11),
        tri(0, 0.5f, 1, 0.5f, 0, 1, 12),
        tri(4, 0, 6, 0, 5, 2, 13),
    };
    const Vec3 points[] = {{0.25f, 0, 0.25f}, {0.5f, 0, 0},  {0.5f, 0, 0.5f}, {0, 0, 0},
                           {1.5f, 0, 0},      {off, 0, 0.5f}, {0.5f, 0, off},  {2.5f, 0, 2.4f},
                           {-100, 0, 0},      {5, 0, 5},      {5, 0, 1},       {nan, 0, 0.5f},
                           {0.5f, 0, inf},    {-2.9f, 0, -2.9f}, {1e29f, 0, 1e29f}};
    std::vector<std::int32_t> order(table.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    for (int rotation = 0; rotation < 13; ++rotation) {
        std::rotate(order.begin(), order.begin() + 1, order.end());
        for (std::size_t count = 1; count <= order.size(); ++count) {
            std::vector<float> lanes(soilgridLaneFloats(count), -1.0f);
            soilgridLayLanes(table.data(), order.data(), count, lanes.data());
            for (const Vec3& p : points) {
                std::int32_t scan = -1;
                for (std::size_t k = 0; k < count && scan < 0; ++k) {
                    const SoilgridTriangle& t = table[static_cast<std::size_t>(order[k])];
                    if (soilgridPointInTriangle(p, t.a, t.b, t.c))
                        scan = static_cast<std::int32_t>(k);
                }
                const std::string where = toString(p) + ", " + std::to_string(count) +
                                          " triangles, rotation " + std::to_string(rotation);
                ASSERT_EQ(soilgridLanesFirst(lanes.data(), count, p.x, p.z), scan) << where;
                ASSERT_EQ(soilgridLanesFirstPortable(lanes.data(), count, p.x, p.z), scan) << where;
                if (scan < 0) continue;
                EXPECT_EQ(
                    soilgridLaneType(lanes.data(), count, static_cast<std::size_t>(scan)),
                    table[static_cast<std::size_t>(order[static_cast<std::size_t>(scan)])].type);
            }
        }
    }
}

TEST(SoilgridQuery, LeafOrderDecidesSharedEdges) {
    // Two counter-clockwise triangles sharing the diagonal (0,10)-(10,0).
    const auto lower = tri(0, 0, 10, 0, 0, 10, SurfaceType::GRAVEL);
    const auto upper = tri(10, 0, 10, 10, 0, 10, SurfaceType::SNOW);
    for (auto [indexes, want] : {std::pair{std::vector<std::int32_t>{0, 1}, SurfaceType::GRAVEL},
                                 std::pair{std::vector<std::int32_t>{1, 0}, SurfaceType::SNOW}}) {
        auto tree = load(map({record(1, 0, 0, 10, 0, 10, {}, indexes, {lower, upper})}));
        EXPECT_EQ(tree.surfaceTypeAt({5, 0, 5}, kDefault), want);
    }
    // A clockwise triangle does not own its edge; nothing else there gives the default.
    auto tree = load(map({record(1, 0, 0, 10, 0, 10, {}, {0}, {tri(0, 0, 0, 10, 10, 0, 2)})}));
    EXPECT_EQ(tree.surfaceTypeAt({5, 0, 5}, kDefault), kDefault);
    EXPECT_EQ(tree.surfaceTypeAt({1, 0, 1}, kDefault), SurfaceType::GRAVEL);
}

// Root over 0..10 with two leaves: NW (x 0..5, z 5..10) and NE (x 5..10, z 5..10). Table:
// 0 a small SNOW triangle inside NW, 1 SAND, 2 MUD and 3 GRASS covering everything.
std::vector<std::uint8_t> twoQuadrants(std::vector<std::int32_t> nw,
                                       std::vector<std::int32_t> rootIndexes = {}) {
    return map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, rootIndexes,
                       {tri(0, 5, 4, 5, 0, 9, SurfaceType::SNOW),
                        tri(-20, 0, 20, 0, -20, 40, SurfaceType::SAND),
                        tri(-20, 0, 20, 0, -20, 40, SurfaceType::MUD),
                        tri(-20, 0, 20, 0, -20, 40, SurfaceType::GRASS)}),
                record(2, 1, 0, 5, 5, 10, {}, nw), record(3, 1, 5, 10, 5, 10, {}, {1})});
}

TEST(SoilgridQuery, Descent) {
    auto tree = load(twoQuadrants({0}));
    struct Case {
        const char* what;
        Vec3 at;
        SurfaceType want;
    };
    const Case cases[] = {
        {"inside NW", {1, 0, 6}, SurfaceType::SNOW},
        {"inside NE", {7, 0, 7}, SurfaceType::SAND},
        {"NW leaf, off its triangles", {3, 0, 9}, kDefault},
        {"NW/NE boundary goes to NW, no backtracking to NE", {5, 0, 7}, kDefault},
        {"outside every child", {2, 0, 2}, kDefault},
        {"outside the root's bounds", {20, 0, 7}, kDefault},
        {"height ignored", {7, 123, 7}, SurfaceType::SAND},
        {"height ignored", {7, -5, 7}, SurfaceType::SAND},
    };
    for (const Case& c : cases) EXPECT_EQ(tree.surfaceTypeAt(c.at, kDefault), c.want) << c.what;

    auto covered = load(twoQuadrants({3}));
    EXPECT_EQ(covered.surfaceTypeAt({5, 0, 7}, kDefault), SurfaceType::GRASS);  // NW first
    EXPECT_EQ(covered.surfaceTypeAt({5, 0, 5}, kDefault), SurfaceType::GRASS);
    EXPECT_EQ(covered.surfaceTypeAt({5.001f, 0, 7}, kDefault), SurfaceType::SAND);
}

TEST(SoilgridQuery, ChildBoundsAreTestedButNotTheRoots) {
    // The child reaches beyond the root's own bounds; the root's bounds are never tested.
    auto tree = load(map({record(1, 0, 0, 10, 0, 10, {2, 0, 0, 0}, {},
                                 {tri(-100, -100, 100, -100, -100, 100, SurfaceType::MUD)}),
                          record(2, 1, -50, 50, -50, 50, {}, {0})}));
    EXPECT_EQ(tree.surfaceTypeAt({-20, 0, -20}, kDefault), SurfaceType::MUD);
    EXPECT_EQ(tree.surfaceTypeAt({-60, 0, -20}, kDefault), kDefault);
}

TEST(SoilgridQuery, RootWithIndexesNeverLooksAtChildren) {
    auto tree = load(twoQuadrants({0}, {2}));
    EXPECT_EQ(tree.surfaceTypeAt({1, 0, 6}, kDefault), SurfaceType::MUD);
    EXPECT_EQ(tree.surfaceTypeAt({7, 0, 7}, kDefault), SurfaceType::MUD);
}

TEST(SoilgridQuery, IndexOutsideTheTableFailsTheQueryThatMeetsIt) {
    for (std::int32_t bad : {3, -1, 1 << 30}) {
        auto tree = load(map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {},
                                     {tri(0, 0, 10, 0, 0, 10, 2)}),
                              record(2, 1, 0, 5, 5, 10, {}, {bad}),
                              record(3, 1, 5, 10, 5, 10, {}, {0})}));
        try {
            tree.surfaceTypeAt({2, 0, 7}, kDefault);
            ADD_FAILURE() << "no error for index " << bad;
        } catch (const SoilgridIndexError& e) {
            EXPECT_EQ(e.index(), bad);
            EXPECT_EQ(e.nodeId(), 2);
        }
        // Other leaves still answer.
        EXPECT_EQ(tree.surfaceTypeAt({7, 0, 5.5f}, kDefault), kDefault);
        EXPECT_EQ(tree.surfaceTypeAt({5.5f, 0, 5.5f}, kDefault), kDefault);
        LineRecorder lines;
        EXPECT_THROW(tree.visualise(lines), SoilgridIndexError);
    }
    // A root that is not at depth 0 has no table at all.
    auto tree = load(map({record(1, 3, 0, 10, 0, 10, {}, {0})}));
    EXPECT_THROW(tree.surfaceTypeAt({1, 0, 1}, kDefault), std::out_of_range);
}

TEST(SoilgridDrawing, LinesColoursAndOrder) {
    auto tree = load(map({record(1, 0, 0, 10, 0, 10, {2, 0, 0, 3}, {},
                                 {tri(0, 0, 1, 0, 0, 1, 0), tri(0, 0, 2, 0, 0, 2, 1),
                                  tri(0, 0, 3, 0, 0, 3, 2), tri(0, 0, 4, 0, 0, 4, 3),
                                  tri(0, 0, 5, 0, 0, 5, 100)}),
                          record(2, 1, 0, 5, 5, 10, {4, 0, 0, 0}, {0, 1}),
                          record(3, 1, 5, 10, 0, 5, {}, {2, 3}),
                          record(4, 2, 0, 1, 9, 10, {}, {4, 0})}));
    LineRecorder lines;
    tree.visualise(lines);
    // Breadth first: node 2, node 3, then node 4; three edges a-b, b-c, c-a per reference.
    const std::vector<std::pair<float, Color>> want = {
        {1, {1, 0, 0, 1}},   {2, {0, 0, 1, 1}},
        {3, {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}}, {4, {0, 1, 0, 1}},
        {5, {1, 0, 1, 1}},   {1, {1, 0, 0, 1}}};
    ASSERT_EQ(lines.lines.size(), 3 * want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const float s = want[i].first;
        const Vec3 a{0, 0, 0}, b{s, 0, 0}, c{0, 0, s};
        const auto* l = &lines.lines[3 * i];
        EXPECT_EQ(l[0].from, a);
        EXPECT_EQ(l[0].to, b);
        EXPECT_EQ(l[1].from, b);
        EXPECT_EQ(l[1].to, c);
        EXPECT_EQ(l[2].from, c);
        EXPECT_EQ(l[2].to, a);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(l[k].color, want[i].second) << i;
            EXPECT_EQ(l[k].seconds, 3.0f);
        }
    }
    SoilgridTree none;
    none.visualise(lines);  // nothing to draw, no error
}

// A crafted file can link each node under two quadrants of its parent; walking every link
// would draw the last node 2^40 times.
TEST(SoilgridDrawing, EachLinkedNodeOnce) {
    std::vector<SoilgridRecord> records{
        record(1, 0, 0, 10, 0, 10, {2, 2, 0, 0}, {}, {tri(0, 0, 1, 0, 0, 1, 0)})};
    const int chain = 40;
    for (int id = 2; id < 2 + chain; ++id)
        records.push_back(record(id, 1, 0, 10, 0, 10,
                                 id + 1 < 2 + chain ? std::array<std::int32_t, 4>{id + 1, id + 1, 0, 0}
                                                    : std::array<std::int32_t, 4>{0, 0, 0, 0},
                                 id + 1 < 2 + chain ? std::vector<std::int32_t>{}
                                                    : std::vector<std::int32_t>{0}));
    auto tree = load(map(records));
    EXPECT_EQ(tree.linkedNodes().size(), static_cast<std::size_t>(chain + 1));
    LineRecorder lines;
    tree.visualise(lines);
    EXPECT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(tree.surfaceTypeAt({0.1f, 0, 0.1f}, kDefault), SurfaceType::TARMAC);
}

TEST(SurfaceTypeText, NamesNumbersAndDisplay) {
    struct Case {
        int value;
        const char* text;
        const char* display;
    };
    const Case cases[] = {{0, "TARMAC", "TARMAC"},       {2, "GRAVEL", "GRAVEL"},
                          {3, "DIRT", "DIRT"},           {7, "GRASS", "GRASS"},
                          {8, "8", "8"},                 {50, "50", "50"},
                          {99, "99", "99"},              {100, "CUSTOM01", "WATER"},
                          {101, "CUSTOM02", "CUSTOM02"}, {119, "CUSTOM20", "CUSTOM20"},
                          {120, "120", "120"},           {255, "255", "255"},
                          {-4, "-4", "-4"}};
    for (const Case& c : cases) {
        const auto t = static_cast<SurfaceType>(c.value);
        EXPECT_EQ(surfaceTypeText(t), c.text);
        EXPECT_EQ(surfaceTypeDisplay(t), c.display);
        EXPECT_EQ(parseSurfaceType(c.text), t) << c.text;
    }
    for (const char* bad : {"", "gravel", "WATER", "CUSTOM21", "12x", "99999999999"})
        EXPECT_FALSE(parseSurfaceType(bad)) << bad;
}

// Map pictures tell every named type and the first custom ones apart from each other (tarmac and
// water once shared a blue), and keep the window's look for what it already tells apart.
TEST(SurfaceTypeMapColor, EveryNamedTypeAndTheFirstCustomOnesAreApart) {
    std::vector<SurfaceType> types;
    for (int v = 0; v <= 7; ++v) types.push_back(static_cast<SurfaceType>(v));
    for (int v = 100; v <= 108; ++v) types.push_back(static_cast<SurfaceType>(v));  // CUSTOM01..09
    auto channels = [](SurfaceType t) {
        const Color c = surfaceTypeMapColor(t);
        return std::array<int, 3>{int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                                  int(std::lround(c.b * 255))};
    };
    const std::array<int, 3> noGround{32, 32, 36};  // what soilgrid render paints where there is none
    for (size_t i = 0; i < types.size(); ++i) {
        const auto a = channels(types[i]);
        SCOPED_TRACE(surfaceTypeText(types[i]));
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(a[size_t(k)] >= 0 && a[size_t(k)] <= 255);
        auto apart = [&](const std::array<int, 3>& b) {
            return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        };
        EXPECT_GE(apart(noGround), 60);
        for (size_t j = i + 1; j < types.size(); ++j) {
            SCOPED_TRACE(surfaceTypeText(types[j]));
            EXPECT_GE(apart(channels(types[j])), 60);
        }
    }
}

}  // namespace
}  // namespace rv

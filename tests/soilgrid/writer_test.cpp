// The map writer: whatever it builds must answer like a plain scan of its triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "soilgrid_maps.h"

namespace rv {
namespace {

using namespace testmaps;
constexpr SurfaceType kNone = static_cast<SurfaceType>(-1);

std::vector<SoilgridTriangle> randomTriangles(std::mt19937& rng, int count, float extent) {
    std::uniform_real_distribution<float> centre(-extent, extent);
    std::uniform_real_distribution<float> logSize(std::log(0.5f), std::log(80.0f));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> type(0, 255);
    std::vector<SoilgridTriangle> out;
    for (int i = 0; i < count; ++i) {
        const float cx = centre(rng), cz = centre(rng), r = std::exp(logSize(rng));
        auto corner = [&] { return Vec3{cx + r * unit(rng), 0, cz + r * unit(rng)}; };
        out.push_back({corner(), corner(), corner(), static_cast<SurfaceType>(type(rng))});
    }
    return out;
}

struct Loaded {
    SoilgridTree tree;
    SoilgridWriteStats stats;
};

void writeAndLoad(const std::vector<SoilgridTriangle>& tris, Loaded& out,
                  const SoilgridWriteOptions& options = {}) {
    auto bytes = writeSoilgrid(tris, options, &out.stats);
    ASSERT_EQ(bytes.size(), out.stats.bytes);
    ASSERT_TRUE(out.tree.load(bytes)) << out.tree.error()->what();
    ASSERT_NE(out.tree.root(), nullptr);
    // Every record is linked: children come after their parents and ids are unique.
    EXPECT_EQ(out.tree.linkedNodes().size(), out.tree.records().size());
    EXPECT_EQ(out.tree.root()->triangles, tris);
}

// Points worth asking: random ones over and beyond the map, and every triangle's corners and
// edge midpoints, where windings and leaf borders decide.
std::vector<Vec3> probePoints(std::mt19937& rng, const std::vector<SoilgridTriangle>& tris,
                              int randomCount, float extent) {
    std::uniform_real_distribution<float> d(-extent, extent);
    std::vector<Vec3> pts;
    for (int i = 0; i < randomCount; ++i) pts.push_back({d(rng), 0, d(rng)});
    for (const auto& t : tris)
        for (Vec3 p : {t.a, t.b, t.c, (t.a + t.b) * 0.5f, (t.b + t.c) * 0.5f}) pts.push_back(p);
    return pts;
}

void expectSameAnswers(const Loaded& m, const std::vector<SoilgridTriangle>& tris,
                       const std::vector<Vec3>& pts) {
    std::size_t wrong = 0;
    for (const Vec3& p : pts) {
        const SurfaceType want = scanSoilgridTriangles(tris, p, kNone);
        const SurfaceType got = m.tree.surfaceTypeAt(p, kNone);
        if (got != want && wrong++ < 5)
            ADD_FAILURE() << "at " << toString(p) << ": map " << int(got) << ", scan " << int(want);
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(SoilgridWriter, RandomMapAnswersLikeAScan) {
    std::mt19937 rng(20240607);
    const auto tris = randomTriangles(rng, 10000, 1000);
    Loaded m;
    writeAndLoad(tris, m);
    EXPECT_LE(m.stats.depth, 10);
    EXPECT_LE(m.stats.largestLeaf, 24u);
    EXPECT_GT(m.stats.leaves, 100u);
    EXPECT_EQ(m.stats.degenerate, 0u);

    std::mt19937 prng(7);
    auto pts = probePoints(prng, tris, 100000, 1100);
    expectSameAnswers(m, tris, pts);

    // The answers are not all "nothing": the test would pass for an empty tree otherwise.
    std::size_t hits = 0;
    for (std::size_t i = 0; i < 100000; ++i)
        hits += m.tree.surfaceTypeAt(pts[i], kNone) != kNone;
    EXPECT_GT(hits, 10000u);
}

// A tiling whose edges lie on the writer's split lines: points on a split line go to the first
// quadrant that contains them, so triangles touching the line from either side must be there.
TEST(SoilgridWriter, TilingAlongSplitLines) {
    std::vector<SoilgridTriangle> tris;
    for (int x = 0; x < 64; ++x) {
        for (int z = 0; z < 64; ++z) {
            const int type = (x * 7 + z * 3) % 8;
            const float fx = float(x), fz = float(z);
            tris.push_back(tri(fx, fz, fx + 1, fz, fx, fz + 1, type));
            tris.push_back(tri(fx + 1, fz, fx + 1, fz + 1, fx, fz + 1, type + 100));
        }
    }
    Loaded m;
    writeAndLoad(tris, m);
    std::vector<Vec3> pts;
    for (int x = 0; x <= 128; ++x)
        for (int z = 0; z <= 128; ++z) pts.push_back({x * 0.5f, 0, z * 0.5f});
    expectSameAnswers(m, tris, pts);
    // Counter-clockwise tiles own their edges: no cracks anywhere in the square.
    for (const Vec3& p : pts) ASSERT_NE(m.tree.surfaceTypeAt(p, kNone), kNone) << toString(p);
}

TEST(SoilgridWriter, SmallLeavesAndTinyMaps) {
    std::mt19937 rng(3);
    struct Case {
        int triangles;
        std::int32_t perLeaf, depth;
    };
    for (Case c : {Case{0, 24, 10}, Case{1, 24, 10}, Case{24, 24, 10}, Case{25, 24, 10},
                   Case{500, 1, 10}, Case{500, 4, 3}, Case{500, 24, 0}}) {
        const auto tris = randomTriangles(rng, c.triangles, 100);
        Loaded m;
        writeAndLoad(tris, m, {c.perLeaf, c.depth, 0xff});
        EXPECT_LE(m.stats.depth, c.depth);
        if (c.triangles <= c.perLeaf) {
            EXPECT_EQ(m.stats.nodes, 1u);
        }
        std::mt19937 prng(11);
        expectSameAnswers(m, tris, probePoints(prng, tris, 5000, 150));
    }
}

TEST(SoilgridWriter, PilesOfOverlappingTrianglesStayBounded) {
    // 300 triangles over the whole map and a scatter of small ones: no split thins the pile,
    // so the writer must stop splitting instead of filling every level down to depth 10.
    std::vector<SoilgridTriangle> tris;
    for (int i = 0; i < 300; ++i)
        tris.push_back(tri(-1000, -1000, 1000 + i, -1000, -1000, 1000, i % 8));
    std::mt19937 rng(5);
    auto small = randomTriangles(rng, 2000, 900);
    tris.insert(tris.end(), small.begin(), small.end());
    // Put some small ones first so they win over the pile where they lie.
    std::rotate(tris.begin(), tris.begin() + 300, tris.begin() + 400);

    Loaded m;
    writeAndLoad(tris, m);
    EXPECT_LE(m.stats.depth, 10);
    EXPECT_LE(m.stats.references, 16 * tris.size() + 4096);
    std::mt19937 prng(9);
    expectSameAnswers(m, tris, probePoints(prng, tris, 20000, 1200));
}

TEST(SoilgridWriter, DegenerateTrianglesAreLeftOut) {
    const std::vector<SoilgridTriangle> tris = {
        tri(0, 0, 1, 0, 2, 0, SurfaceType::MUD),  // corners on one line
        tri(5, 5, 5, 5, 5, 5, SurfaceType::MUD),  // a point
        tri(0, 1, 10, 1, 0, 11, SurfaceType::GRAVEL),
    };
    Loaded m;
    writeAndLoad(tris, m);
    EXPECT_EQ(m.stats.degenerate, 2u);
    EXPECT_EQ(m.tree.surfaceTypeAt({1.5f, 0, 0}, kNone), kNone);
    EXPECT_EQ(m.tree.surfaceTypeAt({-500, 0, 0}, kNone), kNone);
    EXPECT_EQ(m.tree.surfaceTypeAt({1, 0, 2}, kNone), SurfaceType::GRAVEL);
}

TEST(SoilgridWriter, RejectsWhatTheFileCannotHold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<SoilgridTriangle>> bad = {
        {tri(0, 0, 1, 0, 0, 1, 0), tri(0, 0, nan, 0, 0, 1, 0)},
        {tri(0, 0, 1, 0, 0, inf, 0)},
        {tri(0, 0, 1e19f, 0, 0, 1, 0)},
        {tri(0, 0, 1, 0, 0, 1, 256)},
        {tri(0, 0, 1, 0, 0, 1, -1)},
    };
    for (const auto& tris : bad) EXPECT_THROW(writeSoilgrid(tris), std::invalid_argument);
    try {
        writeSoilgrid(bad[0]);
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("triangle 1"), std::string::npos) << e.what();
    }
}

TEST(SoilgridWriter, HugeCoordinatesStayFinite) {
    const float big = kSoilgridMaxCoordinate;
    const std::vector<SoilgridTriangle> tris = {tri(-big, -big, big, -big, -big, big, 4),
                                                tri(0, 0, 1, 0, 0, 1, 5)};
    std::vector<SoilgridTriangle> many(30, tris[1]);
    many.insert(many.begin(), tris[0]);
    Loaded m;
    writeAndLoad(many, m);
    for (const SoilgridNode* n : m.tree.linkedNodes()) {
        EXPECT_TRUE(std::isfinite(n->minX) && std::isfinite(n->maxX) && std::isfinite(n->minY) &&
                    std::isfinite(n->maxY));
    }
    std::mt19937 prng(1);
    expectSameAnswers(m, many, probePoints(prng, many, 2000, 10));
}

}  // namespace
}  // namespace rv

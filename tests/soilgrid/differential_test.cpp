// The pooled reader against the plain reference reader: the same records, links, errors and
// answers on written maps and on crafted, cut and scrambled ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "reference_reader.h"
#include "soilgrid_maps.h"

namespace rv {
namespace {

using namespace testmaps;

constexpr SurfaceType kNone = static_cast<SurfaceType>(-1);

reference::Answer answerOf(const SoilgridNode* start, Vec3 p) {
    try {
        return {start->GetSurfaceType(p, kNone), {}};
    } catch (const SoilgridIndexError& e) {
        return {kNone, std::string(e.what())};
    }
}

std::int64_t ordinal(const reference::Tree& t, const reference::Node* n) {
    for (std::size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].get() == n) return static_cast<std::int64_t>(i);
    return -1;
}
std::int64_t ordinal(const SoilgridTree& t, const SoilgridNode* n) {
    for (std::size_t i = 0; i < t.records().size(); ++i)
        if (t.records()[i].get() == n) return static_cast<std::int64_t>(i);
    return -1;
}

// Probe points: corners and middles of every record's bounds (and the floats either side of
// its corners, where a split line meets the query's grid) and every triangle, points off every
// scale, and some random ones around the whole.
std::vector<Vec3> probes(const reference::Tree& ref, std::mt19937& rng) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vec3> out{{nan, 0, 0}, {0, 0, nan}, {kInf, 0, 0}, {0, 0, -kInf}, {-kMax, 0, kMax}};
    float lo = 0, hi = 1;
    for (const auto& n : ref.nodes) {
        out.push_back({n->minX, 0, n->minY});
        out.push_back({n->maxX, 0, n->maxY});
        out.push_back({n->minX, 0, n->maxY});
        out.push_back({(n->minX + n->maxX) / 2, 0, (n->minY + n->maxY) / 2});
        for (float x : {n->minX, n->maxX})
            for (float z : {n->minY, n->maxY}) {
                out.push_back({std::nextafter(x, -kInf), 0, std::nextafter(z, -kInf)});
                out.push_back({std::nextafter(x, kInf), 0, std::nextafter(z, kInf)});
                out.push_back({std::nextafter(x, -kInf), 0, std::nextafter(z, kInf)});
            }
        if (std::isfinite(n->minX) && std::isfinite(n->maxX)) {
            lo = std::min(lo, n->minX);
            hi = std::max(hi, n->maxX);
        }
        for (const auto& t : n->triangles) {
            out.push_back(t.a);
            out.push_back((t.a + t.b + t.c) / 3.0f);
        }
    }
    std::uniform_real_distribution<float> d(lo - 1, hi + 1);
    for (int i = 0; i < 200; ++i) out.push_back({d(rng), 0, d(rng)});
    return out;
}

void expectSame(std::span<const std::uint8_t> bytes, std::mt19937& rng, const std::string& what) {
    const reference::Tree ref = reference::load(bytes);
    SoilgridTree tree;
    const bool ok = tree.load(bytes);
    ASSERT_EQ(ok, !ref.failed) << what;
    if (ref.failed) {
        ASSERT_TRUE(tree.error()) << what;
        EXPECT_EQ(std::string(tree.error()->what()), ref.error) << what;
    }
    ASSERT_EQ(tree.records().size(), ref.nodes.size()) << what;
    ASSERT_EQ(tree.root() != nullptr, ref.root != nullptr) << what;
    for (std::size_t r = 0; r < ref.nodes.size(); ++r) {
        const reference::Node& a = *ref.nodes[r];
        const SoilgridNode& b = *tree.records()[r];
        ASSERT_EQ(b.id, a.id) << what << ", record " << r;
        EXPECT_EQ(b.currentDepth, a.currentDepth);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(b.minX), std::bit_cast<std::uint32_t>(a.minX));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(b.maxY), std::bit_cast<std::uint32_t>(a.maxY));
        EXPECT_EQ(b.triangleIndexes, a.triangleIndexes) << what << ", record " << r;
        EXPECT_EQ(b.triangles.size(), a.triangles.size()) << what << ", record " << r;
        EXPECT_EQ(b.baseNode, tree.root());
        const auto kids = b.children();
        for (int q = 0; q < 4; ++q)
            ASSERT_EQ(ordinal(tree, kids[q]), ordinal(ref, a.kids[q]))
                << what << ", record " << r << ", quadrant " << q;
    }
    if (!ref.root) return;
    const auto points = probes(ref, rng);
    for (const Vec3& p : points) {
        ASSERT_EQ(answerOf(tree.root(), p), reference::query(ref.root, p, kNone))
            << what << " at (" << p.x << ", " << p.z << ")";
    }
    // Again, backwards: now every leaf and grid cell met has been laid out and worked out.
    for (auto p = points.rbegin(); p != points.rend(); ++p) {
        ASSERT_EQ(answerOf(tree.root(), *p), reference::query(ref.root, *p, kNone))
            << what << " asked again at (" << p->x << ", " << p->z << ")";
    }
    // From every record, linked or not, as a query started there would go.
    for (std::size_t r = 1; r < ref.nodes.size(); ++r)
        for (std::size_t i = 0; i < points.size(); i += 7)
            ASSERT_EQ(answerOf(tree.records()[r].get(), points[i]),
                      reference::query(ref.nodes[r].get(), points[i], kNone))
                << what << ", from record " << r;
}

std::vector<SoilgridTriangle> randomTriangles(std::mt19937& rng, int n, float size) {
    std::uniform_real_distribution<float> d(0, size);
    std::uniform_int_distribution<int> type(0, 255);
    std::vector<SoilgridTriangle> out;
    for (int i = 0; i < n; ++i) {
        const float x = d(rng), z = d(rng);
        std::uniform_real_distribution<float> s(-size / 10, size / 10);
        out.push_back(tri(x, z, x + s(rng), z + s(rng), x + s(rng), z + s(rng), type(rng)));
    }
    return out;
}

// A regular tiling of jittered cells, two triangles a cell, as the benchmark map: leaves meet
// along split lines the query's grid lies across.
std::vector<SoilgridTriangle> tiling(std::mt19937& rng, int n, float cell, float x0, float z0) {
    std::uniform_real_distribution<float> jitter(-0.2f * cell, 0.2f * cell);
    std::vector<Vec3> corners;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            const bool edge = x == 0 || z == 0 || x == n || z == n;
            corners.push_back({x0 + cell * static_cast<float>(x) + (edge ? 0 : jitter(rng)), 0,
                               z0 + cell * static_cast<float>(z) + (edge ? 0 : jitter(rng))});
        }
    std::vector<SoilgridTriangle> out;
    const auto at = [&](int x, int z) {
        return corners[static_cast<std::size_t>(z * (n + 1) + x)];
    };
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const auto type = static_cast<SurfaceType>((x * 7 + z * 3) % 9);
            out.push_back({at(x, z), at(x + 1, z), at(x, z + 1), type});
            out.push_back({at(x + 1, z), at(x + 1, z + 1), at(x, z + 1), type});
        }
    return out;
}

TEST(SoilgridPooledReader, WrittenMapsAnswerAsTheReference) {
    std::mt19937 rng(11);
    for (int n : {1, 5, 30, 200, 3000}) {
        const auto bytes = writeSoilgrid(randomTriangles(rng, n, 100), {.maxTrianglesPerLeaf = 8});
        expectSame(bytes, rng, std::to_string(n) + " written triangles");
    }
    // Tilings at different scales and offsets, the last far from the origin where floats are
    // coarse next to a cell.
    struct Tiling {
        int n;
        float cell, x0, z0;
    };
    for (const Tiling& t : {Tiling{40, 2.0f, 0, 0}, Tiling{33, 0.37f, -5.5f, 3.25f},
                            Tiling{24, 1.0f, 1.0e5f, -3.0e5f}}) {
        const auto bytes = writeSoilgrid(tiling(rng, t.n, t.cell, t.x0, t.z0));
        SoilgridTree tree;
        ASSERT_TRUE(tree.load(bytes));
        EXPECT_GE(tree.gridCellsPerSide(), 16) << t.n << " cells of " << t.cell;
        expectSame(bytes, rng, "a tiling of " + std::to_string(t.n) + " cells a side");
    }
}

// Leaves whose layouts would pass the budget (twice the file): those met once it is spent keep
// answering from their index lists.
TEST(SoilgridPooledReader, LeavesPastTheLayoutBudgetAnswerAsTheReference) {
    std::mt19937 rng(17);
    std::vector<SoilgridTriangle> tris = randomTriangles(rng, 40, 8);
    std::vector<SoilgridRecord> records{record(1, 0, 0, 8, 0, 8, {2, 3, 4, 5}, {}, tris)};
    std::uniform_int_distribution<std::int32_t> pick(0, 39);
    for (int q = 0; q < 4; ++q) {
        const float x0 = q % 2 ? 4.0f : 0.0f, z0 = q < 2 ? 4.0f : 0.0f;
        std::vector<std::int32_t> indexes(3000);
        for (auto& i : indexes) i = pick(rng);
        records.push_back(record(2 + q, 1, x0, x0 + 4, z0, z0 + 4, {}, indexes));
    }
    expectSame(map(records), rng, "four leaves of 3000 references");
}

// Records built at random from a few ids, so that links go every way the format allows:
// several parents, several quadrants, children before parents, records nobody announces, bad
// indexes, later depth-0 tables; then cut and scrambled.
std::vector<std::uint8_t> craftedMap(std::mt19937& rng, bool wideIds, bool many) {
    std::uniform_int_distribution<int> small(0, 9);
    std::uniform_int_distribution<std::int32_t> wide(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> idPool;
    for (int i = 0; i < (many ? 40 : 8); ++i) idPool.push_back(wideIds ? wide(rng) : i + 1);
    auto someId = [&] {
        if (small(rng) < 3) return 0;
        const std::size_t pick = many ? rng() : static_cast<std::size_t>(small(rng));
        return idPool[pick % idPool.size()];
    };
    std::uniform_real_distribution<float> coord(-2, 12);
    // Now and then a bound no box should have.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -0.0f};
    auto bound = [&] {
        if (!many) return coord(rng);
        return small(rng) == 0 && small(rng) < 2 ? odd[rng() % 4] : coord(rng);
    };
    std::vector<SoilgridRecord> records;
    const int count = 1 + small(rng) * (many ? 6 : 2);
    for (int r = 0; r < count; ++r) {
        float x0 = bound(), x1 = bound(), z0 = bound(), z1 = bound();
        if (small(rng) < 7) {
            if (x0 > x1) std::swap(x0, x1);
            if (z0 > z1) std::swap(z0, z1);
        }
        std::vector<std::int32_t> indexes;
        if (small(rng) < 5 && !(many && r == 0)) {
            const int k = 1 + small(rng);
            for (int i = 0; i < k; ++i)
                indexes.push_back(small(rng) == 0 ? small(rng) + 20 : small(rng) % 6);
        }
        const int depth = r == 0 || small(rng) == 0 ? 0 : 1 + small(rng) % 3;
        std::vector<SoilgridTriangle> tris;
        if (depth == 0) tris = randomTriangles(rng, 1 + small(rng) % 6, 10);
        if (!many) {
            records.push_back(record(r == 0 ? 1 : someId(), depth, x0, x1, z0, z1,
                                     {someId(), someId(), someId(), someId()}, indexes, tris));
            continue;
        }
        // Mostly ids in turn announcing ids a little later, so that many records are linked.
        auto later = [&] {
            if (small(rng) < 2) return someId();
            return idPool[static_cast<std::size_t>(r + 1 + static_cast<int>(rng() % 6)) %
                          idPool.size()];
        };
        const std::int32_t id = r == 0 ? idPool[0]
                                : small(rng) < 8
                                    ? idPool[static_cast<std::size_t>(r) % idPool.size()]
                                    : someId();
        records.push_back(
            record(id, depth, x0, x1, z0, z1, {later(), later(), later(), later()}, indexes, tris));
    }
    auto bytes = map(records);
    if (small(rng) < 3) bytes.resize(1 + static_cast<std::size_t>(rng() % bytes.size()));
    if (small(rng) < 2) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    return bytes;
}

TEST(SoilgridPooledReader, CraftedMapsLoadAndAnswerAsTheReference) {
    std::mt19937 rng(5);
    for (int i = 0; i < 1500; ++i) {
        const bool wide = i % 3 == 0;
        const auto bytes = craftedMap(rng, wide, false);
        expectSame(bytes, rng, "crafted map " + std::to_string(i) + (wide ? " (wide ids)" : ""));
        if (HasFatalFailure()) return;
    }
}

// Up to 55 records over 40 ids, bounds now and then NaN, infinite or -0: enough linked leaves
// for the query to start from its grid, over boxes that overlap, invert and run off to infinity.
TEST(SoilgridPooledReader, CraftedMapsWithManyRecordsAnswerAsTheReference) {
    std::mt19937 rng(23);
    int gridded = 0;
    for (int i = 0; i < 600; ++i) {
        const bool wide = i % 3 == 0;
        const auto bytes = craftedMap(rng, wide, true);
        expectSame(
            bytes, rng,
            "crafted map " + std::to_string(i) + " of many records" + (wide ? " (wide ids)" : ""));
        if (HasFatalFailure()) return;
        SoilgridTree tree;
        tree.load(bytes);
        gridded += tree.gridCellsPerSide() > 0;
    }
    EXPECT_GE(gridded, 50);  // the grid is really tried
}

TEST(SoilgridPooledReader, EveryCutOfAWrittenMapFailsAsTheReference) {
    std::mt19937 rng(3);
    const auto full = writeSoilgrid(randomTriangles(rng, 60, 50), {.maxTrianglesPerLeaf = 4});
    for (std::size_t len = 0; len <= full.size(); ++len) {
        expectSame(std::span(full.data(), len), rng, "cut at " + std::to_string(len));
        if (HasFatalFailure()) return;
    }
}

// The index array is read in one copy on little-endian hosts; the value-by-value reading of
// big-endian hosts must give the same numbers.
TEST(SoilgridPooledReader, OneCopyAndPortableIndexReadsAgree) {
    std::mt19937 rng(9);
    for (std::size_t n : {0u, 1u, 3u, 1000u}) {
        std::vector<std::uint8_t> raw(n * 4);
        for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
        if (n) raw[0] = 0x80, raw[1] = 0x00, raw[2] = 0x00, raw[3] = 0xFF;  // negative value
        std::vector<std::int32_t> fast(n), portable(n);
        soilgridReadLe32(fast.data(), raw.data(), n);
        soilgridReadLe32Portable(portable.data(), raw.data(), n);
        EXPECT_EQ(fast, portable) << n;
        if (n) {
            EXPECT_EQ(portable[0], static_cast<std::int32_t>(0xFF000080u));
        }
    }
}

}  // namespace
}  // namespace rv

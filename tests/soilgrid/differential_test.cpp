// The pooled reader against the plain reference reader: the same records, links, errors and
// answers on written maps and on crafted, cut and scrambled ones.
#include <gtest/gtest.h>

#include <cmath>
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

// Probe points: corners and middles of every record's bounds and every triangle, and some
// random ones around the whole.
std::vector<Vec3> probes(const reference::Tree& ref, std::mt19937& rng) {
    std::vector<Vec3> out;
    float lo = 0, hi = 1;
    for (const auto& n : ref.nodes) {
        out.push_back({n->minX, 0, n->minY});
        out.push_back({n->maxX, 0, n->maxY});
        out.push_back({n->minX, 0, n->maxY});
        out.push_back({(n->minX + n->maxX) / 2, 0, (n->minY + n->maxY) / 2});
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

TEST(SoilgridPooledReader, WrittenMapsAnswerAsTheReference) {
    std::mt19937 rng(11);
    for (int n : {1, 5, 30, 200, 3000}) {
        const auto bytes = writeSoilgrid(randomTriangles(rng, n, 100), {.maxTrianglesPerLeaf = 8});
        expectSame(bytes, rng, std::to_string(n) + " written triangles");
    }
}

// Records built at random from a few ids, so that links go every way the format allows:
// several parents, several quadrants, children before parents, records nobody announces, bad
// indexes, later depth-0 tables; then cut and scrambled.
std::vector<std::uint8_t> craftedMap(std::mt19937& rng, bool wideIds) {
    std::uniform_int_distribution<int> small(0, 9);
    std::uniform_int_distribution<std::int32_t> wide(std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max());
    std::vector<std::int32_t> idPool;
    for (int i = 0; i < 8; ++i) idPool.push_back(wideIds ? wide(rng) : i + 1);
    auto someId = [&] {
        return small(rng) < 3 ? 0 : idPool[static_cast<std::size_t>(small(rng)) % idPool.size()];
    };
    std::uniform_real_distribution<float> coord(-2, 12);
    std::vector<SoilgridRecord> records;
    const int count = 1 + small(rng) * 2;
    for (int r = 0; r < count; ++r) {
        float x0 = coord(rng), x1 = coord(rng), z0 = coord(rng), z1 = coord(rng);
        if (small(rng) < 7) {
            if (x0 > x1) std::swap(x0, x1);
            if (z0 > z1) std::swap(z0, z1);
        }
        std::vector<std::int32_t> indexes;
        if (small(rng) < 5) {
            const int k = 1 + small(rng);
            for (int i = 0; i < k; ++i)
                indexes.push_back(small(rng) == 0 ? small(rng) + 20 : small(rng) % 6);
        }
        const int depth = r == 0 || small(rng) == 0 ? 0 : 1 + small(rng) % 3;
        std::vector<SoilgridTriangle> tris;
        if (depth == 0) tris = randomTriangles(rng, 1 + small(rng) % 6, 10);
        records.push_back(record(r == 0 ? 1 : someId(), depth, x0, x1, z0, z1,
                                 {someId(), someId(), someId(), someId()}, indexes, tris));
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
        const auto bytes = craftedMap(rng, wide);
        expectSame(bytes, rng, "crafted map " + std::to_string(i) + (wide ? " (wide ids)" : ""));
        if (HasFatalFailure()) return;
    }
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

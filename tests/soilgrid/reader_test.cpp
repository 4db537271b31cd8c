// Loading ground-type maps: byte layout, truncation, forged counts and how records link.
#include <gtest/gtest.h>

#include <cstring>

#include "soilgrid_maps.h"

namespace rv {
namespace {

using namespace testmaps;

// Splits v into four bytes, lowest first, by casting shifted copies down to eight bits: 0x0A0B0C0D
// becomes 0D 0C 0B 0A. The shifts work on the value, so the result is the same whatever the byte
// order of the host.
std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
// Copies the bits of the float into an integer and lets le32 order them: 10.0f has the bits
// 0x41200000 and comes out as 00 00 20 41.
std::vector<std::uint8_t> lef(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return le32(u);
}

TEST(SoilgridReader, SeventyEightByteMapAsWrittenByHand) {
    std::vector<std::uint8_t> bytes{0x5a};  // the lead byte is not interpreted
    auto put = [&](std::vector<std::uint8_t> v) { bytes.insert(bytes.end(), v.begin(), v.end()); };
    put(le32(1));   // id
    put(le32(0));   // depth
    put(lef(0));    // minX
    put(lef(10));   // maxX
    put(lef(0));    // minY
    put(lef(10));   // maxY
    // The four child ids follow the bounds; 0 in a slot means no child there.
    for (int i = 0; i < 4; ++i) put(le32(0));
    put(le32(1));   // T
    for (float f : {0.f, 0.f, 10.f, 0.f, 0.f, 10.f}) put(lef(f));
    bytes.push_back(2);  // GRAVEL
    put(le32(1));   // K
    put(le32(0));   // index 0
    // 1 lead byte, 40 bytes from the id to the last child id, 4 for T, 25 for one triangle, 4 for
    // K and 4 for one index make 78. The offsets patched in other tests, such as 41 for T and 70
    // for K, come from this sum.
    ASSERT_EQ(bytes.size(), 78u);

    // The test builder must write the same bytes, apart from the lead byte.
    auto built = gravelMap();
    built[0] = 0x5a;
    EXPECT_EQ(built, bytes);

    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes)) << tree.error()->what();
    const SoilgridNode* root = tree.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree.records().size(), 1u);
    EXPECT_EQ(root->baseNode, root);
    EXPECT_EQ(root->id, 1);
    EXPECT_EQ(root->currentDepth, 0);
    EXPECT_EQ(root->minX, 0.0f);
    EXPECT_EQ(root->maxY, 10.0f);
    for (auto* child : root->children()) EXPECT_EQ(child, nullptr);
    ASSERT_EQ(root->triangles.size(), 1u);
    // Corners are stored as x and z pairs, so the y of each one has to come back as 0.
    EXPECT_EQ(root->triangles[0], (SoilgridTriangle{{0, 0, 0}, {10, 0, 0}, {0, 0, 10},
                                                     SurfaceType::GRAVEL}));
    EXPECT_EQ(root->triangleIndexes, std::vector<std::int32_t>{0});
    EXPECT_EQ(root->triangleCount(), 1);
    EXPECT_EQ(root->ToString(), "depth: 0, triangles: 1");
}

// An empty buffer fails before a record is begun, hence record -1, while a lone lead byte is a
// valid map without a root. Queries on that map return the caller's fallback.
TEST(SoilgridReader, TinyResources) {
    SoilgridTree tree;
    EXPECT_FALSE(tree.load({}));
    ASSERT_TRUE(tree.error());
    EXPECT_EQ(tree.error()->offset(), 0);
    EXPECT_EQ(tree.error()->record(), -1);
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_NE(std::string(tree.error()->what()).find("lead byte"), std::string::npos);

    const std::uint8_t one[] = {7};
    EXPECT_TRUE(tree.load(one));
    EXPECT_FALSE(tree.error());
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_EQ(tree.surfaceTypeAt({1, 0, 1}, SurfaceType::SNOW), SurfaceType::SNOW);
}

// The table holds two triangles, yet the indexes 5 and 3 load without error: loading does not
// compare indexes with the table size. Repeats and order are kept, and triangleCount() gives the
// number of indexes, 5, not the 2 of the table.
TEST(SoilgridReader, RootOnlyWithManyIndexes) {
    auto bytes = map({record(9, 0, 0, 1, 0, 1, {}, {0, 0, 1, 5, 3},
                             {tri(0, 0, 1, 0, 0, 1, 0), tri(0, 0, 1, 0, 0, 1, 1)})});
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes));
    EXPECT_EQ(tree.root()->triangleCount(), 5);
    EXPECT_EQ(tree.root()->ToString(), "depth: 0, triangles: 5");
    EXPECT_EQ(tree.root()->triangleIndexes, (std::vector<std::int32_t>{0, 0, 1, 5, 3}));
}

TEST(SoilgridReader, ValuesAreLittleEndian) {
    auto bytes = gravelMap();
    // minX of the root sits at 1 + 8.
    const std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
    std::memcpy(bytes.data() + 9, one, 4);
    // Four different bytes make the order visible: read the other way round, the id would be
    // 0x01020304.
    const std::uint8_t id[] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(bytes.data() + 1, id, 4);
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes));
    EXPECT_EQ(tree.root()->minX, 1.0f);
    EXPECT_EQ(tree.root()->id, 0x04030201);
}

// The type is the last byte of the triangle: 1 lead byte, 44 bytes up to the end of T and 24 for
// six floats put it at offset 69. Values pass through unchanged, so 255 must come back as 255 and
// not as -1 through a signed byte.
TEST(SoilgridReader, TypeBytesKeepTheirValue) {
    for (int value : {0, 7, 8, 50, 99, 100, 119, 120, 255}) {
        auto bytes = gravelMap();
        bytes[1 + 44 + 24] = static_cast<std::uint8_t>(value);
        SoilgridTree tree;
        ASSERT_TRUE(tree.load(bytes));
        EXPECT_EQ(static_cast<int>(tree.root()->triangles[0].type), value);
    }
    auto bytes = gravelMap();
    bytes[1 + 44 + 24] = 100;
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes));
    EXPECT_EQ(tree.root()->triangles[0].type, SurfaceType::CUSTOM01);
}

TEST(SoilgridReader, EveryTruncationOfTheRootFailsAtRecordZero) {
    const auto full = gravelMap();
    // Starts at 2 because a single byte loads as an empty map.
    for (std::size_t len = 2; len < full.size(); ++len) {
        SoilgridTree tree;
        std::span<const std::uint8_t> cut(full.data(), len);
        EXPECT_FALSE(tree.load(cut)) << len;
        ASSERT_TRUE(tree.error()) << len;
        EXPECT_EQ(tree.error()->record(), 0) << len;
        EXPECT_EQ(tree.error()->recordOffset(), 1) << len;
        EXPECT_GE(tree.error()->offset(), 1) << len;
        // The failing offset equals len when the cut falls between two fields: with 5 bytes the id
        // fits and currentDepth fails at offset 5.
        EXPECT_LE(tree.error()->offset(), static_cast<std::int64_t>(len)) << len;
        EXPECT_EQ(tree.root(), nullptr) << len;
        EXPECT_EQ(tree.surfaceTypeAt({1, 0, 1}, SurfaceType::DIRT), SurfaceType::DIRT);
    }
}

TEST(SoilgridReader, ErrorNamesOffsetRecordAndField) {
    // Root announces NW 2 and NE 3; record 2 (id 3) is cut inside its bounds.
    auto bytes = map({record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
                      record(2, 1, 0, 5, 5, 10, {}, {0}),
                      record(3, 1, 5, 10, 5, 10, {}, {0})});
    // The root takes 48 fixed bytes plus a 25-byte triangle, the second record, at depth 1, takes
    // 44 plus one index. The third therefore starts at 1 + 73 + 48 = 122, and its minX, after id
    // and depth, at 130.
    const std::size_t third = 1 + (48 + 25) + (44 + 4);
    bytes.resize(third + 10);  // id, depth, and half of minX
    SoilgridTree tree;
    EXPECT_FALSE(tree.load(bytes));
    const auto& e = *tree.error();
    EXPECT_EQ(e.record(), 2);
    EXPECT_EQ(e.recordOffset(), static_cast<std::int64_t>(third));
    EXPECT_EQ(e.offset(), static_cast<std::int64_t>(third + 8));
    EXPECT_EQ(e.field(), "minX");
    EXPECT_EQ(std::string(e.what()),
              "out-of-range read at offset 130 in record 2 (starting at offset 122), field minX: "
              "4 bytes needed, 2 left");

    // What was linked before the failing record stays and answers queries.
    ASSERT_NE(tree.root(), nullptr);
    ASSERT_NE(tree.root()->NW, nullptr);
    EXPECT_EQ(tree.root()->NW->id, 2);
    EXPECT_EQ(tree.root()->NE, nullptr);
    // (1, 6) lies within the NW bounds and in the root's triangle. (6, 1) lies in that triangle
    // too, but the root has no indexes of its own and no linked child covers the point, so the
    // fallback comes back.
    EXPECT_EQ(tree.surfaceTypeAt({1, 0, 6}, SurfaceType::DIRT), SurfaceType::GRAVEL);
    EXPECT_EQ(tree.surfaceTypeAt({6, 0, 1}, SurfaceType::DIRT), SurfaceType::DIRT);
}

// The second record starts at offset 78 and needs 4 bytes for its id with 3 left. The root was
// complete by then, so it stays usable although load returns false.
TEST(SoilgridReader, TrailingBytesTooFewForARecord) {
    auto bytes = gravelMap();
    bytes.insert(bytes.end(), {1, 2, 3});
    SoilgridTree tree;
    EXPECT_FALSE(tree.load(bytes));
    EXPECT_EQ(tree.error()->record(), 1);
    EXPECT_EQ(tree.error()->field(), "id");
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_EQ(tree.surfaceTypeAt({1, 0, 1}, SurfaceType::DIRT), SurfaceType::GRAVEL);
}

// Counts that cannot fit in what is left fail at once, before anything is reserved for them.
TEST(SoilgridReader, ForgedCountsFailWithoutAllocating) {
    struct Case {
        std::size_t at;  // offset of the count in the 78-byte map
        std::uint32_t value;
        const char* field;
        std::int64_t needed;
    };
    // 0x40000000 indexes of 4 bytes are 2^32 bytes, which would wrap to 0 in 32 bits and seem to
    // fit; the ll operands keep the expected sizes in 64 bits. A T of 2 is just one too many: 50
    // bytes wanted at offset 45, 33 left.
    const Case cases[] = {
        {41, 0x7fffffff, "triangle records", 25ll * 0x7fffffff},
        {41, 2, "triangle records", 50},
        {70, 0x7fffffff, "triangle indexes", 4ll * 0x7fffffff},
        {70, 0x40000000, "triangle indexes", 4ll * 0x40000000},
    };
    for (const Case& c : cases) {
        auto bytes = gravelMap();
        auto v = le32(c.value);
        std::copy(v.begin(), v.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
        SoilgridTree tree;
        EXPECT_FALSE(tree.load(bytes)) << c.field;
        EXPECT_EQ(tree.error()->field(), c.field);
        EXPECT_EQ(tree.error()->needed(), c.needed) << c.field;
        EXPECT_EQ(tree.root(), nullptr);
    }
}

// With no triangles, K follows T directly. Counts of -5 act like 0: nothing is read for them, and
// the record ends right after K, which is also the end of the buffer.
TEST(SoilgridReader, NegativeCountsReadNothing) {
    auto bytes = map({record(1, 0, 0, 10, 0, 10)});
    // T at 41 and K at 45 of a root with no triangles and no indexes.
    auto t = le32(static_cast<std::uint32_t>(-5));
    std::copy(t.begin(), t.end(), bytes.begin() + 41);
    std::copy(t.begin(), t.end(), bytes.begin() + 45);
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes));
    EXPECT_TRUE(tree.root()->triangles.empty());
    EXPECT_EQ(tree.root()->triangleCount(), 0);
}

TEST(SoilgridReader, DeeperRecordsHaveNoTriangleBlock) {
    // Depth 1: the int32 at offset 40 is K.
    auto bytes = map({record(1, 0, 0, 10, 0, 10, {2, 0, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
                      record(2, 1, 0, 10, 0, 10, {}, {0, 0, 0})});
    // 1 lead byte, 73 for the root with its triangle, 44 for a child without a T field and 12 for
    // three indexes.
    ASSERT_EQ(bytes.size(), 1u + 73 + 44 + 12);
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes));
    ASSERT_NE(tree.root()->NW, nullptr);
    EXPECT_EQ(tree.root()->NW->triangleCount(), 3);
    EXPECT_TRUE(tree.root()->NW->triangles.empty());
    EXPECT_EQ(tree.root()->NW->baseNode, tree.root());
}

// The child has depth 0, so its T and its triangles must be read to reach its K. Its type 5
// differs from the root's 2, which shows in whose table index 0 is looked up.
TEST(SoilgridReader, LaterDepthZeroRecordReadsAnUnusedTable) {
    auto bytes =
        map({record(1, 0, 0, 10, 0, 10, {2, 0, 0, 0}, {}, {tri(0, 0, 10, 0, 0, 10, 2)}),
             record(2, 0, 0, 10, 0, 10, {}, {0}, {tri(0, 0, 10, 0, 0, 10, 5)})});
    SoilgridTree tree;
    ASSERT_TRUE(tree.load(bytes));
    const SoilgridNode* nw = tree.root()->NW;
    ASSERT_NE(nw, nullptr);
    EXPECT_EQ(nw->triangles.size(), 1u);
    // The query reads the root's table, not the child's own.
    EXPECT_EQ(tree.surfaceTypeAt({1, 0, 1}, SurfaceType::DIRT), SurfaceType::GRAVEL);
}

// An id waits under its quadrant from the record that announces it until a later record carries
// it, so a child has to come after its parent in the file.
TEST(SoilgridReader, LinkingFollowsFileOrder) {
    const auto T = tri(0, 0, 10, 0, 0, 10, 2);
    struct Expect {
        const char* name;
        std::vector<SoilgridRecord> records;
        // per record ordinal: ids of NW, NE, SW, SE links (0: none)
        std::vector<std::array<int, 4>> links;
    };
    const Expect cases[] = {
        {"child before its parent stays unlinked",
         {record(1, 0, 0, 10, 0, 10, {0, 0, 0, 0}, {}, {T}), record(5, 1, 0, 5, 0, 5),
          record(4, 1, 0, 10, 0, 10, {5, 0, 0, 0})},
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"two parents announce id 7 under NE: the later one gets it",
         {record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {T}), record(2, 1, 0, 5, 0, 5, {0, 7, 0, 0}),
          record(3, 1, 5, 10, 0, 5, {0, 7, 0, 0}), record(7, 2, 0, 1, 0, 1)},
         {{2, 3, 0, 0}, {0, 0, 0, 0}, {0, 7, 0, 0}, {0, 0, 0, 0}}},
        {"an id under two quadrants is linked under both",
         {record(1, 0, 0, 10, 0, 10, {6, 0, 0, 6}, {}, {T}), record(6, 1, 0, 5, 0, 5)},
         {{6, 0, 0, 6}, {0, 0, 0, 0}}},
        {"an id under two parents' quadrants is linked under both",
         {record(1, 0, 0, 10, 0, 10, {2, 3, 0, 0}, {}, {T}), record(2, 1, 0, 5, 0, 5, {0, 0, 8, 0}),
          record(3, 1, 0, 5, 0, 5, {0, 0, 0, 8}), record(8, 2, 0, 1, 0, 1)},
         {{2, 3, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 8}, {0, 0, 0, 0}}},
        {"a record of id 0 is never a child",
         {record(1, 0, 0, 10, 0, 10, {0, 0, 0, 0}, {}, {T}), record(0, 1, 0, 5, 0, 5)},
         {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"a record nobody announced is read and left out",
         {record(1, 0, 0, 10, 0, 10, {2, 0, 0, 0}, {}, {T}), record(9, 1, 0, 5, 0, 5),
          record(2, 1, 0, 5, 0, 5)},
         {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"a link is used once: a second record of the same id stays out",
         {record(1, 0, 0, 10, 0, 10, {2, 0, 0, 0}, {}, {T}), record(2, 1, 0, 5, 0, 5),
          record(2, 1, 0, 5, 0, 5)},
         {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Expect& c : cases) {
        SoilgridTree tree;
        ASSERT_TRUE(tree.load(map(c.records))) << c.name;
        ASSERT_EQ(tree.records().size(), c.records.size()) << c.name;
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            auto links = tree.records()[r]->children();
            for (int q = 0; q < 4; ++q) {
                EXPECT_EQ(links[q] ? links[q]->id : 0, c.links[r][q])
                    << c.name << ", record " << r << ", quadrant " << q;
            }
        }
        // Both later records carry id 2, so the ids compared above cannot tell them apart; the
        // pointer shows that the earlier one holds the link.
        if (std::string(c.name).starts_with("a link is used once")) {
            EXPECT_EQ(tree.root()->NW, tree.records()[1].get());
        }
        if (std::string(c.name).starts_with("two parents")) {
            EXPECT_EQ(tree.records()[2]->NE, tree.records()[3].get());
        }
    }
}

}  // namespace
}  // namespace rv

// What a hostile map costs: memory in proportion to its size, and a refusal at once for one
// beyond the largest map read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "soilgrid_maps.h"

// The replacement functions below pair malloc with free; the compiler cannot see that they
// replace the global ones.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Off except around the measured calls, because the replaced operators serve the whole program,
// the test framework and the building of the maps included.
std::atomic<bool> gCounting{false};
// Sum of the sizes requested while counting is on. The deletes below subtract nothing, so this can
// exceed what is live at any moment but never falls short of it.
std::atomic<std::size_t> gAllocated{0};
}  // namespace

// Counts the bytes asked for while a test has counting on.
void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocated += size;
    // malloc may answer a request for 0 bytes with null, which would be taken for exhausted memory
    // here, so at least one byte is asked for.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwarding counts an array once, in the scalar form.
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocated += size;
    const std::size_t a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 40 bytes at
    // alignment 32 become 64. The counter above takes the 40.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
// Memory from malloc and from aligned_alloc both goes back through free, so every form of delete
// here has the same body.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace rv {
namespace {

using namespace testmaps;

// Bytes allocated by one load of `bytes` (a bound on what it holds at its peak).
std::size_t allocatedByLoad(std::span<const std::uint8_t> bytes, SoilgridTree& tree) {
    // The caller owns the tree, so it can still inspect the root or the error after the
    // measurement. The input bytes also exist before counting starts and are not part of the
    // result.
    gAllocated = 0;
    gCounting = true;
    tree.load(bytes);
    gCounting = false;
    return gAllocated;
}

// A depth-0 root with id 1 and then `length` nodes, each linked from the first child slot of the
// one before. For length 3 the ids are 2, 3 and 4, and only 4 holds an index. The huge bounds let
// a query near the origin descend to the end.
std::vector<std::uint8_t> chainMap(int length) {
    std::vector<SoilgridRecord> records{
        record(1, 0, -1e9f, 1e9f, -1e9f, 1e9f, {2, 0, 0, 0}, {}, {tri(0, 0, 1, 0, 0, 1, 2)})};
    for (int id = 2; id < 2 + length; ++id) {
        const bool last = id + 1 == 2 + length;
        records.push_back(
            record(id, 1, -1e9f, 1e9f, -1e9f, 1e9f, {last ? 0 : id + 1, 0, 0, 0},
                   last ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{}));
    }
    return map(records);
}

// A full quadtree over 0..1 whose leaves, `depth` levels down, each hold one index.
std::vector<std::uint8_t> fullTreeMap(int depth) {
    struct Box {
        float x0, x1, z0, z1;
    };
    // Serves as a breadth-first queue that grows while the loop below walks it; the box at
    // position k gets id k + 1.
    std::vector<Box> boxes{{0, 1, 0, 1}};
    std::size_t inner = 0;
    // Adds up the levels above the leaves: depth 6 gives 1 + 4 + 16 + 64 + 256 + 1024 = 1365 inner
    // nodes, followed by 4096 leaves.
    for (int level = 0, width = 1; level < depth; ++level, width *= 4) inner += width;
    std::vector<SoilgridRecord> records;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        // A copy, since the push_backs below may move the vector's storage and would leave a
        // reference dangling.
        const Box b = boxes[k];
        const auto id = static_cast<std::int32_t>(k + 1);
        if (k < inner) {
            const float mx = (b.x0 + b.x1) / 2, mz = (b.z0 + b.z1) / 2;
            boxes.push_back({b.x0, mx, mz, b.z1});
            boxes.push_back({mx, b.x1, mz, b.z1});
            boxes.push_back({b.x0, mx, b.z0, mz});
            boxes.push_back({mx, b.x1, b.z0, mz});
            // Each earlier inner box appended four, so the children of box k sit at positions 4k +
            // 1 to 4k + 4, one less than their ids. Box 0 links ids 2 to 5, box 1 ids 6 to 9.
            const std::int32_t first = static_cast<std::int32_t>(4 * k + 2);
            // Only the root is at depth 0 and carries the triangle table; index 0 in each leaf
            // refers to its single triangle.
            records.push_back(record(
                id, k == 0 ? 0 : 1, b.x0, b.x1, b.z0, b.z1,
                {first, first + 1, first + 2, first + 3}, {},
                k == 0 ? std::vector{tri(0, 0, 1, 0, 0, 1, 2)} : std::vector<SoilgridTriangle>{}));
        } else {
            records.push_back(record(id, 1, b.x0, b.x1, b.z0, b.z1, {}, {0}));
        }
    }
    return map(records);
}

TEST(SoilgridLimits, MemoryStaysInProportionToTheFile) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // Many records, each announcing four ids nobody else uses: the pending links.
        std::vector<SoilgridRecord> r{record(1, 0, 0, 1, 0, 1, {}, {}, {tri(0, 0, 1, 0, 0, 1, 0)})};
        // The ids range from negative values to two billion, so storage sized by the largest id
        // instead of by the number of links would break the bound.
        for (int i = 0; i < 20000; ++i)
            r.push_back(record(i + 2, 1, 0, 1, 0, 1,
                               {i * 4 + 100000, -i * 4 - 7, (i * 4 + 1) * 1000, 2000000000 - i}));
        cases.push_back({"records announcing far-apart ids", map(r)});
    }
    {
        std::vector<SoilgridRecord> r{record(1, 0, 0, 1, 0, 1, {}, {}, {tri(0, 0, 1, 0, 0, 1, 0)})};
        // All these records repeat id 0, and the root before them must still be found.
        for (int i = 0; i < 20000; ++i) r.push_back(record(0, 0, 0, 1, 0, 1));
        cases.push_back({"depth-0 records with empty tables", map(r)});
    }
    cases.push_back({"a chain of 20000 inner nodes", chainMap(20000)});
    {
        std::vector<SoilgridTriangle> tris(50000, tri(0, 0, 1, 0, 0, 1, 3));
        cases.push_back(
            {"a table of 50000 triangles", map({record(1, 0, 0, 1, 0, 1, {}, {0}, tris)})});
    }
    cases.push_back({"a full quadtree of 4096 one-index leaves", fullTreeMap(6)});
    cases.push_back({"one leaf of 200000 indexes",
                     map({record(1, 0, 0, 1, 0, 1, {}, std::vector<std::int32_t>(200000, 0),
                                 {tri(0, 0, 1, 0, 0, 1, 3)})})});
    // A fresh tree for each case keeps storage left from an earlier load out of the count. The
    // constant 4096 covers fixed costs that a small file could not.
    for (const Case& c : cases) {
        SoilgridTree tree;
        const std::size_t used = allocatedByLoad(c.bytes, tree);
        EXPECT_TRUE(tree.root()) << c.name;
        EXPECT_LE(used, 8 * c.bytes.size() + 4096)
            << c.name << ": " << used << " bytes for a file of " << c.bytes.size();
    }

    // Queries make the grid (at most a quarter of the file) and lay out each leaf they reach
    // (at most twice the file): here every leaf is reached.
    const auto bytes = fullTreeMap(6);
    SoilgridTree tree;
    allocatedByLoad(bytes, tree);
    // Reset after the load, so that only what the queries allocate is measured.
    gAllocated = 0;
    gCounting = true;
    ASSERT_GT(tree.gridCellsPerSide(), 0);
    // The leaves form a 64 by 64 pattern, so 128 samples a side put four in each leaf. The half
    // step keeps every sample off the leaf boundaries.
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j)
            tree.surfaceTypeAt(
                {(static_cast<float>(i) + 0.5f) / 128, 0, (static_cast<float>(j) + 0.5f) / 128},
                SurfaceType::DIRT);
    gCounting = false;
    // Without this the upper bound would also hold if the queries allocated nothing and the
    // layouts had been made during the load.
    EXPECT_GT(gAllocated, 0u);
    EXPECT_LE(gAllocated, 2 * bytes.size() + bytes.size() / 4 + 4096)
        << "a grid and layouts for a file of " << bytes.size();
}

TEST(SoilgridLimits, ALargerResourceIsRefusedBeforeAnythingIsRead) {
    std::vector<std::uint8_t> huge(static_cast<std::size_t>(kSoilgridMaxBytes) + 1, 0);
    SoilgridTree tree;
    const std::size_t used = allocatedByLoad(huge, tree);
    ASSERT_TRUE(tree.error());
    EXPECT_EQ(tree.error()->field(), "size");
    EXPECT_EQ(tree.error()->needed(), kSoilgridMaxBytes + 1);
    EXPECT_EQ(std::string(tree.error()->what()),
              "the map is 134217729 bytes, more than the largest map read (134217728 bytes)");
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_LT(used, 1024u);  // the message only
    EXPECT_EQ(tree.surfaceTypeAt({0, 0, 0}, SurfaceType::SNOW), SurfaceType::SNOW);

    // At the limit it is read as usual: a root whose index list runs past the end.
    huge.pop_back();
    const auto root = map({record(1, 0, 0, 1, 0, 1, {}, {}, {})});
    std::copy(root.begin(), root.end(), huge.begin());
    // The smallest count of four-byte indexes that does not fit in the bytes left: with 10 left it
    // would be 10 / 4 + 1 = 3, needing 12.
    const std::uint32_t k = static_cast<std::uint32_t>((huge.size() - root.size()) / 4 + 1);
    // Overwrites the root's index count, low byte first.
    for (int b = 0; b < 4; ++b) huge[45 + b] = static_cast<std::uint8_t>(k >> (8 * b));
    tree.load(huge);
    ASSERT_TRUE(tree.error());
    EXPECT_EQ(tree.error()->field(), "triangle indexes");
    // The root was built with an empty index list at its end, so everything after its bytes is
    // available to the list.
    EXPECT_EQ(tree.error()->available(),
              kSoilgridMaxBytes - static_cast<std::int64_t>(root.size()));
}

// The worst query a crafted tree allows is what the drawing tool bounds its work by.
TEST(SoilgridLimits, WorstQueryCostFollowsTheDeepestPath) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t cost;
    };
    const auto T = tri(0, 0, 1, 0, 0, 1, 0);
    // An inner node costs 1 and a leaf 1 plus its number of indexes; the result is the dearest
    // path from the root. In the two-branch case the paths below the root cost 2 and 1 + 3, giving
    // 5 in total. With 50 indexes in the shallow leaf, its 51 beats 4.
    const Case cases[] = {
        {"no tree", {7}, 0},
        {"a leaf root", map({record(1, 0, 0, 1, 0, 1, {}, {0, 0, 0}, {T})}), 4},
        {"an empty inner root", map({record(1, 0, 0, 1, 0, 1, {}, {}, {T})}), 1},
        {"a chain of 1000", chainMap(1000), 1 + 999 + 2},
        {"the longer of two branches",
         map({record(1, 0, 0, 1, 0, 1, {2, 3, 0, 0}, {}, {T}), record(2, 1, 0, 1, 0, 1, {}, {0}),
              record(3, 1, 0, 1, 0, 1, {0, 0, 0, 4}), record(4, 2, 0, 1, 0, 1, {}, {0, 0})}),
         1 + 1 + 3},
        {"a wide leaf beats a deep path",
         map({record(1, 0, 0, 1, 0, 1, {2, 3, 0, 0}, {}, {T}),
              record(2, 1, 0, 1, 0, 1, {}, std::vector<std::int32_t>(50, 0)),
              record(3, 1, 0, 1, 0, 1, {0, 0, 0, 4}), record(4, 2, 0, 1, 0, 1, {}, {0, 0})}),
         1 + 51},
    };
    // The result of load is not checked, because the first case is meant to leave no tree and must
    // then cost 0.
    for (const Case& c : cases) {
        SoilgridTree tree;
        tree.load(c.bytes);
        EXPECT_EQ(tree.worstQueryCost(), c.cost) << c.name;
    }
}

}  // namespace
}  // namespace rv

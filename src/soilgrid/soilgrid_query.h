#pragma once
// What a loaded tree's query reads (internal to src/soilgrid): the linked inner nodes with their
// children's bounds side by side, a grid over the root that sends most points straight to their
// leaf, and each leaf's triangles laid out for a lane-wise point test. The grid cells and the leaf
// layouts are filled on first use, so loading stays a pass over the bytes; see docs/soilgrid.md
// "Queries". That lazy state makes a tree safe to query from one thread at a time only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "soilgrid/soilgrid_node.h"

namespace rv {

// Children's bounds side by side, so one query level reads one 64-byte line of bounds and the
// line after it. An absent child's bounds are NaN, which no point is inside.
struct alignas(64) SoilgridInner {
    float minX[4], maxX[4], minY[4], maxY[4];
    // >= 0: an inner child, inner[child]; < 0: a leaf, leaves[-1 - child].
    std::int32_t child[4];
};

// One linked leaf (a node with at least one index), once however many parents it has.
struct SoilgridLeaf {
    const SoilgridNode* node;
    std::uint32_t count;  // its references
    bool inTable;         // every index inside the table (checked at load)
    mutable bool tried = false;             // a layout was asked for
    mutable const float* lanes = nullptr;   // its layout, once made
};

struct SoilgridQuery {
    std::vector<SoilgridInner> inner;  // breadth first from the root, which is inner[0]
    std::vector<SoilgridLeaf> leaves;
    const SoilgridTriangle* table = nullptr;

    // The grid: `cells` × `cells` over the box of the root's children, x cells counted from the
    // right (a point on a boundary goes left, as the west quadrants come first), z cells from the
    // bottom (a boundary goes up, as the north quadrants come first).
    std::int32_t cells = 0;  // 0: no grid
    float gridMaxX = 0, gridMinZ = 0, scaleX = 0, scaleZ = 0;
    // startX[i]: the least float whose column is i or more (i = 0 .. cells); the same for z.
    std::vector<float> startX, startZ;
    mutable std::unique_ptr<std::int32_t[]> grid;  // what each cell decides, kUnknown at first

    // Leaf layouts, made on a leaf's first query, up to a budget in proportion to the file: carved
    // from chunks allocated as they fill (a large leaf gets a block of its own), so a load
    // allocates none of it.
    static constexpr std::size_t kChunkFloats = 16384;
    std::size_t budgetFloats = 0;
    mutable std::vector<std::unique_ptr<float[]>> chunks;
    mutable float* chunkNext = nullptr;
    mutable std::size_t chunkLeft = 0, allocatedFloats = 0;

    static constexpr std::int32_t kUnknown = INT32_MIN;      // not worked out yet
    static constexpr std::int32_t kNothing = INT32_MIN + 1;  // no child holds any point of it

    // Sets up the grid and the layout budget once inner and leaves are filled.
    void prepare(std::size_t fileBytes);

    SurfaceType fromRoot(Vec3 position, SurfaceType defaultType) const;
    SurfaceType descend(std::int32_t at, Vec3 position, SurfaceType defaultType) const;
    SurfaceType leafAnswer(const SoilgridLeaf& leaf, Vec3 position, SurfaceType defaultType) const;

    // Column and row of a point: -1 before the first, `cells` past the last (NaN: outside).
    std::int32_t columnOf(float x) const;
    std::int32_t rowOf(float z) const;

private:
    std::int32_t decide(std::int32_t column, std::int32_t row) const;
    void layOut(const SoilgridLeaf& leaf) const;
};

}  // namespace rv

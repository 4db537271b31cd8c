#pragma once
// What a loaded tree's query reads (internal to src/soilgrid): the linked inner nodes with their
// children's bounds side by side, a grid over the root that sends most points straight to their
// leaf, and each leaf's triangles laid out for a lane-wise point test. The grid and the leaf
// layouts are made on first use, so loading stays a pass over the bytes; see docs/soilgrid.md
// "Queries". That lazy state makes a tree safe to query from one thread at a time only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "soilgrid/soilgrid_node.h"

namespace rv {

// Where a step of a query goes. A leaf already laid out is the address of its layout (16-byte
// aligned: the low four bits are clear); anything else is a number shifted past a tag.
using SoilgridRef = std::uintptr_t;
namespace soilgridref {
constexpr SoilgridRef kInner = 1;    // inner[ref >> 4]
constexpr SoilgridRef kLeaf = 2;     // leaves[ref >> 4], not laid out (yet)
constexpr SoilgridRef kNothing = 3;  // no child holds any point of it: the default answer
constexpr SoilgridRef kUnknown = 4;  // a grid cell not worked out yet
constexpr SoilgridRef to(SoilgridRef tag, std::size_t n) {
    return SoilgridRef{n} << 4 | tag;
}
}  // namespace soilgridref

// Children's bounds side by side, so one query level reads one 64-byte line of bounds and the
// line after it. An absent child's bounds are NaN, which no point is inside.
struct alignas(64) SoilgridInner {
    float minX[4], maxX[4], minY[4], maxY[4];
    // What each child is; a leaf's entry becomes the address of its layout once it has one.
    mutable SoilgridRef next[4];
};

// One linked leaf (a node with at least one index), once however many parents it has.
struct SoilgridLeaf {
    const SoilgridNode* node;
    std::uint32_t count;                    // its references
    bool inTable;                           // every index inside the table (checked at load)
    mutable bool tried = false;             // a layout was asked for
    mutable const float* layout = nullptr;  // its layout, once made
};

struct SoilgridQuery {
    std::vector<SoilgridInner> inner;  // breadth first from the root, which is inner[0]
    std::vector<SoilgridLeaf> leaves;
    const SoilgridTriangle* table = nullptr;

    // The grid, made on the first query from the root: `cells` × `cells` over the box of the
    // root's children, x cells counted from the right (a point on a boundary goes left, as the
    // west quadrants come first), z cells from the bottom (a boundary goes up, as the north
    // quadrants come first).
    std::size_t fileBytes = 0;
    mutable bool gridMade = false;
    mutable std::int32_t cells = 0;  // 0: no grid
    mutable float gridMaxX = 0, gridMinZ = 0, scaleX = 0, scaleZ = 0;
    // The grid lines, i = 0 .. cells: column c holds edgeX[c] < x <= edgeX[c + 1], row r holds
    // edgeZ[r] <= z < edgeZ[r + 1]. columnOf and rowOf give the cell by arithmetic; a point
    // on the far side of a line moved onto a split line goes one cell on.
    mutable std::vector<float> edgeX, edgeZ;
    mutable std::unique_ptr<SoilgridRef[]> grid;  // where each cell's points go, kUnknown at first

    // Leaf layouts, made on a leaf's first query, up to a budget in proportion to the file: carved
    // from chunks allocated as they fill (a large leaf gets a block of its own), so a load
    // allocates none of it. A layout is a 16-byte head holding the count, then the lanes.
    static constexpr std::size_t kChunkFloats = 16384;
    struct AlignedFree {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t{16}); }
    };
    std::size_t budgetFloats = 0;
    mutable std::vector<std::unique_ptr<float[], AlignedFree>> chunks;
    mutable float* chunkNext = nullptr;
    mutable std::size_t chunkLeft = 0, allocatedFloats = 0;

    // Sets the layout budget once inner and leaves are filled.
    void prepare(std::size_t fileBytes);
    void makeGrid() const;

    SurfaceType fromRoot(Vec3 position, SurfaceType defaultType) const;
    SurfaceType descend(std::int32_t at, Vec3 position, SurfaceType defaultType) const;

    // Column and row of a point: -1 before the first, `cells` past the last (NaN: outside).
    std::int32_t columnOf(float x) const;
    std::int32_t rowOf(float z) const;

  private:
    SurfaceType follow(SoilgridRef* ref, Vec3 position, SurfaceType defaultType) const;
    SurfaceType leafAnswer(SoilgridRef* ref, Vec3 position, SurfaceType defaultType) const;
    SoilgridRef decide(std::int32_t column, std::int32_t row) const;
    void layOut(const SoilgridLeaf& leaf) const;
};

}  // namespace rv

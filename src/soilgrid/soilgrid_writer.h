#pragma once
// Writes ground-type maps the reader in soilgrid_node.h loads: a quadtree over a table of typed
// triangles, built so that every point gets the answer of a plain scan of the table (the first
// triangle, in table order, that contains it).
#include <cstdint>
#include <span>
#include <vector>

#include "soilgrid/soilgrid_node.h"

namespace rv {

// One node record exactly as stored. The triangle block is written only when currentDepth is 0.
struct SoilgridRecord {
    std::int32_t id = 0;
    std::int32_t currentDepth = 0;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::int32_t NWid = 0, NEid = 0, SWid = 0, SEid = 0;
    std::vector<SoilgridTriangle> triangles;
    std::vector<std::int32_t> triangleIndexes;
};

// Appends the record's bytes, little-endian. Triangle types are stored as one byte (the low 8
// bits); use writeSoilgrid for checked input.
void appendSoilgridRecord(std::vector<std::uint8_t>& out, const SoilgridRecord& record);

struct SoilgridWriteOptions {
    std::int32_t maxTrianglesPerLeaf = SoilgridNode::maxTriangles;
    std::int32_t maxDepth = SoilgridNode::maxDepth;
    std::uint8_t leadByte = 0;
};

struct SoilgridWriteStats {
    std::size_t nodes = 0;
    std::size_t leaves = 0;
    std::int32_t depth = 0;         // deepest node written
    std::size_t largestLeaf = 0;    // most triangles in one leaf
    std::size_t references = 0;     // triangle indexes over all leaves
    std::size_t degenerate = 0;     // triangles with their corners on one line, left out of leaves
    std::size_t bytes = 0;
};

// Largest |x| or |z| of a corner the writer accepts: the products of the point test stay finite
// for corners and points within it.
constexpr float kSoilgridMaxCoordinate = 0x1p60f;

// Builds the tree and returns the file's bytes. Every triangle goes into the table in the given
// order; leaves refer to them in that order. A leaf holds at most maxTrianglesPerLeaf triangles
// unless it is at maxDepth or splitting it stops helping (many triangles over one spot).
// Triangles whose corners lie on one line cover no ground and are left out of the leaves: the
// reader's point test would otherwise answer for their whole line, far beyond the corners.
// The promise holds for points within +-kSoilgridMaxCoordinate; beyond it the scan's own
// arithmetic overflows. Throws std::invalid_argument for a corner beyond that range (or not a
// number) or a type outside 0..255, and
// std::length_error when the map would not fit the format's 32-bit cursor.
std::vector<std::uint8_t> writeSoilgrid(std::span<const SoilgridTriangle> triangles,
                                        const SoilgridWriteOptions& options = {},
                                        SoilgridWriteStats* stats = nullptr);

// True when the triangle's corners lie on one line (zero area).
bool isDegenerateSoilgridTriangle(const SoilgridTriangle& t);

// The answer writeSoilgrid's maps give: the first non-degenerate triangle containing the point.
SurfaceType scanSoilgridTriangles(std::span<const SoilgridTriangle> triangles, Vec3 position,
                                  SurfaceType defaultType);

}  // namespace rv

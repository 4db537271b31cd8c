#include "soilgrid/soilgrid_query.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rv {

std::size_t soilgridLaneFloats(std::size_t count) {
    const std::size_t groups = (count + 3) / 4;
    return (25 * groups + 3) / 4 * 4;
}

void soilgridLayLanes(const SoilgridTriangle* table, const std::int32_t* indexes, std::size_t count,
                      float* out) {
    const std::size_t groups = (count + 3) / 4;
    std::fill(out, out + soilgridLaneFloats(count), 0.0f);
    auto* types = reinterpret_cast<std::uint8_t*>(out + 24 * groups);
    for (std::size_t k = 0; k < count; ++k) {
        const SoilgridTriangle& t = table[indexes[k]];
        float* g = out + 24 * (k / 4) + k % 4;
        g[0] = t.a.x;
        g[4] = t.a.z;
        g[8] = t.b.x;
        g[12] = t.b.z;
        g[16] = t.c.x;
        g[20] = t.c.z;
        // A loaded table's types are the file's type bytes.
        types[k] = static_cast<std::uint8_t>(t.type);
    }
}

// The three edge signs are those of soilgridPointInTriangle, operation for operation, so every
// lane answers exactly as the plain test.
std::int32_t soilgridLanesFirstPortable(const float* lanes, std::size_t count, float x, float z) {
    for (std::size_t base = 0; base < count; base += 4, lanes += 24) {
        unsigned inside = 0;
        const std::size_t n = std::min<std::size_t>(4, count - base);
        for (std::size_t l = 0; l < n; ++l) {
            const float ax = lanes[l], az = lanes[4 + l], bx = lanes[8 + l], bz = lanes[12 + l];
            const float cx = lanes[16 + l], cz = lanes[20 + l];
            const bool n1 = (x - bx) * (az - bz) - (ax - bx) * (z - bz) < 0.0f;
            const bool n2 = (x - cx) * (bz - cz) - (bx - cx) * (z - cz) < 0.0f;
            const bool n3 = (x - ax) * (cz - az) - (cx - ax) * (z - az) < 0.0f;
            inside |= static_cast<unsigned>((n1 == n2) & (n1 == n3)) << l;
        }
        if (inside) return static_cast<std::int32_t>(base) + std::countr_zero(inside);
    }
    return -1;
}

std::int32_t soilgridLanesFirst(const float* lanes, std::size_t count, float x, float z) {
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(x), pz = _mm_set1_ps(z), zero = _mm_setzero_ps();
    for (std::size_t base = 0; base < count; base += 4, lanes += 24) {
        const __m128 ax = _mm_loadu_ps(lanes), az = _mm_loadu_ps(lanes + 4);
        const __m128 bx = _mm_loadu_ps(lanes + 8), bz = _mm_loadu_ps(lanes + 12);
        const __m128 cx = _mm_loadu_ps(lanes + 16), cz = _mm_loadu_ps(lanes + 20);
        const __m128 s1 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, bx), _mm_sub_ps(az, bz)),
                                     _mm_mul_ps(_mm_sub_ps(ax, bx), _mm_sub_ps(pz, bz)));
        const __m128 s2 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, cx), _mm_sub_ps(bz, cz)),
                                     _mm_mul_ps(_mm_sub_ps(bx, cx), _mm_sub_ps(pz, cz)));
        const __m128 s3 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, ax), _mm_sub_ps(cz, az)),
                                     _mm_mul_ps(_mm_sub_ps(cx, ax), _mm_sub_ps(pz, az)));
        const __m128 n1 = _mm_cmplt_ps(s1, zero);
        const __m128 differ = _mm_or_ps(_mm_xor_ps(n1, _mm_cmplt_ps(s2, zero)),
                                        _mm_xor_ps(n1, _mm_cmplt_ps(s3, zero)));
        unsigned inside = ~static_cast<unsigned>(_mm_movemask_ps(differ)) & 0xFu;
        if (count - base < 4) inside &= (1u << (count - base)) - 1;
        if (inside) return static_cast<std::int32_t>(base) + std::countr_zero(inside);
    }
    return -1;
#else
    return soilgridLanesFirstPortable(lanes, count, x, z);
#endif
}

namespace {

// Floats in the order of their values, as consecutive integers (both zeros are 0).
std::int64_t floatRank(float f) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const std::int64_t magnitude = bits & 0x7FFFFFFFu;
    return bits >> 31 ? -magnitude : magnitude;
}
float rankedFloat(std::int64_t rank) {
    return rank < 0 ? std::bit_cast<float>(0x80000000u | static_cast<std::uint32_t>(-rank))
                    : std::bit_cast<float>(static_cast<std::uint32_t>(rank));
}

// The least finite float whose cell index is `index` or more; `indexOf` never decreases.
template <class F>
float leastReaching(std::int32_t index, F indexOf) {
    std::int64_t lo = floatRank(-std::numeric_limits<float>::max());
    std::int64_t hi = floatRank(std::numeric_limits<float>::max());
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (indexOf(rankedFloat(mid)) >= index)
            hi = mid;
        else
            lo = mid + 1;
    }
    return rankedFloat(lo);
}

}  // namespace

std::int32_t SoilgridQuery::columnOf(float x) const {
    const float u = (gridMaxX - x) * scaleX;
    if (!(u >= 0.0f)) return cells;  // right of the grid, or NaN
    if (u >= static_cast<float>(cells)) return -1;
    return cells - 1 - static_cast<std::int32_t>(u);
}

std::int32_t SoilgridQuery::rowOf(float z) const {
    const float t = (z - gridMinZ) * scaleZ;
    if (!(t >= 0.0f)) return -1;  // below the grid, or NaN
    if (t >= static_cast<float>(cells)) return cells;
    return static_cast<std::int32_t>(t);
}

void SoilgridQuery::prepare(std::size_t bytes) {
    fileBytes = bytes;
    // Leaf layouts: at most twice the file (the benchmark map's take 1.67 times).
    std::size_t wanted = 0;
    for (const SoilgridLeaf& leaf : leaves)
        if (leaf.inTable) wanted += 4 + soilgridLaneFloats(leaf.count);
    budgetFloats = std::min(wanted, 2 * fileBytes / sizeof(float));
}

void SoilgridQuery::makeGrid() const {
    gridMade = true;
    // About four cells a leaf, a power of two a side, at most 1024 a side and a quarter of the
    // file in all.
    std::int64_t side = 1;
    const auto leafCount = static_cast<std::int64_t>(leaves.size());
    const auto bytes = static_cast<std::int64_t>(fileBytes);
    while (side < 1024) {
        const std::int64_t next = 2 * side;
        const std::int64_t gridBytes = next * next * static_cast<std::int64_t>(sizeof(SoilgridRef));
        if (next * next > 4 * leafCount || 4 * gridBytes > bytes) break;
        side = next;
    }
    if (side < 4) return;
    // The box of the root's children, from their finite bounds.
    const SoilgridInner& root = inner[0];
    float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    float hi[2] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    for (int q = 0; q < 4; ++q) {
        const float xs[2] = {root.minX[q], root.maxX[q]}, zs[2] = {root.minY[q], root.maxY[q]};
        for (int e = 0; e < 2; ++e) {
            if (std::isfinite(xs[e]))
                lo[0] = std::min(lo[0], xs[e]), hi[0] = std::max(hi[0], xs[e]);
            if (std::isfinite(zs[e]))
                lo[1] = std::min(lo[1], zs[e]), hi[1] = std::max(hi[1], zs[e]);
        }
    }
    const double width = double{hi[0]} - double{lo[0]}, depth = double{hi[1]} - double{lo[1]};
    if (!(width > 0) || !(depth > 0)) return;
    const float sx = static_cast<float>(static_cast<double>(side) / width);
    const float sz = static_cast<float>(static_cast<double>(side) / depth);
    if (!std::isfinite(sx) || !(sx > 0) || !std::isfinite(sz) || !(sz > 0)) return;
    cells = static_cast<std::int32_t>(side);
    gridMaxX = hi[0];
    gridMinZ = lo[1];
    scaleX = sx;
    scaleZ = sz;
    const auto edges = static_cast<std::size_t>(cells) + 1;
    std::vector<float> startX(edges), startZ(edges);
    for (std::int32_t i = 0; i <= cells; ++i) {
        startX[static_cast<std::size_t>(i)] =
            leastReaching(i, [this](float x) { return columnOf(x); });
        startZ[static_cast<std::size_t>(i)] =
            leastReaching(i, [this](float z) { return rowOf(z); });
    }
    // The grid lines as the arithmetic draws them; then the tree's own split lines, shallowest
    // first, take the place of any inner grid line within a quarter cell of them, so that cells
    // end where leaves end instead of a float or two across.
    edgeX.resize(edges);
    edgeZ.resize(edges);
    for (std::size_t i = 0; i < edges; ++i) {
        edgeX[i] = std::nextafter(startX[i], -INFINITY);
        edgeZ[i] = startZ[i];
    }
    std::vector<float> snapX = edgeX, snapZ = edgeZ;
    std::vector<bool> takenX(edges), takenZ(edges);
    const auto snap = [&](float line, std::int32_t near, std::vector<float>& lines,
                          std::vector<bool>& taken, double quarter) {
        for (std::int32_t i : {near, near + 1}) {
            if (i < 1 || i >= cells) continue;
            const auto k = static_cast<std::size_t>(i);
            if (!taken[k] && std::abs(double{line} - double{lines[k]}) < quarter) {
                lines[k] = line;
                taken[k] = true;
                return;
            }
        }
    };
    // Where each node's children meet: the east edges of its west children and the west edges
    // of its east ones, the south edges of the north children and the north edges of the south
    // ones (one line each way in a tree the writer made).
    for (const SoilgridInner& node : inner) {
        const float xs[4] = {node.maxX[0], node.minX[1], node.maxX[2], node.minX[3]};
        const float zs[4] = {node.minY[0], node.minY[1], node.maxY[2], node.maxY[3]};
        for (int q = 0; q < 4; ++q) {
            if (std::isfinite(xs[q]) && (q == 0 || xs[q] != xs[q - 1]))
                snap(xs[q], columnOf(xs[q]), snapX, takenX, width / side / 4);
            if (std::isfinite(zs[q]) && (q == 0 || zs[q] != zs[q - 1]))
                snap(zs[q], rowOf(zs[q]), snapZ, takenZ, depth / side / 4);
        }
    }
    // A point's cell is its arithmetic one or a neighbour (one compare each way tells which):
    // kept only when that holds at both ends of every arithmetic cell.
    bool fitsX = true, fitsZ = true;
    for (std::size_t g = 0; g + 1 < edges; ++g) {
        fitsX &= snapX[g] < snapX[g + 1];
        fitsZ &= snapZ[g] < snapZ[g + 1];
        const float lastX = std::nextafter(startX[g + 1], -INFINITY);
        const float lastZ = std::nextafter(startZ[g + 1], -INFINITY);
        if (startX[g] > lastX || startZ[g] > lastZ) continue;  // no float falls in this cell
        if (g >= 1) fitsX &= startX[g] > snapX[g - 1], fitsZ &= startZ[g] >= snapZ[g - 1];
        if (g + 2 < edges) fitsX &= lastX <= snapX[g + 2], fitsZ &= lastZ < snapZ[g + 2];
    }
    if (fitsX) edgeX = std::move(snapX);
    if (fitsZ) edgeZ = std::move(snapZ);
    const auto n = static_cast<std::size_t>(side * side);
    grid.reset(new SoilgridRef[n]);
    std::fill(grid.get(), grid.get() + n, soilgridref::kUnknown);
}

// Where every point of a cell goes from the root: the first child whose box meets the cell, when
// it holds all of the cell, is where all of them go; when it holds only part, the cell starts its
// queries at the node in hand.
SoilgridRef SoilgridQuery::decide(std::int32_t column, std::int32_t row) const {
    using namespace soilgridref;
    const float x0 = std::nextafter(edgeX[static_cast<std::size_t>(column)], INFINITY);
    const float x1 = edgeX[static_cast<std::size_t>(column) + 1];
    const float z0 = edgeZ[static_cast<std::size_t>(row)];
    const float z1 = std::nextafter(edgeZ[static_cast<std::size_t>(row) + 1], -INFINITY);
    SoilgridRef at = to(kInner, 0);
    if (!(x0 <= x1) || !(z0 <= z1)) return at;  // a cell no float falls in
    for (;;) {
        const SoilgridInner& node = inner[at >> 4];
        SoilgridRef next = kNothing;
        for (int q = 0; q < 4; ++q) {
            const float mnx = node.minX[q], mxx = node.maxX[q];
            const float mnz = node.minY[q], mxz = node.maxY[q];
            const bool meets =
                mnx <= x1 && x0 <= mxx && mnx <= mxx && mnz <= z1 && z0 <= mxz && mnz <= mxz;
            if (!meets) continue;
            if (!(mnx <= x0 && x1 <= mxx && mnz <= z0 && z1 <= mxz)) return at;
            next = node.next[q];
            break;
        }
        if ((next & 15) != kInner) return next;  // a leaf, or nothing
        at = next;
    }
}

SurfaceType SoilgridQuery::fromRoot(Vec3 position, SurfaceType defaultType) const {
    if (!gridMade) makeGrid();
    if (cells) {
        const float x = position.x, z = position.z;
        std::int32_t column = columnOf(x), row = rowOf(z);
        if (column >= 0 && column < cells && row >= 0 && row < cells) {
            const auto c = static_cast<std::size_t>(column), r = static_cast<std::size_t>(row);
            column += static_cast<std::int32_t>(x > edgeX[c + 1]) - (x <= edgeX[c]);
            row += static_cast<std::int32_t>(z >= edgeZ[r + 1]) - (z < edgeZ[r]);
            SoilgridRef& cell =
                grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(cells) +
                     static_cast<std::size_t>(column)];
            if (cell == soilgridref::kUnknown) cell = decide(column, row);
            return follow(&cell, position, defaultType);
        }
    }
    SoilgridRef root = soilgridref::to(soilgridref::kInner, 0);
    return follow(&root, position, defaultType);
}

SurfaceType SoilgridQuery::descend(std::int32_t at, Vec3 position, SurfaceType defaultType) const {
    SoilgridRef start = soilgridref::to(soilgridref::kInner, static_cast<std::size_t>(at));
    return follow(&start, position, defaultType);
}

namespace {

SurfaceType laidAnswer(const float* layout, Vec3 position, SurfaceType defaultType) {
    std::uint32_t count;
    std::memcpy(&count, layout, sizeof count);
    const float* lanes = layout + 4;
    const std::int32_t at = soilgridLanesFirst(lanes, count, position.x, position.z);
    return at < 0 ? defaultType : soilgridLaneType(lanes, count, static_cast<std::size_t>(at));
}

}  // namespace

SurfaceType SoilgridQuery::follow(SoilgridRef* ref, Vec3 position, SurfaceType defaultType) const {
    using namespace soilgridref;
    const float x = position.x, z = position.z;
    for (;;) {
        const SoilgridRef r = *ref;
        const SoilgridRef tag = r & 15;
        if (tag == 0) return laidAnswer(reinterpret_cast<const float*>(r), position, defaultType);
        if (tag != kInner) {
            if (tag == kLeaf) return leafAnswer(ref, position, defaultType);
            return defaultType;  // nothing
        }
        const SoilgridInner* node = &inner[r >> 4];
        __builtin_prefetch(node->next);  // the second line, while the bounds are compared
        unsigned hit = 0;
        for (unsigned q = 0; q < 4; ++q)
            hit |= static_cast<unsigned>((node->minX[q] <= x) & (x <= node->maxX[q]) &
                                         (node->minY[q] <= z) & (z <= node->maxY[q]))
                   << q;
        if (!hit) return defaultType;
        ref = &node->next[std::countr_zero(hit)];
    }
}

void SoilgridQuery::layOut(const SoilgridLeaf& leaf) const {
    leaf.tried = true;
    const std::size_t floats = 4 + soilgridLaneFloats(leaf.count);
    const auto allocate = [](std::size_t n) {
        return static_cast<float*>(::operator new[](n * sizeof(float), std::align_val_t{16}));
    };
    float* out = nullptr;
    try {
        if (floats > kChunkFloats / 4) {
            if (floats > budgetFloats - allocatedFloats) return;
            chunks.emplace_back(allocate(floats));
            allocatedFloats += floats;
            out = chunks.back().get();
        } else {
            if (floats > chunkLeft) {
                // A small map's whole budget may be less than a chunk.
                const std::size_t size = std::min(kChunkFloats, budgetFloats - allocatedFloats);
                if (floats > size) return;
                chunks.emplace_back(allocate(size));
                allocatedFloats += size;
                chunkNext = chunks.back().get();
                chunkLeft = size;
            }
            out = chunkNext;
            chunkNext += floats;
            chunkLeft -= floats;
        }
    } catch (const std::bad_alloc&) {
        return;  // the leaf keeps answering from its index list
    }
    out[1] = out[2] = out[3] = 0.0f;
    std::memcpy(out, &leaf.count, sizeof leaf.count);
    soilgridLayLanes(table, leaf.node->triangleIndexes.data(), leaf.count, out + 4);
    leaf.layout = out;
}

// A leaf not laid out when this step was recorded: lays it out on its first query, and from then
// on the step goes straight to its layout.
SurfaceType SoilgridQuery::leafAnswer(SoilgridRef* ref, Vec3 position,
                                      SurfaceType defaultType) const {
    const SoilgridLeaf& leaf = leaves[*ref >> 4];
    if (!leaf.layout) {
        if (!leaf.inTable) return leaf.node->checkedLeafAnswer(position, defaultType);
        if (!leaf.tried) layOut(leaf);
        if (!leaf.layout) return leaf.node->GetSurfaceType(position, defaultType);
    }
    *ref = reinterpret_cast<SoilgridRef>(leaf.layout);
    return laidAnswer(leaf.layout, position, defaultType);
}

}  // namespace rv

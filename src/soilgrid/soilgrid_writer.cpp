/*
 * Turns ground triangles into the bytes of a quadtree map, in three passes inside writeSoilgrid.
 * The first checks each triangle and gets from reach the box in which the reader could answer for
 * it; the second splits nodes breadth first by testing those boxes against quadrants; the third
 * sends one record per node through appendSoilgridRecord. Triangle indexes stay in ascending table
 * order throughout, because the first match wins. scanSoilgridTriangles walks the table directly
 * and leaves out the same degenerate triangles.
 */
#include "soilgrid/soilgrid_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace rv {
namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putInt(std::vector<std::uint8_t>& out, std::int32_t v) {
    putU32(out, static_cast<std::uint32_t>(v));
}
void putFloat(std::vector<std::uint8_t>& out, float v) { putU32(out, std::bit_cast<std::uint32_t>(v)); }

// A rectangle on the ground; minY and maxY hold world z. Boxes that only touch count as
// overlapping, so a triangle on a split line lands on both sides and is found whichever side the
// query takes.
struct Box {
    float minX, maxX, minY, maxY;
    bool overlaps(const Box& o) const {
        return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY;
    }
};

// Converting a double outside float's range is undefined in C++, so a huge value stops at the
// largest float: 1e50 becomes about 3.4e38.
float clampFinite(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// The triangle's bounding box in x, z, widened by how far the reader's float point test can be
// wrong about points outside it. Rounding only blurs the answer close to the triangle's lines:
// within about 16 eps * size / sin(smallest angle) of a corner, and where the products of the
// test underflow. A sliver therefore reaches far, and one thin enough reaches the whole map,
// which is exactly what the reader would answer for it.
Box reach(const SoilgridTriangle& t) {
    const double lx = std::min({t.a.x, t.b.x, t.c.x}), hx = std::max({t.a.x, t.b.x, t.c.x});
    const double lz = std::min({t.a.z, t.b.z, t.c.z}), hz = std::max({t.a.z, t.b.z, t.c.z});
    auto len2 = [](Vec3 p, Vec3 q) {
        const double dx = double(p.x) - q.x, dz = double(p.z) - q.z;
        return dx * dx + dz * dz;
    };
    const double longest2 = std::max({len2(t.a, t.b), len2(t.b, t.c), len2(t.c, t.a)});
    const double longest = std::sqrt(longest2);
    const double area2 = std::fabs((double(t.b.x) - t.a.x) * (double(t.c.z) - t.a.z) -
                                   (double(t.c.x) - t.a.x) * (double(t.b.z) - t.a.z));
    // Twice the area is the longest side * the second longest * the sine of the smallest angle, so
    // dividing by the longest squared can only come out lower. A 3-4-5 triangle gives 12 / 25 =
    // 0.48 against a true 0.6, which errs towards a wider margin.
    const double sinSmallest = area2 / longest2;  // a lower bound
    const double magnitude = std::max({std::fabs(lx), std::fabs(hx), std::fabs(lz), std::fabs(hz)});
    // Both divisions need a triangle with area, so degenerate ones must be dropped before the
    // call. Corners (0,0), (4,0), (0,3) give a margin of about 0.00004.
    const double margin = 0x1p-18 * longest / sinSmallest + 0x1p-140 / longest +
                          0x1p-21 * magnitude + 0x1p-140;
    return {clampFinite(lx - margin), clampFinite(hx + margin), clampFinite(lz - margin),
            clampFinite(hz + margin)};
}

// A node under construction. Its id in the file is its place in the vector plus 1, which leaves 0
// in childIds to mean no child. tris holds table indexes and is emptied once the node has
// children.
struct BuildNode {
    Box box;
    std::int32_t depth = 0;
    std::vector<std::int32_t> tris;
    std::int32_t childIds[4] = {0, 0, 0, 0};
    bool leaf = true;
};

}  // namespace

void appendSoilgridRecord(std::vector<std::uint8_t>& out, const SoilgridRecord& r) {
    putInt(out, r.id);
    putInt(out, r.currentDepth);
    putFloat(out, r.minX);
    putFloat(out, r.maxX);
    putFloat(out, r.minY);
    putFloat(out, r.maxY);
    putInt(out, r.NWid);
    putInt(out, r.NEid);
    putInt(out, r.SWid);
    putInt(out, r.SEid);
    if (r.currentDepth == 0) {
        putInt(out, static_cast<std::int32_t>(r.triangles.size()));
        for (const SoilgridTriangle& t : r.triangles) {
            putFloat(out, t.a.x);
            putFloat(out, t.a.z);
            putFloat(out, t.b.x);
            putFloat(out, t.b.z);
            putFloat(out, t.c.x);
            putFloat(out, t.c.z);
            out.push_back(static_cast<std::uint8_t>(static_cast<std::int32_t>(t.type) & 0xff));
        }
    }
    // Inner nodes store a count too; writeSoilgrid gives them 0.
    putInt(out, static_cast<std::int32_t>(r.triangleIndexes.size()));
    for (std::int32_t i : r.triangleIndexes) putInt(out, i);
}

bool isDegenerateSoilgridTriangle(const SoilgridTriangle& t) {
    // In double the products of float differences are exact enough that zero means collinear.
    const double area = (double(t.b.x) - t.a.x) * (double(t.c.z) - t.a.z) -
                        (double(t.c.x) - t.a.x) * (double(t.b.z) - t.a.z);
    return area == 0.0;
}

SurfaceType scanSoilgridTriangles(std::span<const SoilgridTriangle> triangles, Vec3 position,
                                  SurfaceType defaultType) {
    const Vec3 point{position.x, 0.0f, position.z};
    for (const SoilgridTriangle& t : triangles) {
        if (isDegenerateSoilgridTriangle(t)) continue;
        if (soilgridPointInTriangle(point, t.a, t.b, t.c)) return t.type;
    }
    return defaultType;
}

std::vector<std::uint8_t> writeSoilgrid(std::span<const SoilgridTriangle> triangles,
                                        const SoilgridWriteOptions& options,
                                        SoilgridWriteStats* stats) {
    // A table entry takes 25 bytes (six floats and a type byte), so 85,899,345 triangles is the
    // most whose table fits an int32 size. The check also keeps the int32 casts of triangle
    // indexes from wrapping.
    if (triangles.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 25))
        throw std::length_error("too many triangles for one map: " +
                                std::to_string(triangles.size()));
    const std::int32_t maxLeaf = std::max<std::int32_t>(options.maxTrianglesPerLeaf, 1);
    const std::int32_t maxDepth = std::max<std::int32_t>(options.maxDepth, 0);

    SoilgridWriteStats st;
    // Indexed by table position; slots of degenerate triangles stay zero and are never read, as
    // their indexes enter no node.
    std::vector<Box> reaches(triangles.size());
    BuildNode root;
    bool any = false;
    Box all{0, 0, 0, 0};
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const SoilgridTriangle& t = triangles[i];
        for (const Vec3* corner : {&t.a, &t.b, &t.c}) {
            if (!(std::fabs(corner->x) <= kSoilgridMaxCoordinate) ||
                !(std::fabs(corner->z) <= kSoilgridMaxCoordinate))
                throw std::invalid_argument("triangle " + std::to_string(i) +
                                            ": a corner is not a number within +-2^60");
        }
        const auto type = static_cast<std::int32_t>(t.type);
        if (type < 0 || type > 255)
            throw std::invalid_argument("triangle " + std::to_string(i) + ": type " +
                                        std::to_string(type) + " does not fit in a byte (0..255)");
        if (isDegenerateSoilgridTriangle(t)) {
            ++st.degenerate;
            continue;
        }
        reaches[i] = reach(t);
        const Box& r = reaches[i];
        all = any ? Box{std::min(all.minX, r.minX), std::max(all.maxX, r.maxX),
                        std::min(all.minY, r.minY), std::max(all.maxY, r.maxY)}
                  : r;
        any = true;
        root.tris.push_back(static_cast<std::int32_t>(i));
    }
    root.box = all;

    // Breadth first, so ids rise with depth and a size budget stops the deepest levels first.
    // The budget only matters for piles of large overlapping triangles, which no split thins.
    const std::size_t budget = std::max<std::size_t>(16 * root.tris.size(), 4096);
    // References held by all current leaves, capped at 4096 for 100 triangles and at 16000 for
    // 1000. With 1000 held, splitting a leaf of 20 into 6 + 7 + 5 + 8 makes 1006.
    std::size_t refs = root.tris.size();
    std::vector<BuildNode> nodes;
    nodes.push_back(std::move(root));
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const BuildNode& node = nodes[n];
        if (node.tris.size() <= static_cast<std::size_t>(maxLeaf) || node.depth >= maxDepth)
            continue;
        const Box b = node.box;
        // Halved before adding: a box from half the largest float to the largest would overflow if
        // its edges were summed first.
        const float midX = b.minX * 0.5f + b.maxX * 0.5f;
        const float midY = b.minY * 0.5f + b.maxY * 0.5f;
        // A box one float step wide has its midpoint on an edge, and a child would repeat the
        // parent's extent on that axis, so it stays a leaf.
        if (!(b.minX < midX && midX < b.maxX && b.minY < midY && midY < b.maxY)) continue;
        // Quadrants in the order the query tries them: NW, NE, SW, SE (north is +z).
        const Box quads[4] = {{b.minX, midX, midY, b.maxY},
                              {midX, b.maxX, midY, b.maxY},
                              {b.minX, midX, b.minY, midY},
                              {midX, b.maxX, b.minY, midY}};
        std::vector<std::int32_t> split[4];
        for (std::int32_t t : node.tris)
            for (int q = 0; q < 4; ++q)
                if (reaches[static_cast<std::size_t>(t)].overlaps(quads[q])) split[q].push_back(t);
        std::size_t added = 0;
        bool progress = false;
        for (const auto& s : split) {
            added += s.size();
            progress |= s.size() < node.tris.size();
        }
        // If no quadrant's list is shorter, splitting would only copy the same pile downwards. A
        // node refused for the budget stays a leaf with a longer list, and later, smaller ones may
        // still split.
        if (!progress || refs - node.tris.size() + added > budget) continue;
        refs = refs - node.tris.size() + added;

        nodes[n].leaf = false;
        std::vector<std::int32_t>().swap(nodes[n].tris);  // inner nodes store no indexes
        const std::int32_t depth = node.depth + 1;
        for (int q = 0; q < 4; ++q) {
            if (split[q].empty()) continue;  // nothing there: the query falls through to default
            BuildNode child;
            child.box = quads[q];
            child.depth = depth;
            child.tris = std::move(split[q]);
            // nodes.size() is the slot the child is about to take: a root with four children,
            // itself id 1, gives them 2, 3, 4 and 5.
            nodes[n].childIds[q] = static_cast<std::int32_t>(nodes.size()) + 1;
            nodes.push_back(std::move(child));  // invalidates `node`; not used below
        }
    }

    // One lead byte, the root's triangle count and table, then 44 bytes a node (ten 4-byte fields
    // and the index count) plus 4 per leaf index. Empty input still gives a root leaf, 49 bytes in
    // all. The 64-bit sum lets the limit be tested without overflow.
    std::int64_t size = 1 + 4 + 25 * std::int64_t(triangles.size());
    for (const BuildNode& node : nodes) size += 44 + (node.leaf ? 4 * std::int64_t(node.tris.size()) : 0);
    if (size > std::numeric_limits<std::int32_t>::max())
        throw std::length_error("the map would take " + std::to_string(size) +
                                " bytes; the format reads at most 2147483647");

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size));
    out.push_back(options.leadByte);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        BuildNode& node = nodes[n];
        SoilgridRecord rec;
        rec.id = static_cast<std::int32_t>(n) + 1;
        rec.currentDepth = node.depth;
        rec.minX = node.box.minX;
        rec.maxX = node.box.maxX;
        rec.minY = node.box.minY;
        rec.maxY = node.box.maxY;
        rec.NWid = node.childIds[0];
        rec.NEid = node.childIds[1];
        rec.SWid = node.childIds[2];
        rec.SEid = node.childIds[3];
        // The table keeps degenerate triangles: leaf indexes are positions in it, so dropping one
        // would shift those after it.
        if (n == 0) rec.triangles.assign(triangles.begin(), triangles.end());
        if (node.leaf) {
            rec.triangleIndexes = std::move(node.tris);
            ++st.leaves;
            st.references += rec.triangleIndexes.size();
            st.largestLeaf = std::max(st.largestLeaf, rec.triangleIndexes.size());
        }
        st.depth = std::max(st.depth, node.depth);
        appendSoilgridRecord(out, rec);
    }
    st.nodes = nodes.size();
    st.bytes = out.size();
    // Filled only on success; a throw leaves the caller's struct as it was.
    if (stats) *stats = st;
    return out;
}

}  // namespace rv

/*
 * Reads a ground-type map into a tree of nodes and answers surface queries on it by the most
 * direct means. load skips the lead byte and calls Reader::record in a loop; the offset they share
 * moves forward with each field, and a failed bounds check leaves record as a ReadFailure that
 * load turns into text. Links are made as records arrive, from ids announced by earlier ones.
 * query starts at the root, descends by bounds to a node with indexes and tests the triangles
 * these pick from the root's table.
 */
#pragma once
// The first, plain version of the map reader and its query, kept as a reference for the
// pooled reader: one heap node per record, pending links in hash maps, every field bounds-checked
// on its own and every triangle index checked during the query. Answers and errors of the two
// must agree.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "soilgrid/soilgrid_node.h"

namespace rv::reference {

struct Node {
    std::int32_t id = 0, currentDepth = 0;
    std::vector<SoilgridTriangle> triangles;
    // Positions in base->triangles, not in this node's own table. They are stored as read and
    // checked in query.
    std::vector<std::int32_t> triangleIndexes;
    const Node* base = nullptr;
    // In the order NW, NE, SW, SE. Tree::nodes owns the targets; each is its own allocation, so
    // the pointers stay valid while that vector grows.
    std::array<Node*, 4> kids{};
    std::array<std::int32_t, 4> kidIds{};
    // minY and maxY bound the z coordinate: query compares them with p.z.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// What a load gave: the records read, the root, and the error text (empty on success).
struct Tree {
    std::vector<std::unique_ptr<Node>> nodes;
    Node* root = nullptr;
    std::string error;
    bool failed = false;
};

struct ReadFailure {
    std::int64_t offset, recordOffset;
    std::string field;
    std::int64_t needed, available;
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> b) : bytes_(b) {}

    void record(Node& n, std::int32_t& offset) {
        recordOffset_ = offset;
        n.id = getInt(offset, "id");
        n.currentDepth = getInt(offset, "currentDepth");
        n.minX = getFloat(offset, "minX");
        n.maxX = getFloat(offset, "maxX");
        n.minY = getFloat(offset, "minY");
        n.maxY = getFloat(offset, "maxY");
        const char* names[4] = {"NWid", "NEid", "SWid", "SEid"};
        for (int q = 0; q < 4; ++q) n.kidIds[q] = getInt(offset, names[q]);
        if (n.currentDepth == 0) {
            const std::int32_t count = getInt(offset, "triangle count");
            if (count > 0) {
                // Checks the whole block before its first triangle, so a count too large fails
                // with the full size and nothing is pushed. The product needs 64 bits: 0x7fffffff
                // * 25 is 53687091175.
                need(offset, std::int64_t{count} * 25, "triangle records");
                for (std::int32_t i = 0; i < count; ++i) {
                    SoilgridTriangle t;
                    t.a.x = getFloat(offset, "triangle records");
                    t.a.z = getFloat(offset, "triangle records");
                    t.b.x = getFloat(offset, "triangle records");
                    t.b.z = getFloat(offset, "triangle records");
                    t.c.x = getFloat(offset, "triangle records");
                    t.c.z = getFloat(offset, "triangle records");
                    need(offset, 1, "triangle records");
                    t.type = static_cast<SurfaceType>(bytes_[static_cast<std::size_t>(offset)]);
                    offset += 1;
                    n.triangles.push_back(t);
                }
            }
        }
        const std::int32_t count = getInt(offset, "index count");
        if (count > 0) {
            need(offset, std::int64_t{count} * 4, "triangle indexes");
            for (std::int32_t i = 0; i < count; ++i)
                n.triangleIndexes.push_back(getInt(offset, "triangle indexes"));
        }
    }

    std::int64_t recordOffset() const { return recordOffset_; }

  private:
    // Offsets are int32_t, so bytes beyond 2^31 - 1 count as unreadable. This also keeps offset +=
    // 4 from overflowing.
    std::int64_t end() const {
        return std::min<std::int64_t>(static_cast<std::int64_t>(bytes_.size()),
                                      std::numeric_limits<std::int32_t>::max());
    }
    void need(std::int64_t offset, std::int64_t n, const char* field) const {
        if (offset < 0 || offset > end() || n > end() - offset)
            throw ReadFailure{offset, recordOffset_, field, n,
                              std::max<std::int64_t>(end() - offset, 0)};
    }
    // Moves offset only after the check has passed, so a failure reports the start of the field it
    // could not read.
    std::uint32_t raw(std::int32_t& offset, const char* field) {
        need(offset, 4, field);
        std::array<std::uint8_t, 4> d;
        std::memcpy(d.data(), bytes_.data() + offset, 4);
        offset += 4;
        if constexpr (std::endian::native == std::endian::big) std::reverse(d.begin(), d.end());
        return std::bit_cast<std::uint32_t>(d);
    }
    std::int32_t getInt(std::int32_t& o, const char* f) {
        return static_cast<std::int32_t>(raw(o, f));
    }
    float getFloat(std::int32_t& o, const char* f) { return std::bit_cast<float>(raw(o, f)); }

    std::span<const std::uint8_t> bytes_;
    std::int64_t recordOffset_ = 0;
};

inline std::string failureText(const ReadFailure& f, std::int64_t record) {
    return "out-of-range read at offset " + std::to_string(f.offset) + " in record " +
           std::to_string(record) + " (starting at offset " + std::to_string(f.recordOffset) +
           "), field " + f.field + ": " + std::to_string(f.needed) + " bytes needed, " +
           std::to_string(f.available) + " left";
}

inline Tree load(std::span<const std::uint8_t> bytes) {
    Tree tree;
    if (bytes.empty()) {
        tree.failed = true;
        tree.error =
            "out-of-range read at offset 0 in the lead byte, field lead byte: 1 bytes "
            "needed, 0 left";
        return tree;
    }
    if (bytes.size() < 2) return tree;
    std::array<std::unordered_map<std::int32_t, Node*>, 4> pending;
    Reader reader(bytes);
    std::int32_t offset = 1;
    while (static_cast<std::size_t>(offset) < bytes.size()) {
        auto node = std::make_unique<Node>();
        try {
            reader.record(*node, offset);
        } catch (const ReadFailure& f) {
            // The failing node is not in nodes yet, so size() is its ordinal. The half-filled node
            // is dropped, while earlier ones stay linked and can be queried.
            tree.failed = true;
            tree.error = failureText(f, static_cast<std::int64_t>(tree.nodes.size()));
            return tree;
        }
        Node* n = node.get();
        tree.nodes.push_back(std::move(node));
        if (!tree.root) {
            tree.root = n;
        } else {
            // The lookup comes before this node announces its own ids, so links lead only to later
            // records; there are no cycles and the descent in query ends. Erasing uses the
            // announcement up: a second record with the same id finds nothing.
            for (int q = 0; q < 4; ++q) {
                auto it = pending[q].find(n->id);
                if (it == pending[q].end()) continue;
                it->second->kids[q] = n;
                pending[q].erase(it);
            }
        }
        n->base = tree.root;
        // A later announcement of an id under the same quadrant replaces the earlier one. Id 0 is
        // not entered, so a record with id 0 finds no parent.
        for (int q = 0; q < 4; ++q)
            if (n->kidIds[q] != 0) pending[q][n->kidIds[q]] = n;
    }
    return tree;
}

// Inside means that the three edge signs agree. With corners (0,0), (10,0), (0,10), the point
// (1,1) gives 10, 80, 10 and is inside; (6,6) gives 60, -20, 60 and is not. Zero counts as not
// negative, so edge points belong to a triangle of this winding but not to one of the reverse
// winding.
inline bool inside(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    auto sign = [](Vec3 u, Vec3 v, Vec3 w) {
        return (u.x - w.x) * (v.z - w.z) - (v.x - w.x) * (u.z - w.z);
    };
    const bool n1 = sign(p, a, b) < 0.0f;
    const bool n2 = sign(p, b, c) < 0.0f;
    const bool n3 = sign(p, c, a) < 0.0f;
    return n1 == n2 && n2 == n3;
}

// The answer, or the text of the index failure the query meets.
struct Answer {
    SurfaceType type = SurfaceType::TARMAC;
    std::optional<std::string> indexError;
    bool operator==(const Answer&) const = default;
};

inline void PrintTo(const Answer& a, std::ostream* os) {
    *os << static_cast<int>(a.type);
    if (a.indexError) *os << " (" << *a.indexError << ")";
}

inline Answer query(const Node* start, Vec3 p, SurfaceType fallback) {
    if (!start) return {fallback, {}};
    const Node* node = start;
    // Bounds are inclusive, so a point on a shared border goes to the first matching child. There
    // is no way back up: if that branch has no answer, the siblings are not tried. The root's own
    // bounds are not tested.
    while (node->triangleIndexes.empty()) {
        const Node* next = nullptr;
        for (const Node* k : node->kids) {
            if (k && k->minX <= p.x && p.x <= k->maxX && k->minY <= p.z && p.z <= k->maxY) {
                next = k;
                break;
            }
        }
        if (!next) return {fallback, {}};
        node = next;
    }
    const auto& table = node->base->triangles;
    const Vec3 point{p.x, 0, p.z};
    // The first hit in stored order wins, so a bad index is reported only if the query reaches it
    // before a hit.
    for (std::int32_t i : node->triangleIndexes) {
        if (i < 0 || static_cast<std::size_t>(i) >= table.size())
            return {fallback, "triangle index " + std::to_string(i) + " of node " +
                                  std::to_string(node->id) + " is outside the triangle table (" +
                                  std::to_string(table.size()) + " triangles)"};
        const SoilgridTriangle& t = table[static_cast<std::size_t>(i)];
        if (inside(point, t.a, t.b, t.c)) return {t.type, {}};
    }
    return {fallback, {}};
}

}  // namespace rv::reference

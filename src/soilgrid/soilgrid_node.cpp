#include "soilgrid/soilgrid_node.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace rv {
namespace {

std::string readMessage(std::int64_t offset, std::int64_t recordOffset, std::int64_t record,
                        const std::string& field, std::int64_t needed, std::int64_t available) {
    std::string where = record < 0 ? std::string("the lead byte")
                                   : "record " + std::to_string(record) + " (starting at offset " +
                                         std::to_string(recordOffset) + ")";
    return "out-of-range read at offset " + std::to_string(offset) + " in " + where +
           ", field " + field + ": " + std::to_string(needed) + " bytes needed, " +
           std::to_string(std::max<std::int64_t>(available, 0)) + " left";
}

// The cursor is an int32, so nothing at or past 2^31 - 1 can be read.
std::int64_t readableEnd(std::span<const std::uint8_t> buffer) {
    return std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()),
                                  std::numeric_limits<std::int32_t>::max());
}

float sign(Vec3 u, Vec3 v, Vec3 w) { return (u.x - w.x) * (v.z - w.z) - (v.x - w.x) * (u.z - w.z); }

}  // namespace

SoilgridReadError::SoilgridReadError(std::int64_t offset, std::int64_t recordOffset,
                                     std::int64_t record, std::string field, std::int64_t needed,
                                     std::int64_t available)
    : std::out_of_range(readMessage(offset, recordOffset, record, field, needed, available)),
      offset_(offset),
      recordOffset_(recordOffset),
      record_(record),
      field_(std::move(field)),
      needed_(needed),
      available_(std::max<std::int64_t>(available, 0)) {}

SoilgridReadError SoilgridReadError::inRecord(std::int64_t record) const {
    return {offset_, recordOffset_, record, field_, needed_, available_};
}

SoilgridIndexError::SoilgridIndexError(std::int32_t nodeId, std::int32_t index,
                                       std::size_t tableSize)
    : std::out_of_range("triangle index " + std::to_string(index) + " of node " +
                        std::to_string(nodeId) + " is outside the triangle table (" +
                        std::to_string(tableSize) + " triangles)"),
      nodeId_(nodeId),
      index_(index) {}

bool soilgridPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2) {
    const bool n1 = sign(point, p0, p1) < 0.0f;
    if ((sign(point, p1, p2) < 0.0f) != n1) return false;
    return (sign(point, p2, p0) < 0.0f) == n1;
}

bool SoilgridNode::IsPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2) {
    return soilgridPointInTriangle(point, p0, p1, p2);
}

SoilgridNode::SoilgridNode(std::span<const std::uint8_t> data, std::int32_t& offset,
                           SoilgridNode* baseNode)
    : baseNode(baseNode ? baseNode : this) {
    Deserialize(data, offset);
}

void SoilgridNode::need(std::span<const std::uint8_t> buffer, std::int64_t offset,
                        std::int64_t bytes, const char* field) const {
    const std::int64_t end = readableEnd(buffer);
    if (offset < 0 || offset > end || bytes > end - offset)
        throw SoilgridReadError(offset, recordOffset_, -1, field, bytes, end - offset);
}

std::int32_t SoilgridNode::GetInt(std::span<const std::uint8_t> buffer, std::int32_t& offset,
                                  const char* field) {
    need(buffer, offset, 4, field);
    std::memcpy(data.data(), buffer.data() + offset, 4);
    offset += 4;
    if constexpr (std::endian::native == std::endian::big) std::reverse(data.begin(), data.end());
    return std::bit_cast<std::int32_t>(data);
}

float SoilgridNode::GetFloat(std::span<const std::uint8_t> buffer, std::int32_t& offset,
                             const char* field) {
    need(buffer, offset, 4, field);
    std::memcpy(data.data(), buffer.data() + offset, 4);
    offset += 4;
    if constexpr (std::endian::native == std::endian::big) std::reverse(data.begin(), data.end());
    return std::bit_cast<float>(data);
}

void SoilgridNode::Deserialize(std::span<const std::uint8_t> buffer, std::int32_t& offset) {
    recordOffset_ = offset;
    id = GetInt(buffer, offset, "id");
    currentDepth = GetInt(buffer, offset, "currentDepth");
    minX = GetFloat(buffer, offset, "minX");
    maxX = GetFloat(buffer, offset, "maxX");
    minY = GetFloat(buffer, offset, "minY");
    maxY = GetFloat(buffer, offset, "maxY");
    NWid = GetInt(buffer, offset, "NWid");
    NEid = GetInt(buffer, offset, "NEid");
    SWid = GetInt(buffer, offset, "SWid");
    SEid = GetInt(buffer, offset, "SEid");

    if (currentDepth == 0) {
        const std::int32_t count = GetInt(buffer, offset, "triangle count");
        if (count > 0) {
            // Checked as a whole first so a forged count allocates nothing.
            need(buffer, offset, std::int64_t{count} * 25, "triangle records");
            triangles.reserve(static_cast<std::size_t>(count));
            for (std::int32_t i = 0; i < count; ++i) {
                SoilgridTriangle t;
                t.a.x = GetFloat(buffer, offset, "triangle records");
                t.a.z = GetFloat(buffer, offset, "triangle records");
                t.b.x = GetFloat(buffer, offset, "triangle records");
                t.b.z = GetFloat(buffer, offset, "triangle records");
                t.c.x = GetFloat(buffer, offset, "triangle records");
                t.c.z = GetFloat(buffer, offset, "triangle records");
                need(buffer, offset, 1, "triangle records");
                t.type = static_cast<SurfaceType>(buffer[static_cast<std::size_t>(offset)]);
                offset += 1;
                triangles.push_back(t);
            }
        }
    }

    const std::int32_t count = GetInt(buffer, offset, "index count");
    if (count > 0) {
        need(buffer, offset, std::int64_t{count} * 4, "triangle indexes");
        triangleIndexes.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            triangleIndexes.push_back(GetInt(buffer, offset, "triangle indexes"));
    }
}

std::string SoilgridNode::ToString() const {
    return "depth: " + std::to_string(currentDepth) +
           ", triangles: " + std::to_string(triangleCount());
}

const SoilgridTriangle& SoilgridNode::triangleAt(std::int32_t index) const {
    const auto& table = baseNode ? baseNode->triangles : triangles;
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        throw SoilgridIndexError(id, index, table.size());
    return table[static_cast<std::size_t>(index)];
}

SurfaceType SoilgridNode::GetSurfaceType(Vec3 position, SurfaceType defaultType) const {
    const SoilgridNode* node = this;
    while (node->triangleIndexes.empty()) {
        const SoilgridNode* next = nullptr;
        for (const SoilgridNode* child : node->children()) {
            if (child && child->Contains(position.x, position.z)) {
                next = child;
                break;
            }
        }
        if (!next) return defaultType;
        node = next;
    }
    const Vec3 point{position.x, 0.0f, position.z};
    for (std::int32_t index : node->triangleIndexes) {
        const SoilgridTriangle& t = node->triangleAt(index);
        if (IsPointInTriangle(point, t.a, t.b, t.c)) return t.type;
    }
    return defaultType;
}

void SoilgridNode::Visualise(SoilgridDebugDraw& draw) const {
    for (std::int32_t index : triangleIndexes) {
        const SoilgridTriangle& t = triangleAt(index);
        const Color color = surfaceTypeColor(t.type);
        draw.line(t.a, t.b, color, 3.0f);
        draw.line(t.b, t.c, color, 3.0f);
        draw.line(t.c, t.a, color, 3.0f);
    }
}

void SoilgridTree::clear() {
    root_ = nullptr;
    error_.reset();
    nodes_.clear();
}

bool SoilgridTree::load(std::span<const std::uint8_t> bytes) {
    clear();
    if (bytes.empty()) {
        error_ = SoilgridReadError(0, 0, -1, "lead byte", 1, 0);
        return false;
    }
    if (bytes.size() < 2) return true;

    // Child id -> the node that announced it, one table per quadrant.
    std::array<std::unordered_map<std::int32_t, SoilgridNode*>, 4> pending;
    std::int32_t offset = 1;
    while (static_cast<std::size_t>(offset) < bytes.size()) {
        std::unique_ptr<SoilgridNode> made;
        try {
            made = std::make_unique<SoilgridNode>(bytes, offset, root_);
        } catch (const SoilgridReadError& e) {
            error_ = e.inRecord(static_cast<std::int64_t>(nodes_.size()));
            return false;
        }
        SoilgridNode* node = made.get();
        nodes_.push_back(std::move(made));

        if (!root_) {
            root_ = node;
        } else {
            SoilgridNode* SoilgridNode::*links[4] = {&SoilgridNode::NW, &SoilgridNode::NE,
                                                     &SoilgridNode::SW, &SoilgridNode::SE};
            for (int q = 0; q < 4; ++q) {
                auto it = pending[q].find(node->id);
                if (it == pending[q].end()) continue;
                it->second->*links[q] = node;
                pending[q].erase(it);
            }
        }
        const std::int32_t ids[4] = {node->NWid, node->NEid, node->SWid, node->SEid};
        for (int q = 0; q < 4; ++q)
            if (ids[q] != 0) pending[q][ids[q]] = node;
    }
    return true;
}

std::vector<const SoilgridNode*> SoilgridTree::linkedNodes() const {
    std::vector<const SoilgridNode*> order;
    if (!root_) return order;
    // A crafted file can link one node under many parents; each is visited once.
    std::unordered_set<const SoilgridNode*> seen{root_};
    order.push_back(root_);
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (const SoilgridNode* child : order[i]->children()) {
            if (child && seen.insert(child).second) order.push_back(child);
        }
    }
    return order;
}

void SoilgridTree::visualise(SoilgridDebugDraw& draw) const {
    for (const SoilgridNode* node : linkedNodes()) node->Visualise(draw);
}

}  // namespace rv

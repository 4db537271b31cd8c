#pragma once
// The ground-type map as read from its binary resource: a lead byte, then quadtree node
// records, the first of which carries the table of typed triangles. See docs/soilgrid.md.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/math.h"
#include "soilgrid/surface_type.h"

namespace rv {

struct SoilgridTriangle {
    Vec3 a, b, c;  // y is 0 as read
    SurfaceType type = SurfaceType::TARMAC;
    bool operator==(const SoilgridTriangle&) const = default;
};

// A read past the end of the map's bytes. Loading stops at the record it names and keeps
// whatever it had linked before it.
class SoilgridReadError : public std::out_of_range {
public:
    // record: ordinal of the record (0 is the root), -1 when it is the lead byte.
    SoilgridReadError(std::int64_t offset, std::int64_t recordOffset, std::int64_t record,
                      std::string field, std::int64_t needed, std::int64_t available);
    std::int64_t offset() const { return offset_; }
    std::int64_t recordOffset() const { return recordOffset_; }
    std::int64_t record() const { return record_; }
    const std::string& field() const { return field_; }
    std::int64_t needed() const { return needed_; }
    std::int64_t available() const { return available_; }
    SoilgridReadError inRecord(std::int64_t record) const;

private:
    std::int64_t offset_, recordOffset_, record_;
    std::string field_;
    std::int64_t needed_, available_;
};

// A node refers to a triangle the root's table does not have.
class SoilgridIndexError : public std::out_of_range {
public:
    SoilgridIndexError(std::int32_t nodeId, std::int32_t index, std::size_t tableSize);
    std::int32_t nodeId() const { return nodeId_; }
    std::int32_t index() const { return index_; }

private:
    std::int32_t nodeId_, index_;
};

// Where the map's debug drawing goes; the game forwards it to the engine's debug lines.
class SoilgridDebugDraw {
public:
    virtual ~SoilgridDebugDraw() = default;
    virtual void line(Vec3 from, Vec3 to, Color color, float seconds) = 0;
};

// The point test of the query, on x and z in float: edges and corners count as inside for a
// counter-clockwise triangle (as (0,0), (1,0), (0,1) in x, z) and as outside for a clockwise one;
// a triangle with its corners on one line contains that whole line.
bool soilgridPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2);

class SoilgridNode {
public:
    static constexpr std::int32_t maxDepth = 10;      // declared only; the reader ignores it
    static constexpr std::int32_t maxTriangles = 24;  // declared only; the reader ignores it

    std::int32_t id = 0;
    std::vector<SoilgridTriangle> triangles;  // the table; filled only for depth-0 records
    std::vector<std::int32_t> triangleIndexes;
    std::int32_t currentDepth = 0;
    SoilgridNode* baseNode = nullptr;  // the root; the root points at itself
    SoilgridNode* NW = nullptr;
    SoilgridNode* NE = nullptr;
    SoilgridNode* SW = nullptr;
    SoilgridNode* SE = nullptr;
    std::int32_t NWid = 0, NEid = 0, SWid = 0, SEid = 0;
    float minX = 0, maxX = 0;
    float minY = 0, maxY = 0;  // world z

    // Reads one record at `offset` and leaves the cursor behind it. With no `baseNode` the node
    // is its own root. Throws SoilgridReadError when the record runs past the end of `data`.
    SoilgridNode(std::span<const std::uint8_t> data, std::int32_t& offset, SoilgridNode* baseNode);
    SoilgridNode(const SoilgridNode&) = delete;
    SoilgridNode& operator=(const SoilgridNode&) = delete;

    void Deserialize(std::span<const std::uint8_t> buffer, std::int32_t& offset);

    std::int32_t triangleCount() const { return static_cast<std::int32_t>(triangleIndexes.size()); }
    std::string ToString() const;

    // Walks down to the leaf holding the position (x and z only) and returns the type of its
    // first triangle that contains it, else `defaultType`. Throws SoilgridIndexError when the
    // leaf refers to a triangle outside the table. Allocates nothing.
    SurfaceType GetSurfaceType(Vec3 position, SurfaceType defaultType) const;
    bool Contains(float x, float y) const {
        return minX <= x && x <= maxX && minY <= y && y <= maxY;
    }
    // Draws this node's triangles (three lines each, 3 s). Throws SoilgridIndexError.
    void Visualise(SoilgridDebugDraw& draw) const;

    // The root's triangle at `index`; throws SoilgridIndexError outside the table.
    const SoilgridTriangle& triangleAt(std::int32_t index) const;
    // Children in query order NW, NE, SW, SE (entries may be null).
    std::array<SoilgridNode*, 4> children() const { return {NW, NE, SW, SE}; }

private:
    static bool IsPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2);
    std::int32_t GetInt(std::span<const std::uint8_t> buffer, std::int32_t& offset,
                        const char* field);
    float GetFloat(std::span<const std::uint8_t> buffer, std::int32_t& offset, const char* field);
    void need(std::span<const std::uint8_t> buffer, std::int64_t offset, std::int64_t bytes,
              const char* field) const;

    std::array<std::uint8_t, 4> data{};  // scratch of the value readers
    std::int64_t recordOffset_ = 0;
};

// A whole loaded map: owns every node read, linked or not, so a partial load stays valid.
class SoilgridTree {
public:
    // Replaces the tree with the one in `bytes`. Returns false on a failed load: error() says
    // where, and the nodes linked before the failing record stay queryable. The cursor is an
    // int32, so a record reaching past 2^31 - 1 bytes fails like one past the end.
    bool load(std::span<const std::uint8_t> bytes);
    void clear();

    SoilgridNode* root() const { return root_; }
    const std::optional<SoilgridReadError>& error() const { return error_; }
    // Every record read, in file order (index 0 is the root).
    const std::vector<std::unique_ptr<SoilgridNode>>& records() const { return nodes_; }
    // Nodes reachable from the root, breadth first, each once.
    std::vector<const SoilgridNode*> linkedNodes() const;

    SurfaceType surfaceTypeAt(Vec3 position, SurfaceType defaultType) const {
        return root_ ? root_->GetSurfaceType(position, defaultType) : defaultType;
    }
    // Draws every linked node once, breadth first; throws SoilgridIndexError.
    void visualise(SoilgridDebugDraw& draw) const;

private:
    std::vector<std::unique_ptr<SoilgridNode>> nodes_;
    SoilgridNode* root_ = nullptr;
    std::optional<SoilgridReadError> error_;
};

}  // namespace rv

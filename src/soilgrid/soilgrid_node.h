#pragma once
// The ground-type map as read from its binary resource: a lead byte, then quadtree node
// records, the first of which carries the table of typed triangles. See docs/soilgrid.md.
#include <algorithm>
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
    // A resource larger than kSoilgridMaxBytes: field "size", needed the size, available the
    // limit.
    static SoilgridReadError tooLarge(std::int64_t size, std::int64_t limit);

private:
    SoilgridReadError(const std::string& message, std::int64_t size, std::int64_t limit);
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

// The layout a loaded tree gives a leaf's triangles on its first query: for every four of them,
// their a.x, a.z, b.x, b.z, c.x and c.z as four floats each (unused lanes zero), then the types of
// all of them as bytes. soilgridLaneFloats says how many floats `count` triangles take (a multiple
// of four, so layouts laid one after another stay 16-byte aligned).
std::size_t soilgridLaneFloats(std::size_t count);
void soilgridLayLanes(const SoilgridTriangle* table, const std::int32_t* indexes, std::size_t count,
                      float* out);
// The first of `count` laid-out triangles that contains (x, z) by soilgridPointInTriangle, or -1:
// four at a time with no branch per triangle. The portable form is what hosts without SSE2 run.
std::int32_t soilgridLanesFirst(const float* lanes, std::size_t count, float x, float z);
std::int32_t soilgridLanesFirstPortable(const float* lanes, std::size_t count, float x, float z);
// The type byte of the laid-out triangle at `at`.
inline SurfaceType soilgridLaneType(const float* lanes, std::size_t count, std::size_t at) {
    const auto* types = reinterpret_cast<const std::uint8_t*>(lanes + 24 * ((count + 3) / 4));
    return static_cast<SurfaceType>(types[at]);
}

// The largest map resource read: a larger one is refused before anything is read or reserved.
// Real maps are a few MB (100,000 triangles take 4.5 MB).
constexpr std::int64_t kSoilgridMaxBytes = std::int64_t{128} << 20;

// A read-only list kept in one of a loaded tree's pools (or in a lone node's own storage).
// Compares equal to a vector with the same entries.
template <class T>
class SoilgridList : public std::span<const T> {
public:
    using const_iterator = typename std::span<const T>::iterator;
    SoilgridList() = default;
    SoilgridList(const T* data, std::size_t size) : std::span<const T>(data, size) {}
    friend bool operator==(const SoilgridList& a, const SoilgridList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SoilgridList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

class SoilgridTree;
struct SoilgridQuery;  // what a loaded tree's query reads

class SoilgridNode {
public:
    static constexpr std::int32_t maxDepth = 10;      // declared only; the reader ignores it
    static constexpr std::int32_t maxTriangles = 24;  // declared only; the reader ignores it

    std::int32_t id = 0;
    SoilgridList<SoilgridTriangle> triangles;  // the table; filled only for depth-0 records
    SoilgridList<std::int32_t> triangleIndexes;
    std::int32_t currentDepth = 0;
    SoilgridNode* baseNode = nullptr;  // the root; the root points at itself
    SoilgridNode* NW = nullptr;
    SoilgridNode* NE = nullptr;
    SoilgridNode* SW = nullptr;
    SoilgridNode* SE = nullptr;
    std::int32_t NWid = 0, NEid = 0, SWid = 0, SEid = 0;
    float minX = 0, maxX = 0;
    float minY = 0, maxY = 0;  // world z

    // Reads one record at `offset` into a node of its own (outside any tree) and leaves the
    // cursor behind it. With no `baseNode` the node is its own root. Throws SoilgridReadError
    // when the record runs past the end of `data`.
    SoilgridNode(std::span<const std::uint8_t> data, std::int32_t& offset, SoilgridNode* baseNode);
    SoilgridNode(const SoilgridNode&) = delete;
    SoilgridNode& operator=(const SoilgridNode&) = delete;
    ~SoilgridNode();

    // Reads one record, checking every field on its own, into storage the node owns.
    void Deserialize(std::span<const std::uint8_t> buffer, std::int32_t& offset);

    std::int32_t triangleCount() const { return static_cast<std::int32_t>(triangleIndexes.size()); }
    std::string ToString() const;

    // Walks down to the leaf holding the position (x and z only) and returns the type of its
    // first triangle that contains it, else `defaultType`. Throws SoilgridIndexError when the
    // leaf refers to a triangle outside the table. In a loaded tree the first query to reach a
    // leaf lays out its triangles (allocating now and then, within a budget of twice the file);
    // a tree is therefore queried from one thread at a time.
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
    friend class SoilgridTree;
    friend struct SoilgridQuery;
    SoilgridNode() = default;  // a slot of a tree's pool, filled by the tree

    static bool IsPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2);
    std::int32_t GetInt(std::span<const std::uint8_t> buffer, std::int32_t& offset,
                        const char* field);
    float GetFloat(std::span<const std::uint8_t> buffer, std::int32_t& offset, const char* field);
    void need(std::span<const std::uint8_t> buffer, std::int64_t offset, std::int64_t bytes,
              const char* field) const;
    // The first triangle of this node's list containing the point; checks every index.
    SurfaceType checkedLeafAnswer(Vec3 point, SurfaceType defaultType) const;

    struct Own {
        std::vector<SoilgridTriangle> triangles;
        std::vector<std::int32_t> triangleIndexes;
    };
    std::unique_ptr<Own> own_;  // a lone node's lists
    const SoilgridQuery* query_ = nullptr;  // of the tree holding this node
    std::int32_t inner_ = -1;  // this node's place in it, for linked inner nodes
    bool indexesInTable_ = false;         // every index was found inside the root's table at load
    std::array<std::uint8_t, 4> data{};   // scratch of the value readers
    std::int64_t recordOffset_ = 0;
};

// The records of a loaded tree in file order; entries behave like pointers to the nodes.
class SoilgridRecords {
public:
    struct Ref {
        SoilgridNode* node;
        SoilgridNode* get() const { return node; }
        SoilgridNode* operator->() const { return node; }
        SoilgridNode& operator*() const { return *node; }
    };
    SoilgridRecords(SoilgridNode* nodes, std::size_t size) : nodes_(nodes), size_(size) {}
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Ref operator[](std::size_t i) const { return {nodes_ + i}; }

private:
    SoilgridNode* nodes_;
    std::size_t size_;
};

// A whole loaded map: owns every node read, linked or not, so a partial load stays valid.
// Nodes live in one pool, triangles in another and every node's indexes in one array; the
// query reads a third array in which each inner node holds its children's bounds.
class SoilgridTree {
public:
    SoilgridTree();
    ~SoilgridTree();
    // Moving keeps every node where it is; the moved-from tree is left empty.
    SoilgridTree(SoilgridTree&& other) noexcept;
    SoilgridTree& operator=(SoilgridTree&& other) noexcept;

    // Replaces the tree with the one in `bytes`. Returns false on a failed load: error() says
    // where, and the nodes linked before the failing record stay queryable. The cursor is an
    // int32, so a record reaching past 2^31 - 1 bytes fails like one past the end. A resource
    // larger than kSoilgridMaxBytes is refused at once (no tree).
    bool load(std::span<const std::uint8_t> bytes);
    void clear();

    SoilgridNode* root() const { return root_; }
    const std::optional<SoilgridReadError>& error() const { return error_; }
    // Every record read, in file order (index 0 is the root).
    SoilgridRecords records() const { return {pool_.get(), poolSize_}; }
    // Nodes reachable from the root, breadth first, each once.
    std::vector<const SoilgridNode*> linkedNodes() const;

    // Lays out each leaf's triangles on its first query and works out each grid cell on its
    // first query, so a tree is safe to query from one thread at a time only.
    SurfaceType surfaceTypeAt(Vec3 position, SurfaceType defaultType) const {
        return root_ ? root_->GetSurfaceType(position, defaultType) : defaultType;
    }
    // Draws every linked node once, breadth first; throws SoilgridIndexError.
    void visualise(SoilgridDebugDraw& draw) const;

    // Cells a side of the grid the query starts from (0: none; small maps have none). Made here
    // if no query has made it yet.
    std::int32_t gridCellsPerSide() const;

    // The most descent steps and triangle tests one query can take: over every path from the
    // root, the nodes passed plus the references of the leaf it ends in.
    std::int64_t worstQueryCost() const;

private:
    friend class SoilgridNode;
    void buildQuery(std::size_t fileBytes);

    std::unique_ptr<SoilgridNode[]> pool_;
    std::size_t poolSize_ = 0;
    struct RawFree {
        void operator()(SoilgridTriangle* p) const { ::operator delete[](p); }
    };
    std::unique_ptr<SoilgridTriangle[], RawFree> triangles_;
    std::unique_ptr<std::int32_t[]> indexes_;
    std::unique_ptr<SoilgridQuery> query_;
    SoilgridNode* root_ = nullptr;
    std::optional<SoilgridReadError> error_;
};

// Copies `count` little-endian int32 values from `src` to `dst`: one copy on little-endian hosts.
void soilgridReadLe32(std::int32_t* dst, const std::uint8_t* src, std::size_t count);
// The same, value by value, as big-endian hosts do it.
void soilgridReadLe32Portable(std::int32_t* dst, const std::uint8_t* src, std::size_t count);

}  // namespace rv

/*
 * Reads a binary map into a quadtree and finds the surface type at a position. Loading first
 * surveys the record headers to size the pools, then fills nodes, triangles and indexes in file
 * order, linking each node to the earlier records that wait for its id. Linked nodes are then
 * flattened into a query structure. A query descends to a node with triangle indexes and tests
 * those triangles in order against the first record's table. Nodes, spans and query point into
 * pools owned by the tree, so clearing or reloading it invalidates them.
 */
#include "soilgrid/soilgrid_node.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "soilgrid/soilgrid_query.h"

namespace rv {
namespace {

// A negative record number selects the lead-byte wording. The space left can be negative when the
// offset lies past the end, so it is shown as 0.
std::string readMessage(std::int64_t offset, std::int64_t recordOffset, std::int64_t record,
                        const std::string& field, std::int64_t needed, std::int64_t available) {
    std::string where = record < 0 ? std::string("the lead byte")
                                   : "record " + std::to_string(record) + " (starting at offset " +
                                         std::to_string(recordOffset) + ")";
    return "out-of-range read at offset " + std::to_string(offset) + " in " + where + ", field " +
           field + ": " + std::to_string(needed) + " bytes needed, " +
           std::to_string(std::max<std::int64_t>(available, 0)) + " left";
}

// The cursor is an int32, so nothing at or past 2^31 - 1 can be read.
std::int64_t readableEnd(std::span<const std::uint8_t> buffer) {
    return std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()),
                                  std::numeric_limits<std::int32_t>::max());
}

// Twice the signed area of u, v, w in the ground plane; y is ignored. Its sign tells on which side
// of the line through v and w the point u lies.
float sign(Vec3 u, Vec3 v, Vec3 w) {
    return (u.x - w.x) * (v.z - w.z) - (v.x - w.x) * (u.z - w.z);
}

}  // namespace

// The base class builds its message from the field name before that name is moved into the member.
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

// Builds a new error instead of changing the number in place, so the message text is made again
// with the right record.
SoilgridReadError SoilgridReadError::inRecord(std::int64_t record) const {
    return {offset_, recordOffset_, record, field_, needed_, available_};
}

// For an oversized map the needed and available values carry the map's size and the limit; no
// record is involved.
SoilgridReadError::SoilgridReadError(const std::string& message, std::int64_t size,
                                     std::int64_t limit)
    : std::out_of_range(message),
      offset_(0),
      recordOffset_(0),
      record_(-1),
      field_("size"),
      needed_(size),
      available_(limit) {}

SoilgridReadError SoilgridReadError::tooLarge(std::int64_t size, std::int64_t limit) {
    return {"the map is " + std::to_string(size) + " bytes, more than the largest map read (" +
                std::to_string(limit) + " bytes)",
            size, limit};
}

SoilgridIndexError::SoilgridIndexError(std::int32_t nodeId, std::int32_t index,
                                       std::size_t tableSize)
    : std::out_of_range("triangle index " + std::to_string(index) + " of node " +
                        std::to_string(nodeId) + " is outside the triangle table (" +
                        std::to_string(tableSize) + " triangles)"),
      nodeId_(nodeId),
      index_(index) {}

// The point is inside when the three signs agree, and zero counts as not negative. For corners
// (0,0), (4,0), (0,4) in x and z, the edge point (2,0) gives 0, 8, 8 and is inside. With the last
// two corners swapped it gives -8, -8, 0 and is outside, so the winding decides who owns an edge.
bool soilgridPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2) {
    const bool n1 = sign(point, p0, p1) < 0.0f;
    if ((sign(point, p1, p2) < 0.0f) != n1) return false;
    return (sign(point, p2, p0) < 0.0f) == n1;
}

bool SoilgridNode::IsPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2) {
    return soilgridPointInTriangle(point, p0, p1, p2);
}

// Bytes 01 02 00 00 give 513, and four FF bytes give -1, whatever the byte order of the machine.
// Each byte is widened to unsigned first so the shift by 24 never works on a signed int.
void soilgridReadLe32Portable(std::int32_t* dst, const std::uint8_t* src, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, src += 4)
        dst[i] =
            static_cast<std::int32_t>(std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8 |
                                      std::uint32_t{src[2]} << 16 | std::uint32_t{src[3]} << 24);
}

// Copying bytes also avoids any alignment demand on the source: triangle records are 25 bytes
// long, so an index list can start at any offset.
void soilgridReadLe32(std::int32_t* dst, const std::uint8_t* src, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(dst, src, count * 4);
    else
        soilgridReadLe32Portable(dst, src, count);
}

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::int32_t int32At(const std::uint8_t* p) {
    return static_cast<std::int32_t>(le32(p));
}
float floatAt(const std::uint8_t* p) {
    return std::bit_cast<float>(le32(p));
}

// Fills the box of an absent child. A comparison such as minX <= x is false against NaN, so no
// position falls within such bounds.
constexpr float kNoBox = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// Without a base node the node becomes its own base, so its indexes refer to its own triangles.
SoilgridNode::SoilgridNode(std::span<const std::uint8_t> data, std::int32_t& offset,
                           SoilgridNode* baseNode)
    : baseNode(baseNode ? baseNode : this) {
    Deserialize(data, offset);
}

SoilgridNode::~SoilgridNode() = default;

void SoilgridNode::need(std::span<const std::uint8_t> buffer, std::int64_t offset,
                        std::int64_t bytes, const char* field) const {
    // The offset is checked first, then the size is compared with the space left. The record
    // number is passed as -1 because a node does not know its place in the file; the tree fills it
    // in through inRecord.
    const std::int64_t end = readableEnd(buffer);
    if (offset < 0 || offset > end || bytes > end - offset)
        throw SoilgridReadError(offset, recordOffset_, -1, field, bytes, end - offset);
}

// The bytes pass through the four-byte member array, reversed on a big-endian machine. The cursor
// moves only after the check has passed, so a failed read leaves it at the field that did not fit.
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

// Field by field, each read checked: the tree uses this only for the record its survey found
// too short, so the error names the exact field.
void SoilgridNode::Deserialize(std::span<const std::uint8_t> buffer, std::int32_t& offset) {
    // A node read this way owns its lists, while pool nodes only view the tree's arrays. Old views
    // and the query link are reset first, so a failure halfway cannot leave them pointing at
    // earlier contents.
    if (!own_) own_ = std::make_unique<Own>();
    own_->triangles.clear();
    own_->triangleIndexes.clear();
    triangles = {};
    triangleIndexes = {};
    query_ = nullptr;
    inner_ = -1;
    indexesInTable_ = false;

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

    // Only records of depth 0 carry a triangle list; in others the index count follows the 40-byte
    // header directly.
    if (currentDepth == 0) {
        const std::int32_t count = GetInt(buffer, offset, "triangle count");
        // One triangle takes 25 bytes: six floats and a type byte. Zero or negative counts leave
        // the list empty, and the size is computed in 64 bits so a huge count cannot overflow it.
        if (count > 0) {
            // Checked as a whole first so a forged count allocates nothing.
            need(buffer, offset, std::int64_t{count} * 25, "triangle records");
            own_->triangles.reserve(static_cast<std::size_t>(count));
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
                own_->triangles.push_back(t);
            }
        }
    }
    triangles = {own_->triangles.data(), own_->triangles.size()};

    const std::int32_t count = GetInt(buffer, offset, "index count");
    if (count > 0) {
        need(buffer, offset, std::int64_t{count} * 4, "triangle indexes");
        own_->triangleIndexes.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            own_->triangleIndexes.push_back(GetInt(buffer, offset, "triangle indexes"));
    }
    triangleIndexes = {own_->triangleIndexes.data(), own_->triangleIndexes.size()};
}

std::string SoilgridNode::ToString() const {
    return "depth: " + std::to_string(currentDepth) +
           ", triangles: " + std::to_string(triangleCount());
}

const SoilgridTriangle& SoilgridNode::triangleAt(std::int32_t index) const {
    // Indexes refer to the base node's table, not to triangles this node may hold itself. The
    // negative test comes before the cast, which would turn -1 into a huge unsigned value.
    const auto& table = baseNode ? baseNode->triangles : triangles;
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        throw SoilgridIndexError(id, index, table.size());
    return table[static_cast<std::size_t>(index)];
}

SurfaceType SoilgridNode::checkedLeafAnswer(Vec3 position, SurfaceType defaultType) const {
    const Vec3 point{position.x, 0.0f, position.z};
    // The first triangle that contains the point wins, so index order settles overlaps. An invalid
    // index throws only when it is reached: with indexes 0 and 99, a hit in triangle 0 returns
    // before 99 is looked up.
    for (std::int32_t index : triangleIndexes) {
        const SoilgridTriangle& t = triangleAt(index);
        if (IsPointInTriangle(point, t.a, t.b, t.c)) return t.type;
    }
    return defaultType;
}

namespace {

// A leaf whose indexes were all found in the table at load.
SurfaceType leafAnswer(const std::int32_t* indexes, std::size_t count,
                       const SoilgridTriangle* table, Vec3 position, SurfaceType defaultType) {
    const Vec3 point{position.x, 0.0f, position.z};
    for (std::size_t k = 0; k < count; ++k) {
        const SoilgridTriangle& t = table[indexes[k]];
        if (soilgridPointInTriangle(point, t.a, t.b, t.c)) return t.type;
    }
    return defaultType;
}

}  // namespace

SurfaceType SoilgridNode::GetSurfaceType(Vec3 position, SurfaceType defaultType) const {
    // A node with indexes answers by itself and never looks at its children. The unchecked loop is
    // allowed only when load found each index inside the table; otherwise each one is tested as it
    // is used.
    if (!triangleIndexes.empty()) {
        if (indexesInTable_)
            return leafAnswer(triangleIndexes.data(), triangleIndexes.size(),
                              baseNode->triangles.data(), position, defaultType);
        return checkedLeafAnswer(position, defaultType);
    }
    // buildQuery puts the root in slot 0, so slot 0 takes the root entry and other inner nodes
    // start the descent at their own slot.
    if (query_ && inner_ >= 0)
        return inner_ == 0 ? query_->fromRoot(position, defaultType)
                           : query_->descend(inner_, position, defaultType);

    // A node outside a tree's query array (a lone node, or a record nothing links to).
    const SoilgridNode* node = this;
    // Takes the first child whose box contains the position and does not come back: if that branch
    // has no answer, its siblings are not tried and the default is returned.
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
    return node->checkedLeafAnswer(position, defaultType);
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

SoilgridTree::SoilgridTree() = default;
SoilgridTree::~SoilgridTree() = default;

SoilgridTree::SoilgridTree(SoilgridTree&& other) noexcept {
    *this = std::move(other);
}

SoilgridTree& SoilgridTree::operator=(SoilgridTree&& other) noexcept {
    if (this == &other) return *this;
    // The arrays keep their addresses when ownership moves, so the pointers between nodes, their
    // spans and the query stay valid. The size and root are plain values and must be reset in the
    // source by hand, and a moved-from optional still counts as set, hence the explicit reset.
    pool_ = std::move(other.pool_);
    poolSize_ = std::exchange(other.poolSize_, 0);
    triangles_ = std::move(other.triangles_);
    indexes_ = std::move(other.indexes_);
    query_ = std::move(other.query_);
    root_ = std::exchange(other.root_, nullptr);
    error_ = std::move(other.error_);
    other.error_.reset();
    return *this;
}

void SoilgridTree::clear() {
    // The root and the query go first because they point into the arrays released after them.
    root_ = nullptr;
    error_.reset();
    query_.reset();
    pool_.reset();
    poolSize_ = 0;
    triangles_.reset();
    indexes_.reset();
}

namespace {

// Where each record ends and what the pools must hold, from a walk over the record headers
// alone. Stops at the first record that does not fit; the reader then reads that one field by
// field for its error.
struct Survey {
    std::size_t records = 0;
    std::int64_t triangles = 0, indexes = 0;
    std::int64_t end = 1;  // offset behind the last record that fits
    // The limits start crossed over, so minimum above maximum means that no child was announced.
    std::int32_t minChild = std::numeric_limits<std::int32_t>::max();
    std::int32_t maxChild = std::numeric_limits<std::int32_t>::min();
};

Survey survey(std::span<const std::uint8_t> bytes) {
    Survey s;
    const std::int64_t limit = readableEnd(bytes);
    const std::uint8_t* b = bytes.data();
    // Byte 0 is the lead byte, whose value is not examined; records start at offset 1.
    std::int64_t at = 1;
    while (at < static_cast<std::int64_t>(bytes.size())) {
        // Leaving the loop here or at a later size check keeps the offset at the start of the
        // record that did not fit, so the end names exactly that record.
        if (limit - at < 40) break;
        const std::int32_t depth = int32At(b + at + 4);
        std::int64_t p = at + 40;
        std::int64_t tris = 0;
        if (depth == 0) {
            if (limit - p < 4) break;
            tris = std::max(int32At(b + p), 0);
            p += 4;
            // The count is held in 64 bits, so the product cannot overflow. A depth 0 record with
            // 2 triangles and 3 indexes takes 40 + 4 + 50 + 4 + 12 = 110 bytes, so one at offset 1
            // ends at 111.
            if (limit - p < 25 * tris) break;
            p += 25 * tris;
        }
        if (limit - p < 4) break;
        const std::int64_t k = std::max(int32At(b + p), 0);
        p += 4;
        if (limit - p < 4 * k) break;
        p += 4 * k;
        // Child ids are gathered only once the whole record is known to fit, since a refused
        // record announces nothing. An id of 0 means no child in that quadrant.
        for (int q = 0; q < 4; ++q) {
            const std::int32_t id = int32At(b + at + 24 + 4 * q);
            if (id == 0) continue;
            s.minChild = std::min(s.minChild, id);
            s.maxChild = std::max(s.maxChild, id);
        }
        s.triangles += tris;
        s.indexes += k;
        ++s.records;
        at = p;
    }
    s.end = at;
    return s;
}

// Which announcer waits for each child id, per quadrant. Ids the writer makes (1, 2, 3, ...)
// index a flat table; others are first ranked through a sorted list of every announced id.
class PendingLinks {
  public:
    PendingLinks(std::span<const std::uint8_t> bytes, const Survey& s) {
        // The flat table may grow only in proportion to the record count. With 10 records ids up
        // to 104 are taken directly; a single id of a million goes to the ranked form instead of
        // reserving a million slots.
        const std::int64_t dense = 4 * static_cast<std::int64_t>(s.records) + 64;
        if (s.minChild > s.maxChild) return;  // nothing announced
        if (s.minChild >= 1 && s.maxChild <= dense) {
            slots_.assign(static_cast<std::size_t>(s.maxChild) + 1, kEmpty);
            return;
        }
        ranked_ = true;
        ids_.reserve(s.records * 4);
        const std::uint8_t* b = bytes.data();
        std::int64_t at = 1;
        for (std::size_t r = 0; r < s.records; ++r) {
            for (int q = 0; q < 4; ++q) {
                const std::int32_t id = int32At(b + at + 24 + 4 * q);
                if (id != 0) ids_.push_back(id);
            }
            at = recordEnd(b, at);
        }
        // An id's slot is its place in the sorted list without duplicates: announced ids 7, 900, 7
        // become 7, 900, and 900 gets slot 1.
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        slots_.assign(ids_.size(), kEmpty);
    }

    // Makes no bounds checks, so it may only be used on records the survey has accepted. It must
    // follow the same layout as the survey and the loader.
    static std::int64_t recordEnd(const std::uint8_t* b, std::int64_t at) {
        std::int64_t p = at + 40;
        if (int32At(b + at + 4) == 0) p += 4 + 25 * std::int64_t{std::max(int32At(b + p), 0)};
        return p + 4 + 4 * std::int64_t{std::max(int32At(b + p), 0)};
    }

    // The slot of an id, or -1 when nobody announces it.
    std::int64_t slot(std::int32_t id) const {
        if (id == 0 || slots_.empty()) return -1;
        if (!ranked_) return id > 0 && static_cast<std::size_t>(id) < slots_.size() ? id : -1;
        auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? it - ids_.begin() : -1;
    }
    // Needs a slot that was found; the -1 for an unknown id must be caught by the caller.
    std::array<std::int32_t, 4>& at(std::int64_t slot) {
        return slots_[static_cast<std::size_t>(slot)];
    }

    static constexpr std::array<std::int32_t, 4> kEmpty{-1, -1, -1, -1};

  private:
    bool ranked_ = false;
    std::vector<std::int32_t> ids_;
    std::vector<std::array<std::int32_t, 4>> slots_;
};

}  // namespace

bool SoilgridTree::load(std::span<const std::uint8_t> bytes) {
    clear();
    if (bytes.empty()) {
        error_ = SoilgridReadError(0, 0, -1, "lead byte", 1, 0);
        return false;
    }
    if (static_cast<std::int64_t>(bytes.size()) > kSoilgridMaxBytes) {
        error_ =
            SoilgridReadError::tooLarge(static_cast<std::int64_t>(bytes.size()), kSoilgridMaxBytes);
        return false;
    }
    // A map holding just the lead byte is valid and empty: the load succeeds and the root stays
    // null.
    if (bytes.size() < 2) return true;

    const Survey s = survey(bytes);
    poolSize_ = s.records;
    // Sized once from the survey and never grown, so node addresses taken while loading stay
    // valid.
    pool_.reset(new SoilgridNode[s.records]);
    // Raw storage: every triangle is constructed once, from its record.
    triangles_.reset(static_cast<SoilgridTriangle*>(
        ::operator new[](static_cast<std::size_t>(s.triangles) * sizeof(SoilgridTriangle))));
    indexes_.reset(new std::int32_t[static_cast<std::size_t>(s.indexes)]);
    PendingLinks pending(bytes, s);

    const std::uint8_t* b = bytes.data();
    std::int64_t at = 1;
    SoilgridTriangle* nextTriangle = triangles_.get();
    std::int32_t* nextIndex = indexes_.get();
    // The order NW, NE, SW, SE matches the id fields and the quadrant numbers in the waiting
    // lists; changing one alone would link children to the wrong corner.
    SoilgridNode* SoilgridNode::*const links[4] = {&SoilgridNode::NW, &SoilgridNode::NE,
                                                   &SoilgridNode::SW, &SoilgridNode::SE};
    std::size_t tableSize = 0;
    for (std::size_t r = 0; r < s.records; ++r) {
        SoilgridNode& node = pool_[r];
        const std::uint8_t* h = b + at;
        node.recordOffset_ = at;
        // The first record is its own base, and later ones share its triangle table.
        node.baseNode = root_ ? root_ : &node;
        node.id = int32At(h);
        node.currentDepth = int32At(h + 4);
        node.minX = floatAt(h + 8);
        node.maxX = floatAt(h + 12);
        node.minY = floatAt(h + 16);
        node.maxY = floatAt(h + 20);
        node.NWid = int32At(h + 24);
        node.NEid = int32At(h + 28);
        node.SWid = int32At(h + 32);
        node.SEid = int32At(h + 36);
        const std::uint8_t* p = h + 40;
        if (node.currentDepth == 0) {
            const std::int32_t count = std::max(int32At(p), 0);
            p += 4;
            // The storage is raw memory, so each triangle has to be constructed in place rather
            // than assigned.
            for (std::int32_t i = 0; i < count; ++i, p += 25) {
                std::construct_at(nextTriangle + i,
                                  SoilgridTriangle{{floatAt(p), 0.0f, floatAt(p + 4)},
                                                   {floatAt(p + 8), 0.0f, floatAt(p + 12)},
                                                   {floatAt(p + 16), 0.0f, floatAt(p + 20)},
                                                   static_cast<SurfaceType>(p[24])});
            }
            node.triangles = {nextTriangle, static_cast<std::size_t>(count)};
            nextTriangle += count;
        }
        // Only the first record's table counts. A later depth 0 record may bring triangles, but
        // its indexes are still checked against this size.
        if (r == 0) tableSize = node.triangles.size();
        const std::int32_t count = std::max(int32At(p), 0);
        p += 4;
        soilgridReadLe32(nextIndex, p, static_cast<std::size_t>(count));
        p += std::int64_t{count} * 4;
        node.triangleIndexes = {nextIndex, static_cast<std::size_t>(count)};
        // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is
        // beyond the table. One bad index does not stop the load; it only sends this node down the
        // checked path.
        bool inTable = true;
        for (std::int32_t i = 0; i < count; ++i)
            inTable &= static_cast<std::uint32_t>(nextIndex[i]) < tableSize;
        node.indexesInTable_ = inTable;
        nextIndex += count;
        at = p - b;

        if (!root_) {
            root_ = &node;
        } else if (const std::int64_t slot = pending.slot(node.id); slot >= 0) {
            // If record 0 announced id 5 as its NE child, entry 1 of that slot holds 0, and when
            // record 3 arrives with id 5 the NE pointer of record 0 is set to it. The entry is
            // then emptied, so a later record with the same id is not linked unless it is
            // announced again.
            auto& waiting = pending.at(slot);
            for (int q = 0; q < 4; ++q) {
                if (waiting[q] < 0) continue;
                pool_[static_cast<std::size_t>(waiting[q])].*links[q] = &node;
                waiting[q] = -1;
            }
        }
        // Children are announced after the node's own id was matched, so a node cannot link to
        // itself and links lead only to later records. A second announcement of an id in the same
        // quadrant replaces one that is still waiting.
        const std::int32_t ids[4] = {node.NWid, node.NEid, node.SWid, node.SEid};
        for (int q = 0; q < 4; ++q)
            if (ids[q] != 0) pending.at(pending.slot(ids[q]))[q] = static_cast<std::int32_t>(r);
    }

    if (s.end < static_cast<std::int64_t>(bytes.size())) {
        // The record at s.end does not fit: read it field by field for the exact error.
        SoilgridNode scratch;
        scratch.baseNode = root_ ? root_ : &scratch;
        // The survey never passes the readable end, so this offset fits an int32.
        std::int32_t offset = static_cast<std::int32_t>(s.end);
        try {
            scratch.Deserialize(bytes, offset);
            // Reached only if the survey and the field-by-field reader disagree about the record
            // layout, so a change to one must be made in both.
            throw std::logic_error("soilgrid: a record the survey refused read whole");
        } catch (const SoilgridReadError& e) {
            // Records count from 0, so after three whole records the broken one is record 3.
            error_ = e.inRecord(static_cast<std::int64_t>(s.records));
        }
    }
    // Runs after a failed load too, so the nodes linked before the error can still be queried.
    buildQuery(bytes.size());
    return !error_;
}

void SoilgridTree::buildQuery(std::size_t fileBytes) {
    // A root with its own indexes answers directly and needs no query structure.
    if (!root_ || !root_->triangleIndexes.empty()) return;
    query_ = std::make_unique<SoilgridQuery>();
    SoilgridQuery& query = *query_;
    query.table = root_->triangles.data();
    // Linked inner nodes, breadth first from the root (the top levels share lines), and linked
    // leaves in the order they are first met.
    constexpr std::int32_t kUnseen = std::numeric_limits<std::int32_t>::max();
    // One number holds either kind of slot: inner nodes use 0 and up, and leaves use -1 minus
    // their position, so the first leaf is -1 and the third is -3.
    std::vector<std::int32_t> slotOf(poolSize_, kUnseen);
    std::vector<SoilgridNode*> order{root_};
    slotOf[0] = 0;
    // The list grows while it is walked, so it is indexed instead of iterated.
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (SoilgridNode* child : order[i]->children()) {
            if (!child) continue;
            const std::size_t r = static_cast<std::size_t>(child - pool_.get());
            // A node linked under several parents keeps the slot from its first meeting, and the
            // parents then share it.
            if (slotOf[r] != kUnseen) continue;
            if (child->triangleIndexes.empty()) {
                slotOf[r] = static_cast<std::int32_t>(order.size());
                order.push_back(child);
            } else {
                slotOf[r] = -1 - static_cast<std::int32_t>(query.leaves.size());
                query.leaves.push_back({child, static_cast<std::uint32_t>(child->triangleCount()),
                                        child->indexesInTable_});
            }
        }
    }
    query.inner.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        SoilgridNode& node = *order[i];
        // Only linked inner nodes get the query link, so any of them can start a query from its
        // own slot; leaves answer from their own indexes.
        node.query_ = &query;
        node.inner_ = static_cast<std::int32_t>(i);
        SoilgridInner& in = query.inner[i];
        const auto kids = node.children();
        for (int q = 0; q < 4; ++q) {
            const SoilgridNode* c = kids[q];
            in.minX[q] = c ? c->minX : kNoBox;
            in.maxX[q] = c ? c->maxX : kNoBox;
            in.minY[q] = c ? c->minY : kNoBox;
            in.maxY[q] = c ? c->maxY : kNoBox;
            // A missing child is given slot 0 as a filler; its NaN box, not this number, marks it
            // as absent. For leaves, -1 - slot undoes the encoding, turning -3 back into leaf 2.
            const std::int32_t slot = c ? slotOf[static_cast<std::size_t>(c - pool_.get())] : 0;
            in.next[q] =
                slot >= 0
                    ? soilgridref::to(soilgridref::kInner, static_cast<std::size_t>(slot))
                    : soilgridref::to(soilgridref::kLeaf, static_cast<std::size_t>(-1 - slot));
        }
    }
    query.prepare(fileBytes);
}

std::vector<const SoilgridNode*> SoilgridTree::linkedNodes() const {
    std::vector<const SoilgridNode*> order;
    if (!root_) return order;
    // A crafted file can link one node under many parents; each is visited once.
    std::vector<bool> seen(poolSize_, false);
    seen[0] = true;
    order.push_back(root_);
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (const SoilgridNode* child : order[i]->children()) {
            if (!child) continue;
            const std::size_t r = static_cast<std::size_t>(child - pool_.get());
            if (seen[r]) continue;
            seen[r] = true;
            order.push_back(child);
        }
    }
    return order;
}

void SoilgridTree::visualise(SoilgridDebugDraw& draw) const {
    for (const SoilgridNode* node : linkedNodes()) node->Visualise(draw);
}

std::int32_t SoilgridTree::gridCellsPerSide() const {
    if (!query_) return 0;
    // The grid is made on first request, so this call can do real work although it is const.
    if (!query_->gridMade) query_->makeGrid();
    return query_->cells;
}

std::int64_t SoilgridTree::worstQueryCost() const {
    if (!root_) return 0;
    // Links only point forward in the file, so a walk from the last record back sees every
    // child before its parents.
    constexpr std::int64_t kCap = std::int64_t{1} << 60;
    std::vector<std::int64_t> cost(poolSize_, 0);
    for (std::size_t r = poolSize_; r-- > 0;) {
        const SoilgridNode& n = pool_[r];
        if (!n.triangleIndexes.empty()) {
            // The cost is one per node visited plus one per index in the leaf. A root above leaves
            // with 3 and 5 indexes costs 1 + max(4, 6) = 7, and an inner node without children
            // costs 1.
            cost[r] = 1 + static_cast<std::int64_t>(n.triangleIndexes.size());
            continue;
        }
        std::int64_t worst = 0;
        for (const SoilgridNode* c : n.children())
            if (c) worst = std::max(worst, cost[static_cast<std::size_t>(c - pool_.get())]);
        cost[r] = std::min(kCap, 1 + worst);
    }
    // The root is always record 0, so its entry covers the longest path below it.
    return cost[0];
}

}  // namespace rv

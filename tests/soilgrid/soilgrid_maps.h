/*
 * Builds small maps in memory for tests: tri makes triangles, record puts them into a
 * SoilgridRecord, and map serialises records in the given order through appendSoilgridRecord. That
 * order matters, since a reader links a child only to a parent it has already read. A separate
 * recorder keeps debug lines for inspection.
 */
#pragma once
// Small map builders for the ground-type map tests.
#include <cstdint>
#include <vector>

#include "soilgrid/soilgrid_node.h"
#include "soilgrid/soilgrid_writer.h"

namespace rv::testmaps {

inline SoilgridTriangle tri(float ax, float az, float bx, float bz, float cx, float cz,
                            SurfaceType type) {
    return {{ax, 0, az}, {bx, 0, bz}, {cx, 0, cz}, type};
}
// Takes the type as a plain number, so 2 gives GRAVEL.
inline SoilgridTriangle tri(float ax, float az, float bx, float bz, float cx, float cz, int type) {
    return tri(ax, az, bx, bz, cx, cz, static_cast<SurfaceType>(type));
}

// children holds the ids for NW, NE, SW and SE, 0 for none. Nothing checks that ids, bounds and
// indexes agree, so a test can build inconsistent maps.
inline SoilgridRecord record(std::int32_t id, std::int32_t depth, float minX, float maxX, float minY,
                             float maxY, std::array<std::int32_t, 4> children = {0, 0, 0, 0},
                             std::vector<std::int32_t> indexes = {},
                             std::vector<SoilgridTriangle> triangles = {}) {
    SoilgridRecord r;
    r.id = id;
    r.currentDepth = depth;
    r.minX = minX;
    r.maxX = maxX;
    r.minY = minY;
    r.maxY = maxY;
    r.NWid = children[0];
    r.NEid = children[1];
    r.SWid = children[2];
    r.SEid = children[3];
    r.triangleIndexes = std::move(indexes);
    r.triangles = std::move(triangles);
    return r;
}

inline std::vector<std::uint8_t> map(const std::vector<SoilgridRecord>& records,
                                     std::uint8_t lead = 0) {
    std::vector<std::uint8_t> out{lead};
    for (const auto& r : records) appendSoilgridRecord(out, r);
    return out;
}

// The 78-byte map: one root over 0..10 with the GRAVEL triangle (0,0), (10,0), (0,10).
inline std::vector<std::uint8_t> gravelMap() {
    return map({record(1, 0, 0, 10, 0, 10, {0, 0, 0, 0}, {0},
                       {tri(0, 0, 10, 0, 0, 10, SurfaceType::GRAVEL)})});
}

struct RecordedLine {
    Vec3 from, to;
    Color color;
    float seconds;
};

class LineRecorder : public SoilgridDebugDraw {
public:
    std::vector<RecordedLine> lines;
    // Keeps the arguments of each call, in call order.
    void line(Vec3 from, Vec3 to, Color color, float seconds) override {
        lines.push_back({from, to, color, seconds});
    }
};

}  // namespace rv::testmaps

#pragma once
// What the ground-type map fuzzers share: an abort with a message when an invariant breaks, and
// the writer's promise checked on any triangle table.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "soilgrid/soilgrid_node.h"
#include "soilgrid/soilgrid_writer.h"

namespace soilgrid_fuzz {

using namespace rv;

struct CountingDraw : SoilgridDebugDraw {
    std::size_t lines = 0;
    void line(Vec3, Vec3, Color, float) override { ++lines; }
};

inline constexpr SurfaceType kNone = static_cast<SurfaceType>(-1);

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The writer must give back a map that answers like a scan of the same triangles.
inline void roundTrip(std::span<const SoilgridTriangle> tris, std::span<const Vec3> probes) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = writeSoilgrid(tris);
    } catch (const std::invalid_argument&) {
        return;  // non-finite corners or types beyond a byte
    }
    SoilgridTree again;
    check(again.load(bytes), "written map loads");
    for (const Vec3& p : probes) {
        // Beyond this range the scan's own products overflow; the promise stops there.
        if (!(std::fabs(p.x) <= kSoilgridMaxCoordinate && std::fabs(p.z) <= kSoilgridMaxCoordinate))
            continue;
        check(again.surfaceTypeAt(p, kNone) == scanSoilgridTriangles(tris, p, kNone),
              "written map answers like a scan");
    }
}

}  // namespace soilgrid_fuzz

// Fuzzes the ground-type map reader, its queries and drawing, and the writer on whatever table
// a load produced. Inputs starting with '{' go to the areas-file reader instead (the map's
// lead byte is never interpreted, so no map case is lost).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string_view>

#include "soilgrid/soilgrid_areas.h"
#include "soilgrid/soilgrid_node.h"
#include "soilgrid/soilgrid_writer.h"

namespace {

using namespace rv;

struct CountingDraw : SoilgridDebugDraw {
    std::size_t lines = 0;
    void line(Vec3, Vec3, Color, float) override { ++lines; }
};

constexpr SurfaceType kNone = static_cast<SurfaceType>(-1);

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The writer must give back a map that answers like a scan of the same triangles.
void roundTrip(const std::vector<SoilgridTriangle>& tris, std::span<const Vec3> probes) {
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

void fuzzMap(std::span<const std::uint8_t> data) {
    SoilgridTree tree;
    const bool ok = tree.load(data);
    check(ok != tree.error().has_value(), "error only on failure");
    if (tree.error()) check(tree.error()->offset() <= std::int64_t(data.size()), "error offset");

    CountingDraw draw;
    try {
        tree.visualise(draw);
    } catch (const SoilgridIndexError&) {
    }

    std::vector<Vec3> probes;
    for (const auto& node : tree.linkedNodes()) {
        if (probes.size() > 256) break;
        probes.push_back({node->minX, 0, node->minY});
        probes.push_back({node->maxX, 0, node->maxY});
        probes.push_back({node->minX * 0.5f + node->maxX * 0.5f, 0,
                          node->minY * 0.5f + node->maxY * 0.5f});
    }
    if (tree.root()) {
        for (const auto& t : tree.root()->triangles) {
            if (probes.size() > 512) break;
            probes.push_back(t.a);
            probes.push_back((t.a + t.b + t.c) / 3.0f);
        }
    }
    for (const Vec3& p : probes) {
        try {
            tree.surfaceTypeAt(p, SurfaceType::DIRT);
        } catch (const SoilgridIndexError&) {
        }
    }

    if (tree.root() && tree.root()->triangles.size() <= 300)
        roundTrip(tree.root()->triangles, probes);
}

void fuzzAreas(std::string_view text) {
    std::vector<SoilgridAreaPolygon> areas;
    try {
        areas = parseSoilgridAreas(text, "fuzz.json");
    } catch (const SoilgridAreasError&) {
        return;
    }
    std::size_t points = 0;
    for (const auto& a : areas) points += a.points.size();
    if (points > 200) return;  // ear clipping is cubic in the worst case
    std::vector<SoilgridTriangle> tris;
    try {
        tris = soilgridAreaTriangles(areas, "fuzz.json");
    } catch (const SoilgridAreasError&) {
        return;
    }
    std::vector<Vec3> probes;
    for (const auto& a : areas)
        for (const Vec3& p : a.points) probes.push_back(p);
    for (const auto& t : tris) probes.push_back((t.a + t.b + t.c) / 3.0f);
    roundTrip(tris, probes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (size > 0 && data[0] == '{')
        fuzzAreas(std::string_view(reinterpret_cast<const char*>(data), size));
    else
        fuzzMap(bytes);
    return 0;
}

// Fuzzes the areas-file reader of the map tool, the triangulation of what it read, and the
// writer on the triangles.
#include "soilgrid/soilgrid_areas.h"

#include <cstdint>
#include <string_view>

#include "soilgrid_fuzz.h"

namespace {

using namespace soilgrid_fuzz;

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
    fuzzAreas(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

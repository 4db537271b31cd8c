#pragma once
// Typed polygons for the map tool: an areas file lists them, the map writer takes their
// triangles. Format (see docs/soilgrid.md):
//   {"areas": [{"name": "pit lane", "type": "TARMAC", "points": [[x, z], [x, z], ...]}, ...]}
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "soilgrid/soilgrid_node.h"

namespace rv {

// What an areas file may ask of the triangulation: corners per area and in all areas together.
inline constexpr std::size_t kSoilgridMaxAreaPoints = 20000;
inline constexpr std::size_t kSoilgridMaxTotalPoints = 100000;

struct SoilgridAreaPolygon {
    std::string name;
    SurfaceType type = SurfaceType::TARMAC;
    std::vector<Vec3> points;  // corners in order, y = 0
};

// Bad areas content; the message starts with the source name and the JSON path.
class SoilgridAreasError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<SoilgridAreaPolygon> parseSoilgridAreas(std::string_view text,
                                                    const std::string& source);

// Triangulates each polygon the way SoilgridArea does and returns the triangles in area order,
// turned counter-clockwise so the reader counts their edges as inside (no cracks along the
// cuts). Areas listed first win where areas overlap. Throws SoilgridAreasError when a polygon
// cannot be cut completely.
std::vector<SoilgridTriangle> soilgridAreaTriangles(const std::vector<SoilgridAreaPolygon>& areas,
                                                    const std::string& source);

}  // namespace rv

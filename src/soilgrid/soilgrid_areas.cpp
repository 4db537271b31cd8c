/*
 * Turns the JSON text of an areas file into typed ground triangles in two steps. The parser checks
 * the document strictly and yields polygons with their corners at y = 0; the second step cuts each
 * polygon into ears and joins the results into one list in area order. Nothing is kept between
 * calls, and the first problem found ends the work with a SoilgridAreasError, so the caller gets a
 * full result or none. The source string serves only to label messages.
 */
#include "soilgrid/soilgrid_areas.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "soilgrid/area_triangulation.h"

namespace rv {
namespace {

using nlohmann::json;

// Being noreturn lets parseType end in a call to this without returning a value, and lets code
// after a failed check rely on the checked condition.
[[noreturn]] void fail(const std::string& source, const std::string& path, const std::string& what) {
    // The whole document has no pointer: the message names the file alone.
    throw SoilgridAreasError(source + ": " + (path.empty() ? "" : path + ": ") + what);
}

// Both widths are tested because a number such as 1e39 is finite as a double but too large for a
// float.
float finiteFloat(const json& v, const std::string& source, const std::string& path) {
    if (!v.is_number()) fail(source, path, "expected a number");
    const double d = v.get<double>();
    const float f = static_cast<float>(d);
    if (!std::isfinite(d) || !std::isfinite(f)) fail(source, path, "number out of range");
    return f;
}

SurfaceType parseType(const json& v, const std::string& source, const std::string& path) {
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        auto type = parseSurfaceType(text);
        // Names and numbers share the range 0..255, which fits the single byte the query's lane
        // layout keeps for a type.
        if (!type || static_cast<std::int32_t>(*type) < 0 || static_cast<std::int32_t>(*type) > 255)
            fail(source, path, "unknown surface type \"" + text +
                                   "\" (a name such as GRAVEL or CUSTOM01, or a number 0..255)");
        return *type;
    }
    // A number written with a fraction, even 3.0, is not an integer to the JSON library and ends
    // at the last fail.
    if (v.is_number_integer()) {
        // An unsigned value above the int64 range turns negative here (18446744073709551615
        // becomes -1), so the range check still refuses it.
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > 255) fail(source, path, "surface type must be 0..255");
        return static_cast<SurfaceType>(n);
    }
    fail(source, path, "expected a surface type name or a number 0..255");
}

}  // namespace

std::vector<SoilgridAreaPolygon> parseSoilgridAreas(std::string_view text,
                                                    const std::string& source) {
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        // Syntax errors, and numbers too large for a double (out_of_range.406).
        throw SoilgridAreasError(source + ": " + e.what());
    }
    if (!doc.is_object()) fail(source, "", "expected an object with \"areas\"");
    // A misspelt key stops the load instead of being silently ignored.
    for (const auto& [key, value] : doc.items())
        if (key != "areas") fail(source, "/" + key, "unknown field");
    // The contains test must come first: operator[] on a non-const object would insert a null
    // "areas".
    if (!doc.contains("areas") || !doc["areas"].is_array())
        fail(source, "/areas", "expected an array of areas");

    std::vector<SoilgridAreaPolygon> areas;
    const json& list = doc["areas"];
    std::size_t totalPoints = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = "/areas/" + std::to_string(i);
        const json& a = list[i];
        if (!a.is_object()) fail(source, at, "expected an object");
        SoilgridAreaPolygon area;
        for (const auto& [key, value] : a.items()) {
            if (key == "name") {
                if (!value.is_string()) fail(source, at + "/name", "expected a text");
                area.name = value.get<std::string>();
            } else if (key == "type") {
                area.type = parseType(value, source, at + "/type");
            } else if (key == "points") {
                if (!value.is_array()) fail(source, at + "/points", "expected an array of [x, z]");
                // Cutting a polygon into triangles takes time that grows with the square of its
                // corners (20,000 take about a second, 200,000 more than a minute).
                if (value.size() > kSoilgridMaxAreaPoints)
                    fail(source, at + "/points",
                         "at most " + std::to_string(kSoilgridMaxAreaPoints) + " points in one area (there are " +
                             std::to_string(value.size()) + "); split it into several areas");
                // The sum runs across areas and is checked before this area's points are read:
                // five areas of 20,000 just fit, and one more point fails.
                totalPoints += value.size();
                if (totalPoints > kSoilgridMaxTotalPoints)
                    fail(source, at + "/points",
                         "at most " + std::to_string(kSoilgridMaxTotalPoints) + " points in all areas together");
                for (std::size_t p = 0; p < value.size(); ++p) {
                    const std::string pp = at + "/points/" + std::to_string(p);
                    const json& pt = value[p];
                    if (!pt.is_array() || pt.size() != 2) fail(source, pp, "expected [x, z]");
                    // The pair is x then z, so an error at /areas/0/points/3/1 means the z of the
                    // first area's fourth point.
                    area.points.push_back({finiteFloat(pt[0], source, pp + "/0"), 0.0f,
                                           finiteFloat(pt[1], source, pp + "/1")});
                }
            } else {
                fail(source, at + "/" + key, "unknown field (name, type, points)");
            }
        }
        // Without this check an area with no type would quietly keep the struct's default, TARMAC.
        if (!a.contains("type")) fail(source, at + "/type", "missing");
        if (!a.contains("points")) fail(source, at + "/points", "missing");
        // Repeated points still count here; soilgridAreaTriangles checks for three distinct ones
        // after the cut.
        if (area.points.size() < 3) fail(source, at + "/points", "an area needs at least 3 points");
        areas.push_back(std::move(area));
    }
    return areas;
}

std::vector<SoilgridTriangle> soilgridAreaTriangles(const std::vector<SoilgridAreaPolygon>& areas,
                                                    const std::string& source) {
    std::vector<SoilgridTriangle> out;
    std::vector<Vec3> vertices;
    std::vector<std::int32_t> ears;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const SoilgridAreaPolygon& area = areas[i];
        soilgrid_area::triangulate(area.points, vertices, ears);
        // A fully cut polygon of n corners gives n - 2 triangles: 5 distinct corners need 3, which
        // is 9 indexes in ears. The guard keeps the unsigned subtraction from wrapping below 2.
        const std::size_t want = vertices.size() >= 3 ? vertices.size() - 2 : 0;
        const std::size_t got = ears.size() / 3;
        // The vertex count needs its own test, since with two vertices and no ears both counts are
        // 0 and would match.
        if (vertices.size() < 3 || got != want) {
            std::string label = "/areas/" + std::to_string(i);
            if (!area.name.empty()) label += " (\"" + area.name + "\")";
            if (vertices.size() < 3)
                fail(source, label, "fewer than 3 distinct points");
            fail(source, label,
                 "the polygon could be cut into only " + std::to_string(got) + " of " +
                     std::to_string(want) +
                     " triangles: three corners in a line, a self-crossing outline, or an ear only "
                     "the first or last point could cut off; move, remove or reorder points");
        }
        // Indexes refer to this area's vertices only, so positions are copied out before the next
        // area reuses the list. An ear 4, 5, 6 is stored as corners 4, 6, 5.
        for (std::size_t e = 0; e + 2 < ears.size(); e += 3) {
            // Ears come out clockwise; flip them so the reader counts their edges as inside.
            out.push_back({vertices[static_cast<std::size_t>(ears[e])],
                           vertices[static_cast<std::size_t>(ears[e + 2])],
                           vertices[static_cast<std::size_t>(ears[e + 1])], area.type});
        }
    }
    return out;
}

}  // namespace rv

/*
 * Turns an area's markers into ground triangles and draws them in the editor. Marker positions are
 * set to terrain height and passed in child order to the shared ear clipper. The selection drawing
 * calls Generate itself, so its inner lines are the triangles Generate yields, while the outline
 * is drawn from the markers directly.
 */
#include "soilgrid/soilgrid_area.h"

#include "platform/markers.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "platform/terrain.h"
#include "soilgrid/area_triangulation.h"

namespace rv {

void SoilgridArea::onCreate() {
    // At least three markers: new ones on a circle of radius 10 about the area.
    m_markers = &markerCircle(*this, 3, 10);
}

Vec3 SoilgridArea::GetGroundPosition(Scene& scene, Vec3 position) {
    Vec3 out = position;
    for (Terrain* t : Terrain::activeTerrains(scene)) {
        const Vec3 p = t->transform().position();
        const Vec3 s = t->size;
        // Borders are inclusive and the loop runs on after a match, so on a shared edge the last
        // matching terrain sets the height. Outside them all, the position keeps its own y.
        if (p.z <= position.z && position.z <= p.z + s.z && p.x <= position.x &&
            position.x <= p.x + s.x)
            out.y = t->sampleHeight(position);
    }
    return out;
}

void SoilgridArea::Generate(std::vector<Vec3>& vertices, std::vector<std::int32_t>& triangles) {
    GameObject* m = markers();
    // With fewer than three markers both lists are left as they came, not cleared, so pass in
    // empty ones.
    if (!m || m->transform().childCount() < 3) return;
    std::vector<Vec3> ground;
    for (int i = 0; i < m->transform().childCount(); ++i)
        ground.push_back(GetGroundPosition(scene(), m->transform().child(i)->position()));
    soilgrid_area::triangulate(ground, vertices, triangles);
}

void SoilgridArea::onEditorSelected() {
    GameObject* m = markers();
    if (!m || m->transform().childCount() < 2) return;
    const Vec3 lift{0, 0.2f, 0};
    const double now = time().time;
    const Color outline = surfaceTypeColor(surfaceType);
    // Pulls each channel toward mid grey, 0 becoming 0.2 and 1 becoming 0.8, to set the cuts apart
    // from the outline.
    const Color cuts{outline.r * 0.6f + 0.2f, outline.g * 0.6f + 0.2f, outline.b * 0.6f + 0.2f, 1};
    std::vector<Vec3> vertices;
    std::vector<std::int32_t> triangles;
    Generate(vertices, triangles);
    auto vertex = [&](std::int32_t k, Vec3& out) {
        if (k < 0 || static_cast<std::size_t>(k) >= vertices.size()) return false;
        out = vertices[static_cast<std::size_t>(k)] + lift;
        return true;
    };
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        Vec3 a, b, c;
        if (!vertex(triangles[i], a) || !vertex(triangles[i + 1], b) || !vertex(triangles[i + 2], c)) continue;
        debugLines().add(a, b, cuts, 0, now);
        debugLines().add(b, c, cuts, 0, now);
        debugLines().add(c, a, cuts, 0, now);
    }
    const int n = m->transform().childCount();
    for (int i = 0; i < n; ++i) {
        const Vec3 a = GetGroundPosition(scene(), m->transform().child(i)->position()) + lift;
        // The remainder closes the ring: of four markers, number 3 joins back to number 0.
        const Vec3 b = GetGroundPosition(scene(), m->transform().child((i + 1) % n)->position()) + lift;
        debugLines().add(a, b, outline, 0, now);
    }
    const std::string type = surfaceTypeText(surfaceType);
    debugLines().name(outline, type + " AREA");
    if (!triangles.empty()) debugLines().name(cuts, type + " AREA'S TRIANGLES");
}

RV_COMPONENT(SoilgridArea, t) { t.field("surfaceType", &SoilgridArea::surfaceType); }

}  // namespace rv

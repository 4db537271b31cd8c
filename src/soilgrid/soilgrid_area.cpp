#include "soilgrid/soilgrid_area.h"

#include "platform/markers.h"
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
        if (p.z <= position.z && position.z <= p.z + s.z && p.x <= position.x &&
            position.x <= p.x + s.x)
            out.y = t->sampleHeight(position);
    }
    return out;
}

void SoilgridArea::Generate(std::vector<Vec3>& vertices, std::vector<std::int32_t>& triangles) {
    GameObject* m = markers();
    if (!m || m->transform().childCount() < 3) return;
    std::vector<Vec3> ground;
    for (int i = 0; i < m->transform().childCount(); ++i)
        ground.push_back(GetGroundPosition(scene(), m->transform().child(i)->position()));
    soilgrid_area::triangulate(ground, vertices, triangles);
}

RV_COMPONENT(SoilgridArea, t) { t.field("surfaceType", &SoilgridArea::surfaceType); }

}  // namespace rv

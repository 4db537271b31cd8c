/*
 * Keeps a child object whose own children mark the corners of a ground polygon, and on request
 * drops those corners onto the terrain and hands them to the shared triangulation. Creation fills
 * up missing markers, but Generate counts them again because they are ordinary scene objects.
 */
#include "soilgrid/soilgrid_area.h"

#include "platform/object.h"
#include "platform/scene.h"
#include "platform/terrain.h"
#include "soilgrid/area_triangulation.h"

namespace rv {

void SoilgridArea::onCreate() {
    Transform* found = transform().find("Markers");
    if (found && found->parent() != &transform()) found = nullptr;  // direct children only
    GameObject* m = found ? &found->object() : nullptr;
    if (!m) {
        m = &scene().createObject("Markers");
        m->transform().setParent(&transform(), false);
        m->transform().setLocalPosition({0, 0, 0});
    }
    m_markers = m;

    // New markers on a circle of radius 10 about the area, 120 degrees apart.
    for (int n = 3 - m->transform().childCount(); n > 0; --n) {
        GameObject& marker = scene().createObject("");
        marker.transform().setParent(&m->transform(), false);
        // The angle comes from the countdown: with no markers yet, n runs 3, 2, 1 and gives 360,
        // 240 and 120 degrees; with two already there, only 120 is used.
        marker.transform().setLocalPosition(Quat::angleAxis(float(n) * 120.0f, Vec3::up()) *
                                            Vec3{-10, 0, 0});
    }
}

Vec3 SoilgridArea::GetGroundPosition(Scene& scene, Vec3 position) {
    Vec3 out = position;
    for (Terrain* t : Terrain::activeTerrains(scene)) {
        // The terrain's position serves as its lowest x and z corner, and its size extends from
        // there.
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

/*
 * Sets up an area planter's children and first layer, and hands the planting itself to plantArea.
 * onCreate has to run before Plant, because it sets the references to "Markers" and "Objects" that
 * plantArea reads; without them nothing is planted. Children found by name are reused, so running
 * it again adds no second set.
 */
#include "strewer/strewer_area.h"

#include "platform/object.h"
#include "platform/scene.h"
#include "strewer/planter_children.h"
#include "strewer/planting.h"

namespace rv {

void AreaLayer::describe(RecordBuilder<AreaLayer>& b) {
    b.field("sourceObject", &AreaLayer::sourceObject);
    b.field("density", &AreaLayer::density);
    b.field("minScale", &AreaLayer::minScale);
    b.field("maxScale", &AreaLayer::maxScale);
    b.field("offsetYmin", &AreaLayer::offsetYmin);
    b.field("offsetYmax", &AreaLayer::offsetYmax);
}

void StrewerArea::onCreate() {
    GameObject* m = directChild(transform(), "Markers");
    if (!m) {
        // Unlike the line's, its rotation and scale are left as they come.
        m = &scene().createObject("Markers");
        m->transform().setParent(&transform(), false);
        m->transform().setLocalPosition({0, 0, 0});
    }
    m_markers = m;

    // Unnamed markers on a circle of radius 10, 120 degrees apart, counting down to n = 1.
    for (int n = 3 - m->transform().childCount(); n > 0; --n) {
        GameObject& marker = scene().createObject("");
        marker.transform().setParent(&m->transform(), false);
        // For n = 3 the turn is a full 360 degrees, so the first of three markers lands at (-10,
        // 0, 0). With one marker already there, only the 240 and 120 degree places are filled.
        marker.transform().setLocalPosition(Quat::angleAxis(float(n) * 120.0f, Vec3::up()) *
                                            Vec3{-10, 0, 0});
    }

    m_objects = &objectsChild(*this);

    if (layers.empty()) {
        AreaLayer first;
        // plantArea skips a layer of density 0, so the added layer plants nothing until its
        // density is raised.
        first.density = 0;
        layers.push_back(first);
    }
}

void StrewerArea::Plant() {
    planting::plantArea(*this);
}

void StrewerArea::onStart() {
    if (plantOnStart) Plant();
}

void FlaggedByStrewer::onEnable() {
    hideFlags = HideInInspector;
}

RV_COMPONENT(StrewerArea, t) {
    t.field("combineMeshes", &StrewerArea::combineMeshes);
    t.field("addTreesToTerrain", &StrewerArea::addTreesToTerrain);
    t.field("layer", &StrewerArea::layer);
    t.field("layers", &StrewerArea::layers);
    t.field("randomSeed", &StrewerArea::randomSeed);
    t.field("plantOnStart", &StrewerArea::plantOnStart);
    t.op("Plant", &StrewerArea::Plant);
}

RV_COMPONENT(FlaggedByStrewer, t) {}

}  // namespace rv

/*
 * Sets up and registers the planter that fills an area. On creation it makes sure the children for
 * markers and copies exist, remembers them, and adds a first layer when there are none. Planting
 * itself is handed to planting::plantArea, on request or at start when plantOnStart is set.
 */
#include "strewer/strewer_area.h"

#include "platform/markers.h"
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
    // Unlike the line's, its Markers keep their rotation and scale as they come.
    m_markers = &markerCircle(*this, 3, 10);

    m_objects = &objectsChild(*this);

    if (layers.empty()) {
        AreaLayer first;
        // The struct's default density is 10; with 0 the added layer asks for no copies until
        // someone sets it.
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

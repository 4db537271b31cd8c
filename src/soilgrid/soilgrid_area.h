#pragma once
// One polygon of ground of a given surface, marked out by the children of its "Markers" child,
// that can cut itself into triangles lying on the terrain. Nothing in the game calls Generate;
// the map tool builds maps from the same triangulation.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "soilgrid/soilgrid.h"

namespace rv {

class GameObject;
class Scene;

class SoilgridArea : public Component {
public:
    static inline const std::string version = "1.1.159";

    SurfaceType surfaceType = SurfaceType::TARMAC;  // carried for consumers; read by nothing here

    GameObject* markers() const { return m_markers.get(); }

    // With at least three markers: clears both lists and fills `vertices` with the distinct
    // ground positions of the markers (in the clipper's winding) and `triangles` with three
    // indexes per ear, in cutting order. May stop early with a partial list (see
    // soilgrid_area::triangulate). Fewer markers: both lists stay as they were.
    void Generate(std::vector<Vec3>& vertices, std::vector<std::int32_t>& triangles);

    // The position with y set to the height sample of the last active terrain of `scene` that
    // covers it (bounds inclusive); y unchanged where none does.
    static Vec3 GetGroundPosition(Scene& scene, Vec3 position);

    // Makes sure "Markers" exists and holds at least three markers.
    void onCreate() override;
    // Draws the area on its ground as an editor shows it when selected: the outline through the
    // markers in the colour of its surface's debug lines, and the triangles Generate cuts,
    // fainter.
    void onEditorSelected() override;

private:
    Ref<GameObject> m_markers;
};

}  // namespace rv

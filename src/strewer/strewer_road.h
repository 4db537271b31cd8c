#pragma once
// A road laid along a line's biarc path: the path sampled into a polyline, a level cross-section
// (asphalt across the centre line, a grass shoulder on each side) swept along it, and lane markers
// at even spacing for the traffic cars and the autopilot.
//
// `StrewerRoad` sits on the object of a `StrewerLine` or on one of its descendants and builds,
// on start and on its `Rebuild` operation, the children "asphalt" and "shoulders" (mesh, renderer,
// mesh collider) and "Lanes": one "lane section" per stretch, heading along the path at the
// stretch's start, with "laneR1" right and "laneL1" left of the centre line halfway along it.
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/registry.h"
#include "platform/render.h"

namespace rv {

class Scene;
class StrewerLine;
class GameObject;

// The sampled centre line. Rows of the mesh are these points; a closed path does not repeat its
// first point (the mesh joins its last row back to the first).
struct LaidPath {
    std::vector<Vec3> points;    // world, on the ground
    std::vector<Vec3> tangents;  // unit, horizontal
    std::vector<double> along;   // distance from the first point along the polyline
    bool closed = false;
    double length = 0;  // along the polyline, the closing stretch included when closed

    // Point and unit horizontal tangent at distance `s` (wrapped when closed, clamped when open),
    // linear between samples so it lies on the swept surface.
    void at(double s, Vec3& point, Vec3& tangent) const;
};

struct LaidRoadSettings {
    float roadWidth = 8;        // units of asphalt across the centre line
    float shoulder = 3;         // units of grass on each side
    float sampleSpacing = 1.5;  // most units of path between mesh rows
    float sampleAngle = 2;      // most degrees the heading turns between mesh rows
    float lift = 0;             // surface height above the ground

    static void describe(RecordBuilder<LaidRoadSettings>& b);
};

// Samples the line's current chain (pairs of zero length are skipped). With a scene, every sample
// is set on that scene's ground (TerrainTools) and lifted by `lift`; without, it stays at y = lift.
LaidPath sampleLine(const StrewerLine& line, const LaidRoadSettings& s, Scene* ground);
// The same for one biarc pair from p1 (heading t1) to p2 (heading t2), on y = lift.
LaidPath samplePair(Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2, const LaidRoadSettings& s);

// Band meshes in the local frame of `frame` (none: world), rows left to right facing up.
MeshRef laidAsphalt(const LaidPath& path, const LaidRoadSettings& s, const Transform* frame);
MeshRef laidShoulders(const LaidPath& path, const LaidRoadSettings& s, const Transform* frame);
// The painted lines on the asphalt: a solid line near each edge, a dashed one down the middle.
MeshRef laidMarkings(const LaidPath& path, const LaidRoadSettings& s, const Transform* frame);

class StrewerRoad : public Component {
  public:
    LaidRoadSettings road;
    float markerSpacing = 20;  // units of path per lane section, evened out over the length
    float laneOffset = 2;      // lane markers' distance from the centre line
    // Colours of the two surfaces, as the road tiles have them.
    Color asphaltColor{0.24f, 0.24f, 0.26f, 1};
    Color shoulderColor{0.34f, 0.52f, 0.22f, 1};

    void onStart() override;
    // Draws the road as its line lays it now, as an editor shows it when selected: the centre
    // line, the edges of the asphalt and the outer edges of the shoulders, on the ground.
    void onEditorSelected() override;
    // Removes what the last build made and builds anew from the line's current chain.
    void Rebuild();

    const LaidPath& path() const { return path_; }
    GameObject* asphalt() const { return asphalt_.get(); }
    GameObject* shoulders() const { return shoulders_.get(); }
    GameObject* lanes() const { return lanes_.get(); }

  private:
    LaidPath path_;
    Ref<GameObject> asphalt_, shoulders_, lanes_;
};

}  // namespace rv

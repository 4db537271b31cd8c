#pragma once
// A path through markers placed in the scene, and the settings for copies of templates along it.
// The markers are the children of a "Markers" child, in sibling order; "Objects" holds the
// copies. Consecutive markers are joined by a biarc, so the path passes through every marker
// along its heading (yaw only; marker heights play no part, the path lies in y = 0).
//
// `Plant` spreads copies of the layers' templates along the path (strewer/planting.h).
#include <array>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"
#include "platform/registry.h"
#include "strewer/biarc_interpolation.h"

namespace rv {

class GameObject;

// The least gap between copies planted by distance, in world units.
inline constexpr double kMinCloningDistance = 0.01;

// One kind of copy along a line.
struct LineLayer {
    TemplateRef sourceObject;    // template to copy; none plants nothing
    double cloningDistance = 0;  // world units between copies, when the line's count is 0
    Vec3 rotation{0, 0, 0};      // Euler degrees
    Vec3 scale{1, 1, 1};
    Vec3 offsetMin{0, 0, 0};  // world units, random offset range
    Vec3 offsetMax{0, 0, 0};
    Vec3 rotationMin{0, 0, 0};  // Euler degrees, random rotation range
    Vec3 rotationMax{0, 0, 0};
    Vec3 scaleMin{1, 1, 1};  // random scale range, per axis
    Vec3 scaleMax{1, 1, 1};
    float scaleMinLocked = 1;  // random scale range, all axes alike (with scaleLock)
    float scaleMaxLocked = 1;
    bool scaleLock = true;  // one random scale for all three axes

    static void describe(RecordBuilder<LineLayer>& b);
};

class StrewerLine : public Component {
  public:
    using Arc = BiarcInterpolation::Arc;

    static inline const std::string version = "1.1.159";

    // Settings.
    std::vector<LineLayer> layers;  // one default layer is added at set-up when empty
    std::string pattern;            // order of the layers' copies; empty: random order
    int count = 5;                  // copies placed with uniform gaps; 0: by cloningDistance
    bool align = true;              // copies turn with the path
    bool combineMeshes = false;
    int randomSeed = 0;
    bool plantOnStart = false;  // plant before the first frame, as the scene loads

    GameObject* markers() const { return m_markers.get(); }
    GameObject* objects() const { return m_objects.get(); }
    // Total path length in world units, as the last rebuild left it.
    double length() const { return m_length; }
    bool closed() const { return m_closed; }
    // A new value raises this object's change flag, so the next request rebuilds.
    void setClosed(bool value);

    // One entry per joined marker pair, first arc then second.
    const std::vector<std::array<Arc, 2>>& chain() const { return biarcChain; }

    // Rebuilds the chain and length when this object, "Markers" or a marker moved, turned or was
    // scaled since the last request, when `closed` changed, or when the chain is empty. Clears
    // those change flags either way.
    void CreateBiarchChain();

    // Replaces the copies planted before with new ones from randomSeed.
    void Plant();
    void onStart() override;

    // Makes sure "Markers" (with two markers at least), "Objects" and one layer exist.
    void onCreate() override;
    // Draws the path in blue on the ground, 0.2 above it.
    void onEditorSelected() override;

    // The registered settings, `m_closed` among them (private, so code goes through setClosed).
    static void describe(TypeBuilder<StrewerLine>& t);

  private:
    Ref<GameObject> m_markers;
    Ref<GameObject> m_objects;
    double m_length = 0;
    std::vector<std::array<Arc, 2>> biarcChain;
    bool m_closed = false;  // stored with the scene; set through setClosed at run time
};

}  // namespace rv

#pragma once
// A polygon of ground marked out by the children of a "Markers" child, and the settings for
// copies of templates inside it; "Objects" holds the copies. `Plant` spreads them
// (strewer/planting.h).
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/registry.h"

namespace rv {

class GameObject;

// One kind of copy inside an area.
struct AreaLayer {
    TemplateRef sourceObject;  // template to copy; none plants nothing
    int density = 10;          // copies per 10 000 square metres of area
    float minScale = 1;        // random uniform scale range
    float maxScale = 1;
    float offsetYmin = 0;  // world units, random height offset range
    float offsetYmax = 0;

    static void describe(RecordBuilder<AreaLayer>& b);
};

class StrewerArea : public Component {
  public:
    static inline const std::string version = "1.1.159";

    // Settings.
    bool combineMeshes = false;
    bool addTreesToTerrain = false;  // copies become the terrain's trees rather than objects
    AreaLayer layer;                 // a single layer; set-up leaves it alone
    std::vector<AreaLayer> layers;   // one layer of density 0 is added at set-up when empty
    int randomSeed = 0;
    bool plantOnStart = false;  // plant before the first frame, as the scene loads

    GameObject* markers() const { return m_markers.get(); }
    GameObject* objects() const { return m_objects.get(); }

    // Replaces the copies planted before with new ones from randomSeed.
    void Plant();
    void onStart() override;

    // Makes sure "Markers" (with three markers at least), "Objects" and one layer exist.
    void onCreate() override;

  private:
    Ref<GameObject> m_markers;
    Ref<GameObject> m_objects;
};

// A marker for objects the planters made: hidden from the editor's component list whenever it
// is enabled.
class FlaggedByStrewer : public Component {
  public:
    void onEnable() override;
};

}  // namespace rv

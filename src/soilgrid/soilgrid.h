#pragma once
// The ground-type map of a track scene: loads its map before the first frame, draws it as debug
// lines, and tells which surface lies under any world position.
#include <optional>
#include <string>

#include "platform/component.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "soilgrid/soilgrid_node.h"
#include "soilgrid/surface_type.h"

// Scene files name surface types by member name or number (any int32, 50 stays 50).
RV_ENUM(rv::SurfaceType, {"TARMAC", 0}, {"RACETARMAC", 1}, {"GRAVEL", 2}, {"DIRT", 3}, {"MUD", 4},
        {"SNOW", 5}, {"SAND", 6}, {"GRASS", 7}, {"CUSTOM01", 100}, {"CUSTOM02", 101},
        {"CUSTOM03", 102}, {"CUSTOM04", 103}, {"CUSTOM05", 104}, {"CUSTOM06", 105},
        {"CUSTOM07", 106}, {"CUSTOM08", 107}, {"CUSTOM09", 108}, {"CUSTOM10", 109},
        {"CUSTOM11", 110}, {"CUSTOM12", 111}, {"CUSTOM13", 112}, {"CUSTOM14", 113},
        {"CUSTOM15", 114}, {"CUSTOM16", 115}, {"CUSTOM17", 116}, {"CUSTOM18", 117},
        {"CUSTOM19", 118}, {"CUSTOM20", 119})

namespace rv {

class Soilgrid : public Component {
public:
    static inline const std::string version = "1.1.159";

    SurfaceType defaultSurface = SurfaceType::DIRT;
    BytesRef soilgrid;  // the map resource
    // Root of the loaded tree, or null. Owned by this component; unchanged after loading.
    SoilgridNode* quadTree = nullptr;

    // Loads `soilgrid`. An out-of-range read stops the load: loadError() says where, and the
    // nodes linked before it stay in quadTree.
    void Init();
    // Draws every linked node's triangles as 3-second debug lines, each node once. Throws
    // SoilgridIndexError at a triangle index outside the table (lines drawn so far stay).
    void Visualise();
    // defaultSurface where there is no tree or no triangle. Throws SoilgridIndexError when the
    // leaf it reaches refers to a triangle outside the table.
    SurfaceType GetSurfaceType(Vec3 position) const;

    const std::optional<SoilgridReadError>& loadError() const { return tree_.error(); }
    const SoilgridTree& tree() const { return tree_; }

    // Init, then Visualise when the load succeeded. Problems go to the engine's log.
    void onStart() override;

private:
    SoilgridTree tree_;
};

}  // namespace rv

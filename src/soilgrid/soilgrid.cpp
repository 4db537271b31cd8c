/*
 * Connects the map reader to the scene. Start loads the resource into the tree, and a load without
 * error is then drawn as debug lines. Queries go through the root pointer, which mirrors the
 * tree's root and must be refreshed with each load.
 */
#include "soilgrid/soilgrid.h"

#include "platform/engine.h"
#include "platform/services.h"
#include "platform/time.h"

namespace rv {
namespace {

class EngineLines : public SoilgridDebugDraw {
public:
    // The start time is taken once, so the lines of one drawing share it.
    EngineLines(DebugLines& lines, double now) : lines_(lines), now_(now) {}
    void line(Vec3 from, Vec3 to, Color color, float seconds) override {
        lines_.add(from, to, color, seconds, now_);
    }

private:
    DebugLines& lines_;
    double now_;
};

std::string assetName(const BytesRef& bytes) {
    return bytes && !bytes->name.empty() ? bytes->name : "the map resource";
}

}  // namespace

void Soilgrid::Init() {
    // The old root points into the tree's node pool, so it is dropped before that pool is freed.
    // With no resource it stays null.
    quadTree = nullptr;
    tree_.clear();
    if (!soilgrid) return;
    tree_.load(soilgrid->data);
    quadTree = tree_.root();
}

void Soilgrid::Visualise() {
    EngineLines lines(debugLines(), time().time);
    tree_.visualise(lines);
}

SurfaceType Soilgrid::GetSurfaceType(Vec3 position) const {
    if (!quadTree) return defaultSurface;
    return quadTree->GetSurfaceType(position, defaultSurface);
}

void Soilgrid::onStart() {
    Init();
    if (const auto& e = loadError()) {
        services().log().warn("Soilgrid on " + object().path() + ": " + assetName(soilgrid) +
                              ": " + e->what());
        return;
    }
    try {
        Visualise();
    } catch (const SoilgridIndexError& e) {
        services().log().warn("Soilgrid on " + object().path() + ": " + assetName(soilgrid) +
                              ": " + e.what());
    }
}

RV_COMPONENT(Soilgrid, t) {
    t.field("defaultSurface", &Soilgrid::defaultSurface);
    t.field("soilgrid", &Soilgrid::soilgrid);
    t.op("Init", &Soilgrid::Init);
    t.op("Visualise", &Soilgrid::Visualise);
}

}  // namespace rv

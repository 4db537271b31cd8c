// What the ground-type map tells the window about the look of the ground: each kind of surface in
// its own colour and grain, open water where the map says so. Points the map has no triangle for
// keep the terrain's own colour.
#include "platform/render.h"
#include "platform/scene.h"
#include "soilgrid/soilgrid.h"

namespace rv {

namespace {

bool lookOf(SurfaceType t, GroundLook& out) {
    switch (t) {
        case SurfaceType::TARMAC:
        case SurfaceType::RACETARMAC: out = {{0.25f, 0.25f, 0.27f, 1}, 1.0f, 0}; return true;
        case SurfaceType::GRAVEL: out = {{0.56f, 0.53f, 0.47f, 1}, 2.2f, 0}; return true;
        case SurfaceType::DIRT: out = {{0.47f, 0.37f, 0.25f, 1}, 1.2f, 0}; return true;
        case SurfaceType::MUD: out = {{0.29f, 0.21f, 0.14f, 1}, 0.7f, 0}; return true;
        case SurfaceType::SNOW: out = {{0.9f, 0.92f, 0.95f, 1}, 0.3f, 0}; return true;
        case SurfaceType::SAND: out = {{0.8f, 0.71f, 0.5f, 1}, 0.9f, 0}; return true;
        case SurfaceType::GRASS: out = {{0.33f, 0.52f, 0.22f, 1}, 0.8f, 0}; return true;
        case SurfaceType::CUSTOM01: out = {{0.13f, 0.28f, 0.36f, 1}, 0.2f, 1}; return true;  // water
        default: return false;
    }
}

// A value no map uses, to tell "no triangle here" from every real kind.
constexpr auto kNothing = static_cast<SurfaceType>(-2147483647);

[[maybe_unused]] const bool registered = [] {
    registerGroundPainter([](Scene& scene) -> GroundSampler {
        for (Soilgrid* g : scene.findComponents<Soilgrid>()) {
            if (!g->enabled() || !g->quadTree) continue;
            const SoilgridTree* tree = &g->tree();
            return [tree](Vec3 p, GroundLook& out) {
                try {
                    return lookOf(tree->surfaceTypeAt(p, kNothing), out);
                } catch (const std::exception&) {
                    return false;  // a broken map paints nothing; the game reports it elsewhere
                }
            };
        }
        return {};
    });
    return true;
}();

}  // namespace

}  // namespace rv

/*
 * Renders the ground under a track's minimap to a PNG, using the game's own engine without play.
 * Arguments are parsed first, then a session loads the scene and steps it by a single frame, and
 * the Minimap found there supplies the world rectangle. Painting goes from back to front: terrain,
 * shoulders, asphalt, start dot, so a later layer covers an earlier one. Both the terrain loop and
 * the mesh loop rely on the same scale and flipped vertical axis. Failures travel as exceptions to
 * the entry point, which turns them into exit codes, except a failed save, which returns 1
 * directly.
 */
#include "app/tool_levels.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/canvas.h"
#include "app/cli.h"
#include "app/session.h"
#include "levels/minimap.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/terrain.h"

namespace rv {
namespace {

// The size default and its limits are repeated as plain values in minimapTool, so change both
// together.
const cli::Help kLevelsHelp{
    "levels",
    "minimap SCENE OUT.png [options]",
    "Draws the top view under a track's minimap: the scene is loaded and started, and the world "
    "rectangle of its Minimap (minPos to maxPos) is drawn onto the picture, x to the right and z "
    "up: terrain shaded by height, grass shoulders and asphalt of every mesh, and the start as a "
    "white dot. The picture's rows are the minimap's, so its marker lands on the road.",
    {{"minimap", "", "the only tool"},
     {"SCENE", "", "the track scene (rovantis scenes lists them)"},
     {"OUT.png", "", "where to write the picture"}},
    {},
    {{"--size", "PIXELS", "the picture's width and height, 32 to 2048", "200"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}},
    "example:\n  rovantis levels minimap VrekLevel1 assets/textures/minimap_vreklevel1.png\n"};

// Marks a fault in the content, so that runLevelsTool can answer 2 for it and keep 1 for other
// failures.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int minimapTool(int argc, char** argv) {
    cli::ArgReader r(kLevelsHelp, argc, argv);
    if (r.helpAsked()) return cli::printHelp(kLevelsHelp);
    std::vector<std::string> pos;
    std::string assets;
    int size = 200;
    while (r.next()) {
        if (r.positional())
            pos.push_back(r.arg());
        else if (r.is("--size"))
            size = int(r.integer(32, 2048));
        else if (r.is("--assets"))
            assets = r.value();
        else
            r.unhandled();
    }
    if (pos.empty() || pos[0] != "minimap") throw r.error("expected the tool: minimap");
    if (pos.size() != 3) throw r.error("expected minimap SCENE OUT.png");
    const std::string& sceneName = pos[1];
    const std::string& out = pos[2];

    SessionOptions setup;
    setup.assets = assets;
    setup.echoLog = false;
    const auto session = openSession(setup);
    Engine& engine = *session;
    try {
        engine.loadSceneNow(sceneName);
    } catch (const ContentError& e) {
        throw Bad(e.what());
    }
    engine.frame(1.0f / 60.0f);  // the laid road builds as the scene starts
    Minimap* map = engine.scene().findComponent<Minimap>();
    if (!map) throw Bad(sceneName + ": no Minimap in the scene");
    // These are Vec2, so their y holds world z. With lo (-100, -100), hi (100, 100) and size 200
    // the scale is 1 pixel per unit, and z = 100 lands on row 0, the top.
    const Vec2 lo = map->minPos, hi = map->maxPos;
    const float sx = float(size) / (hi.x - lo.x), sz = float(size) / (hi.y - lo.y);
    auto px = [&](Vec3 w) { return Vec2{(w.x - lo.x) * sx, float(size) - (w.z - lo.y) * sz}; };

    Canvas cv(size, size, Color{0.16f, 0.24f, 0.14f, 1});
    float hMin = 1e30f, hMax = -1e30f;
    auto terrains = Terrain::activeTerrains(engine.scene());
    for (Terrain* t : terrains)
        for (float h : t->heights) hMin = std::min(hMin, h), hMax = std::max(hMax, h);
    // Flat ground would divide by zero below; a span of 1 gives it the darkest shade instead.
    const float hSpan = hMax > hMin ? hMax - hMin : 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The inverse of px, taken at the pixel's centre: with size 200, row 0 samples 199.5
            // pixels above lo.y.
            Vec3 w{lo.x + (float(x) + 0.5f) / sx, 0, lo.y + (float(size - y) - 0.5f) / sz};
            // Where terrains overlap, the first in the list that covers the point decides the
            // shade.
            for (Terrain* t : terrains) {
                if (!t->covers(w)) continue;
                float k = (t->sampleHeight(w) - hMin) / hSpan;
                cv.pixel(x, y, Color{0.18f + 0.22f * k, 0.3f + 0.25f * k, 0.14f + 0.12f * k, 1});
                break;
            }
        }
    // Shoulders first, asphalt on top; anything else (trees, props) is left out of the view.
    for (const char* material : {"grass_mat", "road_asphalt_mat"}) {
        // Wrapped in a string to compare the text; two const char pointers would compare
        // addresses.
        const bool road = std::string(material) == "road_asphalt_mat";
        const Color col = road ? Color{0.62f, 0.62f, 0.66f, 1} : Color{0.42f, 0.62f, 0.3f, 1};
        for (MeshRenderer* mr : engine.scene().findComponents<MeshRenderer>()) {
            if (mr->materialName != material || !mr->object().activeInHierarchy()) continue;
            MeshFilter* mf = mr->object().getComponent<MeshFilter>();
            if (!mf || !mf->mesh) continue;
            const Mesh& m = *mf->mesh;
            Transform& tr = mf->object().transform();
            // An index past the vertex list falls back to the object's own position, so no read
            // goes out of bounds.
            auto at = [&](uint32_t k) {
                return k < m.positions.size() ? tr.transformPoint(m.positions[k]) : tr.position();
            };
            // Written as i + 2 < size so that a leftover of one or two indices is dropped and an
            // empty list is skipped.
            for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
                cv.triangle(px(at(m.indices[i])), px(at(m.indices[i + 1])),
                            px(at(m.indices[i + 2])), col);
        }
    }
    if (GameObject* car = engine.scene().findWithTag("Player")) {
        // One sixtieth of the picture, but at least 2 pixels: size 200 gives about 3.3, size 32
        // gives 2.
        cv.disc(px(car->transform().position()), std::max(2.0f, float(size) / 60),
                Color{1, 1, 1, 1});
    }
    std::string err;
    if (!cv.savePng(out, &err)) {
        std::cerr << "rovantis levels: " << err << "\n";
        return 1;
    }
    std::cout << "levels minimap: " << out << " (" << size << " x " << size << " px, x " << lo.x
              << " to " << hi.x << ", z " << lo.y << " to " << hi.y << ")\n";
    return 0;
}

}  // namespace

int runLevelsTool(int argc, char** argv) {
    // The specific handlers must stay ahead of std::exception, which would otherwise catch Bad too
    // and return 1.
    try {
        return minimapTool(argc, argv);
    } catch (const Bad& e) {
        std::cerr << "rovantis levels: " << e.what() << "\n";
        return 2;
    } catch (const cli::UsageError& e) {
        std::cerr << "rovantis levels: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "rovantis levels: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace rv

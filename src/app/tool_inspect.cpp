/*
 * Draws one object's editor lines over a top-down map of its scene and saves the picture.
 * inspect() reads the options, opens a session, loads the scene and runs some frames, then clears
 * the debug lines and runs the selection hook, so that the engine's line list holds what draw()
 * must show. draw() goes from extent to view to legend, then paints from the ground up: terrains,
 * meshes, object dots, lines, ring. runInspectTool turns exceptions into exit codes.
 */
#include "app/object_lookup.h"
#include "app/tool_inspect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/cli.h"
#include "app/map_page.h"
#include "app/session.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/terrain.h"

namespace rv {
namespace {

const cli::Help kInspectHelp{
    "inspect",
    "SCENE --select OBJECT --png OUT.png [options]",
    "Loads the scene headless, lets it start, runs the editor selection hook of the object's "
    "components and draws the lines they emit from above (x to the right, z up the picture), "
    "over the scene's terrains, its meshes in their material colours (dimmed) and a dot for "
    "every object. A white ring marks the selection: the point of its lines nearest their middle, "
    "or its origin when it draws none. A title, a scale bar and "
    "a legend, which names what the selection's lines show, sit around the map.",
    {{"SCENE", "", "the scene's name (rovantis scenes lists them)"}},
    {},
    {{"--select", "OBJECT", "the object's path in the scene, \"root/child\""},
     {"--png", "OUT.png", "where to write the picture"},
     {"--frames", "N", "frames of 1/60 s to run before the hook, 0 to 100000", "1"},
     {"--size", "PIXELS", "the map's width and height in the picture, 64 to 8192", "1024"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}},
    "example (the path a line planter lays, on its ground):\n"
    "  rovantis inspect VrekLevel1 --select Track --png line.png\n"};

// Marks a failure caused by the given names, a scene or an object, which exits with 2; other
// runtime errors exit with 1.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string scene, select, png, assets;
    int64_t frames = 1;
    int size = 1024;
};

// A point the picture can hold: finite, and within 10,000 km, so the picture's span and every
// pixel position stay ordinary numbers.
bool drawable(Vec3 v) {
    constexpr float kFar = 1e7f;
    // The comparisons are false for NaN and infinity, so x and z need no separate test; height
    // only has to be finite, as the picture looks straight down.
    return std::isfinite(v.y) && std::fabs(v.x) <= kFar && std::fabs(v.z) <= kFar;
}

const Color kObjectDot{0.75f, 0.75f, 0.75f, 0.7f};

Color dim(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, 1};
}

bool drawable(const DebugLines::Line& l) {
    return drawable(l.from) && drawable(l.to);
}

// Everything worth seeing: the lines first, then the ground and the objects around them.
struct Bounds {
    // Starts inside out, minimum above maximum, so the first accepted point sets all four sides
    // and empty() can tell that none came.
    float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
    void grow(Vec3 p) {
        if (!drawable(p)) return;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
    bool empty() const { return minX > maxX; }
};

// Where the ring marks the selection: on what it drew, at the point of its lines nearest their
// middle (the middle of an area, a point on an open path), or at its origin when it drew nothing
// (a ground area's object sits at the origin, its markers far from it).
Vec3 ringAt(const std::vector<DebugLines::Line>& lines, Vec3 origin) {
    // Two passes: the lines' bounding box gives the middle, then each line offers its point
    // nearest to it. For (0,0) to (10,0) to (10,10) the middle is (5,5); the first line gives
    // (5,0) and the second (10,5), both at a squared distance of 25, and the strict comparison
    // keeps the earlier, (5,0).
    Bounds b;
    for (auto& l : lines)
        if (drawable(l)) b.grow(l.from), b.grow(l.to);
    if (b.empty()) return origin;
    const double cx = (double(b.minX) + b.maxX) / 2, cz = (double(b.minZ) + b.maxZ) / 2;
    double best = 1e300, bx = cx, bz = cz;
    for (auto& l : lines) {
        if (!drawable(l)) continue;
        const double ax = l.from.x, az = l.from.z, dx = double(l.to.x) - ax, dz = double(l.to.z) - az;
        const double len2 = dx * dx + dz * dz;
        // Clamping keeps the point on the segment; a line of no length would divide by zero, so
        // its start is used.
        const double t = len2 > 0 ? std::clamp(((cx - ax) * dx + (cz - az) * dz) / len2, 0.0, 1.0) : 0;
        const double px = ax + dx * t, pz = az + dz * t;
        const double d = (px - cx) * (px - cx) + (pz - cz) * (pz - cz);
        if (d < best) best = d, bx = px, bz = pz;
    }
    return {float(bx), 0, float(bz)};
}

int draw(Engine& engine, const Options& o, GameObject& selected) {
    Scene& scene = engine.scene();
    const auto& lines = engine.debugLines().lines();
    const auto terrains = Terrain::activeTerrains(scene);

    Bounds b;
    for (auto& l : lines)
        if (drawable(l)) b.grow(l.from), b.grow(l.to);
    for (Terrain* t : terrains) {
        // A terrain reporting a problem is left out here and in the painting. Its position is a
        // corner, so two opposite corners cover it.
        if (!t->problem().empty()) continue;
        Vec3 p = t->transform().position();
        b.grow(p), b.grow(p + Vec3{t->size.x, 0, t->size.z});
    }
    for (auto& obj : scene.objects())
        if (obj->activeInHierarchy()) b.grow(obj->transform().position());
    if (b.empty()) b.grow({0, 0, 0});
    // A square picture around it all, with a little room at the edges.
    const float side = std::max({b.maxX - b.minX, b.maxZ - b.minZ, 1.0f}) * 1.04f;
    // Example: x 0 to 500 and z 0 to 300 give a side of 520 m; centred, the map starts at x -10
    // and z -110, and 1024 pixels make about 1.97 per metre. The floor of 1 m on the span keeps a
    // single point from dividing by zero.
    const float cx = (b.minX + b.maxX) / 2, cz = (b.minZ + b.maxZ) / 2;
    MapView fitted;
    fitted.margin = 0;
    fitted.width = fitted.height = o.size;
    fitted.scale = float(o.size) / side;
    fitted.minX = cx - side / 2;
    fitted.minZ = cz - side / 2;

    // The legend: what every picture has, then what the selection's lines show, by the names its
    // components gave their colours.
    const Color terrainLow{0.22f, 0.26f, 0.17f, 1}, terrainHigh{0.4f, 0.42f, 0.27f, 1};
    // The two terrain swatches are the ends of the colour formula used for the cells below, and
    // the selection's symbol repeats the ring's two discs; a change to one needs the other.
    std::vector<LegendItem> legend{swatchItem("TERRAIN, LOW", terrainLow),
                                   swatchItem("TERRAIN, HIGH", terrainHigh),
                                   swatchItem("MESHES IN THEIR COLOURS, DIMMED", Color{0.3f, 0.3f, 0.3f, 1}),
                                   dotItem("OBJECT", kObjectDot, 2),
                                   {"SELECTION", [](Canvas& cv, Vec2 p) {
                                        cv.disc(p, 7, Color{1, 1, 1, 1});
                                        cv.disc(p, 5, Color{0, 0, 0, 0.6f});
                                    }}};
    const auto names = engine.debugLines().names();
    std::vector<Color> unnamed;
    for (auto& l : lines) {
        if (!drawable(l)) continue;
        // Opacity is set to 1 before the unnamed colours are compared, so shades differing only in
        // alpha share an entry; at most six are listed.
        const Color c{l.color.r, l.color.g, l.color.b, 1};
        const bool named = std::any_of(names.begin(), names.end(), [&](auto& n) { return n.first == l.color; });
        if (!named && unnamed.size() < 6 && std::find(unnamed.begin(), unnamed.end(), c) == unnamed.end())
            unnamed.push_back(c);
    }
    for (auto& [c, text] : names) legend.push_back(strokeItem(text, Color{c.r, c.g, c.b, 1}));
    for (Color c : unnamed) legend.push_back(strokeItem("LINE", c));
    PageLayout layout;
    layout.minWidth = 640;
    // The page places the map among title and legend, so from here on drawing goes through
    // page.view(); fitted still serves for the printed world ranges.
    MapPage page(fitted, layout, std::move(legend));
    const MapView& view = page.view();
    Canvas& cv = page.canvas();
    page.fillMap(Color{0.08f, 0.09f, 0.1f, 1});
    page.clipToMap();
    // Terrains: dimmed earth, lighter where higher, so slopes read from above.
    for (Terrain* t : terrains) {
        if (!t->problem().empty() || !t->enabled()) continue;
        const Vec3 p = t->transform().position();
        const int n = t->resolution;
        float lo = 1e30f, hi = -1e30f;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                lo = std::min(lo, t->heightAt(x, z)), hi = std::max(hi, t->heightAt(x, z));
        // Flat ground would divide by zero; a range of 1 gives k = 0 and the low colour
        // throughout.
        const float range = hi > lo ? hi - lo : 1;
        // No finer than the picture's pixels: a big grid drawn cell by cell would only be slow.
        const int cells = std::clamp(int(std::max(t->size.x, t->size.z) * view.scale), 1, n - 1);
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                const float u0 = float(i) / float(cells), u1 = float(i + 1) / float(cells);
                const float v0 = float(j) / float(cells), v1 = float(j + 1) / float(cells);
                // Nearest height sample to the cell's middle: with 4 cells over 9 samples the
                // first middle, 0.125, times 8 gives sample 1.
                const int ix = int(std::lround((u0 + u1) / 2 * float(n - 1)));
                const int iz = int(std::lround((v0 + v1) / 2 * float(n - 1)));
                const float k = (t->heightAt(ix, iz) - lo) / range;
                const Color c{0.22f + 0.18f * k, 0.26f + 0.16f * k, 0.17f + 0.1f * k, 1};
                const Vec3 a = p + Vec3{u0 * t->size.x, 0, v0 * t->size.z};
                const Vec3 d = p + Vec3{u1 * t->size.x, 0, v1 * t->size.z};
                cv.triangle(view(a), view({d.x, 0, a.z}), view(d), c);
                cv.triangle(view(a), view(d), view({a.x, 0, d.z}), c);
            }
    }
    // Meshes in their material's colour, dimmed so the lines stand out over them.
    for (MeshRenderer* mr : scene.findComponents<MeshRenderer>()) {
        if (!mr->enabled() || !mr->visible) continue;
        MeshFilter* mf = mr->object().getComponent<MeshFilter>();
        if (!mf || !mf->mesh) continue;
        // The material's colour multiplies the renderer's: 0.5 by 0.8, dimmed by 0.55, shows as
        // 0.22. A renderer with its own material instance uses that, others the shared one.
        const Color base = mr->hasInstance() ? mr->material().color : mr->sharedMaterial()->color;
        const Color c =
            dim(Color{mr->color.r * base.r, mr->color.g * base.g, mr->color.b * base.b, 1}, 0.55f);
        const Mesh& m = *mf->mesh;
        Transform& tr = mf->object().transform();
        auto at = [&](uint32_t k) {
            // An index beyond the vertex list falls back to the object's position instead of
            // reading past the array.
            return k < m.positions.size() ? tr.transformPoint(m.positions[k]) : tr.position();
        };
        // Written as i + 2 < size because size - 2 would wrap around for an empty mesh; one or two
        // left-over indices are ignored.
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
            cv.triangle(view(at(m.indices[i])), view(at(m.indices[i + 1])),
                        view(at(m.indices[i + 2])), c);
    }
    for (auto& obj : scene.objects())
        if (obj->activeInHierarchy() && drawable(obj->transform().position()))
            cv.disc(view(obj->transform().position()), 2, kObjectDot);
    size_t drawn = 0;
    for (auto& l : lines) {
        if (!drawable(l)) continue;
        cv.line(view(l.from), view(l.to), Color{l.color.r, l.color.g, l.color.b, 1}, 2);
        ++drawn;
    }
    const Vec3 mark = ringAt(lines, selected.transform().position());
    // ringAt falls back to the object's origin, which may itself be out of range.
    if (drawable(mark)) {
        const Vec2 s = view(mark);
        cv.disc(s, 7, Color{1, 1, 1, 1});
        cv.disc(s, 5, Color{0, 0, 0, 0.6f});
    }

    // Until here the clip kept the scene inside the map; it must be widened before the scale bar,
    // title and legend are drawn around it.
    page.clipToPage();
    page.scaleBar();
    char figures[96];
    std::snprintf(figures, sizeof figures, "%zu LINES, %.0f M ACROSS, +Z UP", drawn, double(side));
    page.title(o.scene + ": " + selected.path(), figures);
    page.legend();
    std::string why;
    if (!page.save(o.png, &why)) {
        std::cerr << "rovantis inspect: " << o.png << ": " << why << "\n";
        return 1;
    }
    // Gives the map's place in the picture and its world range, so a pixel can be traced back to
    // scene coordinates.
    std::cout << "inspect: " << o.png << " (" << page.width() << " x " << cv.height() << " px, the map "
              << o.size << " x " << o.size << " at (" << int(page.mapLeft()) << ", " << int(page.mapTop())
              << "), " << side << " m across, x " << fitted.minX << " .. " << fitted.minX + side << ", z "
              << fitted.minZ << " .. " << fitted.minZ + side << "): " << drawn << " lines from " << selected.path()
              << "\n";
    return 0;
}

int inspect(int argc, char** argv) {
    cli::ArgReader r(kInspectHelp, argc, argv);
    if (r.helpAsked()) return cli::printHelp(kInspectHelp);
    Options o;
    while (r.next()) {
        if (r.positional()) {
            if (!o.scene.empty()) throw r.error("unexpected argument \"" + r.arg() + "\"");
            o.scene = r.arg();
        } else if (r.is("--select")) {
            o.select = r.value();
        } else if (r.is("--png")) {
            o.png = r.value();
        } else if (r.is("--frames")) {
            o.frames = r.integer(0, 100000);
        } else if (r.is("--size")) {
            o.size = int(r.integer(64, 8192));
        } else if (r.is("--assets")) {
            o.assets = r.value();
        } else {
            r.unhandled();
        }
    }
    if (o.scene.empty()) throw r.error("expected SCENE");
    if (o.select.empty()) throw r.error("--select OBJECT is needed");
    if (o.png.empty()) throw r.error("--png OUT.png is needed");

    SessionOptions setup;
    setup.assets = o.assets;
    setup.echoLog = false;
    const auto session = openSession(setup);
    Engine& engine = *session;
    try {
        engine.loadSceneNow(o.scene);
    } catch (const ContentError& e) {
        throw Bad(e.what());
    }
    // Fixed steps, so --frames 60 is one second of game time whatever the machine's speed.
    for (int64_t i = 0; i < o.frames; ++i) engine.frame(1.0f / 60.0f);
    // Looked up after the frames, which may create or remove objects, so the pointer is current.
    GameObject* selected = engine.scene().find(o.select);
    if (!selected) throw Bad(o.scene + ": --select: " + noObjectMessage(engine.scene(), o.select));
    // Only the selection's lines: whatever the frames drew is not what was asked for.
    engine.debugLines().expire(1e300);
    // Errors logged up to here belong to loading and the frames; only later ones are printed and
    // turn the exit code to 1, though the picture is still written.
    const size_t errors = engine.log().errors().size();
    engine.selectForEditor(selected);
    engine.runEditorSelection();
    int code = draw(engine, o, *selected);
    const auto& log = engine.log().errors();
    for (size_t i = errors; i < log.size(); ++i) {
        std::cerr << "rovantis inspect: " << log[i] << "\n";
        code = 1;
    }
    return code;
}

}  // namespace

int runInspectTool(int argc, char** argv) {
    // The order of the handlers matters: std::exception comes last, since placed first it would
    // catch Bad as well and return 1.
    try {
        return inspect(argc, argv);
    } catch (const Bad& e) {
        std::cerr << "rovantis inspect: " << e.what() << "\n";
        return 2;
    } catch (const cli::UsageError& e) {
        std::cerr << "rovantis inspect: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "rovantis inspect: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace rv

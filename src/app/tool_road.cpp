// Road tools: `preview` grows a road with the real generator and templates in a headless engine
// and reports what it built (optionally as a top-down PNG); `tiles` writes or checks the tile
// templates from their numbers.
#include "app/tool_road.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/map_page.h"
#include "app/cli.h"
#include "app/session.h"
#include "app/road_tile_files.h"
#include "platform/engine.h"
#include "platform/output_file.h"
#include "platform/render.h"
#include "road/road_generate.h"
#include "road/road_strip.h"
#include "road/road_tiles.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {

namespace {

using cli::UsageError;

const cli::Help kRoadHelp{
    "road",
    "TOOL [options]",
    "Tools for the endless road: grow one with the real generator, or write its tile templates.\n",
    {},
    {{"preview", "[options]", "grow a road and report what was built"},
     {"tiles", "[--check]", "write the tile templates from the tile table, or check them"}},
    {},
    "rovantis help road TOOL (or rovantis road TOOL --help) shows a tool's options.\n"};

const cli::Help kPreviewHelp{
    "road preview",
    "[options]",
    "Grows a road with the generator and templates of the scene demo_curvatureControls, with a\n"
    "stand-in player riding the newest tile, and reports the tiles by kind, ramps, banked\n"
    "overrides, frames that built nothing, dressing, traffic and the height range. The settings\n"
    "default to the start values of the scene's sliders.\n",
    {},
    {},
    {{"--roadHardess", "N", "curve sharpness, 0 to 100", "25"},
     {"--hillsPercentage", "N", "how often the road climbs or falls, 0 to 100", "5"},
     {"--traffic", "N",
      "traffic, 0 to 100: a tile gets a car when a draw from 80 to 89 is at most N (none below "
      "80, one on every tile from 89)",
      "10"},
     {"--spoilers", "N", "chance of an obstacle on each flat tile, 0 to 100 %", "0"},
     {"--sideProps", "N", "chance of a prop beside each flat tile, 0 to 100 %", "80"},
     {"--maxRoadHeight", "N", "how far ramps may climb or fall from the start, in metres",
      "the scene's, 12"},
     {"--tiles", "N", "how many tiles to build, 1 to 1000000", "300"},
     {"--seed", "N", "the seed of the road, 0 or more", "1"},
     {"--json", "", "print the report as one JSON object"},
     {"--map", "FILE.png", "also draw the road from above into FILE.png"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}}};

const cli::Help kTilesHelp{
    "road tiles",
    "[--check] [--assets DIR]",
    "Writes a road tile template (templates/road_*.json) for every row of the tile table, so a\n"
    "tile's end marker always matches its mesh.\n",
    {},
    {},
    {{"--check", "", "write nothing: name every stale file and exit 1 if there is one"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}}};

// Only the generator's settings and templates are taken from this scene; preview never makes it
// the running scene.
constexpr const char* kScene = "demo_curvatureControls";

// The defaults here are what a run uses; the ones in kPreviewHelp are only text, so a change needs
// both.
struct PreviewOptions {
    int roadHardess = 25, hillsPercentage = 5, traffic = 10, spoilers = 0, sideProps = 80;
    // The parser accepts 0 and up, so -1 can't be typed and 0 stays a real limit.
    int maxRoadHeight = -1;  // -1: the scene's
    int tiles = 300;
    uint64_t seed = 1;
    bool json = false, help = false;
    std::string map, assets;
};

// Turns the arguments into options, throwing UsageError on the first bad one. When help is asked
// for, nothing is read and the caller must look at help before using the rest.
PreviewOptions parsePreview(int argc, char** argv) {
    PreviewOptions o;
    // argv still begins with the tool name, because runRoadTool passes it on unshifted; hence the
    // 1 here and in tiles.
    cli::ArgReader r(kPreviewHelp, argc, argv, 1);
    o.help = r.helpAsked();
    while (!o.help && r.next()) {
        auto percent = [&](int& v) { v = int(r.integer(0, 100)); };
        if (r.positional())
            throw r.error("unexpected argument \"" + r.arg() + "\"");
        else if (r.is("--roadHardess"))
            percent(o.roadHardess);
        else if (r.is("--hillsPercentage"))
            percent(o.hillsPercentage);
        else if (r.is("--traffic"))
            percent(o.traffic);
        else if (r.is("--spoilers"))
            percent(o.spoilers);
        else if (r.is("--sideProps"))
            percent(o.sideProps);
        else if (r.is("--maxRoadHeight"))
            o.maxRoadHeight = int(r.integer(0, 1000000));
        else if (r.is("--tiles"))
            o.tiles = int(r.integer(1, 1000000));
        else if (r.is("--seed"))
            o.seed = uint64_t(r.integer(0, INT64_MAX));
        else if (r.is("--json"))
            o.json = true;
        else if (r.is("--map"))
            o.map = r.value();
        else if (r.is("--assets"))
            o.assets = r.value();
        else
            r.unhandled();
    }
    return o;
}

// What the map shows, recorded as the road grows (tiles behind the stand-in are cleaned up).
// Tiles are told apart on the map by what they do to the road, read from the tile table, so a
// new kind falls into one of these without a change here.
enum TileGroup { Straight, Gentle, Medium, Hard, Up, Down, Banked, kGroups };
struct GroupLook {
    const char* name;
    Color color;
};
// Indexed by TileGroup, so the rows must keep the order of the enum; kGroups has to stay last
// there because it sizes this table and the counters.
constexpr GroupLook kGroupLooks[kGroups] = {
    {"STRAIGHT", {0.62f, 0.62f, 0.66f, 1}}, {"GENTLE CURVE", {0.45f, 0.68f, 0.95f, 1}},
    {"MEDIUM CURVE", {0.95f, 0.85f, 0.3f, 1}}, {"HARD CURVE", {0.95f, 0.35f, 0.2f, 1}},
    {"RAMP UP", {0.72f, 0.45f, 0.95f, 1}},     {"RAMP DOWN", {0.3f, 0.85f, 0.85f, 1}},
    {"BANKED", {0.98f, 0.55f, 0.75f, 1}}};
// Shared by the drawing and the legend, so that a mark and its key keep the same colour.
constexpr Color kVerge{0.36f, 0.55f, 0.24f, 1}, kObstacle{0.9f, 0.15f, 0.1f, 1},
    kRightCar{1, 0.9f, 0.2f, 1}, kLeftCar{1, 0.55f, 0.1f, 1}, kStart{0.2f, 0.6f, 1, 1};

// Sorts a tile by its object name, which is the table name plus "(Clone)". Climb is tested first,
// so a ramp that also turns counts as a ramp, and bank matters only when the tile does not turn. A
// turn of -12 has size 12 and gives Medium; exactly 10 is still Gentle. A name not in the table
// counts as Straight.
TileGroup groupOf(const std::string& objectName) {
    for (auto& s : roadtiles::specs()) {
        if (objectName != std::string(s.name) + "(Clone)") continue;
        if (s.climb > 0) return Up;
        if (s.climb < 0) return Down;
        const float turn = std::fabs(s.turn);
        if (turn == 0) return s.bank != 0 ? Banked : Straight;
        return turn <= 10 ? Gentle : turn <= 15 ? Medium : Hard;
    }
    return Straight;
}

// Holds plain world positions and colours, with no pointers into the scene, so it stays valid
// after the tiles it came from are destroyed.
struct MapRecord {
    struct Tri {
        Vec3 a, b, c;
        TileGroup group = Straight;
    };
    std::vector<Tri> asphalt, shoulders;
    // One polyline per asphalt strip, with the group that picks its colour.
    std::vector<std::pair<std::vector<Vec3>, TileGroup>> centreLines;
    int groupCount[kGroups] = {};
    std::vector<Vec3> laneR, laneL;
    struct Blob {
        Vec3 at;
        float radius;
        Color color;
    };
    std::vector<Blob> hills, obstacles, props;
    std::vector<std::pair<Vec3, bool>> cars;  // position, on the left lane
    std::vector<Vec3> starts;                 // tile origins
};

// Takes the first renderer found under the object; the fallback applies only when there is none.
Color colorOf(const GameObject& o, Color fallback) {
    if (auto* r = o.getComponentInChildren<MeshRenderer>(true)) return r->color;
    return fallback;
}

// Horizontal radius of everything drawn under `o`, in world units.
float extentOf(GameObject& o) {
    // Measured from the object's origin, not the middle of its mesh, so an off-centre mesh gives a
    // larger circle. A vertex at offset (3, 7, 4) gives 5, as height is ignored. Without meshes
    // the result is 0, which is why recordTile sets minimum radii.
    float r = 0;
    Vec3 c = o.transform().position();
    for (auto* mf : o.getComponentsInChildren<MeshFilter>(true)) {
        if (!mf->mesh) continue;
        Transform& t = mf->object().transform();
        for (const Vec3& p : mf->mesh->positions) {
            Vec3 w = t.transformPoint(p) - c;
            r = std::max(r, std::sqrt(w.x * w.x + w.z * w.z));
        }
    }
    return r;
}

// Copies one finished tile into the record. Call it once per tile and in building order: the
// height chart treats the position in starts as the tile number, and the first entry as the start
// of the road.
void recordTile(MapRecord& m, GameObject& tile, const roadGenerate& gen) {
    m.starts.push_back(tile.transform().position());
    const TileGroup group = groupOf(tile.name());
    m.groupCount[group]++;
    for (auto* mf : tile.getComponentsInChildren<MeshFilter>(true)) {
        if (mf->object().transform().parent() != &tile.transform())
            continue;  // dressing is drawn on its own
        auto* mr = mf->object().getComponent<MeshRenderer>();
        // A mesh without a renderer, or with another material, counts as shoulder.
        bool asphalt = mr && mr->materialName == "road_asphalt_mat";
        Transform& t = mf->object().transform();
        if (mf->mesh) {
            const Mesh& mesh = *mf->mesh;
            auto& out = asphalt ? m.asphalt : m.shoulders;
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
                uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
                // Triangles that point past the vertex list are dropped whole.
                if (a >= mesh.positions.size() || b >= mesh.positions.size() ||
                    c >= mesh.positions.size())
                    continue;
                out.push_back({t.transformPoint(mesh.positions[a]),
                               t.transformPoint(mesh.positions[b]),
                               t.transformPoint(mesh.positions[c]), group});
            }
        }
        const RoadShape* strip = mf->shape.settings<RoadShape>();
        // Only asphalt that carries strip settings gets a centre line: nine points, at 0, 1/8, 2/8
        // and so on up to 1 along the strip. A tile without one is missing from the zoomed-out map
        // but still counts in the legend and the chart.
        if (asphalt && strip) {
            std::vector<Vec3> line;
            for (int k = 0; k <= 8; ++k)
                line.push_back(t.transformPoint(roadPoint(*strip, float(k) / 8, 0)));
            m.centreLines.push_back({line, group});
        }
    }
    // Lane markers are optional; a tile without them just adds no dot.
    if (auto* r = tile.transform().find("laneR1")) m.laneR.push_back(r->position());
    if (auto* l = tile.transform().find("laneL1")) m.laneL.push_back(l->position());

    // Placed dressing is recognised by its template's name plus "(Clone)". Empty template slots
    // are skipped, since they have no name to read.
    auto namesOf = [](const std::vector<TemplateRef>& list) {
        std::set<std::string> names;
        for (auto& t : list)
            if (t) names.insert(t->name + "(Clone)");
        return names;
    };
    const auto hills = namesOf(gen.hillsCount), rocks = namesOf(gen.obstaclesCount),
               props = namesOf(gen.propsCount);
    // Only direct children are looked at, and those in none of the three lists, such as the road
    // meshes, are ignored. A name in more than one list goes to the first match: hill, then
    // obstacle, then prop.
    for (int i = 0; i < tile.transform().childCount(); ++i) {
        GameObject& c = tile.transform().child(i)->object();
        float r = extentOf(c);
        // The minimum of 10 keeps a hill visible when extentOf finds no mesh; obstacles and props
        // get 1.
        if (hills.count(c.name()))
            m.hills.push_back({c.transform().position(), std::max(r, 10.0f),
                               colorOf(c, {0.45f, 0.36f, 0.22f, 1})});
        else if (rocks.count(c.name()))
            m.obstacles.push_back(
                {c.transform().position(), std::max(r, 1.0f), colorOf(c, {0.8f, 0.2f, 0.1f, 1})});
        else if (props.count(c.name()))
            m.props.push_back(
                {c.transform().position(), std::max(r, 1.0f), colorOf(c, {0.9f, 0.9f, 0.3f, 1})});
    }
}

// Draws the map, the height chart under it and the legend into one picture. band is the height
// limit of the ramps in metres, used only by the chart. The result is that of the save, with the
// reason in err.
bool writeMap(const MapRecord& m, float band, const std::string& file, std::string* err) {
    // The limits start inside out, so the first finite point sets all four, and minX > maxX
    // afterwards means that there was none.
    float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
    auto grow = [&](Vec3 p) {
        // One infinite coordinate would stretch the view until nothing else could be seen.
        if (!std::isfinite(p.x) || !std::isfinite(p.z)) return;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    };
    for (auto& l : m.centreLines)
        for (auto& p : l.first) grow(p);
    for (auto& p : m.starts) grow(p);
    for (auto& h : m.hills) grow(h.at);
    // An empty record collapses to the origin; the 40 metre margins below then still give an 80 by
    // 80 metre view instead of one with no area.
    if (minX > maxX) minX = maxX = minZ = maxZ = 0;
    std::vector<LegendItem> legend;
    for (int g = 0; g < kGroups; ++g)
        legend.push_back(swatchItem(std::string(kGroupLooks[g].name) + " " + std::to_string(m.groupCount[g]),
                                    kGroupLooks[g].color));
    legend.push_back(swatchItem("VERGE", kVerge));
    legend.push_back(dotItem("HILL", Color{0.45f, 0.36f, 0.22f, 1}, 5));
    legend.push_back(dotItem("OBSTACLE", kObstacle));
    legend.push_back(dotItem("PROP", Color{0.9f, 0.9f, 0.3f, 1}, 3));
    legend.push_back(dotItem("TRAFFIC, RIGHT LANE", kRightCar));
    legend.push_back(dotItem("TRAFFIC, LEFT LANE", kLeftCar));
    legend.push_back(dotItem("RIGHT LANE MARKER", Color{1, 1, 1, 0.9f}, 2));
    legend.push_back(dotItem("LEFT LANE MARKER", Color{0.6f, 0.8f, 1, 0.9f}, 2));
    legend.push_back(dotItem("START", kStart, 6));
    PageLayout layout;
    // Height in pixels kept free beneath the map for the chart, which reads the same value back as
    // strip.
    layout.below = 190;
    layout.legendTitle = "TILES:";
    // The legend is moved into the page and is empty from here on, so every entry must be added
    // before this.
    MapPage page(MapView::fit(minX - 40, minZ - 40, maxX + 40, maxZ + 40, 1600, 24), layout, std::move(legend));
    Canvas& cv = page.canvas();
    const MapView& view = page.view();
    const int width = page.width();
    const float mapBottom = page.mapBottom();
    const int strip = layout.below;
    page.fillMap(Color{0.17f, 0.25f, 0.15f, 1});
    page.clipToMap();  // hills and props may reach past the frame
    const float px = view.scale;  // pixels per metre
    // The verge is the road plus a shoulder on both sides, so drawing it first leaves an edge
    // showing left and right of the asphalt.
    const float roadW = roadtiles::kRoadWidth,
                verge = roadtiles::kRoadWidth + 2 * roadtiles::kShoulder;
    const Color text = MapPage::kText;

    // Hills go down first so that the road stays visible over them, and at 60 % of their radius: a
    // 10 metre hill at 2 pixels per metre becomes a 12 pixel disc.
    for (auto& h : m.hills) cv.disc(view(h.at), std::max(1.5f, h.radius * 0.6f * px), h.color);
    // Zoomed in, the meshes themselves; zoomed out they would fall between pixels, so the centre
    // lines stand in at the road's width (never thinner than a pixel or two).
    if (roadW * px >= 4 && !m.asphalt.empty()) {
        // All shoulders come before any asphalt; tile by tile, the shoulder of one tile could
        // cover the road of its neighbour.
        for (auto& t : m.shoulders)
            cv.triangle(view(t.a), view(t.b), view(t.c), kVerge);
        for (auto& t : m.asphalt)
            cv.triangle(view(t.a), view(t.b), view(t.c), kGroupLooks[t.group].color);
    } else {
        // Two passes for the same reason as above. The least widths differ, 3 pixels against 2, so
        // a thin rim of verge survives however far the map is zoomed out.
        for (auto& l : m.centreLines)
            for (size_t i = 1; i < l.first.size(); ++i)
                cv.line(view(l.first[i - 1]), view(l.first[i]), kVerge,
                        std::max(3.0f, verge * px));
        for (auto& l : m.centreLines)
            for (size_t i = 1; i < l.first.size(); ++i)
                cv.line(view(l.first[i - 1]), view(l.first[i]), kGroupLooks[l.second].color,
                        std::max(2.0f, roadW * px));
    }
    // Below half a pixel per metre the markers would run together and hide the road, so they are
    // left out.
    if (px >= 0.5f) {
        for (auto& p : m.laneR) cv.disc(view(p), std::max(1.0f, 0.6f * px), Color{1, 1, 1, 0.9f});
        for (auto& p : m.laneL)
            cv.disc(view(p), std::max(1.0f, 0.6f * px), Color{0.6f, 0.8f, 1, 0.9f});
    }
    for (auto& o : m.props) cv.disc(view(o.at), std::max(1.2f, o.radius * px), o.color);
    // Obstacles use the legend's red rather than their recorded colour, and come after the props
    // so that a prop can't cover one.
    for (auto& o : m.obstacles)
        cv.disc(view(o.at), std::max(1.5f, o.radius * px), kObstacle);
    for (auto& [p, left] : m.cars)
        cv.disc(view(p), std::max(2.0f, 2.5f * px),
                left ? kLeftCar : kRightCar);
    // Drawn last on the map, at a fixed 6 pixels, so the start can be found at any zoom.
    if (!m.starts.empty()) cv.disc(view(m.starts.front()), 6, kStart);

    // The clip to the map must be lifted before drawing what lies outside it, such as the chart.
    page.clipToPage();
    page.scaleBar();

    float lo = 0, hi = 0;
    for (size_t i = 0; i < m.starts.size(); ++i) {
        float y = m.starts[i].y;
        if (!std::isfinite(y)) continue;
        // A finite first height replaces the initial zeros: heights 5 and 7 give 5 to 7, not 0 to
        // 7.
        lo = i ? std::min(lo, y) : y, hi = i ? std::max(hi, y) : y;
    }
    {
        char head[160];
        std::snprintf(head, sizeof head, "ROAD PREVIEW: %zu TILES, HEIGHT %.1f TO %.1f M", m.starts.size(),
                      double(lo), double(hi));
        page.title(head, "ASPHALT COLOURED BY WHAT EACH TILE DOES; THE LEGEND BELOW NAMES EVERY MARK", 1);
    }

    // Height of each tile's start, tile by tile, against the generator's band around the start.
    {
        const float top = mapBottom + 28, bottom = mapBottom + float(strip) - 28, left = 70,
                    right = float(width) - 24;
        cv.text({12, mapBottom + 10}, "HEIGHT OF EACH TILE (M); DASHED: THE BAND RAMPS KEEP TO", text, 1);
        cv.rect({left, top}, {right, bottom}, Color{0.13f, 0.14f, 0.16f, 1});
        // The band is centred on the first tile's height, not on zero.
        const float base = m.starts.empty() ? 0 : m.starts.front().y;
        // The axis covers the road and the whole band, even where the road never reaches it. With
        // base 0, band 12 and heights from -3 to 8 it spans -12 to 12, and the 8 % padding makes
        // that -13.92 to 13.92.
        float yLo = std::min(lo, base - band), yHi = std::max(hi, base + band);
        // A level road with a band of 0 would have no span, and yOf would divide by zero; this
        // widens it to 4 metres.
        if (yHi - yLo < 4) yLo -= 2, yHi += 2;
        const float pad = (yHi - yLo) * 0.08f;
        yLo -= pad, yHi += pad;
        // Picture rows grow downwards, so the height is taken off the bottom edge.
        auto yOf = [&](float h) { return bottom - (h - yLo) / (yHi - yLo) * (bottom - top); };
        const size_t n = m.starts.size();
        // The maximum with 1 keeps a road of one tile from dividing by zero; its only point lands
        // on the left edge.
        auto xOf = [&](double i) { return left + float(i / double(std::max<size_t>(1, n - 1))) * (right - left); };
        // Works by pixel column, not by tile, so the cost and the look stay the same for 10 tiles
        // or a million. The column's centre becomes a fractional tile number, and the height is
        // blended between the tiles on either side: with 301 tiles on a 600 pixel chart, the
        // second column gives 1.5 / 600 * 300 = 0.75, three quarters of the way from tile 0 to
        // tile 1. Testing n > 0 matters because n - 1 would wrap round.
        for (int x = int(left); x < int(right) && n > 0; ++x) {
            double f = (double(x) + 0.5 - left) / (right - left) * double(n - 1);
            size_t i = std::min(n - 1, size_t(std::max(0.0, f)));
            size_t j = std::min(n - 1, i + 1);
            float h = m.starts[i].y + (m.starts[j].y - m.starts[i].y) * float(f - double(i));
            // A height that isn't finite leaves a gap in the curve.
            if (!std::isfinite(h)) continue;
            float y = std::clamp(yOf(h), top, bottom);
            cv.rect({float(x), y}, {float(x + 1), bottom}, Color{0.3f, 0.36f, 0.45f, 1});
            cv.rect({float(x), y - 1.5f}, {float(x + 1), y + 1.5f}, Color{0.9f, 0.92f, 0.95f, 1});
        }
        const Color axis{0.75f, 0.75f, 0.78f, 1}, bandColor{1, 0.6f, 0.2f, 1};
        for (float h : {base - band, base + band}) {
            // Dashes of 6 pixels with gaps of 6; the last is cut at the chart's edge.
            for (float x = left; x < right; x += 12) cv.line({x, yOf(h)}, {std::min(right, x + 6), yOf(h)}, bandColor, 2);
            char s[32];
            std::snprintf(s, sizeof s, "%.0f", double(h));
            // The top of the band labelled above its line, the bottom below: apart even when close.
            cv.text({left - 8 - float(Canvas::textWidth(s, 1)), yOf(h) + (h > base ? -9.0f : 3.0f)}, s, bandColor, 1);
        }
        // The lowest and highest tile, marked where they are.
        size_t lowest = 0, highest = 0;
        for (size_t i = 0; i < n; ++i) {
            // Strict comparisons keep the earliest tile among equals. On a level road both stay at
            // tile 0, and the loop below draws the same mark twice in one place.
            if (m.starts[i].y < m.starts[lowest].y) lowest = i;
            if (m.starts[i].y > m.starts[highest].y) highest = i;
        }
        for (size_t i : {lowest, highest}) {
            if (n == 0 || !std::isfinite(m.starts[i].y)) continue;
            const Vec2 p{xOf(double(i)), std::clamp(yOf(m.starts[i].y), top, bottom)};
            cv.disc(p, 3.5f, Color{1, 1, 1, 1});
            char s[32];
            std::snprintf(s, sizeof s, "%.1f M", double(m.starts[i].y));
            const float w = float(Canvas::textWidth(s, 1));
            // The label moves to the left of its dot when it would run over the right edge.
            const float x = p.x + 6 + w > right ? p.x - 6 - w : p.x + 6;
            // Above the dot for the highest tile and below it for the lowest, held inside the
            // chart.
            const float y = i == highest ? std::max(top + 2, p.y - 12) : std::min(bottom - 9, p.y + 4);
            cv.label({x, y}, s, axis, 1);
        }
        const double step = niceStep(double(std::max<size_t>(1, n - 1)), 10);
        // Marks go up to the last tile number, n - 1, and the 1e-9 keeps rounding from losing a
        // mark that falls exactly there. With a step of 50 and 300 tiles they stand at 0, 50 and
        // on to 250. The limit on k stops the loop at 41 marks, and a single tile gets none.
        for (int k = 0; k <= 40 && n > 1 && step * k <= double(n) - 1 + 1e-9; ++k) {
            const double i = step * k;
            char s[32];
            // "TILE 0" has no placeholder, so the extra argument is simply ignored, which printf
            // allows.
            std::snprintf(s, sizeof s, i == 0 ? "TILE 0" : "%.0f", i);
            cv.line({xOf(i), bottom}, {xOf(i), bottom + 4}, axis);
            // The first label starts at its mark; the others are centred under theirs.
            cv.text({xOf(i) - (i == 0 ? 0.0f : float(Canvas::textWidth(s, 1)) / 2), bottom + 8}, s, axis, 1);
        }
    }

    page.legend();
    return page.save(file, err);
}

// Copies the demo scene's generator into the session's scene, runs frames until enough tiles
// exist, then reports its tally. Returns 1 when the map can't be written or the road stays short,
// and lets UsageError and ContentError pass to the caller.
int preview(int argc, char** argv) {
    PreviewOptions o = parsePreview(argc, argv);
    if (o.help) return cli::printHelp(kPreviewHelp);
    SessionOptions setup;
    setup.assets = o.assets;
    setup.seed = o.seed;
    const auto session = openSession(setup);
    Engine& engine = *session;
    auto asset = engine.content().loadScene(kScene);  // a broken scene is a content error (exit 2)
    const roadGenerate* proto = nullptr;
    // The assignment inside the condition is meant: the loop ends with proto on the first
    // generator found, or null if there is none.
    for (auto& obj : asset->objects)
        if ((proto = obj->getComponent<roadGenerate>())) break;
    if (!proto)
        throw ContentError(asset->file, "/objects", "an object with a roadGenerate component");

    // The road grows here, apart from the loaded asset, which serves only as the source of the
    // settings.
    Scene& scene = engine.scene();
    // The stand-in for the player's car: what the generator, the clean-up and traffic look for.
    GameObject& player = scene.createObject("Chassis");
    player.tag = "Player";
    GameObject& host = scene.createObject("RoadPreview");
    auto& gen = host.addComponent<roadGenerate>();
    // Walks the type's own field list, so a setting added to that list is carried over without a
    // change here. It has to run before the options are applied, or it would overwrite them.
    for (auto& f : gen.type().fields) f.copy(static_cast<Component*>(&gen), static_cast<const Component*>(proto));
    gen.roadHardess = o.roadHardess;
    gen.hillsPercentage = o.hillsPercentage;
    gen.traffic = o.traffic;
    gen.spoilers = o.spoilers;
    gen.sideProps = o.sideProps;
    if (o.maxRoadHeight >= 0) gen.maxRoadHeight = o.maxRoadHeight;

    // The names a placed car or tile will carry, which is how the loop below tells new objects
    // apart.
    std::set<std::string> carNames;
    for (auto& t : gen.trafficCount)
        if (t) carNames.insert(t->name + "(Clone)");

    std::set<std::string> tileNames;
    for (auto* f : gen.tileFields())
        if (*f) tileNames.insert((*f)->name + "(Clone)");

    MapRecord rec;
    const bool wantMap = !o.map.empty();
    uint64_t seenSerial = 0;
    // Gives up after 60 frames per tile plus 600, so 18600 for the default 300 tiles. Without a
    // limit, a generator that can't build anything would keep the loop running forever.
    const int64_t maxFrames = int64_t(o.tiles) * 60 + 600;
    int64_t frames = 0;
    while (gen.tally().tilesBuilt < o.tiles && frames < maxFrames) {
        // Riding the newest tile keeps the road always within reach, so every frame decides.
        if (GameObject* t = gen.newestTile())
            player.transform().setPosition(t->transform().position());
        engine.frame(1.0f / 60.0f);
        ++frames;
        // The record serves only the map, so runs without one skip the search through the scene.
        if (!wantMap) continue;
        // Everything made this frame: a tile comes with its dressing already attached.
        for (auto& obj : scene.objects()) {
            // A serial above the last one seen means that the object appeared this frame. Objects
            // with a parent are passed over because recordTile reaches a tile's children itself.
            if (obj->serial() <= seenSerial || obj->transform().parent()) continue;
            if (tileNames.count(obj->name())) {
                recordTile(rec, *obj, gen);
            } else if (carNames.count(obj->name())) {
                bool left = false;
                // A car counts as right lane unless its script names laneL1.
                if (auto* vs = obj->getComponent<vehicleScript>()) left = vs->nameWP_GO == "laneL1";
                rec.cars.push_back({obj->transform().position(), left});
            }
        }
        // Must follow the search, or this frame's objects would be taken as seen already. It
        // relies on new objects being added at the end with rising serials; the maximum keeps the
        // mark from falling back when the last object has been destroyed.
        if (!scene.objects().empty())
            seenSerial = std::max(seenSerial, scene.objects().back()->serial());
    }

    const RoadTally& t = gen.tally();
    json j;
    j["tilesBuilt"] = t.tilesBuilt;
    j["byKind"] = json::object();
    for (auto& [k, n] : t.byKind) j["byKind"][k] = n;
    j["ramps"] = t.ramps;
    j["bankedOverrides"] = t.bankedOverrides;
    j["emptyFrames"] = t.emptyFrames;
    j["hills"] = t.hills;
    j["obstacles"] = t.obstacles;
    j["props"] = t.props;
    j["traffic"] = t.traffic;
    // Both lanes start at 0 because the text report reads both, even when no car used one of them.
    j["trafficByLane"] = {{"laneR1", 0}, {"laneL1", 0}};
    for (auto& [k, n] : t.trafficByLane) j["trafficByLane"][k] = n;
    j["minHeight"] = t.minHeight;
    j["maxHeight"] = t.maxHeight;

    // With --json the object is all that preview itself prints to standard output, so the line
    // about the map is held back further down as well.
    if (o.json) {
        std::cout << j.dump(2) << "\n";
    } else {
        std::printf(
            "road preview: %d tiles in %lld frames (seed %llu; roadHardess %d, hillsPercentage %d, "
            "traffic %d, "
            "spoilers %d, sideProps %d, maxRoadHeight %d)\n",
            t.tilesBuilt, (long long)frames, (unsigned long long)o.seed, gen.roadHardess,
            gen.hillsPercentage, gen.traffic, gen.spoilers, gen.sideProps, gen.maxRoadHeight);
        std::printf("by kind:");
        for (auto& [k, n] : t.byKind) std::printf(" %s %d;", k.c_str(), n);
        std::printf("\nramps %d, banked overrides %d, frames that built nothing %d\n", t.ramps,
                    t.bankedOverrides, t.emptyFrames);
        std::printf("dressing: %d hills, %d obstacles, %d props\n", t.hills, t.obstacles, t.props);
        std::printf("traffic: %d cars (laneR1 %d, laneL1 %d)\n", t.traffic,
                    j["trafficByLane"]["laneR1"].get<int>(),
                    j["trafficByLane"]["laneL1"].get<int>());
        std::printf("cursor height: %.2f to %.2f\n", t.minHeight, t.maxHeight);
    }
    if (wantMap) {
        std::string err;
        // Comes before the check for missing tiles, so a road that stopped early still leaves a
        // picture to look at.
        if (!writeMap(rec, float(gen.maxRoadHeight), o.map, &err)) {
            std::fprintf(stderr, "rovantis road preview: %s\n", err.c_str());
            return 1;
        }
        if (!o.json) std::printf("map: %s\n", o.map.c_str());
    }
    if (t.tilesBuilt < o.tiles) {
        std::fprintf(stderr,
                     "rovantis road preview: only %d of %d tiles were built in %lld frames (empty "
                     "template fields in "
                     "the scene %s?)\n",
                     t.tilesBuilt, o.tiles, (long long)frames, kScene);
        return 1;
    }
    return 0;
}

// Compares each template on disk with the text made from the tile table. Without --check it writes
// those that differ; with it, it only names them and returns 1 if there are any.
int tiles(int argc, char** argv) {
    bool check = false;
    std::string assets;
    cli::ArgReader r(kTilesHelp, argc, argv, 1);
    if (r.helpAsked()) return cli::printHelp(kTilesHelp);
    while (r.next()) {
        if (r.positional())
            throw r.error("unexpected argument \"" + r.arg() + "\"");
        else if (r.is("--check"))
            check = true;
        else if (r.is("--assets"))
            assets = r.value();
        else
            r.unhandled();
    }
    auto folder = cli::assetsFolder(assets) / "templates";
    int stale = 0;
    for (auto& s : roadtiles::specs()) {
        std::string text = roadtiles::tileJson(s).dump(2) + "\n";
        auto file = folder / (std::string(s.name) + ".json");
        // Opened as binary so that the comparison is byte for byte, with no line endings
        // translated.
        std::ifstream in(file, std::ios::binary);
        std::stringstream old;
        if (in) old << in.rdbuf();
        // Files that already match are left untouched. One that can't be opened falls through and
        // is treated like one that differs.
        if (in && old.str() == text) continue;
        if (check) {
            std::fprintf(stderr, "%s: differs from the tile table\n", file.string().c_str());
            ++stale;
            continue;
        }
        // Stops at the first failure; templates written before it stay written, and a second run
        // skips them as matching.
        if (OutputResult r = writeFileAtomically(file, text); !r) {
            std::fprintf(stderr, "rovantis road tiles: cannot write %s\n", r.message().c_str());
            return 1;
        }
        std::printf("wrote %s\n", file.string().c_str());
    }
    if (check && stale == 0)
        std::printf("%zu tile templates in %s match the tile table\n", roadtiles::specs().size(),
                    folder.string().c_str());
    else if (check)
        std::fprintf(stderr, "%d of %zu tile templates differ: rovantis road tiles writes them\n", stale,
                     roadtiles::specs().size());
    // stale is counted only under --check, so a run that wrote files ends with 0.
    return stale ? 1 : 0;
}

}  // namespace

// Picks the tool by the first argument and hands over argv unshifted. Only UsageError becomes an
// exit code here; other exceptions go on to the caller. An unknown or absent tool name falls
// through to the message at the end and returns 2.
int runRoadTool(int argc, char** argv) {
    std::string sub = argc >= 1 ? argv[0] : "";
    try {
        if (sub == "preview") return preview(argc, argv);
        if (sub == "tiles") return tiles(argc, argv);
        if (cli::isHelpFlag(sub) || sub == "help") return cli::printHelp(kRoadHelp);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rovantis road %s: %s\n", sub.c_str(), e.what());
        return 2;
    }
    // The text built for an unknown tool is a temporary string that lives until this whole call
    // ends, so its c_str() is still valid while it is printed. Keeping that pointer in a variable
    // first would leave it dangling.
    std::fprintf(
        stderr, "rovantis road: %s (rovantis help road lists them)\n",
        sub.empty() ? "which tool? (preview or tiles)"
                    : ("unknown tool \"" + sub + "\"" + cli::didYouMean(sub, {"preview", "tiles"})).c_str());
    return 2;
}

}  // namespace rv

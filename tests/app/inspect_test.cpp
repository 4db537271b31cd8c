// `rovantis inspect SCENE --select OBJECT --png OUT.png`: the picture holds the selected object's
// lines (and only its), over its ground; the errors name what is wrong.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tool_inspect.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/time.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

// Draws one line in pure red (kind 0) or green (kind 1) from its object across +x and +z.
struct InspectProbe : Component {
    // Any value but 0 draws green; a scene object that leaves the field out, as Far does, draws
    // red.
    int kind = 0;
    bool throws = false;
    void onEditorSelected() override {
        // Throwing before the line is added gives ErrorsNameWhatIsWrong an exception that must
        // come out as exit code 1 with InspectProbe.onEditorSelected in the message.
        if (throws) throw std::runtime_error("probe is broken");
        const Vec3 p = transform().position();
        debugLines().add(p, p + Vec3{20, 0, 20}, kind == 0 ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1},
                         0, time().time);
    }
};

// The scene JSON names the component and its fields by these strings, so a rename here has to be
// made in the probes scene in SetUp too.
RV_COMPONENT(InspectProbe, t) {
    t.field("kind", &InspectProbe::kind);
    t.field("throws", &InspectProbe::throws);
}

using Result = test::ToolResult;

// Hands the arguments to the tool's entry function and keeps r.out and r.err apart, so a test can
// tell a report from an error. InspectHelp goes through the built binary instead.
Result tool(std::vector<std::string> args) { return test::runTool(runInspectTool, std::move(args)); }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The map of the picture (the page around it left out), as the tool reports where it sits.
struct Picture {
    int width = 0, height = 0;  // of the map
    double across = 0;          // metres the map spans
    double minX = 0, minZ = 0;  // the world at its bottom-left corner
    std::vector<unsigned char> rgba;
    // Pixels close to this colour (each channel within 40 of 255 scale).
    int count(int r, int g, int b) const {
        int n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += std::abs(rgba[i] - r) < 40 && std::abs(rgba[i + 1] - g) < 40 &&
                 std::abs(rgba[i + 2] - b) < 40;
        return n;
    }
    // Pixels of the colour within `radius` pixels of (x, y).
    int countNear(int x, int y, int radius, int r, int g, int b) const {
        int n = 0;
        for (int v = std::max(0, y - radius); v <= std::min(height - 1, y + radius); ++v)
            for (int u = std::max(0, x - radius); u <= std::min(width - 1, x + radius); ++u) {
                const unsigned char* p = &rgba[(size_t(v) * size_t(width) + size_t(u)) * 4];
                n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
            }
        return n;
    }
};

Picture readPng(const std::string& file, const std::string& out) {
    Picture p;
    int x = 0, y = 0, w = 0, h = 0, channels = 0;
    const size_t m = out.find("the map ");
    if (m == std::string::npos ||
        std::sscanf(out.c_str() + m, "the map %d x %d at (%d, %d), %lf m across, x %lf .. %*f, z %lf", &w,
                    &h, &x, &y, &p.across, &p.minX, &p.minZ) != 7)
        return p;
    int pw = 0, ph = 0;
    unsigned char* data = stbi_load(file.c_str(), &pw, &ph, &channels, 4);
    if (!data) return p;
    if (x >= 0 && y >= 0 && x + w <= pw && y + h <= ph) {
        p.width = w, p.height = h;
        for (int row = y; row < y + h; ++row)
            p.rgba.insert(p.rgba.end(), data + (size_t(row) * size_t(pw) + size_t(x)) * 4,
                          data + (size_t(row) * size_t(pw) + size_t(x + w)) * 4);
    }
    stbi_image_free(data);
    return p;
}

class Inspect : public testing::Test {
  protected:
    test::TempDir dir;
    void SetUp() override {
        // A red probe and a green one, over a sloped terrain with a grey box on it; one more
        // far out of any picture, which must not shrink the others to nothing.
        dir.write("scenes/probes.json", R"({"objects": [
            {"name": "Ground", "position": [-10, 0, -10],
             "components": [{"type": "Terrain", "resolution": 2, "size": [60, 10, 60],
                             "heights": [0, 0, 5, 5]}]},
            {"name": "Box", "position": [30, 0, 5],
             "components": [{"type": "MeshFilter", "shape": {"shape": "box", "size": [4, 1, 4]}},
                            {"type": "MeshRenderer", "color": [0.5, 0.5, 0.5, 1]}]},
            {"name": "Probes", "children": [
              {"name": "Red", "position": [0, 1, 0],
               "components": [{"type": "InspectProbe", "kind": 0}]},
              {"name": "Green", "position": [10, 1, 20],
               "components": [{"type": "InspectProbe", "kind": 1}]},
              {"name": "Broken", "components": [{"type": "InspectProbe", "throws": true}]},
              {"name": "Far", "position": [1e30, 0, -1e30],
               "components": [{"type": "InspectProbe"}]}]}]})");
        // A line planter over a flat terrain, its three markers bending the path.
        dir.write("scenes/line.json", R"({"objects": [
            {"name": "Ground", "position": [-50, 0, -50],
             "components": [{"type": "Terrain", "resolution": 3, "size": [100, 10, 100]}]},
            {"name": "Line", "components": [{"type": "StrewerLine"}],
             "children": [{"name": "Markers", "children": [
                {"name": "Marker", "position": [-30, 0, -20], "rotation": [0, 90, 0]},
                {"name": "Marker", "position": [0, 0, 10], "rotation": [0, 0, 0]},
                {"name": "Marker", "position": [30, 0, 20], "rotation": [0, 90, 0]}]}]}]})");
        // A gravel area and a straight road on a flat 100 m square centred on the origin.
        dir.write("scenes/grounds.json", R"({"objects": [
            {"name": "Ground", "position": [-50, 0, -50],
             "components": [{"type": "Terrain", "resolution": 3, "size": [100, 10, 100]}]},
            {"name": "Area", "components": [{"type": "SoilgridArea", "surfaceType": "GRAVEL"}],
             "children": [{"name": "Markers", "children": [
                {"name": "Marker", "position": [20, 0, 20]}, {"name": "Marker", "position": [40, 0, 20]},
                {"name": "Marker", "position": [40, 0, 40]}, {"name": "Marker", "position": [20, 0, 40]}]}]},
            {"name": "Line", "components": [{"type": "StrewerLine"}],
             "children": [{"name": "Markers", "children": [
                {"name": "Marker", "position": [-45, 0, -30]},
                {"name": "Marker", "position": [-5, 0, -30]}]},
               {"name": "Road", "components": [{"type": "StrewerRoad"}]}]}]})");
    }
    std::string png() const { return (dir / "out.png").string(); }
    // The map pixel of a world point.
    static std::pair<int, int> pixelOf(const Picture& p, float x, float z) {
        const double perMetre = p.width / p.across;
        return {int((x - p.minX) * perMetre), int(p.height - (z - p.minZ) * perMetre)};
    }
    Result run(const std::string& scene, const std::string& object,
               std::vector<std::string> more = {}) {
        std::vector<std::string> args{scene,      "--select",          object,   "--png", png(),
                                      "--assets", dir.path().string(), "--size", "256"};
        args.insert(args.end(), more.begin(), more.end());
        return tool(args);
    }
};

TEST_F(Inspect, DrawsTheSelectedObjectsLinesOnly) {
    auto r = run("probes", "Probes/Red");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "1 lines from Probes/Red")) << r.out;
    const Picture p = readPng(png(), r.out);
    ASSERT_EQ(p.width, 256);
    ASSERT_EQ(p.height, 256);
    EXPECT_GT(p.count(255, 0, 0), 40);  // a 2-pixel line some 80 pixels long
    EXPECT_EQ(p.count(0, 255, 0), 0);   // the other probe was not selected

    r = run("probes", "Probes/Green", {"--frames", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture q = readPng(png(), r.out);
    EXPECT_EQ(q.count(255, 0, 0), 0);
    EXPECT_GT(q.count(0, 255, 0), 40);
}

TEST_F(Inspect, LinesFarOutOfReachAreLeftOut) {
    auto r = run("probes", "Probes/Far");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0 lines from Probes/Far")) << r.out;
    EXPECT_EQ(readPng(png(), r.out).width, 256);
}

TEST_F(Inspect, DrawsTheGroundAndMeshesUnderTheLines) {
    auto r = run("probes", "Probes/Red");
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture p = readPng(png(), r.out);
    ASSERT_EQ(p.width, 256);
    // The background is near black; the terrain covers most of the picture in dim greens.
    int ground = 0, grey = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        const int r8 = p.rgba[i], g8 = p.rgba[i + 1], b8 = p.rgba[i + 2];
        ground += g8 > 55 && g8 > b8 + 10 && r8 < 140;
        grey += std::abs(r8 - g8) < 4 && std::abs(g8 - b8) < 4 && r8 > 50 && r8 < 90;
    }
    EXPECT_GT(ground, 256 * 256 / 3);
    EXPECT_GT(grey, 50);  // the box, in its own colour dimmed
}

TEST_F(Inspect, ALinePlanterDrawsItsPathInBlue) {
    auto r = run("line", "Line");
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture p = readPng(png(), r.out);
    ASSERT_EQ(p.width, 256);
    EXPECT_GT(p.count(0, 0, 255), 150);
}

// A ground area and a road draw themselves when selected, where they lie; nothing of theirs is
// there when something else is selected.
TEST_F(Inspect, ASelectedGroundAreaOrRoadIsDrawnWhereItIs) {
    const struct {
        const char* select;
        float x, z;          // a point on what it draws
        int r, g, b;         // in this colour
        float ringX, ringZ;  // the point of its lines nearest their middle
    } cases[] = {
        {"Area", 30, 20, 255, 235, 4, 30, 30},             // the gravel outline's lower edge
        {"Area", 40, 30, 255, 235, 4, 30, 30},             // and its right edge
        {"Line/Road", -35, -30, 255, 217, 51, -25, -30},   // the centre line
        {"Line/Road", -35, -26, 255, 255, 255, -25, -30},  // an asphalt edge, 4 m off it
        {"Line/Road", -35, -37, 115, 230, 89, -25, -30},   // a shoulder's outer edge, 7 m off it
    };
    auto r = run("grounds", "Ground");
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture plain = readPng(png(), r.out);
    ASSERT_EQ(plain.width, 256) << r.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.select) + " at " + std::to_string(c.x) + ", " + std::to_string(c.z));
        r = run("grounds", c.select);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(has(r.out, " 0 lines from")) << r.out;
        const Picture p = readPng(png(), r.out);
        ASSERT_EQ(p.width, 256) << r.out;
        ASSERT_GT(p.across, 100);
        const auto [u, v] = pixelOf(p, c.x, c.z);
        EXPECT_GT(p.countNear(u, v, 2, c.r, c.g, c.b), 0);
        EXPECT_EQ(plain.countNear(u, v, 2, c.r, c.g, c.b), 0);
        // The ring sits on the selection, not at the object's origin far from it.
        const auto [ru, rv] = pixelOf(p, c.ringX, c.ringZ);
        const auto [ou, ov] = pixelOf(p, 0, 0);
        EXPECT_GT(p.countNear(ru, rv, 8, 255, 255, 255), 20);
        EXPECT_EQ(p.countNear(ou, ov, 8, 255, 255, 255), 0);
    }
}

// Exit code 2 goes with arguments the tool cannot accept, including a scene or object that does
// not exist; 1 goes with a run that fails on sound arguments, here an output folder that is
// missing and a component that throws.
TEST_F(Inspect, ErrorsNameWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const std::string assets = dir.path().string();
    const Case cases[] = {
        {{"probes", "--select", "Probes/Blue", "--png", png(), "--assets", assets},
         2,
         "probes: --select: no active object \"Probes/Blue\""},
        {{"nowhere", "--select", "A", "--png", png(), "--assets", assets}, 2, "nowhere"},
        {{"probes", "--png", png(), "--assets", assets}, 2, "--select OBJECT is needed"},
        {{"probes", "--select", "Probes/Red", "--assets", assets}, 2, "--png OUT.png is needed"},
        {{"probes", "--select", "Probes/Red", "--png", png(), "--frames", "-1"}, 2, "--frames"},
        {{"probes", "--select", "Probes/Red", "--png", (dir / "no/such/dir/x.png").string(),
          "--assets", assets},
         1,
         "x.png"},
        {{"probes", "--select", "Probes/Broken", "--png", png(), "--assets", assets},
         1,
         "InspectProbe.onEditorSelected"},
    };
    // EXPECT rather than ASSERT inside the loop lets the remaining cases run after one fails, and
    // the trace tells which case it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = tool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}

// The other tests call runInspectTool directly; this one needs the program itself, to show that
// the command is wired into its help and its dispatch.
TEST(InspectHelp, IsReachedFromTheCommandLine) {
    const std::string bin = RV_BINARY;
    auto r = test::runCommand(bin + " help inspect");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "usage: rovantis inspect SCENE --select OBJECT --png OUT.png")) << r.out;
    EXPECT_TRUE(has(r.out, "  --frames N")) << r.out;
    r = test::runCommand(bin + " help");
    EXPECT_TRUE(has(r.out, "  inspect SCENE")) << r.out;
    r = test::runCommand(bin + " inspect");
    EXPECT_EQ(r.code, 2) << r.out;
}

}  // namespace
}  // namespace rv

// The 3D view: what the camera sees lands where the game's own camera maths says it does (clicks
// and drawing agree), nothing is mirrored, and hidden things stay hidden.
#include "app/window/renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "gl_context.h"
#include "platform/camera.h"
#include "platform/particles.h"
#include "platform/terrain.h"
#include "road/road_strip.h"

namespace rv {
namespace {

constexpr int kW = 320, kH = 200;

MeshRef cube(float half) {
    auto m = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i)
        m->positions.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    m->indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    static uint64_t next = 1000;
    m->id = next++;
    return m;
}

struct Blob {
    int count = 0;
    double x = 0, y = 0;
};

// Pixels where one channel clearly dominates the other two.
Blob find(const std::vector<uint8_t>& px, int channel) {
    Blob b;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
            int c = p[channel], o1 = p[(channel + 1) % 3], o2 = p[(channel + 2) % 3];
            if (c > 50 && c > 2 * o1 + 20 && c > 2 * o2 + 20) {
                ++b.count;
                b.x += x;
                b.y += y;
            }
        }
    if (b.count) b.x /= b.count, b.y /= b.count;
    return b;
}

class RendererTest : public ::testing::Test {
  protected:
    test::GlContext gl{kW, kH};
    test::World world{1, kW, kH};
    SceneRenderer renderer;
    Camera* camera = nullptr;

    void SetUp() override {
        RV_NEED_GL(gl);
        std::string err;
        ASSERT_TRUE(renderer.init(&err)) << err;
        GameObject& cam = world.make("Camera", {0, 1, -10});
        camera = &cam.addComponent<Camera>();
        camera->background = {0.1f, 0.1f, 0.1f, 1};
    }

    MeshRenderer& box(const std::string& name, Vec3 at, Color color, float half = 0.5f) {
        GameObject& o = world.make(name, at);
        o.addComponent<MeshFilter>().mesh = cube(half);
        auto& r = o.addComponent<MeshRenderer>();
        r.color = color;
        return r;
    }

    std::vector<uint8_t> draw() {
        renderer.draw(world.engine, kW, kH);
        return gl.pixels();
    }
};

TEST_F(RendererTest, RightStaysRightAndUpStaysUp) {
    box("right", {3, 1, 0}, {1, 0, 0, 1});
    box("left", {-3, 1, 0}, {0, 1, 0, 1});
    box("up", {0, 3.5f, 0}, {0, 0, 1, 1});
    auto px = draw();
    Blob red = find(px, 0), green = find(px, 1), blue = find(px, 2);
    ASSERT_GT(red.count, 20);
    ASSERT_GT(green.count, 20);
    ASSERT_GT(blue.count, 20);
    EXPECT_GT(red.x, kW / 2.0);
    EXPECT_LT(green.x, kW / 2.0);
    EXPECT_LT(blue.y, kH / 2.0);  // higher in the world, higher on the screen (smaller y)
}

// Whatever the camera's pose, a box is drawn where Camera::worldToScreenPoint puts it, which is
// also where screenPointToRay aims a click.
TEST_F(RendererTest, DrawingAgreesWithTheCameraMaths) {
    struct Pose {
        Vec3 position, euler, target;
        float fov;
    };
    const Pose poses[] = {
        {{0, 1, -10}, {0, 0, 0}, {2, 1.5f, 0}, 60},
        {{0, 2, 0}, {0, 90, 0}, {10, 2, -3}, 60},        // looking along +x: -z is on the right
        {{5, 8, 5}, {35, 225, 0}, {0, 0, 0}, 45},        // looking down at the origin
        {{0, 1, 0}, {0, 0, 30}, {1.5f, 2, 8}, 70},       // rolled
        {{-4, 3, 20}, {10, 160, 0}, {-2, 0.5f, 6}, 90},  // looking back along -z
    };
    MeshRenderer& b = box("target", {}, {1, 0, 0, 1}, 0.3f);
    for (const Pose& p : poses) {
        SCOPED_TRACE(toString(p.euler));
        camera->transform().setPosition(p.position);
        camera->transform().setEulerAngles(p.euler);
        camera->fieldOfView = p.fov;
        b.transform().setPosition(p.target);
        Vec3 expect = camera->worldToScreenPoint(p.target);
        ASSERT_GT(expect.z, 0) << "the case must put the box in front of the camera";
        Blob red = find(draw(), 0);
        ASSERT_GT(red.count, 4);
        EXPECT_NEAR(red.x, expect.x, 2.5);
        EXPECT_NEAR(red.y, expect.y, 2.5);
        Ray ray = camera->screenPointToRay({float(red.x), float(red.y)});
        Vec3 closest = ray.at(Vec3::dot(p.target - ray.origin, ray.direction));
        EXPECT_LT(Vec3::distance(closest, p.target), 0.3f);
    }
}

TEST_F(RendererTest, SkyIsTheCameraBackgroundAndHiddenThingsAreNotDrawn) {
    camera->background = {0.2f, 0.4f, 0.6f, 1};
    MeshRenderer& hidden = box("hidden", {-2, 1, 0}, {1, 0, 0, 1});
    hidden.visible = false;
    MeshRenderer& disabled = box("disabled", {2, 1, 0}, {1, 0, 0, 1});
    disabled.setEnabled(false);
    GameObject& inactive = world.make("inactive", {0, 1, 0});
    inactive.addComponent<MeshFilter>().mesh = cube(0.5f);
    inactive.addComponent<MeshRenderer>().color = {1, 0, 0, 1};
    inactive.setActive(false);
    auto px = draw();
    EXPECT_EQ(find(px, 0).count, 0);
    EXPECT_NEAR(px[0], 51, 2);
    EXPECT_NEAR(px[1], 102, 2);
    EXPECT_NEAR(px[2], 153, 2);
    EXPECT_EQ(renderer.stats().meshesDrawn, 0);
}

TEST_F(RendererTest, MaterialInstanceColourTintsTheRenderer) {
    MeshRenderer& r = box("b", {0, 1, 0}, {1, 1, 1, 1});
    r.material().color = {0, 0, 1, 1};
    Blob blue = find(draw(), 2);
    EXPECT_GT(blue.count, 20);
}

TEST_F(RendererTest, BrokenMeshesAreSkippedNotRead) {
    GameObject& o = world.make("broken", {0, 1, 0});
    auto m = std::make_shared<Mesh>();
    m->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m->indices = {0, 1, 7, 2, 1};  // a triangle naming a missing vertex, and a stray pair
    m->id = 1;
    o.addComponent<MeshFilter>().mesh = m;
    o.addComponent<MeshRenderer>().color = {1, 0, 0, 1};
    draw();
    EXPECT_EQ(renderer.stats().meshesDrawn, 0);
    EXPECT_TRUE(checkedIndices(*m).empty());
    m->indices = {0, 1, 2, 2, 1, 9};
    EXPECT_EQ(checkedIndices(*m), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(RendererTest, ThingsBehindTheCameraAreCulled) {
    box("behind", {0, 1, -20}, {1, 0, 0, 1});
    box("front", {0, 1, 0}, {0, 1, 0, 1});
    draw();
    EXPECT_EQ(renderer.stats().meshesDrawn, 1);
    EXPECT_EQ(renderer.stats().meshesCulled, 1);
}

TEST_F(RendererTest, DustAndDebugLinesShow) {
    GameObject& e = world.make("dust", {0, 1, 0});
    auto& emitter = e.addComponent<ParticleEmitter>();
    emitter.color = {1, 0.05f, 0.05f, 1};
    emitter.rateOverTime = 200;
    emitter.startSpeed = 0;
    emitter.startSize = 1;
    emitter.lifetime = 5;
    world.frames(10);
    ASSERT_FALSE(emitter.particles().empty());
    Blob dust = find(draw(), 0);
    EXPECT_GT(dust.count, 10);
    EXPECT_NEAR(dust.x, camera->worldToScreenPoint({0, 1, 0}).x, 4);
    EXPECT_GT(renderer.stats().particles, 0);

    emitter.emitting = false;
    emitter.setEnabled(false);
    world.engine.debugLines().add({-2, 0, 0}, {-2, 3, 0}, {0, 1, 0, 1}, 10, world.time().time);
    Blob line = find(draw(), 1);
    EXPECT_GT(line.count, 5);
    EXPECT_LT(line.x, kW / 2.0);
    EXPECT_EQ(renderer.stats().lines, 1);
}

TEST_F(RendererTest, TerrainIsDrawnInItsColourAndFollowsItsHeights) {
    camera->transform().setPosition({0, 30, 0});
    camera->transform().setEulerAngles({90, 0, 0});  // straight down
    world.scene().settings = json::parse(R"({"terrainColor": [0.1, 0.1, 0.9]})");
    GameObject& t = world.make("ground", {-50, 0, -50});
    auto& terrain = t.addComponent<Terrain>();
    terrain.resolution = 9;
    terrain.size = {100, 20, 100};
    Blob flat = find(draw(), 2);
    EXPECT_GT(flat.count, kW * kH * 9 / 10);
    // Raising the heights to the camera's level hides the ground behind the near plane.
    terrain.heights.assign(81, 40.0f);
    EXPECT_LT(find(draw(), 2).count, 10);
    EXPECT_EQ(renderer.stats().terrains, 1);
}

// A road tile's asphalt carries its painted lines: seen from above, light paint on the dark
// asphalt where the lines run, and nothing of the kind on a plain mesh of the same asphalt.
TEST_F(RendererTest, RoadAsphaltIsDrawnWithItsLines) {
    camera->transform().setPosition({0, 14, 10});
    camera->transform().setEulerAngles({90, 0, 0});  // straight down at the middle of the tile
    camera->background = {0.1f, 0.4f, 0.1f, 1};
    RoadShape s;
    s.length = 20;
    s.roadWidth = 8;
    s.segments = 4;
    GameObject& tile = world.make("asphalt");
    tile.addComponent<MeshFilter>().shape = MeshShape::make("road", s);
    tile.getComponent<MeshFilter>()->mesh = meshes::build(tile.getComponent<MeshFilter>()->shape);
    tile.addComponent<MeshRenderer>().color = {0.2f, 0.2f, 0.22f, 1};
    auto light = [](const uint8_t* p) { return p[0] > 150 && p[1] > 150; };
    auto count = [&](const std::vector<uint8_t>& px, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = x0; x < x1; ++x) n += light(&px[(size_t(y) * kW + size_t(x)) * 4]) ? 1 : 0;
        return n;
    };
    auto px = draw();
    EXPECT_EQ(renderer.stats().decals, 1);
    // The edge lines lie 3.65 units either side of the middle; the middle line's dashes on it.
    Vec3 left = camera->worldToScreenPoint({-3.65f, 0, 10}),
         right = camera->worldToScreenPoint({3.65f, 0, 10}),
         middle = camera->worldToScreenPoint({0, 0, 10});
    EXPECT_GT(count(px, int(left.x) - 3, int(left.x) + 4), 50);
    EXPECT_GT(count(px, int(right.x) - 3, int(right.x) + 4), 50);
    EXPECT_GT(count(px, int(middle.x) - 3, int(middle.x) + 4), 10);
    // Between the lines, bare asphalt.
    EXPECT_EQ(count(px, int(middle.x) + 8, int(right.x) - 8), 0);

    tile.getComponent<MeshFilter>()->shape = MeshShape();  // the same mesh, no shape: no paint
    px = draw();
    EXPECT_EQ(renderer.stats().decals, 0);
    EXPECT_EQ(count(px, 0, kW), 0);
}

// A lamp keeps its colour with the sun behind it; a plain box of the same colour goes darker.
TEST_F(RendererTest, EmissiveMeshesAreUnlit) {
    world.scene().settings = json::parse(R"({"sunDirection": [0, 0, -1], "ambient": 0.2})");
    MeshRenderer& lamp = box("lamp", {-1.5f, 1, 0}, {0.9f, 0.1f, 0.1f, 1});
    lamp.emissive = true;
    box("plain", {1.5f, 1, 0}, {0.9f, 0.1f, 0.1f, 1});
    auto px = draw();
    EXPECT_EQ(renderer.stats().emissive, 1);
    auto at = [&](Vec3 w) {
        Vec3 s = camera->worldToScreenPoint(w);
        return &px[(size_t(s.y) * kW + size_t(s.x)) * 4];
    };
    // The faces toward the camera (-z) have the sun straight behind them.
    EXPECT_NEAR(at({-1.5f, 1, -0.5f})[0], 230, 3);
    EXPECT_LT(at({1.5f, 1, -0.5f})[0], 200);
}

// Scenery that stands still is merged: after a few frames a field of boxes costs one draw call
// and looks exactly as it did when each box was drawn alone; a box that moves leaves the batch
// and is still drawn where it now is.
TEST_F(RendererTest, StillSceneryIsMergedAndLooksTheSame) {
    std::vector<MeshRenderer*> boxes;
    for (int i = 0; i < 40; ++i)
        boxes.push_back(&box("b" + std::to_string(i), {float(i % 8) - 3.5f, float(i / 8) * 0.7f, 4},
                             {0.9f, 0.2f + 0.015f * float(i), 0.1f, 1}, 0.25f));
    auto first = draw();
    EXPECT_GE(renderer.stats().drawCalls, 1);
    for (int f = 0; f < SceneRenderer::kStillFrames + 2; ++f) draw();
    auto merged = draw();
    EXPECT_LE(renderer.stats().batches, 2);  // the row straddles a cell border at x = 0
    EXPECT_EQ(renderer.stats().meshesDrawn, 40);
    EXPECT_LE(renderer.stats().drawCalls, 2);  // one per cell
    int differ = 0;
    for (size_t i = 0; i < first.size(); ++i) differ += std::abs(int(first[i]) - int(merged[i])) > 3;
    EXPECT_LT(differ, 20);

    boxes[0]->transform().setPosition({0, 2.0f, 0});  // out of the batch, nearer the camera
    boxes[0]->color = {0, 0, 1, 1};
    Blob blue = find(draw(), 2);
    EXPECT_GT(blue.count, 20);
    EXPECT_NEAR(blue.x, camera->worldToScreenPoint({0, 2.0f, 0}).x, 3);
    EXPECT_EQ(renderer.stats().meshesDrawn, 40);
}

// With a ground map the terrain takes the colour of the ground under each point; without one it
// keeps the scene's terrain colour.
TEST_F(RendererTest, TerrainTakesTheGroundMapsColours) {
    camera->transform().setPosition({0, 30, 0});
    camera->transform().setEulerAngles({90, 0, 0});
    world.scene().settings = json::parse(R"({"terrainColor": [0.1, 0.8, 0.1]})");
    GameObject& t = world.make("ground", {-50, 0, -50});
    auto& terrain = t.addComponent<Terrain>();
    terrain.resolution = 9;
    terrain.size = {100, 20, 100};
    EXPECT_GT(find(draw(), 1).count, kW * kH / 2);
    // A map with red ground west of x = 0.
    registerGroundPainter([](Scene&) -> GroundSampler {
        return [](Vec3 p, GroundLook& out) {
            if (p.x > 0) return false;
            out = {{0.9f, 0.05f, 0.05f, 1}, 0, 0};
            return true;
        };
    });
    auto px = draw();
    registerGroundPainter({});
    Blob red = find(px, 0), green = find(px, 1);
    EXPECT_GT(red.count, kW * kH / 4);
    EXPECT_GT(green.count, kW * kH / 4);
    EXPECT_LT(red.x, green.x);  // looking down with +z up the screen, west is on the left
}

// A crate on flat grass with the sun low in the west (its light travelling toward +x): the grass
// east of the crate is darker than the grass as far to its west, whether the soft patches round
// props' feet or the sun's depth map draw the shadow; with neither caster the two sides match.
TEST_F(RendererTest, APropsShadowDarkensTheGroundOnTheFarSideFromTheSun) {
    camera->transform().setPosition({0, 9, 0});
    camera->transform().setEulerAngles({90, 0, 0});
    auto flat = std::make_shared<Mesh>();
    flat->positions = {{-8, 0, -8}, {8, 0, -8}, {8, 0, 8}, {-8, 0, 8}};
    flat->normals.assign(4, Vec3::up());
    flat->indices = {0, 1, 2, 0, 2, 3};
    flat->id = Mesh::newId();
    GameObject& ground = world.make("ground");
    ground.addComponent<MeshFilter>().mesh = flat;
    auto& gr = ground.addComponent<MeshRenderer>();
    gr.materialName = "grass_mat";
    gr.color = {0.3f, 0.6f, 0.2f, 1};
    MeshRenderer& crate = box("crate", {0, 0.5f, 0}, {0.6f, 0.4f, 0.2f, 1});
    crate.materialName = "crate_mat";
    auto shade = [&](bool map, bool withCrate, bool ground = true) {
        world.scene().settings = json::parse(std::string(R"({"sunDirection": [1, -1, 0], "shadowMap": )") +
                                             (map ? "true" : "false") + ", \"horizon\": " +
                                             (ground ? "true" : "false") + "}");
        crate.visible = withCrate;
        std::vector<uint8_t> px;
        for (int f = 0; f < SceneRenderer::kStillFrames + 3; ++f) px = draw();
        auto green = [&](Vec3 w) {
            Vec3 s = camera->worldToScreenPoint(w);
            return int(px[(size_t(s.y) * kW + size_t(s.x)) * 4 + 1]);
        };
        EXPECT_EQ(renderer.stats().shadowMap, map);
        return green({0.9f, 0, 0}) - green({-0.9f, 0, 0});  // east minus west
    };
    for (bool map : {false, true}) {
        SCOPED_TRACE(map ? "depth map" : "soft patches");
        EXPECT_LT(shade(map, true), -15);
        EXPECT_NEAR(shade(map, false), 0, 3);
    }
    // A scene without ground beneath (a menu's floating boards) lays no patches.
    EXPECT_NEAR(shade(false, true, false), 0, 3);
    EXPECT_LE(renderer.stats().drawCalls, 60);
}

TEST(ViewLook, SceneSettingsOverrideDefaultsAndBadValuesAreIgnored) {
    test::World w;
    w.scene().settings = json::parse(
        R"({"fogStart": 10, "fogEnd": "far", "sunDirection": [0, 0, 0], "fogColor": [1, 0, 0], "ambient": 0.5})");
    ViewLook look = lookFromSettings(w.scene());
    ViewLook defaults;
    EXPECT_EQ(look.fogStart, 10);
    EXPECT_EQ(look.fogEnd, defaults.fogEnd);
    EXPECT_EQ(look.sunDirection, defaults.sunDirection);  // a zero direction would light nothing
    EXPECT_FALSE(look.fogFromCamera);
    EXPECT_EQ(look.fogColor, (Color{1, 0, 0, 1}));
    EXPECT_EQ(look.ambient, 0.5f);
}

}  // namespace
}  // namespace rv

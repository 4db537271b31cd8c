// Cameras: rays through screen points (pixels from the top-left), the way back to the screen, the
// viewport, and which camera is the main one.
#include "platform/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace rv {
namespace {

// Checks Camera in small worlds whose screen sizes keep the sums easy: from a screen point to a
// ray, from a world point back to the screen, the share of the screen a viewport takes, and the
// choice of main camera. Rays start at the camera's position and have unit length. The last test
// loads camera settings from JSON and expects a bad value to be refused with the path of its
// field.
TEST(CameraRays, ScreenPointsMapToTheFrustumFromTheTopLeft) {
    test::World w(1, 800, 400);
    GameObject& o = w.make("cam", {1, 2, 3});
    auto& cam = w.add<Camera>(o);
    cam.fieldOfView = 90;  // tan(45°) = 1: the edges are one unit out per unit ahead
    struct Case {
        Vec2 pixel;
        Vec3 direction;  // before normalising, camera looking along +z
    };
    // Sideways the offset is scaled by the aspect: pixel x 800 of 800 is 1 from the centre, times
    // 2, giving 2. Pixel y 0 of 400 gives 1 upward.
    const Case cases[] = {
        {{400, 200}, {0, 0, 1}},  // centre
        {{400, 0}, {0, 1, 1}},    // top edge is up: y grows downward on the screen
        {{400, 400}, {0, -1, 1}}, {{800, 200}, {2, 0, 1}},  // aspect 2
        {{0, 0}, {-2, 1, 1}},
    };
    for (const Case& c : cases) {
        Ray r = cam.screenPointToRay(c.pixel);
        EXPECT_EQ(r.origin, (Vec3{1, 2, 3}));
        Vec3 want = c.direction.normalized();
        EXPECT_NEAR(r.direction.x, want.x, 1e-5f) << c.pixel.x << "," << c.pixel.y;
        EXPECT_NEAR(r.direction.y, want.y, 1e-5f) << c.pixel.x << "," << c.pixel.y;
        EXPECT_NEAR(r.direction.z, want.z, 1e-5f) << c.pixel.x << "," << c.pixel.y;
    }
    // Turned right a quarter: the centre ray points along +x.
    o.transform().setEulerAngles({0, 90, 0});
    Ray r = cam.screenPointToRay({400, 200});
    EXPECT_NEAR(r.direction.x, 1, 1e-5f);
    EXPECT_NEAR(r.direction.z, 0, 1e-5f);
}

TEST(CameraRays, WorldPointsGoBackToThePixelTheirRayCameFrom) {
    test::World w(1, 1280, 720);
    GameObject& o = w.make("cam", {0, 5, -10});
    o.transform().setEulerAngles({20, 30, 0});
    auto& cam = w.add<Camera>(o);
    for (Vec2 px : {Vec2{0, 0}, Vec2{640, 360}, Vec2{1279, 700}, Vec2{100, 600}}) {
        Ray r = cam.screenPointToRay(px);
        // The distance of 25 is arbitrary, since each point along the ray falls on the same pixel.
        Vec3 s = cam.worldToScreenPoint(r.at(25));
        EXPECT_NEAR(s.x, px.x, 0.01f);
        EXPECT_NEAR(s.y, px.y, 0.01f);
        EXPECT_GT(s.z, 0);
    }
    // The z of a screen point tells ahead from behind: positive in front of the camera, negative
    // for this point five units at its back.
    Vec3 behind = cam.worldToScreenPoint(o.transform().position() - o.transform().forward() * 5);
    EXPECT_LT(behind.z, 0);
}

TEST(CameraRays, TheViewportTakesPartOfTheScreen) {
    test::World w(1, 1000, 500);
    auto& cam = w.add<Camera>(w.make("cam"));
    // The viewport is given in fractions of the screen: 0.5 of 1000 starts it at 500 and makes it
    // 500 wide, as wide as it is high.
    cam.viewport = {0.5f, 0, 0.5f, 1};  // right half
    EXPECT_EQ(cam.pixelRect(), (Rect{500, 0, 500, 500}));
    EXPECT_FLOAT_EQ(cam.aspect(), 1);
    // The centre of the right half is 500 + 250, so this ray points straight ahead.
    Ray r = cam.screenPointToRay({750, 250});
    EXPECT_NEAR(r.direction.x, 0, 1e-6f);
    cam.viewport = {2, 2, 1, 1};  // off the screen: empty, never a division by zero
    EXPECT_EQ(cam.pixelRect().width, 0);
    // With an empty rectangle the aspect falls back to 1, which keeps the ray finite.
    EXPECT_FLOAT_EQ(cam.aspect(), 1);
    Ray off = cam.screenPointToRay({10, 10});
    EXPECT_TRUE(std::isfinite(off.direction.x) && std::isfinite(off.direction.y));
}

TEST(CameraMain, TaggedEnabledCameraElseTheFirstEnabledOne) {
    test::World w;
    EXPECT_EQ(Camera::main(w.scene()), nullptr);
    auto& first = w.add<Camera>(w.make("first"));
    auto& second = w.add<Camera>(w.make("second"));
    GameObject& tagged = w.make("tagged");
    tagged.tag = "MainCamera";
    auto& main = w.add<Camera>(tagged);
    EXPECT_EQ(Camera::main(w.scene()), &main);
    main.setEnabled(false);
    EXPECT_EQ(Camera::main(w.scene()), &first);
    // A camera on an inactive object is passed over just like a disabled one.
    first.object().setActive(false);
    EXPECT_EQ(Camera::main(w.scene()), &second);
    second.setEnabled(false);
    EXPECT_EQ(Camera::main(w.scene()), nullptr);
}

TEST(CameraContent, SettingsLoadAndBadOnesNameTheField) {
    test::World w;
    TemplateRef t = w.templateJson(R"({"name": "cam", "components": [
        {"type": "Camera", "fieldOfView": 70, "nearClip": 0.1, "farClip": 500, "viewport": [0, 0, 0.5, 1]}]})");
    auto* cam = w.scene().instantiate(t)->getComponent<Camera>();
    EXPECT_FLOAT_EQ(cam->fieldOfView, 70);
    EXPECT_EQ(cam->viewport, (Rect{0, 0, 0.5f, 1}));
    // When the two clip distances contradict each other, the error is placed at farClip.
    for (auto [json, where] :
         {std::pair{R"("fieldOfView": 0)", "/components/0/fieldOfView"},
          std::pair{R"("nearClip": 5, "farClip": 2)", "/components/0/farClip"}}) {
        // The fragment is spliced in after the type, so the bad field belongs to component 0, as
        // the expected path says.
        EXPECT_EQ(w.templateErrorAt(std::string(R"({"name": "c", "components": [{"type": "Camera", )") +
                                    json + "}]}"),
                  where)
            << json;
    }
}

}  // namespace
}  // namespace rv

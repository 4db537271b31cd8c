// Matrices of the 3D view, the screenshot's row order, keys and the play command line.
#include "app/window/view.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include "app/cli.h"
#include "app/window/keys.h"
#include "app/window/play.h"
#include "app/window/screenshot.h"
#include "fixture.h"
#include "platform/camera.h"

namespace rv {
namespace {

// Compares each component within an absolute tolerance. A mismatch is recorded at these lines and
// not at the caller's, so callers that loop over rotations add a SCOPED_TRACE to tell which one
// failed.
void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Angles in degrees, shared by the rotation tests: no turn, single-axis quarter turns, all three
// axes mixed, a steep -80 pitch, a yaw past 180 and a pitch past 90.
const Vec3 kEulers[] = {{0, 0, 0},     {0, 90, 0}, {30, 45, 10},
                        {-80, 200, 0}, {0, 0, 90}, {170, -30, 45}};

// The parent's scale is the same on all axes on purpose. An uneven scale above a rotated child
// would shear it, and a position, rotation and scale triple cannot hold shear, so the two results
// could no longer agree. The child, as the leaf, may scale unevenly.
TEST(ViewMath, ModelMatrixAgreesWithTheTransform) {
    test::World w;
    GameObject& parent = w.make("p", {3, -2, 7});
    parent.transform().setLocalScale({2, 2, 2});
    parent.transform().setLocalEulerAngles({0, 30, 5});
    GameObject& child = w.make("c", {}, &parent);
    for (Vec3 e : kEulers) {
        SCOPED_TRACE(toString(e));
        child.transform().setLocalPosition({1, 2, 3});
        child.transform().setLocalEulerAngles(e);
        child.transform().setLocalScale({1, 0.5f, 3});
        Transform& t = child.transform();
        // The world scale here is the parent's 2 times the child's (1, 0.5, 3), so (2, 1, 6).
        gl::Mat4 m = gl::trs(t.position(), t.rotation(), t.lossyScale());
        for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0.3f, -2, 5}})
            expectNear(m.transformPoint(p), t.transformPoint(p), 1e-3f);
    }
}

// Each point lies a known distance along one of the camera's own axes, so the expected result is
// the same for every rotation. Only the forward axis changes sign: 5 units ahead becomes z = -5,
// while 2 to the right must stay x = +2.
TEST(ViewMath, CameraSpaceIsNotMirrored) {
    for (Vec3 e : kEulers) {
        SCOPED_TRACE(toString(e));
        Quat q = Quat::euler(e);
        Vec3 eye{4, 1, -6};
        gl::Mat4 v = gl::viewMatrix(eye, q);
        // GL looks down -z, with +x to the right and +y up.
        expectNear(v.transformPoint(eye + q * Vec3{0, 0, 5}), {0, 0, -5});
        expectNear(v.transformPoint(eye + q * Vec3{2, 0, 0}), {2, 0, 0});
        expectNear(v.transformPoint(eye + q * Vec3{0, 3, 0}), {0, 3, 0});
    }
}

// The matrices used for drawing and the camera used by game code must agree to a twentieth of a
// pixel, or things drawn would drift from positions the game computes on screen. The world's 800 x
// 450 has to match the aspect and the size passed below.
TEST(ViewMath, ProjectionPutsPointsWhereTheGameCameraDoes) {
    test::World w(1, 800, 450);
    GameObject& o = w.make("cam", {1, 5, -3});
    auto& cam = o.addComponent<Camera>();
    for (Vec3 e : kEulers) {
        for (float fov : {30.0f, 60.0f, 100.0f}) {
            o.transform().setEulerAngles(e);
            cam.fieldOfView = fov;
            // The product applies right to left: world to camera space first, then the projection.
            gl::Mat4 vp = gl::perspective(fov, 800.0f / 450.0f, cam.nearClip, cam.farClip) *
                          gl::viewMatrix(o.transform().position(), o.transform().rotation());
            // All three have positive z, so they are in front of the camera under every rotation.
            for (Vec3 local : {Vec3{0, 0, 10}, Vec3{3, -1, 8}, Vec3{-2, 2, 30}}) {
                Vec3 world = o.transform().position() + o.transform().rotation() * local;
                Vec3 expect = cam.worldToScreenPoint(world);
                Vec2 got;
                ASSERT_TRUE(gl::worldToPixel(vp, world, 800, 450, got));
                EXPECT_NEAR(got.x, expect.x, 0.05f) << toString(e) << " fov " << fov;
                EXPECT_NEAR(got.y, expect.y, 0.05f) << toString(e) << " fov " << fov;
            }
            // Dividing by the negative depth of a point behind the eye would still give a pixel,
            // here the middle of the picture, so the return value is what tells the caller to
            // ignore it.
            Vec2 behind;
            EXPECT_FALSE(gl::worldToPixel(
                vp, o.transform().position() - o.transform().forward() * 5, 800, 450, behind));
        }
    }
}

// The tangents are differences of two transformed points, which cancels the translation.
// Everything is normalized before the dot product, so the tolerance bounds the angle and does not
// depend on the scales 4, 1 and 0.5.
TEST(ViewMath, NormalsStayPerpendicularUnderUnevenScale) {
    gl::Mat4 m = gl::trs({1, 2, 3}, Quat::euler(20, 40, 0), {4, 1, 0.5f});
    float n[9];
    gl::normalMatrix(m, n);
    // A surface spanned by local x and y: its local normal is z.
    Vec3 tx = m.transformPoint({1, 0, 0}) - m.transformPoint({}),
         ty = m.transformPoint({0, 1, 0}) - m.transformPoint({});
    // Elements 6 to 8 are the third column, which is where local z ends up.
    Vec3 nz{n[6], n[7], n[8]};
    EXPECT_NEAR(Vec3::dot(nz.normalized(), tx.normalized()), 0, 1e-5);
    EXPECT_NEAR(Vec3::dot(nz.normalized(), ty.normalized()), 0, 1e-5);
    gl::normalMatrix(gl::trs({}, {}, {0, 1, 1}), n);  // flattened: finite, no division by zero
    for (float v : n) EXPECT_TRUE(std::isfinite(v));
}

// The camera sits at the origin looking along +z, seeing from 0.3 to 1000. At depth 50 the half
// width is 50 * tan(30°) * 16/9, about 51, so a sphere of radius 5 at x = 200 is outside, while
// one of radius 200 reaches in.
TEST(ViewMath, FrustumKeepsWhatIsInFrontAndDropsTheRest) {
    gl::Mat4 vp = gl::perspective(60, 16.0f / 9, 0.3f, 1000) * gl::viewMatrix({}, {});
    gl::Frustum f = gl::Frustum::from(vp);
    EXPECT_TRUE(f.intersectsSphere({0, 0, 50}, 1));
    EXPECT_TRUE(f.intersectsSphere({0, 0, -0.5f}, 1));  // straddles the eye
    EXPECT_FALSE(f.intersectsSphere({0, 0, -5}, 1));
    // The nearest point of this sphere is at 1190, past the far plane at 1000.
    EXPECT_FALSE(f.intersectsSphere({0, 0, 1200}, 10));
    EXPECT_FALSE(f.intersectsSphere({200, 0, 50}, 5));
    EXPECT_TRUE(f.intersectsSphere({200, 0, 50}, 200));
}

// Each row breaks one divisor of a perspective matrix: the tangent of a zero angle, a zero aspect,
// and near equal to far. The last row feeds NaN everywhere, which would otherwise spread into
// every product with the matrix.
TEST(ViewMath, DegenerateCamerasStayFinite) {
    for (auto [fov, aspect, n, f] : {std::tuple{0.0f, 1.0f, 0.3f, 100.0f},
                                     {60.0f, 0.0f, 0.3f, 100.0f},
                                     {60.0f, 1.0f, 0.0f, 0.0f},
                                     {NAN, NAN, NAN, NAN}}) {
        gl::Mat4 p = gl::perspective(fov, aspect, n, f);
        for (float v : p.m) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Screenshot, RowsAreFlippedAndAlphaDropped) {
    // 2 x 2, bottom row first as GL reads it.
    const uint8_t rgba[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 255, 10, 11, 12, 255};
    // The second input row, starting at 7, comes out first, and the 16 bytes shrink to 12 because
    // each pixel loses its fourth.
    EXPECT_EQ(rgbTopDown(rgba, 2, 2),
              (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    // No pixels or a zero width gives an empty result instead of a read.
    EXPECT_TRUE(rgbTopDown(nullptr, 2, 2).empty());
    EXPECT_TRUE(rgbTopDown(rgba, 0, 2).empty());
}

TEST(Keys, DrivingKeysMapByPosition) {
    struct Case {
        int scancode;
        Key key;
    };
    // Two scancodes lead to Escape, the keyboard's and the back key's. An unbound key such as F5
    // and numbers outside SDL's range, negative or huge, all read as None.
    const Case cases[] = {
        {SDL_SCANCODE_UP, Key::Up},
        {SDL_SCANCODE_DOWN, Key::Down},
        {SDL_SCANCODE_LEFT, Key::Left},
        {SDL_SCANCODE_RIGHT, Key::Right},
        {SDL_SCANCODE_W, Key::W},
        {SDL_SCANCODE_A, Key::A},
        {SDL_SCANCODE_S, Key::S},
        {SDL_SCANCODE_D, Key::D},
        {SDL_SCANCODE_Z, Key::Z},
        {SDL_SCANCODE_ESCAPE, Key::Escape},
        {SDL_SCANCODE_AC_BACK, Key::Escape},
        {SDL_SCANCODE_1, Key::Alpha1},
        {SDL_SCANCODE_9, Key::Alpha9},
        {SDL_SCANCODE_0, Key::Alpha0},
        {SDL_SCANCODE_SPACE, Key::Space},
        {SDL_SCANCODE_F5, Key::None},
        {-3, Key::None},
        {100000, Key::None},
    };
    for (auto& c : cases) EXPECT_EQ(keyFromScancode(c.scancode), c.key) << c.scancode;
}

// A scripted key tap is sent as a scancode: every key the game knows has one that reads back as it.
TEST(Keys, EveryKeyHasAScancodeThatReadsBack) {
    // Starts at 1 to leave out None, which has no scancode. Count ends the loop, so a key added
    // before it is covered here and fails until it maps both ways.
    for (int i = 1; i < int(Key::Count); ++i) {
        const int sc = scancodeFromKey(Key(i));
        ASSERT_GE(sc, 0) << keyName(Key(i));
        EXPECT_EQ(keyFromScancode(sc), Key(i)) << keyName(Key(i));
    }
    EXPECT_EQ(scancodeFromKey(Key::None), -1);
    EXPECT_EQ(scancodeFromKey(Key::Escape), SDL_SCANCODE_ESCAPE) << "the keyboard's, not the back key";
}

// Takes the strings by value because argv needs writable buffers. They die on return, so the
// options must not keep pointers into them. There is no program name in front: the first element
// is already an argument.
PlayOptions parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parsePlayOptions(int(argv.size()), argv.data());
}

TEST(PlayCommandLine, DefaultsAndValues) {
    PlayOptions d = parse({});
    EXPECT_EQ(d.scene, "CarMenu");
    EXPECT_EQ(d.frames, -1);
    EXPECT_EQ(d.width, 1280);
    PlayOptions o = parse({"demo_countDown", "--seed", "9", "--width", "640", "--height", "360",
                           "--mute", "--screenshot", "x.png"});
    EXPECT_EQ(o.scene, "demo_countDown");
    EXPECT_TRUE(o.seedGiven);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_EQ(o.width, 640);
    EXPECT_TRUE(o.mute);
    EXPECT_EQ(o.frames, 60) << "a screenshot without --frames takes the 60th frame";
    EXPECT_EQ(parse({"--frames", "5", "--screenshot", "x.png"}).frames, 5);
    // The form is x,y@seconds, with fractions allowed in both the position and the time.
    PlayOptions c = parse({"--click", "10.5,20@1.5", "--click", "0,0@0"});
    ASSERT_EQ(c.inputs.size(), 2u);
    EXPECT_EQ(c.inputs[0].kind, PlayOptions::Scripted::Click);
    EXPECT_EQ(c.inputs[0].at, (Vec2{10.5f, 20}));
    EXPECT_EQ(c.inputs[0].seconds, 1.5);
    // Taps and keys keep their order with the clicks.
    PlayOptions t = parse({"--tap", "3,4@2", "--key", "Escape@2.5", "--click", "1,1@0.1"});
    ASSERT_EQ(t.inputs.size(), 3u);
    EXPECT_EQ(t.inputs[0].kind, PlayOptions::Scripted::Tap);
    EXPECT_EQ(t.inputs[0].at, (Vec2{3, 4}));
    EXPECT_EQ(t.inputs[1].kind, PlayOptions::Scripted::KeyTap);
    EXPECT_EQ(t.inputs[1].key, Key::Escape);
    EXPECT_EQ(t.inputs[1].seconds, 2.5);
    EXPECT_EQ(t.inputs[2].kind, PlayOptions::Scripted::Click);
    // --ads is read into its settings once, here.
    const SimulatedAdSettings ads = parse({"--ads", "duration=2,video.result=skipped"}).ads;
    EXPECT_EQ(ads.duration, 2);
    ASSERT_EQ(ads.result.count("video"), 1u);
    EXPECT_EQ(ads.result.at("video"), ShowResult::Skipped);
    // A setting that the list does not name keeps its default.
    EXPECT_EQ(ads.latency, SimulatedAdSettings{}.latency);
}

// Screenshots: at a game time when the last '@' is followed by a number, else the last frame; the
// counted run is long enough for the latest one.
TEST(PlayCommandLine, ScreenshotsAtTimesAndTheLastFrame) {
    struct Case {
        const char* arg;
        const char* file;
        double seconds;
    };
    const Case cases[] = {
        {"a.png@1.5", "a.png", 1.5},  {"b.png", "b.png", -1},
        {"me@home.png", "me@home.png", -1}, {"me@home.png@0", "me@home.png", 0},
        {"d.jpg@2", "d.jpg", 2},
    };
    for (auto& c : cases) {
        PlayOptions o = parse({"--screenshot", c.arg});
        ASSERT_EQ(o.screenshots.size(), 1u) << c.arg;
        EXPECT_EQ(o.screenshots[0].file, c.file) << c.arg;
        EXPECT_EQ(o.screenshots[0].seconds, c.seconds) << c.arg;
    }
    PlayOptions o = parse({"--screenshot", "a.png@1", "--screenshot", "b.png@5", "--screenshot",
                           "c.png"});
    EXPECT_EQ(o.screenshots.size(), 3u);
    // The latest time sets the length: 5 s at 60 frames a second plus 2 more, 302 in all. The
    // untimed c.png adds nothing.
    EXPECT_EQ(o.frames, 5 * 60 + 2);
    // By the same sum 0.2 s would need only 14 frames, so the default of 60 stands.
    EXPECT_EQ(parse({"--screenshot", "a.png@0.2"}).frames, 60);
    // An explicit --frames wins, even when the run then ends before the screenshot's time.
    EXPECT_EQ(parse({"--frames", "7", "--screenshot", "a.png@9"}).frames, 7);
}

// Every entry must throw cli::UsageError itself; another exception type fails the test as surely
// as none. Entries must not be empty, because the failure message reads args[0].
TEST(PlayCommandLine, BadArgumentsAreUsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"},         {"--frames", "0"},     {"--frames", "many"},
        {"--width", "8"},     {"--height", "99999"}, {"--seed", "-1"},
        {"--screenshot", ""}, {"--bogus"},           {"a", "b"},
        {"--ads", "duration=soon"}, {"--ads", "video.fill=2"},
        {"--screenshot", "@2"},       {"--screenshot", "a.png@-1"},
        // The name must say the picture's format; a trailing "@" is part of the name.
        {"--screenshot", "c.png@"},   {"--screenshot", "a.bmp"},
        {"--tap", "1,2"},             {"--tap", "x,2@1"},
        {"--key", "Escape"},          {"--key", "Nokey@1"},  {"--key", "Escape@soon"},
        // Off the window (1280 x 720 unless told): nothing there to press.
        {"--click", "1280,10@1"},     {"--tap", "10,-1@1"},
        {"--width", "640", "--click", "700,10@1"},
    };
    // Full screen takes the display's size, known only when the window opens.
    EXPECT_NO_THROW(parse({"--fullscreen", "--click", "1900,1000@1"}));
    // The last pixel inside is the size minus one, so 1279,719 passes where x = 1280 is refused
    // above.
    EXPECT_NO_THROW(parse({"--click", "1279,719@1"}));
    for (auto& args : bad) EXPECT_THROW(parse(args), cli::UsageError) << args[0];
}

}  // namespace
}  // namespace rv

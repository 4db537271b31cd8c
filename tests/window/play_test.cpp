// `rovantis play` end to end, offscreen: a few frames of the menu and the countdown saved as PNG.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "play_run.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using rv::test::Image;
using rv::test::load;
using rv::test::noWindowHere;
using rv::test::play;
using rv::test::Result;

// Not blank: many colours, none of which fills nearly the whole frame.
void expectNotBlank(const Image& img) {
    std::map<uint32_t, int> colours;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.at(x, y);
            ++colours[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
        }
    int top = 0;
    for (auto& [c, n] : colours) top = std::max(top, n);
    EXPECT_GT(colours.size(), 50u);
    EXPECT_LT(double(top) / double(img.w * img.h), 0.9);
}

bool white(const uint8_t* p) {
    return p[0] > 225 && p[1] > 225 && p[2] > 225;
}
bool dark(const uint8_t* p) {
    return p[0] < 60 && p[1] < 60 && p[2] < 60;
}

class Play : public ::testing::Test {
  protected:
    // Runs `scene` for a few frames at 640 x 360 and loads the screenshot.
    Image shot(const std::string& scene, int frames = 5) {
        fs::path png = dir / (scene + ".png");
        Result r = play(scene + " --frames " + std::to_string(frames) + " --screenshot " +
                        png.string() + " --width 640 --height 360 --seed 3 --mute");
        if (noWindowHere(r)) {
            skipped = r.out;
            return {};
        }
        EXPECT_EQ(r.code, 0) << r.out;
        Image img = load(png);
        EXPECT_EQ(img.w, 640) << png;
        EXPECT_EQ(img.h, 360) << png;
        return img;
    }
    rv::test::TempDir dir;
    std::string skipped;
};

TEST_F(Play, MenuShowsItsTitleOverTheScene) {
    Image img = shot("CarMenu");
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_FALSE(img.rgb.empty());
    expectNotBlank(img);
    // "ROVANTIS" at size 30, white over a black copy, centred on (W / 2.2 + 40, H div 7 + 10).
    int cx = int(640 / 2.2 + 40) - 2, cy = 360 / 7 + 10 - 2;
    EXPECT_GT(img.count(cx - 70, cy - 14, cx + 70, cy + 14, white), 40);
    EXPECT_GT(img.count(cx - 70, cy - 14, cx + 70, cy + 16, dark), 15);
    // The captions "RUN" (left) and "RACE" (right) at size 40, white over grey.
    int runX = 640 / 6 + 50 - 1, raceX = int(640 / 1.5 + 50) - 1,
        captionY = int(360 / 2.2 + 60) - 1;
    EXPECT_GT(img.count(runX - 50, captionY - 20, runX + 50, captionY + 20, white), 40);
    EXPECT_GT(img.count(raceX - 60, captionY - 20, raceX + 60, captionY + 20, white), 40);
}

TEST_F(Play, CountdownShowsTheRoadTheClockAndTheInstruction) {
    Image img = shot("demo_countDown");
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_FALSE(img.rgb.empty());
    expectNotBlank(img);
    // The clock, black at size 24, centred on (W / 1.1 + 10, H / 7 + 15).
    int cx = int(640 / 1.1 + 10), cy = int(360 / 7.0 + 15);
    EXPECT_GT(img.count(cx - 30, cy - 12, cx + 30, cy + 12, dark), 20);
    // The instruction, centred on the bottom line.
    int iy = int(360 / 1.095 + 10);
    EXPECT_GT(img.count(320 - 150, iy - 10, 320 + 150, iy + 10,
                        [](const uint8_t* p) {
                            return std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12 &&
                                   p[0] > 110;  // grey or white
                        }),
              40);
    // Sky above, ground below: the bottom rows are not the top rows' colour.
    const uint8_t* sky = img.at(320, 2);
    int same = img.count(0, 300, 640, 320, [&](const uint8_t* p) {
        return std::abs(p[0] - sky[0]) < 8 && std::abs(p[1] - sky[1]) < 8 &&
               std::abs(p[2] - sky[2]) < 8;
    });
    EXPECT_LT(same, 640 * 20 / 4);
}

// A click goes the whole way: SDL's event queue, window to pixel coordinates, the menu's ray
// through the camera, the fade and the scene change one second later.
TEST_F(Play, CountdownShowsSpeedAndMetresLeftInTheTopLeftCorner) {
    Image img = shot("demo_countDown", 30);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_FALSE(img.rgb.empty());
    // The panel at (12, 12), 250 x 84 on the 1280 x 720 reference, half that at 640 x 360: white
    // speed above, yellow metres below, over a dark panel.
    EXPECT_GT(img.count(10, 7, 130, 26, white), 15);
    EXPECT_GT(img.count(10, 28, 130, 47,
                        [](const uint8_t* p) { return p[0] > 200 && p[1] > 180 && p[2] < 160; }),
              10);
    // ... clear of the clock's corner and of the instruction at the bottom.
    EXPECT_LT(img.count(int(640 / 1.1) - 20, 0, 640, 80, white), 5);
}

// The result screen at a phone's portrait size: the title, the run's lines and each button with
// its caption inside it, where a thumb can reach them.
TEST_F(Play, ResultScreenShowsTheRunAndItsButtons) {
    fs::path png = dir / "result.png";
    Result r = play("LevelComplete --frames 5 --screenshot " + png.string() +
                    " --width 540 --height 960 --mute");
    if (noWindowHere(r)) GTEST_SKIP() << r.out;
    ASSERT_EQ(r.code, 0) << r.out;
    Image img = load(png);
    ASSERT_EQ(img.w, 540);
    auto gold = [](const uint8_t* p) { return p[0] > 200 && p[1] > 170 && p[2] < 120; };
    auto rowAt = [](float fromBottom) { return int(960 * (1 - fromBottom)); };
    // The title, the run's lines and the buttons keep their places from the top of the 1280 x 720
    // reference (where they sit at these fractions of its height), scaled by 540 / 720; the tall
    // screen's room is under them.
    auto topAt = [](float fromBottom) { return int(720 * (1 - fromBottom) * 0.75f); };
    EXPECT_GT(img.count(0, topAt(0.92f) - 30, 540, topAt(0.92f) + 30, gold), 200);  // title
    for (float y : {0.815f, 0.755f, 0.70f}) {                                       // run lines
        SCOPED_TRACE(y);
        EXPECT_GT(img.count(0, topAt(y) - 14, 540, topAt(y) + 14, white), 30);
    }
    EXPECT_GT(img.count(0, topAt(0.645f) - 12, 540, topAt(0.645f) + 12, gold), 30);  // best time
    // Buttons 360 x 56 on the 1280 x 720 reference, 270 x 42 at 540 x 960, in a column: drive
    // again (green), menu, the video, the next random track (dark green) and the tracks on the web.
    struct Button {
        float y;
        bool green;
    };
    for (Button b : {Button{0.545f, true}, Button{0.46f, false}, Button{0.375f, false},
                     Button{0.29f, true}, Button{0.205f, false}}) {
        SCOPED_TRACE(b.y);
        int cy = topAt(b.y);
        auto fill = [&](const uint8_t* p) {
            return b.green ? (p[1] > 60 && p[1] > p[0] + 30 && p[1] > p[2] + 15)
                           : (p[2] > 60 && p[2] < 110);
        };
        EXPECT_GT(img.count(133, cy - 20, 407, cy + 20, fill), 270 * 42 / 2);
        EXPECT_GT(img.count(133, cy - 20, 407, cy + 20, white), 40);
        EXPECT_EQ(img.count(133, cy - 20, 407, cy + 20, gold), 0);
    }
    // Under the column: the gold "Coins" left of the centre, the white amount right of it.
    const int coins = rowAt(0.11f);
    EXPECT_GT(img.count(92, coins - 18, 264, coins + 18, gold), 30);
    EXPECT_EQ(img.count(92, coins - 18, 264, coins + 18, white), 0);
    EXPECT_GT(img.count(276, coins - 18, 448, coins + 18, white), 10);
}

TEST_F(Play, ClickingACaptionOpensItsMode) {
    struct Case {
        const char* click;
        const char* scene;
    };
    const Case cases[] = {{"903,390@0.5", "demo_countDown"},
                          {"260,390@0.5", "demo_curvatureControls"},
                          {"640,650@0.5", "CarMenu"}};
    for (auto& c : cases) {
        Result r = play(std::string("CarMenu --mute --stats --frames 120 --click ") + c.click);
        if (noWindowHere(r)) GTEST_SKIP() << r.out;
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("ended in scene ") + c.scene + " "), std::string::npos)
            << c.click << r.out;
    }
}

TEST_F(Play, AnUnknownSceneIsABadArgumentAndWritesNothing) {
    fs::path png = dir / "none.png";
    Result r = play("NoSuchScene --frames 2 --screenshot " + png.string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("NoSuchScene"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(png));
}

TEST_F(Play, AnUnwritableScreenshotFailsWithItsName) {
    fs::path png = dir / "missing-folder" / "x.png";
    Result r =
        play("CarMenu --frames 2 --mute --width 160 --height 120 --screenshot " + png.string());
    if (noWindowHere(r)) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(png.string()), std::string::npos) << r.out;
}

// The picture's format follows its name: JPEG bytes under .jpg and .jpeg, PNG under .png; any other
// name is refused before a window opens.
TEST_F(Play, ScreenshotsAreWrittenInTheFormatTheirNameSays) {
    struct Case {
        const char* name;
        std::array<uint8_t, 3> magic;
    };
    for (const Case& c : {Case{"shot.jpg", {0xFF, 0xD8, 0xFF}}, Case{"shot.JPEG", {0xFF, 0xD8, 0xFF}},
                          Case{"shot.png", {0x89, 'P', 'N'}}}) {
        fs::path file = dir / c.name;
        Result r = play("CarMenu --frames 2 --mute --width 160 --height 120 --screenshot " + file.string());
        if (noWindowHere(r)) GTEST_SKIP() << r.out;
        ASSERT_EQ(r.code, 0) << c.name << "\n" << r.out;
        std::array<char, 3> head{};
        std::FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(std::fread(head.data(), 1, 3, f), 3u);
        std::fclose(f);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(uint8_t(head[size_t(i)]), c.magic[size_t(i)]) << c.name << " byte " << i;
    }
    for (const char* name : {"shot.gif", "shot", "shot.png.txt"}) {
        fs::path file = dir / name;
        Result r = play("CarMenu --frames 2 --mute --screenshot " + file.string());
        EXPECT_EQ(r.code, 2) << name << "\n" << r.out;
        EXPECT_NE(r.out.find("expected a .png, .jpg or .jpeg file name"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(file)) << name;
    }
}

// A line planter's path, seen from straight above, appears only while it is selected.
TEST_F(Play, SelectDrawsTheObjectsSelectionLines) {
    dir.write("scenes/view.json", R"({"objects": [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 80, 0], "rotation": [90, 0, 0],
         "components": [{"type": "Camera", "fieldOfView": 60, "background": [0, 0, 0, 1]}]},
        {"name": "Ground", "position": [-50, 0, -50],
         "components": [{"type": "Terrain", "resolution": 3, "size": [100, 10, 100]}]},
        {"name": "Line", "components": [{"type": "StrewerLine"}],
         "children": [{"name": "Markers", "children": [
            {"name": "Marker", "position": [-30, 0, -20], "rotation": [0, 45, 0]},
            {"name": "Marker", "position": [0, 0, 0], "rotation": [0, 45, 0]},
            {"name": "Marker", "position": [30, 0, 20], "rotation": [0, 90, 0]}]}]}]})");
    auto blue = [](const uint8_t* p) { return p[2] > 150 && p[0] < 80 && p[1] < 80; };
    int seen[2] = {0, 0};
    for (int selected : {0, 1}) {
        const fs::path png = dir / ("view" + std::to_string(selected) + ".png");
        Result r = rv::test::runCommand(
            "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(RV_BINARY) +
            " play view --frames 3 --width 320 --height 240 --mute --assets " +
            dir.path().string() + (selected ? " --select Line" : "") + " --screenshot " +
            png.string());
        if (noWindowHere(r)) GTEST_SKIP() << r.out;
        ASSERT_EQ(r.code, 0) << r.out;
        const Image img = load(png);
        ASSERT_EQ(img.w, 320) << png;
        seen[selected] = img.count(0, 0, img.w, img.h, blue);
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_GT(seen[1], 100);

    Result r = rv::test::runCommand("SDL_VIDEODRIVER=offscreen " + std::string(RV_BINARY) +
                                    " play view --frames 1 --assets " + dir.path().string() +
                                    " --select Nowhere");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("no active object \"Nowhere\""), std::string::npos) << r.out;
}

// A track's ground map outlines its triangles as debug lines when it loads; they are the
// editor's, seen with --select, and never drawn across the grass of the game view.
TEST_F(Play, GroundMapOutlinesShowOnlyInAnEditorView) {
    auto magenta = [](const uint8_t* p) { return p[0] > 140 && p[2] > 140 && p[1] < 120; };
    int seen[2] = {0, 0};
    for (int selected : {0, 1}) {
        const fs::path png = dir / ("track" + std::to_string(selected) + ".png");
        Result r = play(std::string("VrekLevel1 --frames 3 --width 640 --height 360 --mute") +
                        (selected ? " --select Canvas" : "") + " --screenshot " + png.string());
        if (noWindowHere(r)) GTEST_SKIP() << r.out;
        ASSERT_EQ(r.code, 0) << r.out;
        const Image img = load(png);
        seen[selected] = img.count(0, 0, img.w, img.h, magenta);
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_GT(seen[1], 20);
}

TEST_F(Play, BadOptionsAreUsageErrors) {
    for (const char* args :
         {"--frames 0", "--width", "--bogus", "CarMenu extra", "--click 3@1", "--click 1,2@x"}) {
        Result r = play(args);
        EXPECT_EQ(r.code, 2) << args << ": " << r.out;
    }
}

}  // namespace

namespace {

// `rovantis ARGS` as a player would start it, nothing inherited from the offscreen set-up of the
// other tests; `env` unsets (-u NAME, first) and sets (NAME=VALUE) more.
Result rovantis(const std::string& env, const std::string& args) {
    return rv::test::runCommand("env -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER " + env + " " +
                                RV_BINARY + " " + args + " --assets " RV_ASSETS_DIR);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(PlayHelp, NeedsNoDisplayAndGivesEveryOptionItsDefault) {
    for (const char* args : {"play --help", "play demo_countDown -h", "help play"}) {
        // stdout only
        Result r = rv::test::runCommand("{ env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                        std::string(RV_BINARY) + " " + args + " 2>/dev/null; }");
        EXPECT_EQ(r.code, 0) << args << ": " << r.out;
        for (const char* line :
             {"usage: rovantis play [SCENE] [options]",
              "  --samples N          antialiasing samples per pixel, 0 (none) to 16",
              "the scene to start in (rovantis scenes lists them)", "(default: CarMenu)",
              "SDL_VIDEODRIVER=offscreen rovantis play"})
            EXPECT_NE(r.out.find(line), std::string::npos) << args << ": " << line << "\n" << r.out;
    }
}

// With no display SDL would fall back to drawing offscreen and the game would run on unseen.
TEST(PlayWithoutADisplay, SaysWhatIsWrongAndWhatToDoAndFails) {
    Result r =
        rovantis("-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR", "play --frames 2 --mute");
    if (r.code == 0) GTEST_SKIP() << "this machine has a display of its own (a graphics console)";
    EXPECT_EQ(r.code, 1) << r.out;
    for (const char* line :
         {"rovantis play: no display to open a window on", "xvfb-run -a rovantis play",
          "SDL_VIDEODRIVER=offscreen rovantis play ... --frames N"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    Result x =
        rovantis("-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:97", "play --frames 2 --mute");
    if (x.code == 0) GTEST_SKIP() << "this machine has a display :97";
    EXPECT_EQ(x.code, 1) << x.out;
    EXPECT_NE(x.out.find("cannot open the display \":97\""), std::string::npos) << x.out;
}

TEST(PlayWithoutASoundDevice, SaysSoInOneLineAndPlaysOn) {
    // The machine's own sound, whatever it has: never a page of sound-library noise.
    Result r = rovantis("SDL_VIDEODRIVER=offscreen", "play --frames 3 --width 160 --height 120");
    if (noWindowHere(r)) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("ALSA"), std::string::npos) << r.out;
    EXPECT_LE(count(r.out, "\n"), 1) << r.out;
    // A sound server that is not there: one line, and the game plays on.
    Result s = rovantis(
        "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:/nonexistent",
        "play --frames 3 --width 160 --height 120");
    if (noWindowHere(s)) GTEST_SKIP() << s.out;
    EXPECT_EQ(s.code, 0) << s.out;
    EXPECT_EQ(count(s.out, "\n"), 1) << s.out;
    EXPECT_NE(s.out.find("rovantis play: no sound device ("), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("); playing muted\n"), std::string::npos) << s.out;
    // --mute asks for silence: nothing to report.
    Result m =
        rovantis("SDL_VIDEODRIVER=offscreen", "play --frames 3 --width 160 --height 120 --mute");
    EXPECT_EQ(m.code, 0) << m.out;
    EXPECT_EQ(m.out, "");
}

}  // namespace

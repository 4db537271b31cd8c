// `--json`'s "screen": what the last frame showed, with rectangles in pixels. Our own elements
// (the scenes' retained UI) scale with the screen's shorter side, keep fingertip-sized buttons on
// a known density, and at every phone shape lie on screen without covering one another.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_command.h"

namespace {

using json = nlohmann::json;

struct Item {
    std::string kind, object, text;
    double x, y, w, h;
};

// The scene's retained UI after a few frames on a screen of that size.
std::vector<Item> ourItems(const std::string& scene, int w, int h, const std::string& more = "") {
    const std::string cmd = std::string(RV_BINARY) + " run " + scene + " --frames 5 --quiet --json --width " +
                            std::to_string(w) + " --height " + std::to_string(h) + " " + more;
    rv::test::CommandResult r = rv::test::runCommand(cmd);
    EXPECT_EQ(r.code, 0) << cmd << "\n" << r.out;
    std::vector<Item> out;
    if (r.code != 0) return out;
    const json j = json::parse(r.out)["screen"];
    EXPECT_EQ(j["width"], w);
    EXPECT_EQ(j["height"], h);
    for (const json& it : j["items"]) {
        if (it["source"] != "ui") continue;
        const json& rect = it["rect"];
        out.push_back({it["kind"], it["object"], it.value("text", ""), rect[0], rect[1], rect[2], rect[3]});
    }
    return out;
}

bool overlap(const Item& a, const Item& b) {
    const double e = 0.01;  // touching edges are not an overlap
    return a.x + e < b.x + b.w && b.x + e < a.x + a.w && a.y + e < b.y + b.h && b.y + e < a.y + a.h;
}

// One is drawn inside the other: a caption in its button, a marker on its map, a line on its plate.
bool nested(const Item& a, const Item& b) {
    auto under = [](const std::string& child, const std::string& parent) {
        return child == parent || child.rfind(parent + "/", 0) == 0;
    };
    return under(a.object, b.object) || under(b.object, a.object);
}

std::string show(const Item& i) {
    return i.kind + " " + i.object + " \"" + i.text + "\" (" + std::to_string(int(i.x)) + ", " +
           std::to_string(int(i.y)) + ", " + std::to_string(int(i.w)) + " x " + std::to_string(int(i.h)) + ")";
}

const char* const kScenes[] = {"CarMenu",    "demo_countDown", "LevelComplete", "VrekLevel1",
                               "VrekLevel2", "VrekLevel3",     "VrekLevel4",    "demo_ads"};
const int kShapes[][2] = {{540, 960}, {1280, 720}, {2400, 1080}, {1080, 2400}};

void expectOnScreenAndApart(const std::vector<Item>& items, int w, int h) {
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& a = items[i];
        // The minimap's marker may leave its map with the car (no clamping), never the screen.
        EXPECT_TRUE(a.x >= -0.01 && a.y >= -0.01 && a.x + a.w <= w + 0.01 && a.y + a.h <= h + 0.01)
            << show(a) << " leaves the screen";
        for (size_t k = i + 1; k < items.size(); ++k) {
            if (nested(a, items[k])) continue;
            EXPECT_FALSE(overlap(a, items[k])) << show(a) << " covers " << show(items[k]);
        }
    }
}

TEST(Screen, OurElementsLieOnScreenAndApartAtEveryPhoneShape) {
    for (const char* scene : kScenes)
        for (auto [w, h] : kShapes) {
            SCOPED_TRACE(std::string(scene) + " at " + std::to_string(w) + "x" + std::to_string(h));
            const auto items = ourItems(scene, w, h);
            EXPECT_FALSE(items.empty());
            expectOnScreenAndApart(items, w, h);
        }
}

// On a 400 ppi phone the buttons grow to 9 mm, and the corner buttons and HUD still keep apart.
TEST(Screen, FingertipButtonsStillKeepApartOnAPhone) {
    for (const char* scene : {"CarMenu", "demo_countDown", "VrekLevel1", "VrekLevel2", "VrekLevel3", "VrekLevel4"})
        for (auto [w, h] : {std::pair{2400, 1080}, {1080, 2400}}) {
            SCOPED_TRACE(std::string(scene) + " at " + std::to_string(w) + "x" + std::to_string(h));
            expectOnScreenAndApart(ourItems(scene, w, h, "--dpi 400"), w, h);
        }
}

TEST(Screen, ButtonsGrowWithTheScreenAndReachAFingertip) {
    for (const char* scene : {"CarMenu", "LevelComplete", "VrekLevel1", "demo_ads"}) {
        SCOPED_TRACE(scene);
        std::map<std::string, Item> reference;
        for (const Item& it : ourItems(scene, 1280, 720))
            if (it.kind == "button") reference.emplace(it.object, it);
        ASSERT_FALSE(reference.empty());
        size_t seen = 0;
        for (const Item& it : ourItems(scene, 2400, 1080)) {
            if (it.kind != "button") continue;
            auto at720 = reference.find(it.object);
            ASSERT_NE(at720, reference.end()) << it.object;
            EXPECT_GE(it.h, 1.5 * at720->second.h - 0.01) << show(it) << " was " << show(at720->second);
            EXPECT_GE(it.w, 1.5 * at720->second.w - 0.01) << show(it);
            ++seen;
        }
        EXPECT_EQ(seen, reference.size());
        // A 400 ppi phone: 9 mm is 141.7 pixels, more than any of our buttons scales to.
        for (const Item& it : ourItems(scene, 2400, 1080, "--dpi 400"))
            if (it.kind == "button") {
                EXPECT_GE(it.h, 9 / 25.4 * 400 - 0.01) << show(it);
                EXPECT_GE(it.w, 9 / 25.4 * 400 - 0.01) << show(it);
            }
    }
}

TEST(Screen, ReportsTheScaleDensityAndEveryGuiPassItem) {
    rv::test::CommandResult r = rv::test::runCommand(
        std::string(RV_BINARY) + " run demo_countDown --frames 3 --quiet --json --width 540 --height 960 --dpi 320");
    ASSERT_EQ(r.code, 0) << r.out;
    const json s = json::parse(r.out)["screen"];
    EXPECT_DOUBLE_EQ(s["scale"].get<double>(), 0.75);
    EXPECT_DOUBLE_EQ(s["dpi"].get<double>(), 320);
    EXPECT_NEAR(s["minTouchPx"].get<double>(), 113.39, 0.01);
    // The countdown's own pass keeps its pixel rules: the instruction at (W/2, H/1.095, 1, 20).
    bool instruction = false, speed = false;
    for (const json& it : s["items"]) {
        if (it["source"] == "gui" && it["text"] == "Drive fast 1000 meters until 60 seconds !" &&
            it["rect"] == json::array({270, 876.71, 1, 20})) {
            instruction = true;
            EXPECT_EQ(it["component"], "timerCountDown");
            EXPECT_EQ(it["object"], "gameScenario");
            EXPECT_EQ(it["fontSize"], 14);
        }
        if (it["source"] == "ui" && it["object"] == "HudCanvas/Panel/Speed") {
            speed = true;
            EXPECT_DOUBLE_EQ(it["fontSize"].get<double>(), 30 * 0.75);
        }
    }
    EXPECT_TRUE(instruction) << s.dump(1);
    EXPECT_TRUE(speed) << s.dump(1);

    r = rv::test::runCommand(std::string(RV_BINARY) + " run demo_countDown --frames 1 --dpi 5");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("--dpi"), std::string::npos) << r.out;
}

}  // namespace

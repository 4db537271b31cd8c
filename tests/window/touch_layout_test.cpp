// The touch zones as `play --json` reports them over each driving scene at the phone shapes: on
// screen, clear of our own elements and of every line the game's GUI passes write (the
// countdown's instruction and clock, the road panel's help line, sliders and values).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "play_run.h"

namespace rv {
namespace {

using json = nlohmann::json;

struct Box {
    std::string what;
    double x, y, w, h;
};

bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string show(const Box& b) {
    return b.what + " (" + std::to_string(int(b.x)) + ", " + std::to_string(int(b.y)) + ", " +
           std::to_string(int(b.w)) + " x " + std::to_string(int(b.h)) + ")";
}

// The JSON object the run printed among its other lines.
json screenOf(const std::string& out) {
    const size_t begin = out.find("\n{\n") == std::string::npos ? out.find("{\n") : out.find("\n{\n") + 1;
    const size_t end = out.rfind("\n}");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return json();
    return json::parse(out.substr(begin, end + 2 - begin), nullptr, false)["screen"];
}

// A GUI line's letters, taken generously: centred lines on narrow rectangles run as wide as 0.6
// of the font size per letter, the height is 1.3 font sizes about the rectangle's middle.
Box letters(const json& it) {
    const double size = it.value("fontSize", 14.0);
    const std::string text = it.value("text", "");
    const json& r = it["rect"];
    const double w = std::max(r[2].get<double>(), 0.6 * size * double(text.size()));
    const double cx = r[0].get<double>() + r[2].get<double>() / 2;
    const double cy = r[1].get<double>() + r[3].get<double>() / 2;
    return {"\"" + text + "\"", cx - w / 2, cy - 0.65 * size, w, 1.3 * size};
}

TEST(TouchLayout, ZonesKeepClearOfTheGameAndOfOurElementsAtEveryPhoneShape) {
    const int shapes[][2] = {{540, 960}, {1280, 720}, {2400, 1080}, {1080, 2400}};
    for (const char* scene : {"demo_countDown", "demo_curvatureControls", "VrekLevel1"})
        for (auto [w, h] : shapes) {
            SCOPED_TRACE(std::string(scene) + " at " + std::to_string(w) + "x" + std::to_string(h));
            test::Result r = test::play(std::string(scene) + " --frames 5 --touch --mute --json --width " +
                                        std::to_string(w) + " --height " + std::to_string(h));
            if (test::noWindowHere(r)) GTEST_SKIP() << r.out;
            ASSERT_EQ(r.code, 0) << r.out;
            const json s = screenOf(r.out);
            ASSERT_TRUE(s.is_object()) << r.out;
            std::vector<Box> zones, others;
            for (const json& it : s["items"]) {
                const json& rc = it["rect"];
                Box b{it["source"].get<std::string>() + " " + it["object"].get<std::string>() + " " +
                          it.value("text", ""),
                      rc[0], rc[1], rc[2], rc[3]};
                if (it["source"] == "touch")
                    zones.push_back(b);
                else if (it["source"] == "gui" && it["kind"] == "text")
                    others.push_back(letters(it));
                else if (it["source"] == "ui" || it["source"] == "gui")
                    others.push_back(b);
            }
            ASSERT_EQ(zones.size(), 3u) << s.dump(1);
            for (const Box& z : zones) {
                EXPECT_TRUE(z.x >= 0 && z.y >= 0 && z.x + z.w <= w && z.y + z.h <= h) << show(z);
                for (const Box& o : others) EXPECT_FALSE(overlap(z, o)) << show(z) << " covers " << show(o);
            }
        }
}

}  // namespace
}  // namespace rv

// A track's screen at the phone shapes and the desktop's, read headless: the lap HUD, the prop
// messages and the finish's message lie on screen, clear of the title, RESTART, the minimap, the
// ground-type line and the touch zones, and the messages stand above the car. Text extents come
// from the real font, so this needs a GL context for the painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/gui_draw.h"
#include "app/window/touch.h"
#include "fixture.h"
#include "gl_context.h"
#include "modes/track_run.h"
#include "platform/camera.h"
#include "platform/ui.h"

namespace rv {
namespace {

struct Box {
    std::string what;
    Rect r;
};

bool overlap(Rect a, Rect b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
std::string show(Rect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.0f, %.0f, %.0f x %.0f)", r.x, r.y, r.width, r.height);
    return buf;
}

struct Case {
    const char* scene;
    int w, h;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.scene << " at " << c.w << "x" << c.h; }

class TrackLayoutTest : public ::testing::TestWithParam<Case> {
  protected:
    test::GlContext gl{64, 64};
    GuiPainter painter;
    void SetUp() override {
        RV_NEED_GL(gl);
        std::string err, warn;
        ASSERT_TRUE(painter.init(findFontFile(), &err, &warn)) << err;
    }
};

// The texts as the longest a lap can make them, every message on at once.
void showEverything(Scene& scene) {
    auto set = [&](const char* path, const char* text) {
        if (GameObject* o = scene.find(path))
            if (auto* t = o->getComponent<UIText>()) t->text = text;
    };
    set("Canvas/TrackHud/Speed", "288 km/h");
    set("Canvas/TrackHud/Clock", "Lap 1:59.9");
    set("Canvas/TrackHud/Best", "Best 1:59.99");
    set("Canvas/TrackHud/ToFinish", "1,828 m to the finish");
    set("Celebration/FinishMessage/FinishLap", "1:05.00, 35.95 s off your best");
    set("Canvas/GroundType", "RACETARMAC");
}

TEST_P(TrackLayoutTest, OurElementsAreOnScreenClearOfTheTracksOwnAndOfTheThumbs) {
    const Case c = GetParam();
    test::World world{1, c.w, c.h};
    world.engine.loadSceneNow(c.scene);
    world.frames(30);  // the chase camera settles behind the car
    Scene& scene = world.scene();
    // The messages take turns on screen; here every one is shown at once and checked on its own.
    auto* turns = scene.findComponent<oneMessageAtATime>();
    ASSERT_NE(turns, nullptr);
    turns->setEnabled(false);
    for (auto& m : turns->messages)
        for (GameObject* o = m.get(); o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
            o->setActive(true);
    showEverything(scene);

    const Vec2 screen{float(c.w), float(c.h)};
    auto items = uiDrawList(scene, screen);
    std::vector<int> sizes;
    for (auto& it : items)
        if (it.text) sizes.push_back(int(std::lround(it.textSize)));
    painter.beginFrame(c.w, c.h, 1 / 60.0f, sizes);
    auto extent = [&](const UIDrawItem& it) {
        Vec2 s = painter.measure(it.text->plainText(), it.textSize, 0);
        Vec2 o = alignedOrigin(it.rect, s, it.text->alignment);
        return Rect{o.x, o.y, s.x, s.y};
    };
    std::vector<Box> ours, theirs;
    for (auto& it : items) {
        const std::string path = it.object->path();
        const bool mine = path.rfind("Canvas/TrackHud", 0) == 0 || path.rfind("Celebration/", 0) == 0 ||
                          path == "Canvas/Cheer" || path.rfind("Canvas/BendMessage", 0) == 0;
        if (path == "Canvas/TrackHud") {
            ours.push_back({path, it.rect});  // the panel's plate
            continue;
        }
        if (path == "Canvas/Minimap" || path == "Canvas/Restart") {
            theirs.push_back({path, it.rect});
            continue;
        }
        if (!it.text || it.text->plainText().empty()) continue;
        (mine ? ours : theirs).push_back({path + " \"" + it.text->plainText() + "\"", extent(it)});
    }
    painter.endFrame();
    TouchControls touch;
    touch.setScreenSize(c.w, c.h);
    for (auto z : {TouchControls::Brake, TouchControls::Steer, TouchControls::Gas})
        theirs.push_back({"touch zone " + std::to_string(int(z)), touch.zone(z)});

    std::string listed;
    for (const Box& b : ours) listed += b.what + "\n";
    ASSERT_GE(ours.size(), 10u) << listed;  // the plate, its four texts, three messages at least, the finish's two  // the plate, its four texts, two messages, the finish's two
    const Rect all{0, 0, screen.x, screen.y};
    for (const Box& b : ours) {
        SCOPED_TRACE(b.what + " " + show(b.r));
        EXPECT_TRUE(b.r.x >= 0 && b.r.y >= 0 && b.r.x + b.r.width <= all.width && b.r.y + b.r.height <= all.height)
            << "off screen";
        for (const Box& o : theirs) EXPECT_FALSE(overlap(b.r, o.r)) << "overlaps " << o.what << " " << show(o.r);
    }
    // The HUD and the messages keep clear of each other too.
    for (size_t i = 0; i < ours.size(); ++i)
        for (size_t j = i + 1; j < ours.size(); ++j) {
            const bool sameGroup =
                (ours[i].what.rfind("Canvas/TrackHud", 0) == 0 && ours[j].what.rfind("Canvas/TrackHud", 0) == 0) ||
                (ours[i].what.rfind("Celebration", 0) == 0 && ours[j].what.rfind("Celebration", 0) == 0);
            const bool twoMessages = ours[i].what.rfind("Canvas/TrackHud", 0) != 0 &&
                                     ours[j].what.rfind("Canvas/TrackHud", 0) != 0;  // they take turns
            if (sameGroup || twoMessages) continue;
            EXPECT_FALSE(overlap(ours[i].r, ours[j].r)) << ours[i].what << " " << show(ours[i].r) << " and "
                                                        << ours[j].what << " " << show(ours[j].r);
        }

    // The messages end above the car's roof.
    GameObject* car = scene.find("player_vehicle/Chassis");
    Camera* cam = Camera::main(scene);
    ASSERT_TRUE(car && cam);
    const float roof = cam->worldToScreenPoint(car->transform().position() + Vec3{0, 1.0f, 0}).y;
    for (const Box& b : ours) {
        if (b.what.rfind("Canvas/TrackHud", 0) == 0) continue;
        EXPECT_LE(b.r.y + b.r.height, roof) << b.what << " " << show(b.r) << " reaches the car (roof at " << roof << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrackLayoutTest,
                         ::testing::Values(Case{"VrekLevel1", 540, 960}, Case{"VrekLevel1", 1280, 720},
                                           Case{"VrekLevel2", 2400, 1080}, Case{"VrekLevel3", 1080, 2400},
                                           Case{"VrekLevel4", 540, 960}, Case{"VrekLevel4", 2400, 1080}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.scene) + "_" + std::to_string(i.param.w) + "x" +
                                    std::to_string(i.param.h);
                         });

}  // namespace
}  // namespace rv

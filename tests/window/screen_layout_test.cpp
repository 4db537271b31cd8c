// The menu and the result screen laid out on the window sizes a phone gives in both orientations
// (and the smallest window), read headless: every button lies on screen, clear of the other
// buttons, of every text it does not carry, of the things the 3D view shows there (the car on its
// stand, the selectors) and of the ad banner, and its caption fits inside it. Text extents come
// from the real font, so this needs a GL context for the painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "ads/banner_ad.h"
#include "app/window/ad_overlay.h"
#include "app/window/gui_draw.h"
#include "fixture.h"
#include "gl_context.h"
#include "modes/leaderboard_panel.h"
#include "platform/camera.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace rv {
namespace {

struct Box {
    std::string what;
    Rect r;
};

bool overlap(Rect a, Rect b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}
std::string show(Rect r) {
    return "(" + std::to_string(int(std::lround(r.x))) + ", " +
           std::to_string(int(std::lround(r.y))) + ", " +
           std::to_string(int(std::lround(r.width))) + " x " +
           std::to_string(int(std::lround(r.height))) + ")";
}

struct Button {
    std::string what;
    Rect r;
    std::vector<Box> captions;
};

void fillTheBoard(Scene& scene);

// What a scene puts on a screen of one size once it has started.
struct ScreenLayout {
    std::vector<Button> buttons;
    std::vector<Box> texts;   // texts outside buttons: retained labels and the GUI pass's labels
    std::vector<Box> solids;  // what the 3D view shows in front of the backdrop
    std::vector<Box> banner;

    std::vector<Box> board;   // the leaderboard panel's texts (also in `texts`)

    ScreenLayout(GuiPainter& painter, const std::string& sceneName, int w, int h, bool fillBoard = false) {
        test::World world{1, w, h};
        world.engine.loadSceneNow(sceneName);
        if (fillBoard) fillTheBoard(world.scene());
        world.frames(2);
        const Vec2 screen{float(w), float(h)};
        Scene& scene = world.scene();
        auto items = uiDrawList(scene, screen);
        const auto& gui = world.engine.gui().drawList();

        std::vector<int> sizes;
        for (auto& it : items)
            if (it.text) sizes.push_back(int(std::lround(it.textSize)));
        for (auto& c : gui)
            if (c.kind == GuiCommand::Label) sizes.push_back(c.style.fontSize);
        painter.beginFrame(w, h, 1 / 60.0f, sizes);
        auto extent = [&](Rect r, const std::string& text, float size, TextAnchor a, bool wrap) {
            Vec2 s = painter.measure(text, size, wrap ? r.width : 0);
            Vec2 o = alignedOrigin(r, s, a);
            return Rect{o.x, o.y, s.x, s.y};
        };

        for (auto& it : items)
            if (it.button) buttons.push_back({it.object->name(), it.rect, {}});
        for (auto& it : items) {
            if (!it.text || it.text->plainText().empty()) continue;
            Box b{it.text->plainText(), extent(it.rect, it.text->plainText(), it.textSize,
                                               it.text->alignment, true)};
            Button* owner = nullptr;
            for (auto& bt : items)
                if (bt.button && (bt.object == it.object ||
                                  it.object->transform().isChildOf(bt.object->transform())))
                    for (auto& mine : buttons)
                        if (mine.what == bt.object->name() && mine.r == bt.rect) owner = &mine;
            if (owner)
                owner->captions.push_back(b);
            else
                texts.push_back(b);
            if (!owner && it.object->transform().parent() &&
                it.object->transform().parent()->object().getComponent<leaderboardPanel>())
                board.push_back(b);
        }
        for (auto& c : gui)
            if (c.kind == GuiCommand::Label && !c.text.empty())
                texts.push_back({c.text, extent(c.rect, c.text, float(c.style.fontSize), c.style.alignment,
                                                c.style.wordWrap)});
        painter.endFrame();

        // Every mesh in front of the camera but the backdrop, as the box its bounds cover.
        Camera* camera = Camera::main(scene);
        for (MeshFilter* f : scene.findComponents<MeshFilter>()) {
            if (!f->mesh || !camera) continue;
            if (f->transform().root().object().name() == "Backdrop") continue;
            Vec3 lo = f->mesh->boundsMin, hi = f->mesh->boundsMax;
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (int k = 0; k < 8; ++k) {
                Vec3 p{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
                Vec3 s = camera->worldToScreenPoint(f->transform().transformPoint(p));
                x0 = std::min(x0, s.x), x1 = std::max(x1, s.x);
                y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
            }
            solids.push_back({f->object().name(), Rect{x0, y0, x1 - x0, y1 - y0}});
        }
        if (auto* ad = scene.findComponent<BannerAd>())
            banner.push_back({"the banner", adBannerRect(ad->BannerPosition, screen)});
    }
};

// The longest the leaderboard panel shows: a reason cut to its two lines, five names of wide
// letters at the most a name may have.
void fillTheBoard(Scene& scene) {
    auto* panel = scene.findComponent<leaderboardPanel>();
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back(leaderboardPanel::rowText(i, "WWWWWWWWWWWWWWWWWWWW", 3599.99));
    panel->show(leaderboardPanel::headingText("not verified: verification took more than 5 s of CPU; not counted"),
                rows, 2);
}

struct Case {
    const char* scene;
    int w, h;
    size_t buttons;  // at least this many, so a button lost from the scene shows here
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.scene << " at " << c.w << "x" << c.h;
}

class ScreenLayoutTest : public ::testing::TestWithParam<Case> {
  protected:
    test::GlContext gl{64, 64};
    GuiPainter painter;
    void SetUp() override {
        RV_NEED_GL(gl);
        std::string err, warn;
        ASSERT_TRUE(painter.init(findFontFile(), &err, &warn)) << err;
    }
};

TEST_P(ScreenLayoutTest, ButtonsAreOnScreenClearOfEachOtherAndOfWhatElseIsShown) {
    const Case c = GetParam();
    ScreenLayout l(painter, c.scene, c.w, c.h);
    ASSERT_GE(l.buttons.size(), c.buttons);
    const Rect screen{0, 0, float(c.w), float(c.h)};
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const Button& b = l.buttons[i];
        SCOPED_TRACE(b.what + " " + show(b.r));
        EXPECT_TRUE(b.r.x >= 0 && b.r.y >= 0 && b.r.x + b.r.width <= screen.width &&
                    b.r.y + b.r.height <= screen.height)
            << "off screen";
        for (size_t j = i + 1; j < l.buttons.size(); ++j)
            EXPECT_FALSE(overlap(b.r, l.buttons[j].r))
                << "overlaps button " << l.buttons[j].what << " " << show(l.buttons[j].r);
        for (auto* list : {&l.texts, &l.solids, &l.banner})
            for (const Box& o : *list)
                EXPECT_FALSE(overlap(b.r, o.r)) << "overlaps " << o.what << " " << show(o.r);
    }
}

TEST_P(ScreenLayoutTest, CaptionsFitTheirButtons) {
    const Case c = GetParam();
    ScreenLayout l(painter, c.scene, c.w, c.h);
    for (const Button& b : l.buttons) {
        ASSERT_FALSE(b.captions.empty()) << b.what << " has no caption";
        for (const Box& t : b.captions) {
            const Rect& r = t.r;
            EXPECT_TRUE(r.x >= b.r.x && r.y >= b.r.y && r.x + r.width <= b.r.x + b.r.width &&
                        r.y + r.height <= b.r.y + b.r.height)
                << "\"" << t.what << "\" " << show(r) << " sticks out of " << b.what << " "
                << show(b.r);
        }
    }
}

// The result screen with its leaderboard filled: the panel's texts lie on screen, clear of every
// button, of every other text and of each other, on every phone shape.
class ResultBoardLayoutTest : public ScreenLayoutTest {};

TEST_P(ResultBoardLayoutTest, TheBoardKeepsClearOfEverythingElse) {
    const Case c = GetParam();
    ScreenLayout l(painter, c.scene, c.w, c.h, true);
    ASSERT_EQ(l.board.size(), 6u) << "the heading and five rows";
    const Rect screen{0, 0, float(c.w), float(c.h)};
    for (const Box& b : l.board) {
        SCOPED_TRACE("\"" + b.what + "\" " + show(b.r));
        EXPECT_TRUE(b.r.x >= 0 && b.r.y >= 0 && b.r.x + b.r.width <= screen.width &&
                    b.r.y + b.r.height <= screen.height)
            << "off screen";
        for (const Button& bt : l.buttons) EXPECT_FALSE(overlap(b.r, bt.r)) << "overlaps button " << bt.what;
        for (const Box& t : l.texts) {
            if (t.r == b.r && t.what == b.what) continue;
            EXPECT_FALSE(overlap(b.r, t.r)) << "overlaps \"" << t.what << "\" " << show(t.r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PhoneScreens, ResultBoardLayoutTest,
                         ::testing::Values(Case{"LevelComplete", 1280, 720, 5},
                                           Case{"LevelComplete", 540, 960, 5},
                                           Case{"LevelComplete", 2400, 1080, 5},
                                           Case{"LevelComplete", 1080, 2400, 5},
                                           Case{"LevelComplete", 640, 360, 5}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// The menu down to the smallest window; the result screen's column of five buttons needs at
// least 720 px of height, which both phone orientations give; the ads' test scene at the phone
// shapes.
INSTANTIATE_TEST_SUITE_P(PhoneScreens, ScreenLayoutTest,
                         ::testing::Values(Case{"CarMenu", 1280, 720, 2},
                                           Case{"CarMenu", 540, 960, 2},
                                           Case{"CarMenu", 640, 360, 2},
                                           Case{"CarMenu", 2400, 1080, 2},
                                           Case{"CarMenu", 1080, 2400, 2},
                                           Case{"LevelComplete", 1280, 720, 5},
                                           Case{"LevelComplete", 540, 960, 5},
                                           Case{"LevelComplete", 2400, 1080, 5},
                                           Case{"LevelComplete", 1080, 2400, 5},
                                           Case{"demo_ads", 540, 960, 9},
                                           Case{"demo_ads", 1280, 720, 9},
                                           Case{"demo_ads", 2400, 1080, 9},
                                           Case{"demo_ads", 1080, 2400, 9}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.scene) + "_" + std::to_string(i.param.w) +
                                    "x" + std::to_string(i.param.h);
                         });

}  // namespace
}  // namespace rv

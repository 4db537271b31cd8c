// The immediate-mode GUI as tests and the window see it: one pass per frame recorded into a draw
// list, styles, tint and depth, textures, and sliders that follow the pointer.
#include "platform/gui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"

namespace rv {
namespace {

struct Painter : Component {
    std::function<void(Gui&)> paint;
    int passes = 0;
    void onGui() override {
        ++passes;
        if (paint) paint(gui());
    }
};

TextureRef solidTexture() {
    auto t = std::make_shared<Texture>();
    t->name = "white";
    t->width = t->height = 1;
    t->rgba = {255, 255, 255, 255};
    return t;
}

TEST(GuiPass, OnePassPerFrameRecordsWhatWasDrawnInOrder) {
    test::World w(1, 800, 600);
    auto& p = w.add<Painter>(w.make("hud"));
    p.paint = [](Gui& g) {
        GuiStyle big;
        big.fontSize = 40;
        big.alignment = TextAnchor::MiddleCenter;
        big.textColor = Color::red();
        g.label(Rect(float(g.screenWidth() / 2 - 100), 10, 200, 50), "FAILED !", big);
        g.color = Color{1, 1, 1, 0.5f};
        g.depth = -1;
        g.label(Rect(10, 10, 100, 20), "plain");
        g.color = Color::white();
        g.depth = 0;
    };
    int before = w.engine.gui().passes();
    w.frame();
    EXPECT_EQ(p.passes, 1);
    EXPECT_EQ(w.engine.gui().passes(), before + 1);
    const auto& list = w.engine.gui().drawList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, GuiCommand::Label);
    EXPECT_EQ(list[0].text, "FAILED !");
    EXPECT_EQ(list[0].rect, Rect(300, 10, 200, 50));
    EXPECT_EQ(list[0].style.fontSize, 40);
    EXPECT_EQ(list[0].style.alignment, TextAnchor::MiddleCenter);
    EXPECT_EQ(list[0].style.textColor, Color::red());
    EXPECT_EQ(list[0].tint, Color::white());
    EXPECT_EQ(list[0].owner, typeid(Painter).name());
    // The skin's label style, with its default size filled in, under the tint and depth in force.
    EXPECT_EQ(list[1].style.fontSize, w.engine.gui().skin.defaultFontSize);
    EXPECT_EQ(list[1].style.textColor, w.engine.gui().skin.label.textColor);
    EXPECT_TRUE(list[1].style.wordWrap);
    EXPECT_EQ(list[1].tint, (Color{1, 1, 1, 0.5f}));
    EXPECT_EQ(list[1].depth, -1);

    // The list is the last complete pass, not an accumulation.
    p.paint = nullptr;
    w.frame();
    EXPECT_TRUE(w.engine.gui().drawList().empty());
}

TEST(GuiPass, TexturesAreRecordedAndAMissingOneDrawsNothing) {
    test::World w;
    auto& p = w.add<Painter>(w.make("fade"));
    TextureRef tex = solidTexture();
    p.paint = [&](Gui& g) {
        g.color = Color{0, 0, 0, 0.25f};
        g.depth = -1000;
        g.drawTexture(Rect(0, 0, float(g.screenWidth()), float(g.screenHeight())), tex);
        g.drawTexture(Rect(0, 0, 10, 10), nullptr);
    };
    w.frame();
    const auto& list = w.engine.gui().drawList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, GuiCommand::Texture);
    EXPECT_EQ(list[0].texture, tex);
    EXPECT_EQ(list[0].rect, Rect(0, 0, 1280, 720));
    EXPECT_EQ(list[0].tint, (Color{0, 0, 0, 0.25f}));
    EXPECT_EQ(list[0].depth, -1000);
}

TEST(GuiPass, InactiveAndUnstartedComponentsDrawNothing) {
    test::World w;
    GameObject& o = w.make("hud");
    auto& p = w.add<Painter>(o);
    p.paint = [](Gui& g) { g.label(Rect(0, 0, 1, 1), "x"); };
    o.setActive(false);
    w.frame();
    EXPECT_EQ(p.passes, 0);
    EXPECT_TRUE(w.engine.gui().drawList().empty());
}

// A slider panel: one vertical slider from 0 (top) to 100 (bottom) at (10, 100) sized 20 x 200.
struct SliderPanel : Component {
    float value = 25;
    Rect rect{10, 100, 20, 200};
    float top = 0, bottom = 100;
    void onGui() override { value = gui().verticalSlider(rect, value, top, bottom); }
};

// Passes reuse the commands of earlier ones: each list holds what its own pass drew and nothing
// left from another, whether it is longer or shorter than the ones before it.
TEST(GuiPass, PassesOfEveryLengthRecordOnlyTheirOwnCommands) {
    Gui g;
    const TextureRef tex = solidTexture();
    auto pass = [&](int labels, bool withSliderAndTexture) {
        g.beginPass(200, 100, nullptr);
        g.setOwner(withSliderAndTexture ? "Painter" : "Hud");
        g.color = withSliderAndTexture ? Color::red() : Color::white();
        g.depth = withSliderAndTexture ? -3 : 0;
        if (withSliderAndTexture) {
            g.drawTexture({0, 0, 10, 10}, tex);
            g.verticalSlider({0, 0, 10, 50}, 0.5f, 1, 0);
        }
        for (int i = 0; i < labels; ++i) g.label({float(i), 0, 5, 5}, std::to_string(i));
        g.endPass();
    };
    const struct {
        int labels;
        bool extras;
    } passes[] = {{0, true},  {3, false}, {1, false}, {6, true},
                  {0, false}, {2, false}, {4, true},  {5, false}};
    for (const auto& p : passes) {
        pass(p.labels, p.extras);
        SCOPED_TRACE(testing::Message() << p.labels << " labels, extras " << p.extras);
        const auto& list = g.drawList();
        ASSERT_EQ(list.size(), size_t(p.labels + (p.extras ? 2 : 0)));
        size_t at = 0;
        if (p.extras) {
            EXPECT_EQ(list[0].kind, GuiCommand::Texture);
            EXPECT_EQ(list[0].texture, tex);
            EXPECT_EQ(list[1].kind, GuiCommand::VerticalSlider);
            EXPECT_EQ(list[1].value, 0.5f);
            at = 2;
        }
        for (int i = 0; i < p.labels; ++i, ++at) {
            const GuiCommand& c = list[at];
            EXPECT_EQ(c.kind, GuiCommand::Label);
            EXPECT_EQ(c.text, std::to_string(i));
            EXPECT_EQ(c.rect.x, float(i));
            EXPECT_EQ(c.style.fontSize, g.skin.defaultFontSize);
            EXPECT_EQ(c.style.wordWrap, g.skin.label.wordWrap);
            EXPECT_FALSE(c.texture);
            EXPECT_EQ(c.value, 0.0f);
            EXPECT_EQ(c.top, 0.0f);
        }
        for (const GuiCommand& c : list) {
            EXPECT_EQ(c.owner, p.extras ? "Painter" : "Hud");
            EXPECT_EQ(c.depth, p.extras ? -3 : 0);
            EXPECT_EQ(c.tint, p.extras ? Color::red() : Color::white());
        }
    }
}

TEST(GuiSlider, PressInsideThenDragFollowsThePointer) {
    test::World w;
    auto& s = w.add<SliderPanel>(w.make("panel"));
    w.frame();
    EXPECT_EQ(s.value, 25);  // untouched without the pointer
    ASSERT_EQ(w.engine.gui().drawList().size(), 1u);
    EXPECT_EQ(w.engine.gui().drawList()[0].kind, GuiCommand::VerticalSlider);
    EXPECT_EQ(w.engine.gui().drawList()[0].value, 25);

    struct Step {
        Vec2 pointer;
        bool held;
        float want;
    };
    const Step steps[] = {
        {{20, 150}, true, 25},    // press a quarter of the way down
        {{20, 250}, true, 75},    // drag down
        {{300, 400}, true, 100},  // dragging past the end clamps, even outside the slider
        {{20, 50}, true, 0},      // and above the top
        {{20, 200}, false, 0},    // released: stays
        {{20, 200}, false, 0},    // hovering without a press: nothing
    };
    for (const auto& st : steps) {
        w.input().setPointerPosition(st.pointer);
        w.input().setButton(0, st.held);
        w.frame();
        EXPECT_NEAR(s.value, st.want, 1e-4f) << st.pointer.x << ", " << st.pointer.y;
    }
}

TEST(GuiSlider, APressOutsideDoesNotGrabAndAFlatSliderIsSafe) {
    test::World w;
    auto& s = w.add<SliderPanel>(w.make("panel"));
    w.input().setPointerPosition({500, 150});
    w.input().setButton(0, true);
    w.frame();
    w.input().setPointerPosition({20, 150});
    w.frame();  // held, moved onto it, but never pressed on it
    EXPECT_EQ(s.value, 25);

    w.input().setButton(0, false);
    w.frame();
    s.rect = Rect(10, 100, 20, 0);
    w.input().setPointerPosition({20, 100});
    w.input().setButton(0, true);
    w.frame();
    EXPECT_TRUE(std::isfinite(s.value));
}

TEST(GuiSlider, TopAndBottomValuesMayRunEitherWay) {
    test::World w;
    auto& s = w.add<SliderPanel>(w.make("panel"));
    s.top = 1;
    s.bottom = -1;  // a throttle: up is positive
    w.input().setPointerPosition({20, 150});
    w.input().setButton(0, true);
    w.frame();
    EXPECT_NEAR(s.value, 0.5f, 1e-5f);
}

TEST(GuiButton, AnswersAPrimaryPressInsideItsRect) {
    test::World w;
    auto& p = w.add<Painter>(w.make("menu"));
    std::vector<bool> pressed;
    p.paint = [&](Gui& g) { pressed.push_back(g.button(Rect(100, 100, 50, 20), "Go")); };
    w.frame();
    w.input().setPointerPosition({120, 110});
    w.input().setButton(0, true);
    w.frame();
    w.frame();  // still held: not a new press
    w.input().setButton(0, false);
    w.input().setPointerPosition({10, 10});
    w.input().setButton(0, true);
    w.frame();  // outside
    EXPECT_EQ(pressed, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(w.engine.gui().drawList()[0].kind, GuiCommand::Button);
}

}  // namespace
}  // namespace rv

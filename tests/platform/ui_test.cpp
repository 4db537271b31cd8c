// The retained UI: rectangles laid out from anchors, size, pivot and anchored position inside
// their parent; labels, images with a fill amount, buttons that take a click; the drawing order.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace rv {
namespace {

// Passed directly to `layout`, which works in the units it is given, so the 720 reference plays no
// part in those cases.
constexpr Vec2 kScreen{800, 600};
// A screen whose shorter side is the reference 720: one UI unit is one pixel.
constexpr Vec2 kUnitScreen{800, 720};

// For rectangles that went through a scale such as 300 / 720, which floats do not hold exactly.
void expectNear(Rect got, Rect want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.width, want.width, 1e-3f);
    EXPECT_NEAR(got.height, want.height, 1e-3f);
}

// Anchors, pivot and position count y upwards from the bottom of the parent, while the resulting
// rectangle counts it downwards from the top. The size is the span between the anchors plus
// `size`, so 800 - 20 gives 780 in the stretched case.
TEST(UIRectLayout, AnchorsSizePivotAndPositionPlaceTheRect) {
    struct Case {
        const char* what;
        Vec2 anchorMin, anchorMax, position, size, pivot;
        Rect want;  // GUI frame: top-left origin, y down
    };
    // Bottom-right traced through: the anchor is at x 800 on the bottom edge, and the position
    // moves the pivot to 795 and 5 up. The pivot is the rectangle's own bottom-right corner, so x
    // is 795 - 40 = 755 and y is 600 - 5 - 30 = 565. In the last case the width becomes 0 before
    // the pivot is applied; with -30 still in use x would be 415 instead of 400.
    const Case cases[] = {
        {"centred",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 50},
         {0.5f, 0.5f},
         {350, 275, 100, 50}},
        {"top-left corner, 10 right and 20 down",
         {0, 1},
         {0, 1},
         {10, -20},
         {100, 50},
         {0, 1},
         {10, 20, 100, 50}},
        {"bottom-right corner, pivot there",
         {1, 0},
         {1, 0},
         {-5, 5},
         {40, 30},
         {1, 0},
         {755, 565, 40, 30}},
        {"stretched with a margin of 10",
         {0, 0},
         {1, 1},
         {0, 0},
         {-20, -20},
         {0.5f, 0.5f},
         {10, 10, 780, 580}},
        {"a strip across the middle",
         {0, 0.5f},
         {1, 0.5f},
         {0, 0},
         {0, 40},
         {0.5f, 0.5f},
         {0, 280, 800, 40}},
        {"moved up by a positive y",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 100},
         {10, 10},
         {0.5f, 0.5f},
         {395, 195, 10, 10}},
        {"pivot off centre",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 100},
         {0, 0},
         {400, 200, 100, 100}},
        {"negative size is empty",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {-30, 10},
         {0.5f, 0.5f},
         {400, 295, 0, 10}},
    };
    for (const auto& c : cases) {
        UIRect r;
        r.anchorMin = c.anchorMin;
        r.anchorMax = c.anchorMax;
        r.anchoredPosition = c.position;
        r.sizeDelta = c.size;
        r.pivot = c.pivot;
        Rect got = r.layout(Rect(0, 0, kScreen.x, kScreen.y));
        EXPECT_EQ(got, c.want) << c.what << ": got " << got.x << ", " << got.y << ", " << got.width
                               << ", " << got.height;
    }
}

TEST(UIRectLayout, NestsInsideTheParentRectThroughPlainObjects) {
    // The shorter side is 720, so the first expectations can be written in UI units and compared
    // exactly.
    test::World w(1, int(kUnitScreen.x), int(kUnitScreen.y));
    GameObject& panel = w.make("panel");
    auto& pr = w.add<UIRect>(panel);
    pr.anchorMin = pr.anchorMax = {0, 1};
    pr.pivot = {0, 1};
    pr.anchoredPosition = {100, -100};
    pr.sizeDelta = {200, 200};
    GameObject& group = w.make("group", {}, &panel);  // no UIRect: passes the panel's rect on
    GameObject& icon = w.make("icon", {}, &group);
    auto& ir = w.add<UIRect>(icon);
    // Only the size is set, so the default anchors and pivot centre the icon in the rectangle it
    // inherits: 100 + 100 - 25 = 175.
    ir.sizeDelta = {50, 50};
    EXPECT_EQ(pr.screenRect(), Rect(100, 100, 200, 200));
    EXPECT_EQ(ir.screenRect(), Rect(175, 175, 50, 50));
    EXPECT_EQ(ir.size(), (Vec2{50, 50}));
    // The screen size comes from the engine and follows it; UI units scale by its shorter side.
    w.engine.setScreenSize(400, 300);
    const float s = 300 / 720.0f;
    expectNear(ir.screenRect(), {175 * s, 175 * s, 50 * s, 50 * s});  // pinned top-left
    EXPECT_NEAR(ir.size().x, 50, 1e-3f) << "the size is in UI units";
    // This overload lays out for the screen size passed in, not for the 400 x 300 the engine has
    // at this point.
    const float big = 1000 / 720.0f;
    expectNear(ir.screenRect({1000, 1000}), {175 * big, 175 * big, 50 * big, 50 * big});
    // The panel now stretches over the whole screen, so the icon's centre moves to the middle, 200
    // and 150, while its size remains 50 units times the scale.
    pr.anchorMin = {0, 0};
    pr.anchorMax = {1, 1};
    pr.sizeDelta = {0, 0};
    pr.anchoredPosition = {0, 0};
    pr.pivot = {0.5f, 0.5f};
    expectNear(ir.screenRect(), {200 - 25 * s, 150 - 25 * s, 50 * s, 50 * s});  // centred
}

// Sizes and offsets are reference pixels of a 1280 x 720 screen, scaled by the shorter side; a
// button grows about its pivot to a fingertip where the display's density is known.
TEST(UIScaling, RectsAndTextsFollowTheShorterSideButtonsReachAFingertip) {
    // The caption has no UIRect and so takes over the button's rectangle. The plate hangs from the
    // opposite corner and has no button, which shows that only buttons grow.
    const char* scene = R"({"objects": [
      {"name": "canvas", "components": [{"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                         "sizeDelta": [0, 0]}],
       "children": [
         {"name": "restart", "components": [
            {"type": "UIRect", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
             "anchoredPosition": [16, -64], "sizeDelta": [150, 48]},
            {"type": "UIButton"}],
          "children": [{"name": "label", "components": [{"type": "UIText", "text": "RESTART",
                                                          "fontSize": 24}]}]},
         {"name": "plate", "components": [
            {"type": "UIRect", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
             "anchoredPosition": [-12, 12], "sizeDelta": [200, 30]},
            {"type": "UIImage"}]}]}]})";
    struct Case {
        int w, h;
        float dpi;
        Rect restart, plate;
        float text;
    };
    // For 540 x 960 the factor is 0.75. The button's offsets of 16 and 64 become 12 and 48, and
    // the plate ends 9 pixels from the right and bottom edges, at x = 540 - 9 - 150 = 381 and y =
    // 960 - 9 - 22.5 = 928.5.
    const Case cases[] = {
        {1280, 720, 0, {16, 64, 150, 48}, {1068, 678, 200, 30}, 24},
        {540, 960, 0, {12, 48, 112.5f, 36}, {381, 928.5f, 150, 22.5f}, 18},
        {2400, 1080, 0, {24, 96, 225, 72}, {2082, 1017, 300, 45}, 36},
        {1080, 2400, 0, {24, 96, 225, 72}, {762, 2337, 300, 45}, 36},
        // 400 ppi: 9 mm is 141.73 px; the button grows down from its top-left corner, the plate
        // (no button) keeps its size.
        {2400, 1080, 400, {24, 96, 225, 141.732f}, {2082, 1017, 300, 45}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.dpi));
        test::World w(1, c.w, c.h);
        // The density is set on the engine, from which both the draw list and `screenRect` have to
        // pick it up.
        w.engine.setScreenDpi(c.dpi);
        w.loadSceneJson(scene, "scaled");
        auto list = uiDrawList(w.scene(), {float(c.w), float(c.h)});
        // The canvas has only a UIRect and draws nothing, so the list holds the button, its
        // caption and the plate. ASSERT stops here on another count, before the indexing below.
        ASSERT_EQ(list.size(), 3u);
        expectNear(list[0].rect, c.restart);
        expectNear(list[1].rect, c.restart);  // the caption fills its button
        EXPECT_NEAR(list[1].textSize, c.text, 1e-3f);
        expectNear(list[2].rect, c.plate);
        // What a click tests and what the component reports agree with the drawing.
        expectNear(w.scene().find("canvas/restart")->getComponent<UIRect>()->screenRect(),
                   c.restart);
    }
}

// A stack keeps a column of buttons apart when they grow to a fingertip: the first stays where
// its own layout puts it, each next one goes under the one before; inactive ones leave no gap.
TEST(UIScaling, AStackPushesGrownButtonsDownInsteadOfOverlapping) {
    // The first button hangs 20 below the top edge. The inactive one sits between the two visible
    // buttons, so a gap left for it would show in the y of "b".
    const char* scene = R"({"objects": [
      {"name": "column", "components": [
         {"type": "UIRect", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1],
          "anchoredPosition": [0, -20], "sizeDelta": [300, 0]},
         {"type": "UIStack", "spacing": 10}],
       "children": [
         {"name": "a", "components": [{"type": "UIRect", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
                                       "pivot": [0.5, 1], "sizeDelta": [200, 40]}, {"type": "UIButton"}]},
         {"name": "gone", "active": false,
          "components": [{"type": "UIRect", "sizeDelta": [200, 40]}, {"type": "UIButton"}]},
         {"name": "b", "components": [{"type": "UIRect", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
                                       "pivot": [0.5, 1], "sizeDelta": [200, 40]}, {"type": "UIButton"}]},
         {"name": "note", "components": [{"type": "UIRect", "sizeDelta": [100, 20]},
                                          {"type": "UIText", "text": "under b"}]}]}]})";
    struct Case {
        float dpi;
        float aY, aH, bY, noteY;
    };
    // 1280 x 720, one UI unit a pixel; at 254 dpi a fingertip is 90 px.
    const Case cases[] = {{0, 20, 40, 70, 120}, {254, 20, 90, 120, 220}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        test::World w(1, 1280, 720);
        w.engine.setScreenDpi(c.dpi);
        w.loadSceneJson(scene, "stack");
        auto list = uiDrawList(w.scene(), {1280, 720});
        ASSERT_EQ(list.size(), 3u);
        EXPECT_NEAR(list[0].rect.y, c.aY, 1e-3f);
        EXPECT_NEAR(list[0].rect.height, c.aH, 1e-3f);
        EXPECT_NEAR(list[1].rect.y, c.bY, 1e-3f);
        // The stack decides y only. The button's own anchor keeps it centred on 640 even if
        // growing changes its width.
        EXPECT_NEAR(list[1].rect.x, 640 - list[1].rect.width / 2, 1e-3f) << "x is the child's own";
        EXPECT_NEAR(list[2].rect.y, c.noteY, 1e-3f);
        // A click tests the same rectangle as the drawing.
        expectNear(w.scene().find("column/b")->getComponent<UIRect>()->screenRect(), list[1].rect);
    }
}

TEST(UIText, RichTextTagsAreRemovedForDisplay) {
    struct Case {
        const char* text;
        bool rich;
        const char* shown;
    };
    // Only known tags in their proper form disappear. A lone bracket, an unknown name, a value on
    // `b` and an unclosed tag remain as text, so a caption that merely contains such characters
    // loses nothing.
    const Case cases[] = {
        {"<b>WIN !</b>", true, "WIN !"},
        {"<color=#ff0000>red</color> and <i>slanted</i>", true, "red and slanted"},
        {"<size=40>big</size>", true, "big"},
        {"a < b > c", true, "a < b > c"},
        {"<unknown>x</unknown>", true, "<unknown>x</unknown>"},
        {"<b=1>x", true, "<b=1>x"},
        {"unclosed <b", true, "unclosed <b"},
        {"<b>kept</b>", false, "<b>kept</b>"},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        UIText t;
        t.text = c.text;
        t.richText = c.rich;
        EXPECT_EQ(t.plainText(), c.shown) << c.text;
    }
}

TEST(UIImage, FillCoversPartOfTheWidthFromItsOrigin) {
    struct Case {
        float fill;
        FillOrigin origin;
        Rect want;
    };
    // Neither x nor width is 0, so an origin mix-up shows: a quarter filled from the right is 50
    // wide and starts at 100 + 200 - 50 = 250.
    const Rect full{100, 50, 200, 20};
    // Amounts outside 0 to 1 are held to that range and NaN counts as empty. An empty bar filled
    // from the right has width 0 at the right edge, x 300.
    const Case cases[] = {
        {1, FillOrigin::Left, {100, 50, 200, 20}},     {0.5f, FillOrigin::Left, {100, 50, 100, 20}},
        {0.25f, FillOrigin::Right, {250, 50, 50, 20}}, {0, FillOrigin::Left, {100, 50, 0, 20}},
        {1.7f, FillOrigin::Left, {100, 50, 200, 20}},  {-1, FillOrigin::Right, {300, 50, 0, 20}},
        {NAN, FillOrigin::Left, {100, 50, 0, 20}},
    };
    for (const auto& c : cases) {
        UIImage img;
        img.fillAmount = c.fill;
        img.fillOrigin = c.origin;
        EXPECT_EQ(img.filledRect(full), c.want) << c.fill;
        // A NaN fails both comparisons, so these two lines also prove that `fill` returns a real
        // number for the NaN case.
        EXPECT_GE(img.fill(), 0.0f);
        EXPECT_LE(img.fill(), 1.0f);
    }
}

// Counts clicks arriving through a button's scene event.
struct ClickTarget : Component {
    // Clicks in order of arrival: the argument given in the scene, or 0 from the operation without
    // one. One list thus tells both which button fired and how often.
    std::vector<int> got;
    void Clicked() { got.push_back(0); }
    void ClickedWith(int n) { got.push_back(n); }
};

// Makes the operations reachable by name. The "operation" strings in the scene JSON have to match
// these names exactly.
RV_COMPONENT(ClickTarget, t) {
    t.op("Clicked", &ClickTarget::Clicked);
    t.op("ClickedWith", &ClickTarget::ClickedWith);
}

// A menu: a panel with two buttons side by side, a label and a health bar.
const char* kMenu = R"({"objects": [
  {"name": "target", "components": [{"type": "ClickTarget"}]},
  {"name": "canvas", "components": [{"type": "UIRect", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                     "sizeDelta": [0, 0]}],
   "children": [
     {"name": "AIrunning_Selector",
      "components": [{"type": "UIRect", "anchoredPosition": [-100, 0], "sizeDelta": [160, 40]},
                     {"type": "UIImage", "color": "grey"},
                     {"type": "UIButton", "onClick": [
                        {"target": "target", "component": "ClickTarget", "operation": "ClickedWith", "argument": 1}]}],
      "children": [{"name": "caption", "components": [
                     {"type": "UIText", "text": "<b>Drive</b>", "fontSize": 24, "alignment": "MiddleCenter"}]}]},
     {"name": "countDown_Selector",
      "components": [{"type": "UIRect", "anchoredPosition": [100, 0], "sizeDelta": [160, 40]},
                     {"type": "UIButton", "onClick": [
                        {"target": "target", "component": "ClickTarget", "operation": "ClickedWith", "argument": 2}]}]},
     {"name": "HB", "components": [{"type": "UIRect", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                                    "sizeDelta": [200, 20]},
                                   {"type": "UIImage", "color": "red", "fillAmount": 0.5}]}
   ]}
]})";

// A loaded menu with one click helper. The world is declared before `target`, which points at a
// component inside its scene and is valid only as long as that scene is.
struct Menu {
    test::World w{1, int(kUnitScreen.x), int(kUnitScreen.y)};
    ClickTarget* target = nullptr;
    Menu() {
        w.loadSceneJson(kMenu, "menu");
        target = w.scene().find("target")->getComponent<ClickTarget>();
        w.frame();  // everyone started
    }
    // Press and release fall in separate frames, so the UI sees the button go down and come up. On
    // return the pointer is up again, ready for another click.
    void clickAt(Vec2 p) {
        w.input().setPointerPosition(p);
        w.input().setButton(0, true);
        w.frame();
        w.input().setButton(0, false);
        w.frame();
    }
    // The name must exist under the canvas: the found object is used without a null check.
    UIButton* button(const char* name) {
        return w.scene().find(std::string("canvas/") + name)->getComponent<UIButton>();
    }
};

TEST(UIFromScenes, ComponentsReadTheirSettings) {
    Menu m;
    GameObject* caption = m.w.scene().find("canvas/AIrunning_Selector/caption");
    // ASSERT rather than EXPECT, since the next line would go through a null pointer.
    ASSERT_NE(caption, nullptr);
    auto* text = caption->getComponent<UIText>();
    // The scene text is "<b>Drive</b>". Tags are removed without `richText` being set there, so
    // rich text is on by default.
    EXPECT_EQ(text->plainText(), "Drive");
    EXPECT_EQ(text->fontSize, 24);
    EXPECT_EQ(text->alignment, TextAnchor::MiddleCenter);
    auto* bar = m.w.scene().find("canvas/HB")->getComponent<UIImage>();
    EXPECT_EQ(bar->color, Color::red());
    EXPECT_FLOAT_EQ(bar->fill(), 0.5f);
    // Exact comparison works because this screen has a scale of 1. The rectangle keeps its full
    // width of 200: the half fill affects what is drawn, not the layout.
    EXPECT_EQ(bar->object().getComponent<UIRect>()->screenRect(), Rect(0, 0, 200, 20));
}

TEST(UIFromScenes, BadSettingsNameTheField) {
    struct Case {
        const char* component;
        const char* message;
    };
    // Each message gives the file, the path to the field inside the JSON and what was expected
    // there. Texts are compared whole, so rewording one in the loader means changing it here.
    const Case cases[] = {
        {R"({"type": "UIImage", "fillAmount": 1.5})",
         "test.json: /objects/0/components/0/fillAmount: expected a fill amount from 0 to 1"},
        {R"({"type": "UIImage", "fillOrigin": "Top"})",
         "test.json: /objects/0/components/0/fillOrigin: expected one of Left, Right or a number"},
        {R"({"type": "UIText", "fontSize": 0})",
         "test.json: /objects/0/components/0/fontSize: expected a font size of at least 1"},
        {R"({"type": "UIText", "alignment": 12})",
         "test.json: /objects/0/components/0/alignment: expected an alignment from UpperLeft (0) "
         "to LowerRight (8)"},
        {R"({"type": "UIRect", "pivot": [0.5]})",
         "test.json: /objects/0/components/0/pivot: expected a list of 2 numbers [x, y]"},
        {R"({"type": "UIButton", "onClick": [{"target": "nobody", "component": "ClickTarget", "operation": "Clicked"}]})",
         "test.json: /objects/0/components/0/onClick/0/target: expected the path of an object in "
         "this file (no object "
         "\"nobody\")"},
    };
    for (const auto& c : cases) {
        // Every case has its own world, so a load that failed halfway cannot affect the next one.
        test::World w;
        try {
            w.loadSceneJson(std::string(R"({"objects": [{"name": "ui", "components": [)") +
                            c.component + "]}]}");
            // Reached only if the bad setting was accepted. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "loaded " << c.component;
        } catch (const ContentError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(UIButton, APrimaryClickInsideRaisesItsEvents) {
    Menu m;
    UIButton* drive = m.button("AIrunning_Selector");
    int codeClicks = 0;
    // The returned number is the handle for `unsubscribe`. This listener in code runs alongside
    // the event configured in the scene, and the test counts the two separately.
    int sub = drive->clicked.subscribe([&] { ++codeClicks; });
    // The drive button is centred 100 left of the middle: x 220..380, y 340..380.
    m.clickAt({300, 360});
    EXPECT_EQ(m.target->got, (std::vector<int>{1}));
    EXPECT_EQ(codeClicks, 1);

    // The second button is centred 100 to the right of the middle, covering x 420 to 580.
    m.clickAt({500, 360});  // the other button
    m.clickAt({300, 100});  // nothing there
    EXPECT_EQ(m.target->got, (std::vector<int>{1, 2}));

    drive->clicked.unsubscribe(sub);
    // One pixel inside the top-left corner. The scene event still arrives, while the code
    // listener, now removed, stays at 1.
    m.clickAt({221, 341});
    EXPECT_EQ(m.target->got, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(codeClicks, 1);
}

TEST(UIButton, HoldingMovingOrADisabledButtonDoNotClick) {
    Menu m;
    UIButton* drive = m.button("AIrunning_Selector");
    // Pressed elsewhere and dragged onto the button: not a click on it.
    m.w.input().setPointerPosition({10, 10});
    m.w.input().setButton(0, true);
    m.w.frame();
    m.w.input().setPointerPosition({300, 360});
    // Several frames with the button held over the target: neither hovering while held nor the
    // release that follows may count, because the press began elsewhere.
    m.w.frames(3);
    m.w.input().setButton(0, false);
    m.w.frame();
    EXPECT_TRUE(m.target->got.empty());

    // Three separate ways to switch the button off: not interactable, component disabled, an
    // ancestor inactive. Each is undone before the next, so none can hide behind another.
    drive->interactable = false;
    m.clickAt({300, 360});
    drive->interactable = true;
    drive->setEnabled(false);
    m.clickAt({300, 360});
    drive->setEnabled(true);
    GameObject* canvas = m.w.scene().find("canvas");
    // The button itself remains active and enabled here; only its parent object is off, and that
    // has to be enough to stop the click.
    canvas->setActive(false);
    m.clickAt({300, 360});
    EXPECT_TRUE(m.target->got.empty());
    canvas->setActive(true);
    // The same point works once everything is on again, so the earlier silence came from the
    // switched-off states and not from a missed aim.
    m.clickAt({300, 360});
    EXPECT_EQ(m.target->got, (std::vector<int>{1}));
}

TEST(UIButton, OnlyTheTopmostOfOverlappingButtonsTakesTheClick) {
    Menu m;
    // A child button over the drive button, drawn after (on top of) it.
    GameObject* driveObj = m.w.scene().find("canvas/AIrunning_Selector");
    GameObject& over = m.w.make("over", {}, driveObj);
    // Centred in the drive button by default, so it covers x 280 to 320 and y 340 to 380, and the
    // click at 300, 360 hits both rectangles.
    m.w.add<UIRect>(over).sizeDelta = {40, 40};
    auto& overButton = m.w.add<UIButton>(over);
    int overClicks = 0;
    overButton.clicked.subscribe([&] { ++overClicks; });
    // One frame before the click, as in `Menu`, so the button just added has been started.
    m.w.frame();
    m.clickAt({300, 360});
    EXPECT_EQ(overClicks, 1);
    EXPECT_TRUE(m.target->got.empty());
    // Left of x 280, so only the lower button is under the pointer. Being partly covered does not
    // disable it.
    m.clickAt({230, 360});  // the part of the drive button left uncovered
    EXPECT_EQ(m.target->got, (std::vector<int>{1}));
    EXPECT_EQ(overClicks, 1);
}

TEST(UIButton, AClickThatShowsAnotherButtonDoesNotFallThroughToIt) {
    Menu m;
    // Clicking "drive" hides it and shows a confirm button in the same place.
    GameObject* driveObj = m.w.scene().find("canvas/AIrunning_Selector");
    GameObject& confirm = m.w.make("confirm", {}, m.w.scene().find("canvas"));
    auto& cr = m.w.add<UIRect>(confirm);
    cr.anchoredPosition = {-100, 0};
    cr.sizeDelta = {160, 40};
    auto& confirmButton = m.w.add<UIButton>(confirm);
    int confirms = 0;
    confirmButton.clicked.subscribe([&] { ++confirms; });
    // Hidden at first, so on the first click only the drive button is there to be hit.
    confirm.setActive(false);
    // Changes the scene in the middle of click handling: when this returns, the drive button is
    // gone and the other one lies under the same pointer.
    m.button("AIrunning_Selector")->clicked.subscribe([&] {
        driveObj->setActive(false);
        confirm.setActive(true);
    });
    m.w.frame();
    // The press and the release together may reach one button only. A confirm here would mean that
    // the button just shown took part in a click that began before it was visible.
    m.clickAt({300, 360});
    EXPECT_EQ(m.target->got, (std::vector<int>{1}));
    EXPECT_EQ(confirms, 0);
    // A new press now belongs to the confirm button. The drive button is inactive, so its list of
    // clicks does not grow.
    m.clickAt({300, 360});
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(m.target->got, (std::vector<int>{1}));
}

TEST(UIDrawList, ParentsBeforeChildrenSiblingsInOrderInactiveLeftOut) {
    Menu m;
    // Builds the list anew on each call, so a later call sees objects and components switched off
    // in between.
    auto names = [&] {
        std::vector<std::string> out;
        for (auto& item : uiDrawList(m.w.scene(), kUnitScreen)) out.push_back(item.object->name());
        return out;
    };
    // The canvas and the click target have nothing to draw and do not appear. The second button
    // has no image yet is listed, so a UIButton alone is enough.
    EXPECT_EQ(names(), (std::vector<std::string>{"AIrunning_Selector", "caption",
                                                 "countDown_Selector", "HB"}));
    auto list = uiDrawList(m.w.scene(), kUnitScreen);
    EXPECT_EQ(list[0].rect, Rect(220, 340, 160, 40));
    EXPECT_NE(list[0].image, nullptr);
    EXPECT_NE(list[0].button, nullptr);
    EXPECT_EQ(list[0].text, nullptr);
    EXPECT_EQ(list[1].rect, list[0].rect);  // the caption has no UIRect: its parent's
    EXPECT_NE(list[1].text, nullptr);
    EXPECT_EQ(list[3].rect, Rect(0, 0, 200, 20));

    m.w.scene().find("canvas/AIrunning_Selector")->setActive(false);
    // The HB object stays active. Its image is the only thing it draws, so disabling that
    // component takes it off the list, and the caption is gone along with its inactive parent.
    m.w.scene().find("canvas/HB")->getComponent<UIImage>()->setEnabled(false);
    EXPECT_EQ(names(), (std::vector<std::string>{"countDown_Selector"}));
    // An empty scene draws nothing.
    test::World empty;
    EXPECT_TRUE(uiDrawList(empty.scene(), kScreen).empty());
}

}  // namespace
}  // namespace rv

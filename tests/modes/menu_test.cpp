// The title menu (captions and selector clicks), the back key and the screen fade.
#include <gtest/gtest.h>

#include "modes/fade_in.h"
#include "modes/game_type_select.h"
#include "modes/modes_rig.h"
#include "modes/to_main_menu.h"
#include "platform/camera.h"
#include "platform/physics.h"

namespace rv {
namespace {

using test::ModesWorld;

// A menu camera at the origin looking along +z, and the two selectors side by side in front.
struct MenuRig {
    ModesWorld world;
    GameObject* menu = nullptr;
    Camera* camera = nullptr;
    GameObject* endless = nullptr;
    GameObject* countdown = nullptr;

    // The camera, both selectors and the menu all exist before the one frame at the end, so the
    // menu component has started by the time a test clicks.
    MenuRig() {
        GameObject& cam = world.make("Main Camera");
        cam.tag = "MainCamera";
        camera = &cam.addComponent<Camera>();
        // With centres at x -4 and 4 and boxes 3 wide, the selectors cover -5.5 to -2.5 and 2.5 to
        // 5.5, so a click on the centre of one cannot hit the other.
        endless = &world.make(gameTypeSelect::kEndlessSelector, {-4, 0, 10});
        endless->addComponent<BoxCollider>().size = {3, 3, 1};
        countdown = &world.make(gameTypeSelect::kCountdownSelector, {4, 0, 10});
        countdown->addComponent<BoxCollider>().size = {3, 3, 1};
        menu = &world.make("Menu");
        menu->addComponent<gameTypeSelect>();
        world.frame();
    }
    // Projects the object's centre through the menu camera, so the tests hold no pixel positions
    // of their own. The depth is dropped, so the object has to be in front of the camera.
    Vec2 screenSpotOf(const GameObject& o) const {
        Vec3 s = camera->worldToScreenPoint(o.transform().position());
        return {s.x, s.y};
    }
    // A press and release of the primary button at `p`, one frame each.
    void click(Vec2 p) {
        // The position is set before the button, so the frame that sees the press already has the
        // pointer in place.
        world.input().setPointerPosition(p);
        world.input().setButton(0, true);
        world.frame();
        // No frame runs after the release; the caller's next frame sees it. Frames counted after
        // click() are therefore frames after the press.
        world.input().setButton(0, false);
    }
    // Each accepted click adds a fade of its own to the menu object, so this counts the scene
    // changes under way.
    size_t fades() const { return menu->getComponents<fadeIn>().size(); }
};

TEST(MenuClick, EachSelectorFadesAndOpensItsSceneOneSecondLater) {
    struct Case {
        const char* selector;
        const char* scene;
    };
    for (const Case c :
         {Case{gameTypeSelect::kEndlessSelector, gameTypeSelect::kEndlessScene},
          Case{gameTypeSelect::kCountdownSelector, gameTypeSelect::kCountdownScene}}) {
        // A fresh world for each case, because the load ends the scene that the menu lives in.
        MenuRig rig;
        GameObject* target = rig.world.scene().find(c.selector);
        rig.click(rig.screenSpotOf(*target));
        EXPECT_EQ(rig.fades(), 1u) << c.selector;
        // At 60 frames a second, 59 frames after the press are just short of the one-second wait;
        // the single frame below completes it.
        rig.world.frames(59);
        EXPECT_TRUE(rig.world.loads().empty()) << "too early for " << c.selector;
        rig.world.frame();
        EXPECT_EQ(rig.world.loads(), std::vector<std::string>{c.scene});
    }
}

TEST(MenuClick, ClickOnNothingOrWithoutPressDoesNothing) {
    MenuRig rig;
    rig.click({2, 2});  // the sky in the top-left corner
    // Pointer over a selector with the button held from before: no press in this frame.
    rig.world.input().setButton(0, true);
    // The pointer is still at (2, 2) in this frame. It moves onto the selector only afterwards,
    // while the button stays down.
    rig.world.frame();
    rig.world.input().setPointerPosition(rig.screenSpotOf(*rig.endless));
    rig.world.frames(3);
    rig.world.input().setButton(0, false);
    // 90 frames are 1.5 s, longer than the one-second wait, so a load started by mistake would
    // have shown up by now.
    rig.world.frames(90);
    EXPECT_EQ(rig.fades(), 0u);
    EXPECT_TRUE(rig.world.loads().empty());
}

TEST(MenuClick, OtherObjectsAreIgnored) {
    MenuRig rig;
    // The backdrop has a collider too, so the click does hit something. A ray from the origin
    // through its centre is at y 6.25 when it reaches z 10, well above the selectors' top edge at
    // 1.5.
    GameObject& wall = rig.world.make("Backdrop", {0, 5, 8});
    wall.addComponent<BoxCollider>().size = {1, 1, 1};
    rig.world.frame();
    rig.click(rig.screenSpotOf(wall));
    rig.world.frames(90);
    EXPECT_EQ(rig.fades(), 0u);
    EXPECT_TRUE(rig.world.loads().empty());
}

TEST(MenuClick, TwoClicksWithinASecondLoadTheFirstScene) {
    MenuRig rig;
    rig.click(rig.screenSpotOf(*rig.endless));
    // 29 frames plus the frame inside the second click put the two presses 30 frames apart, half a
    // second.
    rig.world.frames(29);
    rig.click(rig.screenSpotOf(*rig.countdown));
    EXPECT_EQ(rig.fades(), 2u);
    // The first load is due 30 frames after the second press and the second one after 60, so 40
    // frames lie between them.
    rig.world.frames(40);
    EXPECT_EQ(rig.world.loads(), std::vector<std::string>{gameTypeSelect::kEndlessScene});
    // The second routine ended with the menu.
    rig.world.frames(60);
    EXPECT_EQ(rig.world.loads(), std::vector<std::string>{gameTypeSelect::kEndlessScene});
    EXPECT_EQ(rig.world.engine.routineCount(), 0u);
}

TEST(MenuCaptions, DrawnInOrderAtFractionsOfTheScreen) {
    // An odd size, so integer and float divisions differ.
    ModesWorld w(803, 451);
    w.make("Menu").addComponent<gameTypeSelect>();
    w.frame();
    const float W = 803, H = 451;
    const Color black = Color::black(), grey = Color::grey(), white = Color::white();
    struct Row {
        const char* text;
        int font;
        Color colour;
        Rect rect;
    };
    // 803 / 6 is an integer division and gives 133, not 133.83. The rows treat 451 / 20, 451 / 7
    // and 451 / 3 the same way (22, 64 and 150), while the divisors with a decimal part keep their
    // fractions.
    const float tx = W / 2.2f, lx = float(803 / 6), rx = W / 1.5f;
    // Each block of three lines comes twice: first in black or grey, then in white, moved by 2
    // pixels in the title and 1 in the selectors. The order matters, since the later white copy
    // has to cover the dark one and leave it as a shadow.
    const Row rows[] = {
        {"Welcome to", 30, black, {tx, float(451 / 20), 80, 20}},
        {"ROVANTIS", 30, black, {tx, float(451 / 7), 80, 20}},
        {"generator", 30, black, {tx, H / 4.5f, 80, 20}},
        {"Welcome to", 30, white, {tx - 2, float(451 / 20) - 2, 80, 20}},
        {"ROVANTIS", 30, white, {tx - 2, float(451 / 7) - 2, 80, 20}},
        {"generator", 30, white, {tx - 2, H / 4.5f - 2, 80, 20}},
        {"Endless", 40, grey, {lx, float(451 / 3), 100, 120}},
        {"RUN", 40, grey, {lx, H / 2.2f, 100, 120}},
        {"(click here)", 16, grey, {lx, H / 1.9f, 100, 120}},
        {"Endless", 40, white, {lx - 1, float(451 / 3) - 1, 100, 120}},
        {"RUN", 40, white, {lx - 1, H / 2.2f - 1, 100, 120}},
        {"(click here)", 16, white, {lx - 1, H / 1.9f - 1, 100, 120}},
        {"Eliminate", 40, grey, {rx, float(451 / 3), 100, 120}},
        {"RACE", 40, grey, {rx, H / 2.2f, 100, 120}},
        {"(click here)", 16, grey, {rx, H / 1.9f, 100, 120}},
        {"Eliminate", 40, white, {rx - 1, float(451 / 3) - 1, 100, 120}},
        {"RACE", 40, white, {rx - 1, H / 2.2f - 1, 100, 120}},
        {"(click here)", 16, white, {rx - 1, H / 1.9f - 1, 100, 120}},
    };
    auto labels = w.drawn().by("gameTypeSelect").labels();
    // Stops the test on a mismatch, because the loop uses the label index to read rows.
    ASSERT_EQ(labels.size(), std::size(rows));
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(labels[i].text, rows[i].text);
        EXPECT_EQ(labels[i].style.fontSize, rows[i].font);
        EXPECT_EQ(labels[i].style.alignment, TextAnchor::MiddleCenter);
        EXPECT_EQ(test::shown(labels[i]), rows[i].colour);
        EXPECT_EQ(labels[i].rect, rows[i].rect);
    }
}

TEST(BackKey, EscapeFadesAndLoadsTheMenuOneSecondLater) {
    ModesWorld w;
    GameObject& o = w.make("Back");
    o.addComponent<toMainMenu>();
    w.frames(5);
    EXPECT_EQ(o.getComponents<fadeIn>().size(), 0u);
    w.input().setKey(Key::Escape, true);
    w.frame();
    w.input().setKey(Key::Escape, false);
    EXPECT_EQ(o.getComponents<fadeIn>().size(), 1u);
    w.frames(59);
    EXPECT_TRUE(w.loads().empty());
    w.frame();
    EXPECT_EQ(w.loads(), std::vector<std::string>{"CarMenu"});
}

TEST(BackKey, HeldKeyCountsOnce) {
    ModesWorld w;
    GameObject& o = w.make("Back");
    o.addComponent<toMainMenu>();
    w.input().setKey(Key::Escape, true);
    w.frames(10);
    // If the held state counted instead of the press, there would be a fade for each held frame.
    EXPECT_EQ(o.getComponents<fadeIn>().size(), 1u);
}

TEST(Fade, OpacityGrowsByPointEightPerSecondAndStopsAtBlack) {
    ModesWorld w(640, 360);
    GameObject& o = w.make("Fader");
    fadeIn& f = o.addComponent<fadeIn>();
    EXPECT_EQ(f.opacity(), 0);
    w.frame();  // started and first pass in this frame
    EXPECT_NEAR(f.opacity(), 0.8f / 60, 1e-6f);
    // 30 passes in all, each adding 0.8 / 60, make 0.4.
    w.frames(29);
    EXPECT_NEAR(f.opacity(), 0.4f, 1e-4f);

    auto tex = w.drawn().by("fadeIn").textures();
    ASSERT_EQ(tex.size(), 1u);
    EXPECT_EQ(tex[0].rect, (Rect{0, 0, 640, 360}));
    EXPECT_EQ(tex[0].depth, -1000);
    EXPECT_NEAR(tex[0].tint.a, 0.4f, 1e-4f);
    EXPECT_EQ(tex[0].tint.r + tex[0].tint.g + tex[0].tint.b, 0);
    // Checked first, because two missing textures could also compare equal in the next line.
    ASSERT_TRUE(tex[0].texture);
    EXPECT_EQ(f.texture(), tex[0].texture);

    w.frames(45);  // 1.25 s in all: black
    EXPECT_NEAR(f.opacity(), 1.0f, 1e-4f);
    w.frames(30);
    // Without a limit, 105 passes would give 1.4. The exact comparison shows that the value is
    // held at 1 and does not drift around it.
    EXPECT_EQ(f.opacity(), 1.0f);
}

TEST(Fade, AboutPointEightOpaqueWhenTheMenuChangesScene) {
    ModesWorld w;
    GameObject& o = w.make("Back");
    o.addComponent<toMainMenu>();
    w.frame();
    w.input().setKey(Key::Escape, true);
    w.frame();
    w.frames(59);
    ASSERT_TRUE(w.loads().empty());
    fadeIn* f = o.getComponent<fadeIn>();
    ASSERT_NE(f, nullptr);
    // Read before the loading frame, because the fade belongs to the scene being left. 59 steps
    // give about 0.787, and the step added below makes 0.8; the tolerance is far smaller than one
    // step of 0.013, so a pass too many or too few fails.
    float before = f->opacity();
    w.frame();
    ASSERT_EQ(w.loads().size(), 1u);
    // The last pass before the load.
    EXPECT_NEAR(before + 0.8f / 60, 0.8f, 1e-3f);
}

TEST(Fade, MissingTextureDrawsNothingAndTheSceneStillChanges) {
    // The last argument leaves the fade texture out of the stub folder.
    ModesWorld w(1280, 720, false);
    GameObject& o = w.make("Back");
    o.addComponent<toMainMenu>();
    w.input().setKey(Key::Escape, true);
    w.frame();
    w.frames(30);
    fadeIn* f = o.getComponent<fadeIn>();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->texture());
    EXPECT_TRUE(w.drawn().by("fadeIn").textures().empty());
    // Together with the 30 frames above this makes 60 since the press, so the load comes on time
    // although the fade drew nothing.
    w.frames(30);
    EXPECT_EQ(w.loads(), std::vector<std::string>{"CarMenu"});
}

}  // namespace
}  // namespace rv

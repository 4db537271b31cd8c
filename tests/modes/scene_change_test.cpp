// A scene change the engine refuses: each mode's fade is taken back and its scene goes on.
#include <gtest/gtest.h>

#include <functional>

#include "modes/fade_in.h"
#include "modes/game_type_select.h"
#include "modes/gates.h"
#include "modes/modes_rig.h"
#include "modes/timer_count_down.h"
#include "modes/to_main_menu.h"
#include "platform/camera.h"
#include "platform/physics.h"

namespace rv {
namespace {

using test::ModesWorld;

// A menu camera looking along +z at the two selectors side by side.
GameObject& makeMenu(ModesWorld& w) {
    GameObject& cam = w.make("Main Camera");
    cam.tag = "MainCamera";
    cam.addComponent<Camera>();
    w.make(gameTypeSelect::kEndlessSelector, {-4, 0, 10}).addComponent<BoxCollider>().size = {3, 3,
                                                                                              1};
    w.make(gameTypeSelect::kCountdownSelector, {4, 0, 10}).addComponent<BoxCollider>().size = {3, 3,
                                                                                               1};
    GameObject& menu = w.make("Menu");
    menu.addComponent<gameTypeSelect>();
    // Lets the menu component start, so that it answers the first click.
    w.frame();
    return menu;
}

// Runs only the frame of the press; the release is seen in the caller's next frame. Neither the
// camera nor the selector is checked for null, so makeMenu has to come first.
void clickSelector(ModesWorld& w, const char* selector) {
    Vec3 spot = Camera::main(w.scene())->worldToScreenPoint(
        w.scene().find(selector)->transform().position());
    w.input().setPointerPosition({spot.x, spot.y});
    w.input().setButton(0, true);
    w.frame();
    w.input().setButton(0, false);
}

// Both fragments must be in the same line, so a refusal of some other scene does not count. The
// cast is there to reach the log of a const engine, whose lines are only read.
bool loggedRefusal(const Engine& e, const std::string& scene) {
    for (const std::string& line : const_cast<Engine&>(e).log().lines())
        if (line.find("cannot load scene") != std::string::npos &&
            line.find(scene + ".json") != std::string::npos)
            return true;
    return false;
}

// Accepts a full-screen texture from any component, so it also catches an overlay that outlives
// its fade.
bool blackOverlayDrawn(ModesWorld& w) {
    return !w.drawn().textures().fullScreen().empty();
}

TEST(RefusedSceneChange, FadeIsRemovedAndTheSceneGoesOn) {
    struct Case {
        const char* who;
        const char* target;
        // Builds the starter in the world, starts the change, and returns its object.
        std::function<GameObject&(ModesWorld&)> start;
        double loadAt;  // seconds after the start
    };
    const Case cases[] = {
        {"menu", gameTypeSelect::kCountdownScene,
         [](ModesWorld& w) -> GameObject& {
             GameObject& menu = makeMenu(w);
             clickSelector(w, gameTypeSelect::kCountdownSelector);
             return menu;
         },
         1},
        {"back key", toMainMenu::kMenuScene,
         [](ModesWorld& w) -> GameObject& {
             GameObject& o = w.make("BackKey");
             o.addComponent<toMainMenu>();
             w.frame();
             w.input().setKey(Key::Escape, true);
             w.frame();
             w.input().setKey(Key::Escape, false);
             return o;
         },
         1},
        {"countdown failure", timerCountDown::kMenuScene,
         [](ModesWorld& w) -> GameObject& {
             GameObject& o = w.make("gameScenario");
             // With a limit of zero the run is lost without any driving.
             o.addComponent<timerCountDown>().countDownInSeconds = 0;
             w.frames(2);  // fails in its second frame
             return o;
         },
         3},
        {"gate win", gatesScript::kWinScene,
         [](ModesWorld& w) -> GameObject& {
             GameObject& o = w.make("finish_gate(Clone)");
             gatesScript& gate = o.addComponent<gatesScript>();
             w.frame();
             // Called directly, so no car has to reach the gate. The argument is the delay in
             // seconds and has to agree with loadAt below.
             gate.loadScene(2.0f);
             return o;
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        ModesWorld w;
        // Keeps the expected refusals out of the test output; loggedRefusal still finds them in
        // the stored lines.
        w.engine.log().echo = false;
        w.breakScene(c.target);
        // Kept to show that a refused load leaves the same scene object in place, not a new copy
        // of it.
        Scene* before = &w.scene();
        // A Ref can be asked later whether the object still exists, which a plain pointer cannot.
        Ref<GameObject> host(&c.start(w));
        ASSERT_TRUE(host);
        // Stops 0.1 s before the load and then steps 0.1 s past it, so rounding seconds to whole
        // frames cannot move the load to the wrong side.
        w.seconds(c.loadAt - 0.1);
        // Without this check, a mode that never faded at all would pass the checks for a removed
        // fade.
        ASSERT_NE(w.scene().findComponent<fadeIn>(), nullptr) << "no fade before the load";
        EXPECT_TRUE(blackOverlayDrawn(w));
        w.seconds(0.2);

        EXPECT_TRUE(w.loads().empty());
        EXPECT_EQ(&w.scene(), before);
        EXPECT_TRUE(host);
        EXPECT_EQ(w.scene().findComponent<fadeIn>(), nullptr);
        EXPECT_FALSE(blackOverlayDrawn(w));
        EXPECT_TRUE(loggedRefusal(w.engine, c.target));
        // Two more seconds show that the fade does not come back and that the load is not tried
        // again with success.
        w.seconds(2);
        EXPECT_FALSE(blackOverlayDrawn(w));
        EXPECT_TRUE(w.loads().empty());
    }
}

TEST(RefusedSceneChange, NoOverlayEvenInTheFrameOfTheRefusal) {
    ModesWorld w;
    w.engine.log().echo = false;
    w.breakScene(toMainMenu::kMenuScene);
    GameObject& o = w.make("BackKey");
    o.addComponent<toMainMenu>();
    w.input().setKey(Key::Escape, true);
    w.frame();
    w.input().setKey(Key::Escape, false);
    // One frame short of the second, so the overlay is known to be drawn right up to the refusal.
    w.frames(59);
    ASSERT_TRUE(blackOverlayDrawn(w));
    w.frame();  // the load is asked for, and refused, in this frame
    ASSERT_TRUE(loggedRefusal(w.engine, toMainMenu::kMenuScene));
    // Looks at what the refusing frame itself drew. A last black frame would go unnoticed in the
    // test above, which looks about 0.1 s later.
    EXPECT_FALSE(blackOverlayDrawn(w));
}

TEST(RefusedSceneChange, TheMenuStillAnswersAndLoadsOnceTheSceneIsFixed) {
    ModesWorld w;
    w.engine.log().echo = false;
    w.breakScene(gameTypeSelect::kCountdownScene);
    GameObject& menu = makeMenu(w);
    clickSelector(w, gameTypeSelect::kCountdownSelector);
    w.seconds(1.5);
    ASSERT_TRUE(w.loads().empty());
    // With the first fade gone, the single fade counted after the next click can only be the new
    // one.
    EXPECT_TRUE(menu.getComponents<fadeIn>().empty());

    // Rewrites the scene file while the same world keeps running, so the second attempt has to
    // read it again and not remember the failure.
    w.repairScene(gameTypeSelect::kCountdownScene);
    clickSelector(w, gameTypeSelect::kCountdownSelector);
    EXPECT_EQ(menu.getComponents<fadeIn>().size(), 1u);
    w.seconds(1.1);
    EXPECT_EQ(w.loads(), std::vector<std::string>{gameTypeSelect::kCountdownScene});
}

TEST(RefusedSceneChange, OnlyTheRefusedLoadersFadeGoes) {
    // Two clicks half a second apart: the first one's scene is broken, the second one's is not.
    ModesWorld w;
    w.engine.log().echo = false;
    w.breakScene(gameTypeSelect::kEndlessScene);
    GameObject& menu = makeMenu(w);
    clickSelector(w, gameTypeSelect::kEndlessSelector);
    // The second press falls 30 frames after the first, so the loads are due at frames 60 and 90
    // counted from the first press.
    w.frames(29);
    clickSelector(w, gameTypeSelect::kCountdownSelector);
    ASSERT_EQ(menu.getComponents<fadeIn>().size(), 2u);
    fadeIn* second = menu.getComponents<fadeIn>()[1];
    // The count alone would still be 1 if the wrong fade were removed; this reference tells which
    // of the two is left.
    Ref<fadeIn> secondFade(second);
    // Reaches frame 61, one past the refused load and well before the second one.
    w.frames(31);  // one second after the first click: refused
    ASSERT_TRUE(w.loads().empty());
    ASSERT_TRUE(loggedRefusal(w.engine, gameTypeSelect::kEndlessScene));
    ASSERT_EQ(menu.getComponents<fadeIn>().size(), 1u);
    EXPECT_TRUE(secondFade);
    EXPECT_TRUE(blackOverlayDrawn(w));
    // Reaches frame 91, one past the second load, which the earlier refusal must not have
    // cancelled or delayed.
    w.frames(30);  // one second after the second click
    EXPECT_EQ(w.loads(), std::vector<std::string>{gameTypeSelect::kCountdownScene});
}

}  // namespace
}  // namespace rv

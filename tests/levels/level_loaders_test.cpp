// Level loaders: the random track, restart, web page and transition, their delays and the paused
// game, and the loader that moves on after some seconds.
#include "levels/level_loaders.h"

#include <gtest/gtest.h>

#include <set>

#include "levels/levels_rig.h"
#include "platform/audio_source.h"
#include "platform/content.h"
#include "platform/services.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace rv {
namespace {

using test::LevelsWorld;

// Steps a small scene frame by frame and judges the loading components by what the engine
// recorded: scenes asked for, sounds played, addresses opened, and transition copies in the scene.
// Loader builds a scene named Track with one speaker and one button, then runs a frame, so a test
// can click or call an operation straight away. Its extra text is spliced into the component's
// JSON behind urlName and so has to begin with a comma. Tests run frames before they read asked(),
// which counts from the last load() and so leaves out the scene the rig itself loaded.
struct Loader {
    LevelsWorld w;
    VrekLoadLevelrandom* loader = nullptr;
    UIButton* button = nullptr;

    explicit Loader(bool loadOnClick = false, std::string extra = "") {
        w.load(R"({"objects": [
          {"name": "Speaker", "components": [{"type": "AudioSource"}]},
          {"name": "Button", "components": [{"type": "UIButton"},
            {"type": "VrekLoadLevelrandom", "loadOnClick": )" +
                   std::string(loadOnClick ? "true" : "false") +
                   R"(, "soundLoad": "sounds/beep", "soundSource": "Speaker",
             "transition": "templates/transition", "urlName": "https://example.org/more")" +
                   extra + "}]}]}",
               "Track");
        loader = w.scene().find("Button")->getComponent<VrekLoadLevelrandom>();
        button = w.scene().find("Button")->getComponent<UIButton>();
        w.frame();
    }
    size_t transitions() { return w.scene().findAllByName("transition(Clone)").size(); }
    const std::vector<std::string>& urls() { return w.engine.services().urls().opened(); }
};

TEST(VrekLoadLevelrandom, AClickLoadsATrackOnlyWhenAskedTo) {
    Loader off(false);
    off.button->click();
    off.w.frames(3);
    EXPECT_TRUE(off.w.asked().empty());
    EXPECT_TRUE(off.w.played().empty());

    Loader on(true);
    on.button->click();
    EXPECT_TRUE(on.w.played().empty());  // no sound, no transition, no delay
    EXPECT_EQ(on.transitions(), 0u);
    on.w.frame();
    ASSERT_EQ(on.w.asked().size(), 1u);
    // Searching backwards from index 0 can match only at the very start, so this is a prefix test.
    // The track is drawn at random, so its full name is left open.
    EXPECT_EQ(on.w.asked()[0].rfind("VrekLevel", 0), 0u) << on.w.asked()[0];
}

// If the four tracks were equally likely, 60 draws would miss one of them about once in eight
// million series. The fixed seed makes the series the same on every run.
TEST(VrekLoadLevelrandom, ManyClicksReachEachOfTheFourTracksAndNothingElse) {
    std::set<std::string> seen;
    test::LevelAssets assets;
    // A plain World, because LevelsWorld fixes the seed at 1.
    test::World w(assets.assetsFolder(), 9);
    for (int i = 0; i < 60; ++i) {
        // The click in the previous round replaced the scene with a track, so the button has to be
        // built anew each time.
        w.loadSceneJson(R"({"objects": [{"name": "B", "components": [{"type": "UIButton"},
            {"type": "VrekLoadLevelrandom", "loadOnClick": true}]}]})");
        w.frame();
        w.scene().find("B")->getComponent<UIButton>()->click();
        w.frame();
    }
    int tracks = 0;
    for (auto& name : w.loads()) {
        if (name == "test") continue;  // the button's own scene, loaded by the test
        seen.insert(name);
        ++tracks;
    }
    // Each round records two loads, "test" and a track, so 60 here means that no click was lost
    // and none loaded twice.
    EXPECT_EQ(tracks, 60);
    EXPECT_EQ(seen,
              (std::set<std::string>{"VrekLevel1", "VrekLevel2", "VrekLevel3", "VrekLevel4"}));
    EXPECT_EQ(VrekLoadLevelrandom::Scenes.size(), 4u);
}

// With loadDelay 3 and frames of 0.25 s (exact in binary), when does each step happen?
TEST(VrekLoadLevelrandom, DelaysOfThreeSeconds) {
    constexpr float dt = 0.25f;
    // Times are in seconds of game time since the call; -1 stands for something that did not
    // happen while watching.
    struct Seen {
        double transition = -1, load = -1, url = -1;
    };
    // Notes the time at the end of the first frame in which each effect is visible, so a result is
    // a whole number of frames. The 24 frames cover 6 s, twice the longest delay used here.
    auto watch = [&](Loader& l, double start) {
        Seen s;
        for (int i = 0; i < 24; ++i) {
            l.w.frame(dt);
            double t = l.w.time().time - start;
            if (s.transition < 0 && l.transitions() > 0) s.transition = t;
            if (s.url < 0 && !l.urls().empty()) s.url = t;
            if (s.load < 0 && !l.w.asked().empty()) s.load = t;
        }
        return s;
    };
    {
        Loader l(false, R"(, "loadDelay": 3)");
        // The constructor has already run one frame, so the clock does not stand at zero and the
        // start has to be subtracted.
        double start = l.w.time().time;
        l.loader->LoadLevel();
        Seen s = watch(l, start);
        // The transition comes one second before the delay is over: 3 - 1 = 2 s, the eighth frame
        // of 0.25 s.
        EXPECT_DOUBLE_EQ(s.transition, 2.0);
        EXPECT_LT(s.load, 0);  // it loads nothing itself
        EXPECT_EQ(l.w.played().size(), 1u);
    }
    {
        Loader l(false, R"(, "loadDelay": 3)");
        double start = l.w.time().time;
        l.loader->RestartLevel();
        EXPECT_EQ(l.transitions(), 1u);  // at once
        Seen s = watch(l, start);
        // The restart waits for the full delay, twelve frames of 0.25 s, although its transition
        // was there from the start.
        EXPECT_DOUBLE_EQ(s.load, 3.0);
        EXPECT_EQ(l.w.asked(), std::vector<std::string>{"Track"});  // the scene it runs in
    }
    {
        Loader l(false, R"(, "loadDelay": 3)");
        double start = l.w.time().time;
        l.loader->LoadURL();
        Seen s = watch(l, start);
        EXPECT_DOUBLE_EQ(s.url, 3.0);
        EXPECT_EQ(l.urls(), std::vector<std::string>{"https://example.org/more"});
        EXPECT_EQ(l.w.events().back(), "VrekLoadLevelrandom.url");
    }
    {
        // The default delay of 1 shows the transition on the next frame.
        Loader l;
        double start = l.w.time().time;
        l.loader->LoadLevel();
        EXPECT_EQ(l.transitions(), 0u);
        Seen s = watch(l, start);
        // 1 - 1 leaves no time to wait, yet the copy is not made inside the call but in the frame
        // after it, at 0.25 s.
        EXPECT_DOUBLE_EQ(s.transition, dt);
    }
}

// The delays run on game time, which stands still at timeScale 0. Each of the three operations
// therefore sets the scale back to 1 itself, before its wait begins.
TEST(VrekLoadLevelrandom, APausedGameStillCompletesTheButtonsActions) {
    using Op = void (VrekLoadLevelrandom::*)();
    struct Case {
        const char* what;
        Op op;
    };
    const Case cases[] = {{"LoadURL", &VrekLoadLevelrandom::LoadURL},
                          {"LoadLevel", &VrekLoadLevelrandom::LoadLevel},
                          {"RestartLevel", &VrekLoadLevelrandom::RestartLevel}};
    for (const Case& c : cases) {
        Loader l;
        l.w.time().timeScale = 0;
        (l.loader->*c.op)();
        EXPECT_EQ(l.w.time().timeScale, 1) << c.what;
        // seconds() counts game time, so it returns only because the operation has ended the
        // pause. 1.5 s is enough for the default delay of 1 s.
        l.w.seconds(1.5);
        // The operations end differently: LoadURL opens an address, LoadLevel only shows the
        // transition, and RestartLevel loads a scene. Any one of these traces counts as done.
        bool done = !l.urls().empty() || !l.w.asked().empty() || l.transitions() > 0;
        EXPECT_TRUE(done) << c.what;
    }
    Loader l(true);
    l.w.time().timeScale = 0;
    l.button->click();
    // Unlike the three operations, a click that loads a track leaves the pause in place.
    EXPECT_EQ(l.w.time().timeScale, 0);
    l.w.frame();
    EXPECT_EQ(l.w.asked().size(), 1u);  // a load needs no game time
}

TEST(VrekLoadLevelrandom, MissingPiecesAreSkipped) {
    // No sound source, no transition: the sound and the transition are left out, the rest runs.
    Loader l;
    l.loader->soundSource = Ref<GameObject>();
    l.loader->transition = nullptr;
    l.loader->RestartLevel();
    l.loader->LoadLevel();
    l.w.seconds(1.2);
    EXPECT_TRUE(l.w.played().empty());
    EXPECT_EQ(l.transitions(), 0u);
    // The single load is the restart's; LoadLevel asks for no scene, with or without a transition.
    EXPECT_EQ(l.w.asked(), std::vector<std::string>{"Track"});
    // ShowTransition itself does not test for a template: nothing to copy, nothing copied.
    l.loader->ShowTransition();
    EXPECT_TRUE(l.w.engine.log().errors().empty());
}

TEST(VrekLoadLevelrandom, OnlyWebAddressesAreOpened) {
    test::LevelAssets assets;
    test::World w(assets.assetsFolder());
    // The third address has an accepted scheme but contains a space, so the scheme alone does not
    // decide.
    for (const char* bad :
         {"file:///etc/passwd", "javascript:alert(1)", "https://a b", "ftp://x"}) {
        try {
            w.loadSceneJson(std::string(R"({"objects": [{"name": "B", "components": [
                {"type": "VrekLoadLevelrandom", "urlName": ")") +
                            bad + R"("}]}]})");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ContentError& e) {
            // The error has to point at the field itself: first object, its only component,
            // urlName.
            EXPECT_NE(std::string(e.what()).find("/objects/0/components/0/urlName"),
                      std::string::npos)
                << e.what();
        }
    }
    // Set by code past the load check: refused at the opener, and the report says so.
    Loader l;
    l.loader->urlName = "file:///etc/passwd";
    l.loader->LoadURL();
    l.w.seconds(1.2);
    EXPECT_TRUE(l.urls().empty());
    EXPECT_EQ(l.w.events().back(), "VrekLoadLevelrandom.url refused");
}

// ---- loading after a time -----------------------------------------------------------------

TEST(LoadLevelAfterTime, LoadsOnTheFirstFrameStrictlyPastTheDelay) {
    // The JSON sets no delay, so the default of 10 s applies. Each row adds up to exactly 10 s (40
    // x 0.25, 80 x 0.125, 32 x 0.3125), which must not load yet; one more frame goes past it, for
    // example to 10.25 s.
    struct Case {
        float dt;
        int framesWithoutLoad;  // frames whose total is at most 10 s
    };
    // Frame lengths exact in binary and below the engine's longest frame (a third of a second).
    const Case cases[] = {{0.25f, 40}, {0.125f, 80}, {0.3125f, 32}};
    for (const Case& c : cases) {
        LevelsWorld w;
        w.load(R"({"objects": [{"name": "Later", "components": [
            {"type": "LoadLevelAfterTime", "sceneNameToLoad": "LevelComplete"}]}]})");
        // A frame of length zero adds nothing to the count, so the totals in the table stay exact.
        w.frame(0);  // starts it
        w.frames(c.framesWithoutLoad, c.dt);
        EXPECT_TRUE(w.asked().empty()) << c.dt;
        w.frame(c.dt);
        EXPECT_EQ(w.asked(), std::vector<std::string>{"LevelComplete"}) << c.dt;
    }
}

TEST(LoadLevelAfterTime, APausedGameNeverLoadsAndTheCountStartsWithEachScene) {
    LevelsWorld w;
    const std::string scene = R"({"objects": [{"name": "Later", "components": [
        {"type": "LoadLevelAfterTime", "delayBeforeLoading": 2, "sceneNameToLoad": "Track"}]}]})";
    w.load(scene);
    w.time().timeScale = 0;
    // 600 frames of 1/60 s would be 10 s, five times the delay, if the game were not paused.
    w.frames(600);
    EXPECT_TRUE(w.asked().empty());
    EXPECT_EQ(w.scene().find("Later")->getComponent<LoadLevelAfterTime>()->elapsed(), 0);
    w.time().timeScale = 1;
    w.seconds(1.5);
    w.load(scene);
    // Both stretches together make 3 s, more than the delay of 2 s, but the second scene has
    // counted only 1.5 s of its own. The 0.6 s that follow bring it to 2.1 s.
    w.seconds(1.5);
    EXPECT_TRUE(w.asked().empty());
    w.seconds(0.6);
    EXPECT_EQ(w.asked(), std::vector<std::string>{"Track"});
}

}  // namespace
}  // namespace rv

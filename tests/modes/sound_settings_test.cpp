// The menu's sound settings: pressing through the panel changes what is heard at once, keeps it
// for the next start, and the menu under the panel takes no press meant for it.
#include "modes/sound_settings.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "temp_dir.h"

namespace rv {
namespace {

// The menu in an engine whose preferences live in a folder, as the game's do between starts.
struct Menu {
    struct Frames {
        Engine engine;
        Scene& scene() { return engine.scene(); }
        Input& input() { return engine.input(); }
        void frame() { engine.frame(test::World::kFrame); }
        void seconds(double s) {
            for (int i = 0; i < int(s * 60); ++i) frame();
        }
    } w;
    soundSettings* panel = nullptr;
    explicit Menu(const std::filesystem::path& prefs, int width = 1280, int height = 720)
        : w{Engine(EngineConfig{RV_ASSETS_DIR, prefs, 1, width, height})} {
        w.engine.loadSceneNow("CarMenu");
        w.frame();
        panel = w.scene().findComponent<soundSettings>();
    }
    // A press and release in the middle of the named part, as a finger or the mouse gives it.
    bool press(const std::string& part) {
        GameObject* o = w.scene().find("SoundCanvas/" + part);
        if (!o || !o->getComponent<UIRect>()) return false;
        const Rect r = o->getComponent<UIRect>()->screenRect();
        w.input().setPointerPosition({r.x + r.width / 2, r.y + r.height / 2});
        w.input().setButton(0, true);
        w.frame();
        w.input().setButton(0, false);
        w.frame();
        return true;
    }
    std::string text(const std::string& part) {
        GameObject* o = w.scene().find("SoundCanvas/" + part);
        UIText* t = o ? o->getComponent<UIText>() : nullptr;
        return t ? t->text : "";
    }
};

TEST(SoundSettingsMenu, PressesChangeWhatIsHeardAndTheNextStartKeepsThem) {
    test::TempDir prefs;
    {
        Menu m(prefs.path());
        ASSERT_TRUE(m.panel);
        EXPECT_FALSE(m.panel->isOpen());
        ASSERT_TRUE(m.press("Open"));
        ASSERT_TRUE(m.panel->isOpen());
        EXPECT_EQ(m.text("Panel/Master/Value"), "Master 80 %");
        m.press("Panel/Master/Down");
        m.press("Panel/Master/Down");
        m.press("Panel/Engine/Down");
        m.press("Panel/Effects/Up");  // already at the top
        m.press("Panel/Mute");
        EXPECT_EQ(m.text("Panel/Master/Value"), "Master 60 %");
        EXPECT_EQ(m.text("Panel/Engine/Value"), "Engine 90 %");
        EXPECT_EQ(m.text("Panel/Effects/Value"), "Effects 100 %");
        EXPECT_EQ(m.text("Panel/Mute/Label"), "Sound: off");
        // Heard at once: the engine's sound has them now.
        EXPECT_EQ(m.w.engine.services().sound().settings(), (SoundSettings{0.6f, 0.9f, 1, true}));
        m.press("Panel/Done");
        EXPECT_FALSE(m.panel->isOpen());
    }
    Menu again(prefs.path());
    EXPECT_EQ(again.w.engine.services().sound().settings(), (SoundSettings{0.6f, 0.9f, 1, true}));
    again.press("Open");
    EXPECT_EQ(again.text("Panel/Master/Value"), "Master 60 %");
    EXPECT_EQ(again.text("Panel/Mute/Label"), "Sound: off");
}

TEST(SoundSettingsMenu, TheMenuUnderTheOpenPanelStepsAsideAndComesBack) {
    test::TempDir prefs;
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{540, 960}}) {
        Menu m(prefs.path(), w, h);
        ASSERT_TRUE(m.w.scene().find("countDown_Selector"));
        m.press("Open");
        EXPECT_EQ(m.w.scene().find("countDown_Selector"), nullptr) << w << "x" << h;
        EXPECT_EQ(m.w.scene().find("Menu"), nullptr) << "its captions and clicks are off";
        // Every press on the panel stays on the panel: no mode starts.
        for (const char* part : {"Panel/Master/Up", "Panel/Engine/Down", "Panel/Effects/Down", "Panel/Mute",
                                 "Panel/Mute", "Panel/Title", "Panel"})
            m.press(part);
        m.w.seconds(2);
        EXPECT_EQ(m.w.scene().name(), "CarMenu");
        m.press("Panel/Done");
        EXPECT_TRUE(m.w.scene().find("countDown_Selector"));
        EXPECT_TRUE(m.w.scene().find("Menu"));
    }
}

TEST(SoundSettingsMenu, StepsSnapToTheGridAndStayWithinTheirRange) {
    test::TempDir prefs;
    Menu m(prefs.path());
    m.panel->Open();
    struct Case {
        int percent, steps, expect;
    };
    for (const Case& c : {Case{75, 1, 80}, {75, -1, 70}, {0, -1, 0}, {100, 1, 100}, {95, 3, 100}, {5, -2, 0}}) {
        SoundSettings s;
        s.engine = float(c.percent) / 100;
        m.w.engine.services().sound().setSettings(s);
        m.panel->Open();  // reads what the sound has
        m.panel->Change("Engine", c.steps);
        EXPECT_EQ(int(std::lround(m.panel->settings().engine * 100)), c.expect) << c.percent << " by " << c.steps;
    }
    m.panel->Change("Nothing", 1);  // a row that does not exist changes nothing
}

}  // namespace
}  // namespace rv

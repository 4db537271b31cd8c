// Trigger props: who sets them off, what they do, and for how long.
#include "levels/trigger_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "levels/levels_rig.h"
#include "platform/audio_source.h"
#include "platform/content.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace rv {
namespace {

using test::LevelsWorld;

// ---- who counts as the car ----------------------------------------------------------------

struct Zones {
    // The world owns every object and component the pointers below refer to, so they are usable
    // only while it lives. A pointer to something destroyed must not be followed, which is why the
    // tests ask the scene for "Barrier" and "Message" by name once those may be gone.
    LevelsWorld w;
    GameObject* message = nullptr;
    GameObject* barrier = nullptr;
    GameObject* celebration = nullptr;
    ShowUI* show = nullptr;
    DestroyOnTrigger* destroy = nullptr;
    FinishLine* finish = nullptr;

    // Each prop sits on its own zone object and acts on a separate target, so the state of the
    // three targets tells which props reacted.
    Zones() {
        message = &w.make("Message");
        barrier = &w.make("Barrier");
        celebration = &w.make("Celebration");
        GameObject& zone = w.make("MessageZone");
        zone.addComponent<BoxCollider>().isTrigger = true;
        show = &zone.addComponent<ShowUI>();
        show->uiObject = Ref<GameObject>(message);
        GameObject& exit = w.make("BarrierZone");
        exit.addComponent<BoxCollider>().isTrigger = true;
        destroy = &exit.addComponent<DestroyOnTrigger>();
        destroy->objToDestroy = Ref<GameObject>(barrier);
        GameObject& line = w.make("Finish");
        line.addComponent<BoxCollider>().isTrigger = true;
        finish = &line.addComponent<FinishLine>();
        finish->animator = Ref<GameObject>(celebration);
        finish->onCreate();  // the reference was set after creation, as the loader sets it before
        // One frame lets the props start. After it the message and the celebration are switched
        // off, and the tests take that as their starting point.
        w.frame();
    }
    // Calls the handlers directly, without a physics step, so where the collider stands does not
    // matter. The barrier reacts to leaving, the other two to entering. The closing frame is
    // needed because a destroyed object goes away with the frame, not inside the call.
    void pass(Collider& c) {
        show->onTriggerEnter(c);
        destroy->onTriggerLeave(c);
        finish->onTriggerEnter(c);
        w.frame();
    }
};

TEST(TriggerProps, OnlyAColliderWhoseOwnObjectIsTaggedPlayerSetsThemOff) {
    struct Case {
        const char* what;
        bool acts;
    };
    const Case cases[] = {
        {"tagged Player", true},
        {"untagged child of the tagged car", false},
        {"tagged player (other case)", false},
        {"traffic car", false},
    };
    for (const Case& c : cases) {
        // A new world for each case: the acting case uses up the barrier and records an outcome,
        // and either would spoil the checks of the next one.
        Zones z;
        EXPECT_FALSE(z.message->activeSelf());
        EXPECT_FALSE(z.celebration->activeSelf());
        // The label also picks how the collider is built, so the strings in the table and in the
        // branches must match. A label that matches none ends up in the last branch as a traffic
        // car.
        std::string what = c.what;
        Collider* col = nullptr;
        if (what == "tagged Player") {
            col = &z.w.body("Chassis", "Player");
        } else if (what == "untagged child of the tagged car") {
            GameObject& car = z.w.make("Chassis");
            // The tag goes on the parent while the collider's own object stays "Untagged". Nothing
            // may react, which shows that the props do not search up the hierarchy for the tag.
            car.tag = "Player";
            col = &z.w.body("WheelFL", "Untagged", &car);
        } else if (what == "tagged player (other case)") {
            col = &z.w.body("Chassis", "player");
        } else {
            col = &z.w.body("traffic_car_sedan(Clone)", "Traffic");
        }
        z.pass(*col);
        EXPECT_EQ(z.message->activeSelf(), c.acts) << c.what;
        EXPECT_EQ(z.celebration->activeSelf(), c.acts) << c.what;
        // Compares two truths: the barrier is gone exactly when the case should act, so a barrier
        // wrongly removed fails as surely as one wrongly kept.
        EXPECT_EQ(z.w.scene().find("Barrier") == nullptr, c.acts) << c.what;
        EXPECT_EQ(z.w.engine.report().outcomes().size(), c.acts ? 1u : 0u) << c.what;
    }
}

// Real bodies through real trigger volumes: the engine hands over the car's own collider.
TEST(TriggerProps, ACarDrivenThroughTheZonesSetsEachOffOnce) {
    // The boxes lie along z in the order Gate, Zone, Bell, Line, which is not the order in the
    // JSON. The event list at the end therefore follows the drive and not the loading. The car
    // floats 0.1 m above the ground without gravity or drag, so its speed holds at 20 m/s.
    LevelsWorld w;
    w.load(R"({"objects": [
      {"name": "Ground", "components": [{"type": "BoxCollider", "size": [20, 1, 200], "center": [0, -0.5, 0]}]},
      {"name": "Msg", "components": [{"type": "UIText", "text": "SHARP BEND"}]},
      {"name": "Barrier", "position": [0, 1, -30]},
      {"name": "Party", "position": [0, 1, 60]},
      {"name": "Zone", "position": [0, 1, 20],
       "components": [{"type": "BoxCollider", "isTrigger": true, "size": [10, 4, 4]},
                      {"type": "ShowUI", "uiObject": "Msg"}]},
      {"name": "Gate", "position": [0, 1, 5],
       "components": [{"type": "BoxCollider", "isTrigger": true, "size": [10, 4, 2]},
                      {"type": "DestroyOnTrigger", "objToDestroy": "Barrier"}]},
      {"name": "Line", "position": [0, 1, 50],
       "components": [{"type": "BoxCollider", "isTrigger": true, "size": [10, 4, 2]},
                      {"type": "FinishLine", "animator": "Party"}]},
      {"name": "Bell", "position": [0, 1, 35],
       "components": [{"type": "BoxCollider", "isTrigger": true, "size": [10, 4, 2]},
                      {"type": "AudioSource"},
                      {"type": "PlaySound", "SoundToPlay": "sounds/beep", "Volume": 0.7}]},
      {"name": "Car", "tag": "Player", "position": [0, 0.6, 0],
       "components": [{"type": "RigidBody", "mass": 1000, "useGravity": false, "drag": 0, "freezeRotation": true},
                      {"type": "BoxCollider", "size": [1.8, 1, 4]}]}
    ]})");
    GameObject* msg = w.scene().find("Msg");  // found while still active
    // ShowUI hides its message during this first frame, before the car has moved.
    w.frame();
    EXPECT_FALSE(msg->activeSelf());
    // The car's box is 4 m long, so its nose starts at z = 2 and its tail at z = -2. The tail
    // leaves the Gate at z = 6 after 0.4 s, and the nose reaches the Zone at 18 after 0.8 s, the
    // Bell at 34 after 1.6 s and the Line at 49 after 2.35 s.
    w.scene().find("Car")->getComponent<RigidBody>()->setVelocity({0, 0, 20});
    // Four seconds carry the car 80 m, well beyond the Line, yet end before the message is due to
    // go, five seconds after the entry at 0.8 s.
    w.seconds(4);
    EXPECT_EQ(w.scene().find("Barrier"), nullptr);
    ASSERT_EQ(w.played().size(), 1u);
    EXPECT_FLOAT_EQ(w.played()[0].volume, 0.7f);
    ASSERT_EQ(w.engine.report().outcomes().size(), 1u);
    EXPECT_EQ(w.engine.report().outcomes()[0].text, "FINISH");
    EXPECT_NEAR(w.engine.report().outcomes()[0].time, 2.35, 0.05);  // the nose 47 m on at 20 m/s
    std::vector<std::string> want{"DestroyOnTrigger.destroyed", "ShowUI.shown", "PlaySound.sound",
                                  "FinishLine.finish"};
    // Comparing the whole list checks the order and also that no prop fired twice. The Gate comes
    // first although it waits for the exit, since the tail clears it before the nose gets to the
    // Zone.
    EXPECT_EQ(w.events(), want);
}

// ---- the message zone ---------------------------------------------------------------------

TEST(ShowUI, TheMessageAndTheZoneGoFiveSecondsAfterTheFirstEntryNotLater) {
    // The first entry is at 0 s and the second at 3 s. The checks at 4.95 s and 5.05 s bracket the
    // five-second mark; a wait restarted by the second entry would keep both objects until 8 s.
    Zones z;
    Collider& car = z.w.body("Chassis", "Player");
    z.show->onTriggerEnter(car);
    EXPECT_TRUE(z.message->activeSelf());
    z.w.seconds(3);
    z.show->onTriggerEnter(car);  // back in again: the first five seconds still hold
    z.w.seconds(1.95);
    EXPECT_NE(z.w.scene().find("Message"), nullptr);
    EXPECT_NE(z.w.scene().find("MessageZone"), nullptr);
    z.w.seconds(0.1);
    EXPECT_EQ(z.w.scene().find("Message"), nullptr);
    EXPECT_EQ(z.w.scene().find("MessageZone"), nullptr);
    EXPECT_EQ(z.w.engine.routineCount(), 0u);  // the second wait went with the zone
}

TEST(ShowUI, WaitsInScaledTime) {
    Zones z;
    z.show->onTriggerEnter(z.w.body("Chassis", "Player"));
    // With game time stopped, 600 frames are ten seconds of real time, twice the wait, and the
    // message must still be there.
    z.w.time().timeScale = 0;
    z.w.frames(600);
    EXPECT_NE(z.w.scene().find("Message"), nullptr);
    // At double speed each frame of 1/60 s counts as 1/30 s. 148 frames give 4.93 s and three more
    // give 5.03 s, just past the wait.
    z.w.time().timeScale = 2;
    z.w.frames(148);  // 4.93 s of game time
    EXPECT_NE(z.w.scene().find("Message"), nullptr);
    z.w.frames(3);
    EXPECT_EQ(z.w.scene().find("Message"), nullptr);
}

// The uiObject reference is left empty. Six seconds is longer than the usual wait, so the zone
// still being there shows that the entry did not start the countdown that would remove it.
TEST(ShowUI, WithoutAMessageObjectNothingHappens) {
    LevelsWorld w;
    GameObject& zone = w.make("Zone");
    auto& s = zone.addComponent<ShowUI>();
    w.frame();
    s.onTriggerEnter(w.body("Chassis", "Player"));
    w.seconds(6);
    EXPECT_NE(w.scene().find("Zone"), nullptr);
    EXPECT_TRUE(w.engine.log().errors().empty());
}

// ---- barrier and finish -------------------------------------------------------------------

TEST(DestroyOnTrigger, TheFirstExitRemovesTheObjectLaterOnesFindItGone) {
    // Three exits meet the barrier in three states: present, marked for destruction, and gone.
    // Just the first may log an event, so the prop has to cope with a reference whose object no
    // longer exists.
    Zones z;
    Collider& car = z.w.body("Chassis", "Player");
    z.destroy->onTriggerLeave(car);
    z.destroy->onTriggerLeave(car);  // in the same frame: it is already on its way
    z.w.frame();
    z.destroy->onTriggerLeave(car);
    z.w.frame();
    EXPECT_EQ(z.w.scene().find("Barrier"), nullptr);
    const std::vector<std::string> events = z.w.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "DestroyOnTrigger.destroyed"), 1);
    EXPECT_NE(z.w.scene().find("BarrierZone"), nullptr);  // the zone itself stays
}

TEST(FinishLine, SwitchesItsObjectOnOnceAndKeepsItOn) {
    Zones z;
    Collider& car = z.w.body("Chassis", "Player");
    z.finish->onTriggerEnter(car);
    // The second entry must neither switch the celebration back off nor report another outcome.
    z.finish->onTriggerEnter(car);
    z.w.frames(3);
    EXPECT_TRUE(z.celebration->activeSelf());
    EXPECT_EQ(z.w.engine.report().outcomes().size(), 1u);
}

// ---- the one-time sound -------------------------------------------------------------------

struct Bell {
    LevelsWorld w;
    GameObject* host = nullptr;
    PlaySound* sound = nullptr;

    // Leaving out the source gives a PlaySound with nothing to play through. When there is one it
    // is added first, so it is already on the object whenever PlaySound looks for it.
    explicit Bell(bool withSource = true, float volume = 0.5f) {
        host = &w.make("Bell");
        if (withSource) host->addComponent<AudioSource>();
        sound = &host->addComponent<PlaySound>();
        sound->SoundToPlay = w.engine.resources().loadAudio("sounds/beep");
        sound->Volume = volume;
        // The frame lets PlaySound start with its clip and volume already set.
        w.frame();
    }
};

TEST(PlaySound, AnyBodyPlaysItAndOnlyTheFirstTime) {
    Bell b;
    ASSERT_NE(b.sound->SoundToPlay, nullptr);
    ASSERT_NE(b.sound->audioSource(), nullptr);
    // Unlike the other props, this one does not ask for the Player tag: the untagged van uses up
    // the single play, and the player's car that follows is met with silence.
    b.sound->onTriggerEnter(b.w.body("traffic_car_van(Clone)", "Untagged"));
    b.sound->onTriggerEnter(b.w.body("Chassis", "Player"));
    ASSERT_EQ(b.w.played().size(), 1u);
    EXPECT_EQ(b.w.played()[0].clip, "sounds/beep");
    EXPECT_FLOAT_EQ(b.w.played()[0].volume, 0.5f);
    EXPECT_TRUE(b.sound->alreadyPlayed);
}

TEST(PlaySound, EdgeSettings) {
    struct Case {
        const char* what;
        bool source;
        float volume;
        // The value given to alreadyPlayed before the entry, as if the sound had been used
        // earlier.
        bool preset;
        size_t plays;
        bool playedAfter;
    };
    const Case cases[] = {
        {"volume 0 plays silently and counts", true, 0.0f, false, 1, true},
        {"preset played stays silent", true, 1.0f, true, 0, true},
        {"no audio source: nothing, not counted", false, 1.0f, false, 0, false},
    };
    for (const Case& c : cases) {
        Bell b(c.source, c.volume);
        // Set after the constructor's frame, so starting up cannot overwrite it.
        b.sound->alreadyPlayed = c.preset;
        b.sound->onTriggerEnter(b.w.body("Chassis", "Player"));
        ASSERT_EQ(b.w.played().size(), c.plays) << c.what;
        // The one case that plays has volume 0, hence the fixed expectation. A silent play is
        // still recorded and still counts as the one play.
        if (c.plays) {
            EXPECT_EQ(b.w.played()[0].volume, 0.0f) << c.what;
        }
        EXPECT_EQ(b.sound->alreadyPlayed, c.playedAfter) << c.what;
    }
}

// Five calls leave four records. The source's volume is multiplied by the call's scale and the
// product is then held to 0..1: 0.5 * 1 = 0.5, and 0.5 * 4 = 2 becomes 1. A scale that is not a
// number gives 0, a null clip leaves no record, and a muted source records a play at 0.
TEST(AudioSource, OneShotsOverlapAndTheirVolumeStaysInRange) {
    LevelsWorld w;
    auto& a = w.make("Speaker").addComponent<AudioSource>();
    AudioRef clip = w.engine.resources().loadAudio("sounds/beep");
    a.volume = 0.5f;
    a.PlayOneShot(clip, 1);
    a.PlayOneShot(clip, 4);
    a.PlayOneShot(clip, std::nanf(""));
    a.PlayOneShot(nullptr, 1);
    a.mute = true;
    a.PlayOneShot(clip, 1);
    std::vector<float> volumes;
    for (auto& p : w.played()) volumes.push_back(p.volume);
    EXPECT_EQ(volumes, (std::vector<float>{0.5f, 1.0f, 0.0f, 0.0f}));
}

// ---- the rotating obstacle ----------------------------------------------------------------

TEST(RotationObstacle, TurnsAboutItsOwnAxesAtSpeedTimesScaledTime) {
    // Still has no targetRotation and so must not turn. Spinner leaves the speed at its default,
    // which makes 90 into 900 degrees per second. Tilted sets the speed to 1 and turns at 90 per
    // second.
    LevelsWorld w;
    w.load(R"({"objects": [
      {"name": "Still", "components": [{"type": "RotationObstacle"}]},
      {"name": "Spinner", "components": [{"type": "RotationObstacle", "targetRotation": [0, 90, 0]}]},
      {"name": "Tilted", "rotation": [0, 0, 90],
       "components": [{"type": "RotationObstacle", "targetRotation": [0, 90, 0], "rotationSpeed": 1}]}
    ]})");
    Transform& still = w.scene().find("Still")->transform();
    Transform& spin = w.scene().find("Spinner")->transform();
    Transform& tilted = w.scene().find("Tilted")->transform();
    w.frame(0);          // starts them
    w.frames(6, 0.01f);  // 0.06 s: 54 degrees at 900 per second
    EXPECT_NEAR(math::deltaAngle(0, spin.eulerAngles().y), 54, 1e-2);
    EXPECT_NEAR(spin.eulerAngles().x, 0, 1e-3);
    EXPECT_NEAR(Vec3::distance(still.forward(), Vec3{0, 0, 1}), 0, 1e-6f);
    // Its own up is world -x (rolled 90 degrees); turning about it keeps that axis and moves
    // forward within the plane across it.
    Vec3 up = tilted.up();
    EXPECT_NEAR(Vec3::distance(up, Vec3{-1, 0, 0}), 0, 1e-4f);
    EXPECT_NEAR(tilted.forward().x, 0, 1e-4f);
    // In 0.06 s Tilted turns 5.4 degrees, which moves forward.y by about 0.094. The absolute value
    // leaves the direction of the turn open.
    EXPECT_GT(std::fabs(tilted.forward().y), 0.05f);

    // Stopped game time must stop the turning, however many frames run.
    Quat before = spin.rotation();
    w.time().timeScale = 0;
    w.frames(30);
    EXPECT_NEAR(Quat::angle(before, spin.rotation()), 0, 1e-4f);
}

// ---- the cheering label -------------------------------------------------------------------

TEST(PositiveTextDisplay, PicksOneOfItsMessagesOnceAtCreation) {
    std::set<std::string> seen;
    // The choice depends on the world's seed, so these 40 fixed seeds give the same picks on every
    // run. Together they have to reach all three messages.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        test::LevelAssets assets;
        test::World w(assets.assetsFolder(), seed);
        w.loadSceneJson(R"({"objects": [{"name": "Cheer", "components": [
            {"type": "UIText", "text": "placeholder"},
            {"type": "PositiveTextDisplay", "positiveMessageList": ["GO GO GO", "NICE", "<b>YES</b>"]}]}]})");
        auto* text = w.scene().find("Cheer")->getComponent<UIText>();
        // Read before a frame has run, so the pick must already have replaced the placeholder
        // during loading. The frames that follow show it is not drawn again.
        std::string first = text->text;
        w.frames(5);
        EXPECT_EQ(text->text, first);
        seen.insert(first);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"GO GO GO", "NICE", "<b>YES</b>"}));
}

TEST(PositiveTextDisplay, OneMessageIsAlwaysShownAndNoneIsRefused) {
    // With one message to choose from, the seed must make no difference.
    for (uint64_t seed : {1u, 2u, 77u}) {
        test::LevelAssets assets;
        test::World w(assets.assetsFolder(), seed);
        w.loadSceneJson(R"({"objects": [{"name": "Cheer", "components": [{"type": "UIText"},
            {"type": "PositiveTextDisplay", "positiveMessageList": ["WELL DONE"]}]}]})");
        EXPECT_EQ(w.scene().find("Cheer")->getComponent<UIText>()->text, "WELL DONE");
    }
    LevelsWorld w;
    // An empty list leaves nothing to pick, so loading has to throw. The error must give the JSON
    // path: component 1, because UIText is component 0.
    try {
        w.load(R"({"objects": [{"name": "Cheer", "components": [{"type": "UIText"},
            {"type": "PositiveTextDisplay"}]}]})");
        ADD_FAILURE() << "an empty list was accepted";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("/objects/0/components/1/positiveMessageList"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace rv

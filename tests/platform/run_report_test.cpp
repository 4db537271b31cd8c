// The run report: outcomes and events stamped with the game time, scene and reporter; counters;
// followed objects counted while alive and as their scene ended, across scene changes.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/run_report.h"

namespace rv {
namespace {

// An empty component is enough here: report() comes from Component, and the tests read what it
// wrote through engine.report(), so both must reach the same RunReport.
struct Reporter : Component {};

TEST(RunReport, OutcomesAndEventsCarryTimeSceneAndReporter) {
    test::World w;
    // The second argument is the name the scene is loaded under, and it is what an outcome later
    // carries as its scene. The nested child makes the reporter's path "rig/gate" differ from its
    // bare name "gate".
    w.loadSceneJson(R"({"objects": [{"name": "rig", "children": [{"name": "gate"}]}]})", "track");
    auto& c = w.add<Reporter>(*w.scene().find("rig/gate"));
    w.seconds(0.5);
    c.report().outcome("WIN !");
    c.report().event(c, "crossed", "lap 1");
    RunReport& r = w.engine.report();
    ASSERT_EQ(r.outcomes().size(), 1u);
    EXPECT_EQ(r.outcomes()[0].text, "WIN !");
    EXPECT_NEAR(r.outcomes()[0].time, 0.5, 1e-3);
    EXPECT_EQ(r.outcomes()[0].scene, "track");
    ASSERT_EQ(r.events().size(), 1u);
    EXPECT_EQ(r.events()[0].object, "rig/gate");
    EXPECT_EQ(r.events()[0].component, c.typeName());
    EXPECT_EQ(r.events()[0].event, "crossed");
    EXPECT_EQ(r.events()[0].detail, "lap 1");
}

// The win flag comes from comparing the outcome's text with the winningOutcome of the scene it was
// reported in. "WIN !" is therefore a win in one scene and not in another that declares "FINISH".
TEST(RunReport, AnOutcomeIsAWinWhereItsSceneDeclaresIt) {
    struct Case {
        const char* settings;
        const char* outcome;
        bool win;
    } cases[] = {
        {R"({"winningOutcome": "FINISH"})", "FINISH", true},
        {R"({"winningOutcome": "FINISH"})", "WIN !", false},
        {R"({"winningOutcome": "WIN !"})", "WIN !", true},
        {R"({"fog": true})", "WIN !", false},  // a scene that declares nothing has no win
    };
    for (const Case& c : cases) {
        // A new world per case keeps the list at one outcome, so index 0 is the one this case
        // reported.
        test::World w;
        w.loadSceneJson(std::string(R"({"objects": [{"name": "gate"}], "settings": )") + c.settings + "}", "s");
        auto& g = w.add<Reporter>(*w.scene().find("gate"));
        g.report().outcome(c.outcome);
        ASSERT_EQ(w.engine.report().outcomes().size(), 1u);
        EXPECT_EQ(w.engine.report().outcomes()[0].win, c.win) << c.settings << " " << c.outcome;
    }
}

// A figure is keyed by its name and the scene load together. Three calls under one name leave two
// entries: 12 for the first load, which replaced 10, and 30 for the second.
TEST(RunReport, FiguresBelongToTheSceneLoadTheyWereMeasuredIn) {
    test::World w;
    w.loadSceneJson(R"({"objects": [{"name": "a"}]})", "first");
    RunReport& r = w.engine.report();
    r.figure("time", 10);
    r.figure("time", 12);  // measured again: replaces
    w.loadSceneJson(R"({"objects": [{"name": "a"}]})", "second");
    r.figure("time", 30);
    ASSERT_EQ(r.figures().size(), 2u);
    // Counted back from the end, so the test does not depend on how many loads the world had
    // before these two. With three loads in the list, for example, the first of this test's pair
    // is index 1 and the second is index 2.
    const size_t firstLoad = w.engine.sceneLoads().size() - 2;
    EXPECT_EQ(r.figures()[0].load, firstLoad);
    EXPECT_EQ(r.figures()[0].value, 12);
    EXPECT_EQ(r.figures()[1].load, firstLoad + 1);
    EXPECT_EQ(r.figures()[1].value, 30);
}

TEST(RunReport, CountersAddAndSet) {
    test::World w;
    RunReport& r = w.engine.report();
    EXPECT_FALSE(r.has("tiles"));
    // The second argument is only the answer for a counter that does not exist yet. It is not
    // stored, or the two adds below would end at 2 instead of 3.
    EXPECT_EQ(r.counter("tiles", -1), -1);
    r.add("tiles");
    r.add("tiles", 2);
    r.set("distance", 12.5);
    r.set("distance", 14);
    EXPECT_EQ(r.counter("tiles"), 3);
    EXPECT_EQ(r.counter("distance"), 14);
    EXPECT_EQ(r.counters().size(), 2u);
}

TEST(RunReport, FollowedObjectsCountWhileAliveAndAsTheirSceneEnded) {
    test::World w;
    w.loadSceneJson(R"({"objects": []})", "road");
    RunReport& r = w.engine.report();
    std::vector<GameObject*> tiles;
    for (int i = 0; i < 3; ++i) {
        tiles.push_back(&w.make("tile"));
        r.track(*tiles.back(), "road");
        r.track(*tiles.back(), "road");  // twice is once
    }
    EXPECT_EQ(r.alive("road"), 3);
    w.scene().destroy(*tiles[0]);
    EXPECT_EQ(r.alive("road"), 2);  // going at the end of the frame already counts as gone
    w.frame();
    EXPECT_EQ(r.alive("road"), 2);
    // The next scene has no road: the count as the road scene ended is kept.
    w.loadSceneJson(R"({"objects": []})", "menu");
    EXPECT_EQ(r.alive("road"), 0);
    EXPECT_EQ(r.aliveAtLastSceneEnd("road"), 2);
    // Ending the menu scene, where no "road" object was ever followed, must not overwrite the kept
    // 2 with a 0.
    r.sceneEnding();
    EXPECT_EQ(r.aliveAtLastSceneEnd("road"), 2);
}

// Each pass destroys its object and runs a frame, so tracks of dead objects would pile up to 1000
// unless the report drops them. The bound of 64 leaves room for dropping them in batches.
TEST(RunReport, ALongRunKeepsOnlyTheLiveTracks) {
    test::World w;
    RunReport& r = w.engine.report();
    uint64_t lastId = 0;
    for (int i = 0; i < 1000; ++i) {
        GameObject& o = w.make("car");
        r.track(o, "traffic");
        // Read straight after track(), while the new entry is still the last one in the list.
        lastId = r.tracks().back().id;
        w.scene().destroy(o);
        w.frame();
    }
    EXPECT_LE(r.tracks().size(), 64u);
    EXPECT_EQ(lastId, 1000u);  // ids are never reused
    EXPECT_EQ(r.alive("traffic"), 0);
}

}  // namespace
}  // namespace rv

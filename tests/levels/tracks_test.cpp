// The four track scenes as shipped: what each holds, and a headless lap with the autopilot through
// `rovantis run`, whose report must show every kind of prop acting and the way to the result
// screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "fixture.h"
#include "levels/level_loaders.h"
#include "levels/minimap.h"
#include "levels/trigger_props.h"
#include "platform/audio_source.h"
#include "platform/physics.h"
#include "platform/terrain.h"
#include "platform/ui.h"
#include "run_command.h"
#include "soilgrid/indicate_soilgrid.h"
#include "strewer/strewer_line.h"
#include "strewer/strewer_road.h"

namespace rv {
namespace {

TEST(TrackScenes, EachIsAClosedLaidTrackWithEveryPropAndTheWayOn) {
    std::set<double> lengths;
    for (const char* name : VrekLoadLevelrandom::Scenes) {
        SCOPED_TRACE(name);
        test::World w;
        w.engine.loadSceneNow(name);
        w.frame();
        Scene& s = w.scene();
        auto* line = s.findComponent<StrewerLine>();
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->closed());
        auto* road = s.findComponent<StrewerRoad>();
        ASSERT_NE(road, nullptr);
        EXPECT_GT(road->path().length, 900);
        lengths.insert(std::round(road->path().length));
        EXPECT_FALSE(Terrain::activeTerrains(s).empty());
        GameObject* car = s.findWithTag("Player");
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->transform().root().object().name(), "player_vehicle");
        // On the asphalt of the start line.
        Vec3 c, t;
        road->path().at(0, c, t);
        EXPECT_LT(Vec3::distance(Vec3{c.x, 0, c.z}, Vec3{car->transform().position().x, 0,
                                                         car->transform().position().z}),
                  8);

        EXPECT_FALSE(s.findComponents<RotationObstacle>().empty());
        EXPECT_GE(s.findComponents<ShowUI>().size(), 3u);  // the cheer and the bends
        EXPECT_FALSE(s.findComponents<DestroyOnTrigger>().empty());
        EXPECT_FALSE(s.findComponents<PlaySound>().empty());
        // The cheer at the start is the message of the zone the car starts in, hidden until then.
        bool cheer = false;
        for (ShowUI* z : s.findComponents<ShowUI>())
            if (GameObject* m = z->uiObject.get())
                cheer |= m->getComponent<PositiveTextDisplay>() != nullptr;
        EXPECT_TRUE(cheer);
        auto finishes = s.findComponents<FinishLine>();
        ASSERT_EQ(finishes.size(), 1u);
        GameObject* party = finishes[0]->animator.get();
        ASSERT_NE(party, nullptr);
        EXPECT_FALSE(party->activeSelf());
        auto* later = party->getComponent<LoadLevelAfterTime>();
        ASSERT_NE(later, nullptr);

        auto* map = s.findComponent<Minimap>();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->player.get(), car);
        ASSERT_NE(map->playerIcon.get(), nullptr);
        EXPECT_TRUE(map->playerIcon->object().activeSelf());
        // The whole track lies inside the minimap's area.
        for (const Vec3& p : road->path().points) {
            EXPECT_TRUE(p.x > map->minPos.x && p.x < map->maxPos.x && p.z > map->minPos.y &&
                        p.z < map->maxPos.y);
            if (HasFailure()) break;
        }
        auto* ground = s.findComponent<IndicateSoilgrid>();
        ASSERT_NE(ground, nullptr);
        EXPECT_EQ(ground->outText->text, "RACETARMAC");  // on the start line

        auto* restart = s.find("Canvas/Restart");
        ASSERT_NE(restart, nullptr);
        EXPECT_NE(restart->getComponent<UIButton>(), nullptr);
        EXPECT_NE(restart->getComponent<VrekLoadLevelrandom>(), nullptr);
    }
    EXPECT_EQ(lengths.size(), 4u);  // four different lengths
}

TEST(TrackScenes, TheMenuAndTheResultScreenLeadToTheTracks) {
    test::World w;
    w.engine.loadSceneNow("CarMenu");
    GameObject* selector = w.scene().find("track_Selector");
    ASSERT_NE(selector, nullptr);
    auto* load = selector->getComponent<VrekLoadLevelrandom>();
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->loadOnClick);
    w.frame();
    selector->getComponent<UIButton>()->click();
    w.frame();
    ASSERT_EQ(w.loads().size(), 2u);
    EXPECT_EQ(w.loads()[1].rfind("VrekLevel", 0), 0u);

    w.engine.loadSceneNow("LevelComplete");
    w.frame();
    GameObject* web = w.scene().find("TrackButtons/WebPage");
    ASSERT_NE(web, nullptr);
    web->getComponent<UIButton>()->click();
    w.seconds(1.1);
    ASSERT_EQ(w.engine.services().urls().opened().size(), 1u);
    EXPECT_EQ(w.engine.services().urls().opened()[0].rfind("https://", 0), 0u);
    EXPECT_EQ(w.engine.services().sound().played().size(), 1u);
    w.scene().find("TrackButtons/NextTrack")->getComponent<UIButton>()->click();
    w.frame();
    EXPECT_EQ(w.loads().back().rfind("VrekLevel", 0), 0u);
}

TEST(TrackRun, TheAutopilotFinishesALapAndEveryPropActs) {
    auto r = test::runCommand(std::string(RV_BINARY) +
                              " run VrekLevel1 --autopilot --seconds 60 --quiet --json");
    ASSERT_EQ(r.code, 0) << r.out;
    auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(j["outcome"], "FINISH");
    std::set<std::string> acted;
    double finish = -1;
    for (auto& e : j["events"]) {
        acted.insert(e["component"].get<std::string>() + "." + e["event"].get<std::string>());
        if (e["event"] == "finish") finish = e["time"];
    }
    for (const char* kind : {"ShowUI.shown", "DestroyOnTrigger.destroyed", "PlaySound.sound",
                             "FinishLine.finish", "PositiveTextDisplay.message"})
        EXPECT_TRUE(acted.count(kind)) << kind;
    ASSERT_GT(finish, 20);
    ASSERT_EQ(j["sceneLoads"].size(), 2u);
    EXPECT_EQ(j["sceneLoads"][1]["name"], "LevelComplete");
    // The celebration's loader moves on once more than 3 s have passed.
    EXPECT_NEAR(j["sceneLoads"][1]["gameTime"].get<double>() - finish, 3.0, 0.05);
    EXPECT_TRUE(j["errors"].empty());
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// Every track, driven by the autopilot alone, to its finish line: a track has no traffic, so one
// seed tells. The bound is well over each lap's time, short of a lap with a long detour.
TEST(TrackRun, TheAutopilotDrivesEveryTrackToItsFinish) {
    struct Case {
        const char* scene;
        double within;  // seconds
    };
    const Case cases[] = {
        {"VrekLevel1", 45}, {"VrekLevel2", 50}, {"VrekLevel3", 60}, {"VrekLevel4", 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        auto r = test::runCommand(std::string(RV_BINARY) + " run " + c.scene +
                                  " --autopilot --seconds 90 --quiet --json");
        ASSERT_EQ(r.code, 0) << r.out;
        auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
        ASSERT_EQ(j["outcome"], "FINISH");
        EXPECT_LT(j["outcomeTime"].get<double>(), c.within);
        EXPECT_TRUE(j["errors"].empty());
    }
}

}  // namespace
}  // namespace rv

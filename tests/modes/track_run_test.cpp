// A track lap as the player reads it: laps kept per track, the finish's words against the best,
// the way to the finish along the laid road, messages that take turns, and the result screen's
// next track that is never the one just driven.
#include "modes/track_run.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fixture.h"
#include "platform/services.h"
#include "strewer/strewer_road.h"

namespace rv {
namespace {

using namespace trackfigures;

TEST(TrackLaps, EachTrackKeepsItsOwnBestAndLastLap) {
    Prefs prefs;
    EXPECT_FALSE(lastLap(prefs, "VrekLevel1"));
    EXPECT_FALSE(bestLapMs(prefs, "VrekLevel1"));
    struct Step {
        const char* track;
        int ms;
        bool newBest;
        int best;
    } steps[] = {{"VrekLevel1", 31000, true, 31000}, {"VrekLevel2", 40000, true, 40000},
                 {"VrekLevel1", 32000, false, 31000}, {"VrekLevel1", 31000, false, 31000},
                 {"VrekLevel1", 29050, true, 29050}, {"VrekLevel2", 45000, false, 40000}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.track) + " " + std::to_string(s.ms));
        EXPECT_EQ(storeLap(prefs, s.track, {s.ms, 1090, 185}), s.newBest);
        ASSERT_TRUE(lastLap(prefs, s.track));
        EXPECT_EQ(lastLap(prefs, s.track)->lapMs, s.ms);
        EXPECT_EQ(lastLap(prefs, s.track)->newBest, s.newBest);
        EXPECT_EQ(bestLapMs(prefs, s.track), s.best);
    }
    EXPECT_EQ(bestLapMs(prefs, "VrekLevel2"), 40000);
    // A store edited into nonsense has no best lap rather than one of no time.
    prefs.setInt(bestKey("VrekLevel1"), 0);
    EXPECT_FALSE(bestLapMs(prefs, "VrekLevel1"));
    EXPECT_TRUE(storeLap(prefs, "VrekLevel1", {33000, 1090, 180}));
}

TEST(TrackLaps, TheFinishSaysHowTheLapComparesWithTheBest) {
    struct Case {
        int lap;
        std::optional<int> best;
        const char* text;
    } cases[] = {
        {29050, std::nullopt, "29.05 s, a first best"},
        {29050, 30250, "29.05 s, a new best by 1.20 s"},
        {29050, 29050, "29.05 s, as fast as your best"},
        {31500, 29050, "31.50 s, 2.45 s off your best"},
        {65000, 29050, "1:05.00, 35.95 s off your best"},
    };
    for (const Case& c : cases) EXPECT_EQ(finishLine(c.lap, c.best), c.text);
}

// A closed square, 100 m a side, sampled every 10 m, starting at (0, 0) heading +z.
LaidPath square() {
    LaidPath p;
    p.closed = true;
    const Vec3 corners[] = {{0, 0, 0}, {0, 0, 100}, {100, 0, 100}, {100, 0, 0}};
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 10; ++k) {
            Vec3 a = corners[side], b = corners[(side + 1) % 4];
            p.points.push_back(Vec3::lerp(a, b, float(k) / 10));
            p.along.push_back(side * 100.0 + k * 10.0);
            p.tangents.push_back((b - a).normalized());
        }
    p.length = 400;
    return p;
}

TEST(TrackWay, MetresToTheFinishAlongAClosedRoad) {
    const LaidPath p = square();
    struct Case {
        Vec3 at;
        double along;
    } cases[] = {
        {{0, 0, 5}, 5}, {{1, 0, 50}, 50}, {{50, 0, 99}, 150}, {{-2, 0, 30}, 30},
        {{100, 0, 30}, 270}, {{20, 5, 0}, 380},                                   // height does not count
    };
    for (const Case& c : cases) {
        size_t hint = 0;
        EXPECT_NEAR(projectOnto(p, c.at, hint), c.along, 1e-3) << c.at.x << "," << c.at.z;
        // A hint far from the car finds it all the same.
        size_t far = 20;
        EXPECT_NEAR(projectOnto(p, c.at, far), c.along, 1e-3);
    }
    // The finish 6.5 m behind the start: almost a whole lap at the start, a little at the end.
    const double finish = 400 - 6.5;
    EXPECT_NEAR(aheadAlong(p, 4, finish), 389.5, 1e-9);
    EXPECT_NEAR(aheadAlong(p, 390, finish), 3.5, 1e-9);
    EXPECT_NEAR(aheadAlong(p, 396, finish), 397.5, 1e-9);  // past it: a lap to go
    LaidPath open = p;
    open.closed = false;
    EXPECT_EQ(aheadAlong(open, 396, finish), 0);
    // Nothing to project onto.
    size_t hint = 3;
    EXPECT_EQ(projectOnto(LaidPath{}, {1, 0, 1}, hint), 0);
}

TEST(TrackMessages, TheNewestReplacesTheOthersAndTheFinishStays) {
    test::World w;
    auto& canvas = w.make("Canvas");
    GameObject& bend = w.make("Bend", {}, &canvas);
    GameObject& cheer = w.make("Cheer", {}, &canvas);
    GameObject& celebration = w.make("Celebration");
    GameObject& finish = w.make("Finish", {}, &celebration);
    for (GameObject* o : {&bend, &cheer}) o->setActive(false);
    celebration.setActive(false);
    auto& turns = canvas.addComponent<oneMessageAtATime>();
    turns.messages = {Ref<GameObject>(&bend), Ref<GameObject>(&cheer), Ref<GameObject>(&finish)};
    turns.lastWord = Ref<GameObject>(&finish);
    w.frame();
    cheer.setActive(true);
    w.frame();
    EXPECT_TRUE(cheer.activeSelf());
    bend.setActive(true);  // the newer one
    w.frame();
    EXPECT_TRUE(bend.activeSelf());
    EXPECT_FALSE(cheer.activeSelf());
    celebration.setActive(true);  // the finish, through its parent
    w.frame();
    EXPECT_FALSE(bend.activeSelf());
    EXPECT_TRUE(finish.activeInHierarchy());
    cheer.setActive(true);  // nothing comes after the finish
    w.frame();
    EXPECT_FALSE(cheer.activeSelf());
    EXPECT_TRUE(finish.activeInHierarchy());
}

TEST(NextTrack, NeverTheTrackJustDrivenAndEveryOtherInTurn) {
    const std::vector<std::string> tracks{"VrekLevel1", "VrekLevel2", "VrekLevel3", "VrekLevel4"};
    for (const std::string& driven : {std::string("VrekLevel2"), std::string("demo_countDown")}) {
        SCOPED_TRACE(driven);
        test::World w;
        w.loadSceneJson(R"({"objects": []})", driven);
        w.loadSceneJson(R"({"objects": [{"name": "b"}]})", "LevelComplete");
        auto& b = w.add<nextTrackButton>(*w.scene().find("b"));
        b.tracks = tracks;
        std::map<std::string, int> seen;
        for (int i = 0; i < 600; ++i) ++seen[b.choose()];
        const bool aTrack = driven != "demo_countDown";
        EXPECT_EQ(seen.size(), aTrack ? 3u : 4u);
        EXPECT_EQ(seen.count(driven), 0u);
        // Uniform over the others: 200 (or 150) each, give or take.
        for (auto& [name, n] : seen) EXPECT_NEAR(n, aTrack ? 200 : 150, 60) << name;
    }
}

}  // namespace
}  // namespace rv

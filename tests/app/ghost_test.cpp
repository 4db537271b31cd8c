// Ghosts: the see-through car is the recorded run exactly, frame by frame; it touches nothing; it
// shows only on its own scene and seed; and the gap compares the times at which both cars reached
// the same distance.
#include "app/ghost.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/replay_play.h"
#include "app/session.h"
#include "board/content_hash.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "vehicles/autopilot.h"

namespace rv {
namespace {

// A countdown the autopilot drives, recorded as a replay (as `rovantis run --record` does).
Replay autopilotReplay(uint64_t seed, int64_t frames) {
    return recordAutopilotRun(RV_ASSETS_DIR, "demo_countDown", seed, frames);
}

GameObject* player(Engine& e) {
    for (auto& t : e.report().tracks())
        if (t.kind == "player" && t.object) return t.object.get();
    return nullptr;
}

// The ghost car's meshes in the live scene.
std::vector<const MeshRenderer*> ghostLooks(const GhostRunner& g) {
    std::vector<const MeshRenderer*> out;
    if (!g.car()) return out;
    std::vector<const Transform*> todo{&g.car()->transform()};
    while (!todo.empty()) {
        const Transform* t = todo.back();
        todo.pop_back();
        for (int i = 0; i < t->childCount(); ++i) todo.push_back(t->child(i));
        if (auto* mr = t->object().getComponent<MeshRenderer>()) out.push_back(mr);
    }
    return out;
}

// Plays `r` live with a ghost of `ghost`, calling `each` after every frame.
template <class F>
void raceAgainst(const Replay& r, const GhostTrack& ghost, F&& each) {
    const SessionOptions so = SessionOptions::headless(RV_ASSETS_DIR, r.seed);
    auto engine = openSession(so);
    engine->loadSceneNow(r.scene);
    GhostRunner runner(ghost);
    ReplayCursor cursor(r);
    int64_t n = 0;
    engine->beforeFrame = [&](Engine& e) { applyInput(e.input(), cursor.at(n)); };
    while (n < r.frames && engine->sceneLoads().size() == 1) {
        engine->frame(r.dt);
        ++n;
        runner.update(*engine);
        each(*engine, runner, n);
    }
    engine->beforeFrame = nullptr;
}

TEST(Ghost, IsTheRecordedRunFrameByFrameAndFinishesAtItsTime) {
    const Replay r = autopilotReplay(4, 60 * 60);
    std::string why;
    auto ghost = GhostTrack::fromReplay(r, RV_ASSETS_DIR, &why);
    ASSERT_TRUE(ghost) << why;
    const ReplayMeasure m = playReplay(r, RV_ASSETS_DIR);
    ASSERT_EQ(m.outcome, "WIN !");
    EXPECT_EQ(ghost->outcome, m.outcome);
    EXPECT_EQ(ghost->outcomeTime, m.outcomeTime) << "the ghost's finish is the recorded one";
    // The run ends on its win: the ghost has a pose for every frame up to it.
    EXPECT_EQ(int64_t(ghost->poses.size()), r.frames);

    int64_t compared = 0;
    raceAgainst(r, *ghost, [&](Engine& e, GhostRunner& g, int64_t frame) {
        GameObject* p = player(e);
        ASSERT_TRUE(p && g.car()) << "frame " << frame;
        // Driving the same inputs, the player's car and the ghost are one: same place, no gap.
        const Vec3 a = p->transform().position(), b = g.car()->transform().position();
        ASSERT_EQ(a.x, b.x) << "frame " << frame;
        ASSERT_EQ(a.y, b.y) << "frame " << frame;
        ASSERT_EQ(a.z, b.z) << "frame " << frame;
        if (g.gap()) {
            EXPECT_NEAR(*g.gap(), 0, 1e-9) << "frame " << frame;
        }
        // Sitting exactly on the player's car, the ghost is not drawn (no flicker on its roof).
        for (const MeshRenderer* m : ghostLooks(g)) {
            ASSERT_FALSE(m->visible) << "frame " << frame;
            ASSERT_EQ(m->color.a, 0.0f) << "frame " << frame;
        }
        ++compared;
    });
    EXPECT_EQ(compared, r.frames);
}

TEST(Ghost, TouchesNothingAndLeavesTheRunAsItWas) {
    const Replay r = autopilotReplay(5, 60 * 60);
    auto ghost = GhostTrack::fromReplay(r, RV_ASSETS_DIR, nullptr);
    ASSERT_TRUE(ghost);
    // The player drives a different run from the ghost's (seed 5's road, seed 5's inputs delayed):
    // the cars cross, and the ghost must never push the player.
    Replay late = r;
    for (auto& [f, s] : late.changes)
        if (f > 0) f = std::min<int64_t>(f + 90, late.frames - 1);
    std::sort(late.changes.begin(), late.changes.end(), [](auto& a, auto& b) { return a.first < b.first; });
    late.changes.erase(std::unique(late.changes.begin(), late.changes.end(),
                                   [](auto& a, auto& b) { return a.first == b.first; }),
                       late.changes.end());
    // The player's path without a ghost...
    std::vector<Vec3> alone;
    playReplay(late, RV_ASSETS_DIR, [&](Engine& e, int64_t) {
        if (e.sceneLoads().size() != 1) return false;
        GameObject* p = player(e);
        alone.push_back(p ? p->transform().position() : Vec3{});
        return true;
    });
    // ...and beside one: the same, to the bit, while the ghost is made only of see-through meshes.
    std::vector<Vec3> beside;
    bool checked = false;
    std::optional<double> gapAt20s;
    int near = 0, clear = 0;
    raceAgainst(late, *ghost, [&](Engine& e, GhostRunner& g, int64_t frame) {
        GameObject* p = player(e);
        beside.push_back(p ? p->transform().position() : Vec3{});
        // Drawn as opaque as its distance from the player's car says, frame by frame.
        if (p && g.car()) {
            const float a = ghostAlphaAt(Vec3::distance(p->transform().position(), g.car()->transform().position()));
            near += a == 0;
            clear += a == ghostAlphaAt(100);
            for (const MeshRenderer* m : ghostLooks(g)) {
                ASSERT_EQ(m->color.a, a) << "frame " << frame;
                ASSERT_EQ(m->visible, a > 0) << "frame " << frame;
            }
        }
        if (frame == 1200) gapAt20s = g.gap();
        if (checked || !g.car()) return;
        checked = true;
        std::vector<const Transform*> todo{&g.car()->transform()};
        int meshes = 0;
        while (!todo.empty()) {
            const Transform* t = todo.back();
            todo.pop_back();
            for (int i = 0; i < t->childCount(); ++i) todo.push_back(t->child(i));
            EXPECT_EQ(t->object().getComponent<RigidBody>(), nullptr);
            EXPECT_EQ(t->object().getComponent<BoxCollider>(), nullptr);
            if (auto* mr = t->object().getComponent<MeshRenderer>()) {
                ++meshes;
                EXPECT_LT(mr->color.a, 1.0f) << "see-through";
            }
        }
        EXPECT_GT(meshes, 0);
    });
    EXPECT_TRUE(checked);
    EXPECT_GT(near, 0) << "the cars start on the same spot";
    EXPECT_GT(clear, 0) << "the ghost drives off, fully drawn";
    // Starting 1.5 s late (and driving worse for it), the player is behind: a positive gap.
    ASSERT_TRUE(gapAt20s);
    EXPECT_GT(*gapAt20s, 1.0);
    ASSERT_EQ(beside.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(beside[i].x, alone[i].x) << "frame " << i + 1;
        ASSERT_EQ(beside[i].z, alone[i].z) << "frame " << i + 1;
    }
}

TEST(Ghost, ShowsOnlyOnItsOwnSceneAndSeed) {
    const Replay r = autopilotReplay(6, 200);
    auto ghost = GhostTrack::fromReplay(r, RV_ASSETS_DIR, nullptr);
    ASSERT_TRUE(ghost);
    Replay otherSeed = r;
    otherSeed.seed = 7;
    int shown = 0;
    raceAgainst(otherSeed, *ghost, [&](Engine&, GhostRunner& g, int64_t) { shown += g.car() != nullptr; });
    EXPECT_EQ(shown, 0) << "another seed is another road";
}

TEST(Ghost, ATrackGhostRacesOnEverySeed) {
    // A track's road is laid by the scene itself, so a lap on one seed is the same road on any.
    const Replay r = recordAutopilotRun(RV_ASSETS_DIR, "VrekLevel1", 6, 200);
    auto ghost = GhostTrack::fromReplay(r, RV_ASSETS_DIR, nullptr);
    ASSERT_TRUE(ghost);
    Replay otherSeed = r;
    otherSeed.seed = 7;
    int shown = 0;
    raceAgainst(otherSeed, *ghost, [&](Engine&, GhostRunner& g, int64_t) { shown += g.car() != nullptr; });
    EXPECT_GT(shown, 0);
}

TEST(Ghost, GapIsTheTimeBetweenReachingTheSameDistance) {
    GhostTrack t;
    t.dt = 0.5f;
    t.distance = {0, 1, 3, 6, 10, 15};  // metres after frames 1..6 (0.5 s each)
    struct Case {
        double metres;
        std::optional<double> at;
    } cases[] = {{0, 0.5}, {0.5, 1.0}, {3, 1.5}, {3.01, 2.0}, {15, 3.0}, {15.5, std::nullopt}};
    for (auto& c : cases) EXPECT_EQ(t.timeAt(c.metres), c.at) << c.metres << " m";
}

TEST(Ghost, GapLabelSaysBehindAheadOrATie) {
    struct Case {
        double gap;
        const char* text;
        char tone;  // + behind (red), - ahead (green), = a tie (white)
    } cases[] = {{0, "0.00 s", '='},       {-0.0, "0.00 s", '='},     {0.004, "0.00 s", '='},
                 {-0.004, "0.00 s", '='},  {0.005, "+0.01 s", '+'},   {-0.005, "-0.01 s", '-'},
                 {1.25, "+1.25 s", '+'},   {-0.4, "-0.40 s", '-'},    {754.567, "+754.57 s", '+'},
                 {-1234.5, "-1234.50 s", '-'}};
    const Color behind = ghostGapColor("+1.00 s"), ahead = ghostGapColor("-1.00 s"), tie = ghostGapColor("0.00 s");
    EXPECT_NE(behind.g, ahead.g);
    EXPECT_NE(tie.g, behind.g);
    EXPECT_NE(tie.r, ahead.r);
    for (auto& c : cases) {
        const std::string text = ghostGapText(c.gap);
        EXPECT_EQ(text, c.text) << c.gap;
        const Color want = c.tone == '+' ? behind : c.tone == '-' ? ahead : tie;
        const Color got = ghostGapColor(text);
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << c.gap;
    }
}

TEST(Ghost, FadesOutOnThePlayersCar) {
    const float full = ghostAlphaAt(1000);
    EXPECT_GT(full, 0.2f);
    EXPECT_LT(full, 1.0f) << "a ghost is see-through";
    struct Case {
        float metres, lo, hi;
    } cases[] = {{0, 0, 0}, {1.0f, 0, 0}, {1.5f, 0, 0}, {2.0f, 0.001f, full * 0.2f}, {3.25f, full * 0.4f, full * 0.6f},
                 {4.5f, full * 0.8f, full}, {5.0f, full, full}, {40, full, full}};
    float before = 0;
    for (auto& c : cases) {
        const float a = ghostAlphaAt(c.metres);
        EXPECT_GE(a, c.lo) << c.metres << " m";
        EXPECT_LE(a, c.hi) << c.metres << " m";
        EXPECT_GE(a, before) << c.metres << " m: never fades back in closer";
        before = a;
    }
    EXPECT_EQ(ghostAlphaAt(std::nanf("")), 0.0f);
}

TEST(Ghost, AGivenGhostOfAnotherSceneOrSeedIsSaidOnce) {
    GhostTrack t;
    t.scene = "demo_countDown";
    t.seed = 3;
    EXPECT_EQ(ghostElsewhereNote("out/best.replay", t, "demo_countDown", 3, false), "");
    EXPECT_EQ(ghostElsewhereNote("out/best.replay", t, "demo_countDown", 4, false),
              "--ghost out/best.replay is a drive of demo_countDown on seed 3, raced only there; "
              "playing demo_countDown on seed 4");
    EXPECT_EQ(ghostElsewhereNote("g.replay", t, "VrekLevel1", 3, true),
              "--ghost g.replay is a drive of demo_countDown on seed 3, raced only there; playing VrekLevel1 on seed 3");
    GhostTrack lap;
    lap.scene = "VrekLevel1";
    lap.seed = 3;
    EXPECT_EQ(ghostElsewhereNote("lap.replay", lap, "VrekLevel1", 9, true), "") << "a track races it on every seed";
}

TEST(Ghost, AFileThatIsNoReplayIsRefusedNamingIt) {
    std::string why;
    EXPECT_FALSE(GhostTrack::fromFile("/nonexistent/ghost.replay", RV_ASSETS_DIR, &why));
    EXPECT_NE(why.find("/nonexistent/ghost.replay: cannot read"), std::string::npos) << why;
    Replay r;
    r.scene = "NoSuchScene";
    r.frames = 10;
    EXPECT_FALSE(GhostTrack::fromReplay(r, RV_ASSETS_DIR, &why));
    EXPECT_NE(why.find("does not load"), std::string::npos) << why;
}

}  // namespace
}  // namespace rv

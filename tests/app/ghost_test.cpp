// Ghosts: the see-through car is the recorded run exactly, frame by frame; it touches nothing; it
// shows only on its own scene and seed; and the gap compares the times at which both cars reached
// the same distance.
#include "app/ghost.h"

#include <gtest/gtest.h>

#include "app/replay_play.h"
#include "app/session.h"
#include "board/content_hash.h"
#include "platform/engine.h"
#include "platform/physics.h"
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
    raceAgainst(late, *ghost, [&](Engine& e, GhostRunner& g, int64_t frame) {
        GameObject* p = player(e);
        beside.push_back(p ? p->transform().position() : Vec3{});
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

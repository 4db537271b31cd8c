// What a ghost costs a frame of the live game: placing the see-through car by frame and working
// out the gap (GhostRunner::update), on a countdown the autopilot drives, the engine's own frame
// left out of the timing.
#include <benchmark/benchmark.h>

#include "app/ghost.h"
#include "app/own_ghost.h"
#include "app/replay_play.h"
#include "board/content_hash.h"
#include "app/session.h"
#include "platform/engine.h"
#include "vehicles/autopilot.h"

namespace {

using namespace rv;

std::unique_ptr<Engine> countdown(uint64_t seed) {
    const SessionOptions so = SessionOptions::headless(RV_ASSETS_DIR, seed);
    auto e = openSession(so);
    e->loadSceneNow("demo_countDown");
    return e;
}

void BM_GhostUpdate(benchmark::State& state) {
    // The ghost: the autopilot's run on seed 1, recorded.
    Replay r;
    r.scene = "demo_countDown";
    r.seed = 1;
    {
        auto e = countdown(1);
        Autopilot pilot;
        int64_t frame = 0;
        e->beforeFrame = [&](Engine& en) {
            pilot.drive(en);
            InputState s = captureInput(en.input());
            if (r.changes.empty() || !(r.changes.back().second == s)) r.changes.push_back({frame, s});
        };
        for (; frame < 2400; ++frame) e->frame(r.dt);
        e->beforeFrame = nullptr;
        r.frames = frame;
    }
    auto track = GhostTrack::fromReplay(r, RV_ASSETS_DIR, nullptr);
    auto e = countdown(1);
    Autopilot pilot;
    e->beforeFrame = [&](Engine& en) { pilot.drive(en); };
    GhostRunner ghost(*track);
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e->frame(r.dt);
        if (++frames == 2400) {
            state.SkipWithError("ran past the recorded frames");
            break;
        }
        state.ResumeTiming();
        ghost.update(*e);
    }
    e->beforeFrame = nullptr;
}
BENCHMARK(BM_GhostUpdate)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// What the start of a drive costs when the player's own best there is kept: the file read and
// checked, and the drive played through for the ghost's poses (once per scene load, not a frame).
void BM_OwnGhostLoad(benchmark::State& state) {
    const std::string scene = state.range(0) ? "VrekLevel1" : "demo_countDown";
    Replay r = recordAutopilotRun(RV_ASSETS_DIR, scene, 1, 120 * 60);
    r.content = *board::contentHash(RV_ASSETS_DIR, scene);
    const std::string bytes = formatReplay(r);
    auto e = openSession(SessionOptions::headless(RV_ASSETS_DIR, 1));
    e->loadSceneNow(scene);
    OwnGhosts own(*e);  // preferences in memory: the kept drive is held there, not read from disk
    own.sceneStarted();
    own.keep(FinishedDrive{scene, 1, true, double(r.frames) * double(r.dt), {bytes.begin(), bytes.end()}});
    for (auto _ : state) benchmark::DoNotOptimize(own.forCurrentScene());
    state.SetLabel(scene + ", " + std::to_string(r.frames) + " frames");
}
BENCHMARK(BM_OwnGhostLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

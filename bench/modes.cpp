// A whole countdown run: "demo_countDown" driven by the autopilot from its first frame until the
// scene changes (the win's "LevelComplete", or the menu after a failure), at 60 frames per
// second of game time. Reports frames per wall second over the run, the figure the headless
// runner's speed is judged by; the car camera, clock, counter and gate run in every frame. And
// the autopilot's own share: its drive() per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "platform/engine.h"
#include "platform/scene.h"
#include "vehicles/autopilot.h"

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace {

using namespace rv;

// One countdown from `seed` with the autopilot at the wheel, until the result screen loads or
// 70 s of game time pass; `drive(pilot, engine)` makes the autopilot's call before each frame.
// Returns the frames played.
template <class Drive>
int64_t countdownRun(uint64_t seed, Drive drive) {
    Engine engine(EngineConfig{RV_ASSETS_DIR, {}, seed, 1280, 720});
    engine.loadSceneNow("demo_countDown");
    Autopilot pilot;
    engine.beforeFrame = [&](Engine& e) { drive(pilot, e); };
    int64_t frames = 0;
    while (engine.sceneLoads().size() == 1 && engine.time().time < 70) {
        engine.frame(1.0f / 60);
        ++frames;
    }
    benchmark::DoNotOptimize(engine.sceneLoads().size());
    return frames;
}

void BM_CountdownRunWithAutopilot(benchmark::State& state) {
    const uint64_t seed = uint64_t(state.range(0));
    int64_t frames = 0;
    for (auto _ : state)
        frames += countdownRun(seed, [](Autopilot& pilot, Engine& e) { pilot.drive(e); });
    state.counters["frames_per_wall_second"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_run"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_CountdownRunWithAutopilot)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The autopilot alone: the same whole run, timing only its drive() before each frame. Reports
// wall microseconds per frame (the plans every few frames averaged in); callgrind's instruction
// count inside Autopilot::drive is the figure that does not move with the machine's load.
void BM_AutopilotDrivePerFrame(benchmark::State& state) {
    const uint64_t seed = uint64_t(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        std::chrono::steady_clock::duration spent{};
        const int64_t run = countdownRun(seed, [&](Autopilot& pilot, Engine& e) {
            const auto from = std::chrono::steady_clock::now();
            pilot.drive(e);
            spent += std::chrono::steady_clock::now() - from;
        });
        frames += run;
        state.SetIterationTime(std::chrono::duration<double>(spent).count() /
                               double(std::max<int64_t>(run, 1)));
    }
    state.counters["frames_per_run"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_AutopilotDrivePerFrame)
    ->Arg(1)
    ->Arg(2)
    ->Arg(9)
    ->UseManualTime()
    ->Iterations(3)  // a whole run each: the time kept is microseconds, not the run's length
    ->Unit(benchmark::kMicrosecond);

}  // namespace

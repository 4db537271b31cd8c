// A whole countdown run: "demo_countDown" driven by the autopilot from its first frame until the
// scene changes (the win's "LevelComplete", or the menu after a failure), at 60 frames per
// second of game time. Reports frames per wall second over the run, the figure the headless
// runner's speed is judged by; the car camera, clock, counter and gate run in every frame.
#include <benchmark/benchmark.h>

#include "platform/engine.h"
#include "platform/scene.h"
#include "vehicles/autopilot.h"

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace {

using namespace rv;

void BM_CountdownRunWithAutopilot(benchmark::State& state) {
    const uint64_t seed = uint64_t(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        Engine engine(EngineConfig{RV_ASSETS_DIR, {}, seed, 1280, 720});
        engine.loadSceneNow("demo_countDown");
        Autopilot pilot;
        engine.beforeFrame = [&](Engine& e) { pilot.drive(e); };
        while (engine.sceneLoads().size() == 1 && engine.time().time < 70) {
            engine.frame(1.0f / 60);
            ++frames;
        }
        benchmark::DoNotOptimize(engine.sceneLoads().size());
    }
    state.counters["frames_per_wall_second"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_run"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_CountdownRunWithAutopilot)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

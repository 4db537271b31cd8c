// The headless countdown as `rovantis run demo_countDown --autopilot` plays it: frames per wall
// second of the countdown itself (loading excluded), one run per iteration, for seeds 1-10; and
// the heap allocations of a frame once the scene has settled.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "vehicles/autopilot.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {
namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Countdown {
    Engine engine;
    Autopilot autopilot;
    explicit Countdown(uint64_t seed, bool drive)
        : engine(EngineConfig{RV_ASSETS_DIR, {}, seed, 1280, 720, false}) {
        engine.loadSceneNow("demo_countDown");
        if (drive) engine.beforeFrame = [this](Engine& e) { autopilot.drive(e); };
    }
    bool stillCountingDown() const { return engine.sceneLoads().size() == 1; }
};

size_t liveTraffic(const Scene& s) {
    return s.findComponents<vehicleScript>().size();
}

// One whole countdown per iteration, until the scene hands over to the menu (or 120 s of game
// time, the runner's default limit).
void BM_CountdownWithTraffic(benchmark::State& state) {
    const uint64_t seed = uint64_t(state.range(0));
    int64_t frames = 0;
    double carFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<Countdown>(seed, true);
        state.ResumeTiming();
        while (run->stillCountingDown() && run->engine.time().time < 120.0) {
            run->engine.frame(kDt);
            ++frames;
        }
        state.PauseTiming();
        carFrames += double(liveTraffic(run->engine.scene()));
        run.reset();
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["frames/run"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_CountdownWithTraffic)
    ->DenseRange(1, 10)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// Allocations of a settled frame: the player's car at rest at the start line, the traffic on its
// way, the countdown ticking. Nothing is built or removed in these frames.
void BM_SettledFrameAllocations(benchmark::State& state) {
    Countdown run(1, false);
    for (int i = 0; i < 120; ++i) run.engine.frame(kDt);
    uint64_t before = bench::allocationCount();
    int64_t frames = 0;
    for (auto _ : state) {
        run.engine.frame(kDt);
        ++frames;
        if (!run.stillCountingDown()) state.SkipWithError("the countdown ended");
    }
    state.counters["allocs/frame"] =
        double(bench::allocationCount() - before) / double(std::max<int64_t>(frames, 1));
    state.counters["traffic"] = double(liveTraffic(run.engine.scene()));
}
BENCHMARK(BM_SettledFrameAllocations)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rv

// Playing a replay back: the input state of every frame of a run whose input changed on every
// frame, for 10,000 to 80,000 changes, and reading such a file. Time per frame must not grow with
// the number of changes (the runner asks for one frame after another).
#include <benchmark/benchmark.h>

#include "app/replay.h"

namespace {

using namespace rv;

Replay changingEveryFrame(int64_t frames) {
    Replay r;
    r.scene = "demo_countDown";
    r.frames = frames;
    for (int64_t f = 0; f < frames; ++f)
        r.changes.push_back({f, InputState{{f % 2 ? Key::Left : Key::Right, Key::Up}, int(f % 2), {float(f % 1280), 5}}});
    return r;
}

void BM_ReplayPlayback(benchmark::State& state) {
    const Replay r = changingEveryFrame(state.range(0));
    Input in;
    for (auto _ : state) {
        ReplayCursor cursor(r);
        for (int64_t f = 0; f < r.frames; ++f) applyInput(in, cursor.at(f));
        benchmark::DoNotOptimize(in.getKey(Key::Up));
    }
    state.SetItemsProcessed(state.iterations() * r.frames);
    state.counters["ns_per_frame"] = benchmark::Counter(
        double(state.iterations() * r.frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplayPlayback)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

// How the runner looked states up before it played changes in one pass: each frame scanned the
// changes from the start. Kept as the reference the figure above is compared with.
void BM_ReplayLookupFromTheStartEachFrame(benchmark::State& state) {
    const Replay r = changingEveryFrame(state.range(0));
    Input in;
    for (auto _ : state) {
        for (int64_t f = 0; f < r.frames; ++f) {
            InputState s;
            for (auto& [at, st] : r.changes) {
                if (at > f) break;
                s = st;
            }
            applyInput(in, s);
        }
        benchmark::DoNotOptimize(in.getKey(Key::Up));
    }
    state.SetItemsProcessed(state.iterations() * r.frames);
}
BENCHMARK(BM_ReplayLookupFromTheStartEachFrame)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReplayRead(benchmark::State& state) {
    const std::string text = formatReplay(changingEveryFrame(state.range(0)));
    for (auto _ : state) {
        std::string err;
        auto r = parseReplay(text, &err);
        benchmark::DoNotOptimize(r->changes.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplayRead)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

// Laying a road along a line: the sweep alone (sampling the path and building the asphalt and
// shoulder meshes), and a whole rebuild of the component (meshes, their colliders, the lane
// markers, and the frame that clears the old set away). Both give seconds per 100 m of road.
#include "strewer/strewer_road.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/engine.h"
#include "platform/scene.h"
#include "strewer/strewer_line.h"

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace {

using namespace rv;

// A closed line through `n` markers on an ellipse of radii a and b, headed along it.
StrewerLine& ellipseLine(Scene& scene, float a, float b, int n) {
    GameObject& o = scene.createObject("Line");
    GameObject& m = scene.createObject("Markers", &o.transform());
    for (int i = 0; i < n; ++i) {
        const float phi = 2 * kPi * float(i) / float(n);
        GameObject& k = scene.createObject("Marker", &m.transform());
        k.transform().setPosition({a * std::cos(phi), 0, -b * std::sin(phi)});
        k.transform().setEulerAngles(
            {0, std::atan2(b * std::cos(phi), -a * std::sin(phi)) * kRad2Deg, 0});
    }
    auto& line = o.addComponent<StrewerLine>();
    line.setClosed(true);
    line.CreateBiarchChain();
    return line;
}

// Seconds per 100 m, from the road length laid in each iteration.
void per100m(benchmark::State& state, double metres) {
    state.counters["per100m"] = benchmark::Counter(
        metres / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["metres"] = metres;
}

// About 1.6 km of road with bends from 90 to 400 units of radius, rows every 1.5 m.
void BM_LaidRoadSweep(benchmark::State& state) {
    Engine engine{EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720}};
    StrewerLine& line = ellipseLine(engine.scene(), 300, 200, 8);
    const LaidRoadSettings s;
    double metres = 0;
    for (auto _ : state) {
        LaidPath p = sampleLine(line, s, nullptr);
        MeshRef a = laidAsphalt(p, s, nullptr);
        MeshRef b = laidShoulders(p, s, nullptr);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        metres = p.length;
    }
    per100m(state, metres);
}
BENCHMARK(BM_LaidRoadSweep)->Unit(benchmark::kMillisecond);

void BM_LaidRoadRebuild(benchmark::State& state) {
    Engine engine{EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720}};
    StrewerLine& line = ellipseLine(engine.scene(), 300, 200, 8);
    GameObject& host = engine.scene().createObject("Road", &line.transform());
    auto& road = host.addComponent<StrewerRoad>();
    engine.frame(1.0f / 60.0f);  // the first build, on start
    for (auto _ : state) {
        road.Rebuild();
        engine.frame(1.0f / 60.0f);
    }
    per100m(state, road.path().length);
}
BENCHMARK(BM_LaidRoadRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

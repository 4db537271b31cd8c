// Biarc interpolation: building one marker pair's two arcs, and one point along them, as the line
// planter samples its path. Both count heap allocations per call. Planting 10,000 copies along a
// line and inside an area.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "platform/content.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "strewer/biarc_interpolation.h"
#include "strewer/planting.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_line.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counts every heap allocation in this program, so the benchmarks can show there are none.
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace rv;
using Arc = BiarcInterpolation::Arc;

struct Pair {
    Vec3 p1, t1, p2, t2;
};

// Marker pairs as a hand-built track has them: 5 to 60 units apart on the ground, headings all
// round (unit tangents in the ground plane).
std::vector<Pair> markerPairs() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> angle(0, 2 * kPi), dist(5, 60), coord(-500, 500);
    std::vector<Pair> pairs(1024);
    for (Pair& p : pairs) {
        const float a = angle(rng), b = angle(rng), c = angle(rng), d = dist(rng);
        p.p1 = {coord(rng), 0, coord(rng)};
        p.p2 = p.p1 + Vec3{std::cos(c), 0, std::sin(c)} * d;
        p.t1 = {std::cos(a), 0, -std::sin(a)};
        p.t2 = {std::cos(b), 0, -std::sin(b)};
    }
    return pairs;
}

void BM_BiarcComputeArcs(benchmark::State& state) {
    const auto pairs = markerPairs();
    Arc a1, a2;
    std::size_t i = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        const Pair& p = pairs[i];
        BiarcInterpolation::ComputeArcs(a1, a2, p.p1, p.t1, p.p2, p.t2);
        benchmark::DoNotOptimize(a1);
        benchmark::DoNotOptimize(a2);
        i = (i + 1) & (pairs.size() - 1);
    }
    state.counters["allocs_per_call"] =
        double(allocations.load() - before) / double(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BiarcComputeArcs);

void BM_BiarcInterpolate(benchmark::State& state) {
    const auto pairs = markerPairs();
    std::vector<std::pair<Arc, Arc>> arcs(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k)
        BiarcInterpolation::ComputeArcs(arcs[k].first, arcs[k].second, pairs[k].p1, pairs[k].t1,
                                        pairs[k].p2, pairs[k].t2);
    std::size_t i = 0;
    float frac = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        const auto& [a1, a2] = arcs[i];
        benchmark::DoNotOptimize(BiarcInterpolation::Interpolate(a1, a2, frac));
        i = (i + 1) & (arcs.size() - 1);
        frac += 0.0137f;  // both arcs, and now and then past the end
        if (frac > 1.05f) frac -= 1.05f;
    }
    state.counters["allocs_per_call"] =
        double(allocations.load() - before) / double(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BiarcInterpolate);

// A tree of one box mesh, as the planters' templates mostly are.
const char* kTree = R"({"name": "tree", "components": [
    {"type": "MeshFilter", "shape": {"shape": "box", "size": [1, 2, 1]}},
    {"type": "MeshRenderer", "materialName": "grass_mat"}]})";

// One planting per iteration; the copies of the one before are destroyed outside the timing.
template <class Plant>
void plantLoop(benchmark::State& state, Engine& engine, Plant plant) {
    size_t copies = 0;
    for (auto _ : state) {
        copies = plant().size();
        state.PauseTiming();
        engine.scene().flushDestroys();
        state.ResumeTiming();
    }
    state.counters["copies"] = double(copies);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * copies));
}

void BM_PlantLine10000(benchmark::State& state) {
    Engine engine(EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720});
    auto tree = engine.content().parseTemplate(kTree, "tree.json", "tree", "templates/tree");
    GameObject& o = engine.scene().createObject("Line");
    auto& line = o.addComponent<StrewerLine>();
    // A gentle S of four markers, about 2 km long.
    Transform& m = line.markers()->transform();
    for (int i = 0; i < 2; ++i) {
        GameObject& extra = engine.scene().createObject("Marker", &m);
        (void)extra;
    }
    const Vec3 at[] = {{0, 0, 0}, {600, 0, 100}, {1200, 0, -100}, {1800, 0, 0}};
    for (int i = 0; i < 4; ++i) m.child(i)->setPosition(at[i]);
    line.layers[0].sourceObject = tree;
    line.layers[0].offsetMin = {-3, 0, -1};
    line.layers[0].offsetMax = {3, 0.5f, 1};
    line.layers[0].rotationMax = {0, 360, 0};
    line.layers[0].scaleMinLocked = 0.8f;
    line.layers[0].scaleMaxLocked = 1.3f;
    line.count = 10000;
    plantLoop(state, engine, [&] { return planting::plantLine(line); });
}
BENCHMARK(BM_PlantLine10000)->Unit(benchmark::kMillisecond);

void BM_PlantArea10000(benchmark::State& state) {
    Engine engine(EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720});
    auto tree = engine.content().parseTemplate(kTree, "tree.json", "tree", "templates/tree");
    GameObject& o = engine.scene().createObject("Area");
    auto& area = o.addComponent<StrewerArea>();
    // A triangle of 1 km2 (the set-up's, scaled up): 100 copies per hectare.
    Transform& m = area.markers()->transform();
    const Vec3 at[] = {{0, 0, 0}, {2000, 0, 0}, {0, 0, 1000}};
    for (int i = 0; i < 3; ++i) m.child(i)->setPosition(at[i]);
    area.layers[0].sourceObject = tree;
    area.layers[0].density = 100;
    area.layers[0].minScale = 0.8f;
    area.layers[0].maxScale = 1.3f;
    plantLoop(state, engine, [&] { return planting::plantArea(area); });
}
BENCHMARK(BM_PlantArea10000)->Unit(benchmark::kMillisecond);

}  // namespace

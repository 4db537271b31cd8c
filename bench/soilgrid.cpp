// Ground-type map: loading a 100,000-triangle map and answering point queries.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "soilgrid/soilgrid_node.h"
#include "soilgrid/soilgrid_writer.h"

namespace {

using namespace rv;

// A 224 x 224 grid of 2 m cells, two jittered triangles per cell: 100,352 triangles, the shape
// of a map built from a track's areas.
std::vector<SoilgridTriangle> gridTriangles() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> jitter(-0.4f, 0.4f);
    std::uniform_int_distribution<int> type(0, 7);
    const int n = 224;
    std::vector<Vec3> corners((n + 1) * (n + 1));
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            const bool edge = x == 0 || z == 0 || x == n || z == n;
            corners[z * (n + 1) + x] = {2.0f * x + (edge ? 0 : jitter(rng)), 0,
                                        2.0f * z + (edge ? 0 : jitter(rng))};
        }
    std::vector<SoilgridTriangle> tris;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const Vec3 a = corners[z * (n + 1) + x], b = corners[z * (n + 1) + x + 1];
            const Vec3 c = corners[(z + 1) * (n + 1) + x], d = corners[(z + 1) * (n + 1) + x + 1];
            const auto t = static_cast<SurfaceType>(type(rng));
            tris.push_back({a, b, c, t});
            tris.push_back({b, d, c, t});
        }
    return tris;
}

const std::vector<std::uint8_t>& mapBytes() {
    static const std::vector<std::uint8_t> bytes = writeSoilgrid(gridTriangles());
    return bytes;
}

// Loads the map, and in the same run copies its bytes with a plain memcpy into a buffer that is
// already there: load_GBps / copy_GBps says how far the reader is from the memory's own speed.
void BM_SoilgridLoad(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& bytes = mapBytes();
    std::vector<std::uint8_t> copy(bytes.size(), 1);
    Clock::duration loading{}, copying{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SoilgridTree tree;
        benchmark::DoNotOptimize(tree.load(bytes));
        benchmark::DoNotOptimize(tree.root());
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        loading += t1 - t0;
        copying += t2 - t1;
    }
    const double total =
        static_cast<double>(state.iterations()) * static_cast<double>(bytes.size());
    const double loadGBps = total / std::chrono::duration<double>(loading).count() / 1e9;
    const double copyGBps = total / std::chrono::duration<double>(copying).count() / 1e9;
    state.counters["map_bytes"] = static_cast<double>(bytes.size());
    state.counters["load_GBps"] = loadGBps;
    state.counters["copy_GBps"] = copyGBps;
    state.counters["load_vs_copy"] = loadGBps / copyGBps;
}
BENCHMARK(BM_SoilgridLoad)->Unit(benchmark::kMillisecond);

void BM_SoilgridWrite(benchmark::State& state) {
    const auto tris = gridTriangles();
    for (auto _ : state) benchmark::DoNotOptimize(writeSoilgrid(tris));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tris.size()));
}
BENCHMARK(BM_SoilgridWrite)->Unit(benchmark::kMillisecond);

void BM_SoilgridQuery(benchmark::State& state) {
    SoilgridTree tree;
    tree.load(mapBytes());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-10.0f, 458.0f);  // on the map and a little around it
    std::vector<Vec3> points(4096);
    for (auto& p : points) p = {d(rng), 0, d(rng)};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.surfaceTypeAt(points[i], SurfaceType::DIRT));
        i = (i + 1) & (points.size() - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SoilgridQuery);

// What the game asks: the player's car driving across the map at 30 m/s, one query a frame at
// 60 frames a second (half a metre apart), on a winding line that crosses the whole map and
// comes back over its own track now and then. 6,000 frames, about 3 km.
std::vector<Vec3> drive() {
    const auto at = [](double u) {
        return std::array<double, 2>{224.0 + 200.0 * std::sin(u),
                                     224.0 + 190.0 * std::sin(1.7 * u + 0.4)};
    };
    std::vector<Vec3> out;
    double u = 0;
    for (int f = 0; f < 6000; ++f) {
        const auto p = at(u), q = at(u + 1e-6);
        out.push_back({static_cast<float>(p[0]), 0, static_cast<float>(p[1])});
        // The curve parameter that moves the car half a metre.
        u += 0.5 / (std::hypot(q[0] - p[0], q[1] - p[1]) / 1e-6);
    }
    return out;
}

void BM_SoilgridDrive(benchmark::State& state) {
    SoilgridTree tree;
    tree.load(mapBytes());
    const auto path = drive();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.surfaceTypeAt(path[i], SurfaceType::DIRT));
        if (++i == path.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SoilgridDrive);

// The same drive on a map just loaded: every leaf and grid cell the car meets is met for the first
// time. Each iteration is one whole drive; ns_per_query is its cost a frame.
void BM_SoilgridDriveFreshMap(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto path = drive();
    Clock::duration driving{};
    for (auto _ : state) {
        SoilgridTree tree;
        tree.load(mapBytes());
        const auto t0 = Clock::now();
        for (const Vec3& p : path)
            benchmark::DoNotOptimize(tree.surfaceTypeAt(p, SurfaceType::DIRT));
        const auto t1 = Clock::now();
        driving += t1 - t0;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ns_per_query"] = std::chrono::duration<double, std::nano>(driving).count() /
                                     static_cast<double>(state.iterations() * path.size());
}
BENCHMARK(BM_SoilgridDriveFreshMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

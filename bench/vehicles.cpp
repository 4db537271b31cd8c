// A traffic car's marker scan in a scene of 2,000 objects: the shape of a long road with its
// dressing, 60 tiles of 33 objects each plus the cars.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "platform/engine.h"
#include "platform/scene.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {

struct vehicleScriptProbe {
    static void scan(vehicleScript& car) { car.ScanForNextWP(); }
    static void start(vehicleScript& car) { car.onStart(); }
};

namespace {

struct RoadScene {
    Engine engine{EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720}};
    vehicleScript* car = nullptr;

    RoadScene() {
        Scene& s = engine.scene();
        // Tiles 20 units apart along +z, each with its markers, end marker and 30 dressing
        // objects (hills, props, shoulders) under it.
        for (int t = 0; t < 60; ++t) {
            GameObject& tile = s.createObject("road_straight(Clone)");
            tile.transform().setPosition({0, 0, 20.0f * t});
            for (const char* name : {"laneR1", "laneL1", "roadEndCoords"}) {
                GameObject& m = s.createObject(name, &tile.transform());
                m.transform().setLocalPosition({name[4] == 'R' ? 2.0f : -2.0f, 0, 10});
            }
            for (int d = 0; d < 29; ++d) {
                GameObject& prop = s.createObject("prop(Clone)", &tile.transform());
                prop.transform().setLocalPosition({float(d % 2 ? 12 : -12), 0, float(d)});
            }
        }
        s.createObject("Chassis").transform().setPosition({0, 0, 300});
        while (s.objectCount() < 1999) s.createObject("rock(Clone)");
        GameObject& c = s.createObject("traffic_car(Clone)");
        c.transform().setPosition({2, 0, 600});
        car = &c.addComponent<vehicleScript>();
        car->nameWP_GO = "laneR1";
    }
};

void BM_TrafficMarkerScan(benchmark::State& state) {
    RoadScene road;
    for (auto _ : state) {
        vehicleScriptProbe::scan(*road.car);
        benchmark::DoNotOptimize(road.car->target());
    }
    state.counters["objects"] = double(road.engine.scene().objectCount());
    if (!road.car->target()) state.SkipWithError("the scan found no marker ahead");
}
BENCHMARK(BM_TrafficMarkerScan);

// The same collection by walking every object and comparing names: what the scan would cost
// without the scene's name index.
void BM_MarkerCollectByWalk(benchmark::State& state) {
    RoadScene road;
    std::vector<GameObject*> found;
    for (auto _ : state) {
        found.clear();
        for (auto& o : road.engine.scene().objects())
            if (o->activeInHierarchy() && o->name() == "laneR1") found.push_back(o.get());
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_MarkerCollectByWalk);

void BM_TrafficStartUp(benchmark::State& state) {
    RoadScene road;
    for (auto _ : state) {
        vehicleScriptProbe::start(*road.car);
        benchmark::DoNotOptimize(road.car->target());
    }
}
BENCHMARK(BM_TrafficStartUp);

// A straight road of the game's own tiles, with traffic cars from the game's templates spread
// along its right-hand lane. The player's chassis is left out, so no car leaves for being far
// from it.
struct TrafficRoad {
    Engine engine;
    TemplateRef tile, car;
    int cars;
    std::vector<Ref<GameObject>> live;

    TrafficRoad(int carCount, bool drawn)
        : engine(EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720, drawn}), cars(carCount) {
        tile = engine.content().loadTemplate("templates/road_straight");
        car = engine.content().loadTemplate("templates/traffic_car_sedan");
        Vec3 at{};
        for (int t = 0; t < 15; ++t) {
            GameObject* o = engine.scene().instantiate(tile, at, Quat::identity());
            at = o->transform().find("roadEndCoords")->position();
        }
        place();
    }
    // Cars 30 m apart from the road's start, standing; their first frames start them.
    void place() {
        for (auto& r : live)
            if (GameObject* o = r.get()) engine.scene().destroy(*o);
        engine.scene().flushDestroys();
        live.clear();
        for (int i = 0; i < cars; ++i)
            live.emplace_back(engine.scene().instantiate(car, {2, 0.6f, 10.0f + 30.0f * float(i)},
                                                         Quat::identity()));
        for (int i = 0; i < 30; ++i) engine.frame(1.0f / 60.0f);
    }
    int alive() const {
        int n = 0;
        for (auto& r : live) n += r ? 1 : 0;
        return n;
    }
};

// The calling thread's CPU time in seconds: on a shared machine the wall clock also counts the
// time other programs had the core.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What one live traffic car adds to a frame: the same road with and without the cars, a frame of
// each per iteration, timed apart. The time shown is the frame with cars; "us/car" is the
// difference per car in CPU time ("us/car_wall" in wall time). Every 8 s of driving the cars go
// back to the start. Drawn: the engine keeps the wheels' visible meshes on the wheels, as the
// window does; headless: it does not, as `rovantis run` does.
void trafficCarFrameCost(benchmark::State& state, bool drawn) {
    const int n = int(state.range(0));
    TrafficRoad with(n, drawn), without(0, drawn);
    using Clock = std::chrono::steady_clock;
    int64_t frames = 0;
    double carsSeen = 0, withTime = 0, withoutTime = 0, withCpu = 0, withoutCpu = 0;
    for (auto _ : state) {
        if (++frames % 480 == 0 || with.alive() < n) {
            with.place();
            without.place();
        }
        auto t0 = Clock::now();
        double c0 = threadSeconds();
        with.engine.frame(1.0f / 60.0f);
        auto t1 = Clock::now();
        double c1 = threadSeconds();
        without.engine.frame(1.0f / 60.0f);
        auto t2 = Clock::now();
        double c2 = threadSeconds();
        double a = std::chrono::duration<double>(t1 - t0).count();
        withTime += a;
        withoutTime += std::chrono::duration<double>(t2 - t1).count();
        withCpu += c1 - c0;
        withoutCpu += c2 - c1;
        carsSeen += with.alive();
        state.SetIterationTime(a);
    }
    double f = double(std::max<int64_t>(frames, 1));
    state.counters["cars"] = carsSeen / f;
    state.counters["us/car"] = (withCpu - withoutCpu) / f / double(n) * 1e6;
    state.counters["us/car_wall"] = (withTime - withoutTime) / f / double(n) * 1e6;
    state.counters["empty_road_us"] = withoutCpu / f * 1e6;
}
void BM_TrafficCarFrameCost(benchmark::State& state) {
    trafficCarFrameCost(state, true);
}
void BM_TrafficCarFrameCostHeadless(benchmark::State& state) {
    trafficCarFrameCost(state, false);
}
BENCHMARK(BM_TrafficCarFrameCost)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TrafficCarFrameCostHeadless)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace rv

// A traffic car's marker scan in a scene of 2,000 objects: the shape of a long road with its
// dressing, 60 tiles of 33 objects each plus the cars.
#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace rv

// One frame of the road generator that appends a tile and dresses it (side hills, an obstacle, a
// prop), with the real templates of the demo scene; the player stand-in rides the newest tile so
// every frame builds, and the clean-up keeps the scene at its steady size.
#include <benchmark/benchmark.h>

#include "platform/engine.h"
#include "platform/scene.h"
#include "road/road_generate.h"

#ifndef RV_ASSETS_DIR
#define RV_ASSETS_DIR "assets"
#endif

namespace {

using namespace rv;

struct Road {
    Engine engine{EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720}};
    GameObject* player = nullptr;
    roadGenerate* gen = nullptr;

    Road(int traffic) {
        auto asset = engine.content().loadScene("demo_curvatureControls");
        const Component* proto = nullptr;
        for (auto& o : asset->objects)
            if (Component* c = o->getComponent("roadGenerate")) proto = c;
        player = &engine.scene().createObject("Chassis");
        player->tag = "Player";
        gen = &engine.scene().createObject("Road").addComponent<roadGenerate>();
        if (proto)
            for (auto& f : gen->type().fields) f.copy(static_cast<Component*>(gen), proto);
        gen->roadHardess = 0;  // straights: every frame builds a flat, dressed tile
        gen->hillsPercentage = 0;
        gen->spoilers = 100;
        gen->sideProps = 100;
        gen->traffic = traffic;
    }
    void frame() {
        if (GameObject* t = gen->newestTile())
            player->transform().setPosition(t->transform().position());
        engine.frame(1.0f / 60.0f);
    }
};

void run(benchmark::State& state, int traffic) {
    Road road(traffic);
    for (int i = 0; i < 200; ++i) road.frame();  // reach the steady number of live tiles
    int before = road.gen->tally().tilesBuilt;
    for (auto _ : state) road.frame();
    state.counters["tilesPerFrame"] = benchmark::Counter(
        double(road.gen->tally().tilesBuilt - before) / double(state.iterations()));
    state.counters["objects"] = double(road.engine.scene().objectCount());
}

void BM_GeneratorFrameDressedTile(benchmark::State& state) {
    run(state, 0);
}
void BM_GeneratorFrameDressedTileWithCar(benchmark::State& state) {
    run(state, 100);
}

}  // namespace

BENCHMARK(BM_GeneratorFrameDressedTile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratorFrameDressedTileWithCar)->Unit(benchmark::kMicrosecond);

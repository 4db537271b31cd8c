// The engine's own overhead: one frame of a busy scene, per hook call, and copying a template.
#include "platform/engine.h"

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "platform/content.h"
#include "platform/scene.h"

namespace rv {
namespace {

// Three small behaviours with every per-frame hook, doing a little work each so the calls are real.
struct BenchSpinner : Component {
    float angle = 0;
    uint64_t calls = 0;
    void onPhysicsStep() override {
        angle += 1;
        ++calls;
    }
    void onFrame() override {
        angle *= 0.5f;
        ++calls;
    }
    void onLateFrame() override {
        angle -= 0.25f;
        ++calls;
    }
    void onGui() override { ++calls; }
};
struct BenchCounter : Component {
    int n = 0;
    uint64_t calls = 0;
    void onPhysicsStep() override {
        ++n;
        ++calls;
    }
    void onFrame() override {
        n ^= 3;
        ++calls;
    }
    void onLateFrame() override {
        n += 2;
        ++calls;
    }
    void onGui() override { ++calls; }
};
struct BenchFollower : Component {
    Vec3 at;
    Ref<GameObject> target;
    uint64_t calls = 0;
    void onPhysicsStep() override {
        at.x += 0.1f;
        ++calls;
    }
    void onFrame() override {
        at.z = at.x;
        ++calls;
    }
    void onLateFrame() override {
        at.y = -at.z;
        ++calls;
    }
    void onGui() override { ++calls; }
};

RV_COMPONENT(BenchSpinner, t) {
    t.field("angle", &BenchSpinner::angle);
}
RV_COMPONENT(BenchCounter, t) {
    t.field("n", &BenchCounter::n);
}
RV_COMPONENT(BenchFollower, t) {
    t.field("at", &BenchFollower::at);
    t.field("target", &BenchFollower::target);
}

EngineConfig headless() {
    return EngineConfig{RV_ASSETS_DIR, {}, 1, 1280, 720};
}

uint64_t hookCalls(const Scene& s) {
    uint64_t n = 0;
    for (auto* c : s.components()) {
        if (auto* a = dynamic_cast<BenchSpinner*>(c)) n += a->calls;
        if (auto* b = dynamic_cast<BenchCounter*>(c)) n += b->calls;
        if (auto* f = dynamic_cast<BenchFollower*>(c)) n += f->calls;
    }
    return n;
}

// 1,000 objects of three components each; frames of one fixed step, so every component gets
// four hooks a frame (physics step, frame, late frame, GUI pass).
void BM_FrameThousandObjects(benchmark::State& state) {
    Engine e(headless());
    for (int i = 0; i < 1000; ++i) {
        GameObject& o = e.scene().createObject("obj" + std::to_string(i));
        o.transform().setPosition({float(i), 0, 0});
        o.addComponent<BenchSpinner>();
        o.addComponent<BenchCounter>();
        o.addComponent<BenchFollower>();
    }
    const float dt = e.time().fixedDeltaTime;
    e.frame(dt);  // starts everyone
    uint64_t before = hookCalls(e.scene());
    for (auto _ : state) e.frame(dt);
    uint64_t calls = hookCalls(e.scene()) - before;
    state.counters["hooks/frame"] = double(calls) / double(state.iterations());
    state.counters["per_hook"] = benchmark::Counter(
        double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameThousandObjects)->Unit(benchmark::kMicrosecond);

// A component with data only, as renderers, meshes and markers are: it takes part in no hook.
struct BenchPlain : Component {
    float value = 0;
};
RV_COMPONENT(BenchPlain, t) {
    t.field("value", &BenchPlain::value);
}

// 500 chains of depth+1 objects, as road tiles hold their children: every object carries a
// component with no hooks, the deepest one of each chain also a BenchSpinner with all four. The
// time per hook call is the frame over the calls that did something.
void BM_HookCallAtDepth(benchmark::State& state) {
    const int depth = int(state.range(0));
    Engine e(headless());
    for (int i = 0; i < 500; ++i) {
        Transform* parent = nullptr;
        for (int d = 0; d <= depth; ++d) {
            GameObject& o = e.scene().createObject("n" + std::to_string(d), parent);
            o.addComponent<BenchPlain>();
            parent = &o.transform();
        }
        parent->object().addComponent<BenchSpinner>();
    }
    const float dt = e.time().fixedDeltaTime;
    e.frame(dt);
    uint64_t before = hookCalls(e.scene());
    uint64_t allocs = bench::allocationCount();
    for (auto _ : state) e.frame(dt);
    uint64_t calls = hookCalls(e.scene()) - before;
    state.counters["hooks/frame"] = double(calls) / double(state.iterations());
    state.counters["per_hook"] = benchmark::Counter(
        double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/frame"] =
        double(bench::allocationCount() - allocs) / double(state.iterations());
}
BENCHMARK(BM_HookCallAtDepth)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

// A road tile's shape: a root with nine children (markers, dressing anchors, a nested bolt), with
// settings and references inside the tree that every copy remaps.
const char* kTile = R"({
  "components": [{"type": "BenchSpinner", "angle": 3}, {"type": "BenchCounter"}],
  "children": [
    {"name": "roadEndCoords", "position": [0, 0, 20]},
    {"name": "laneR1", "position": [2, 0, 10],
     "components": [{"type": "BenchFollower", "target": "roadEndCoords"}]},
    {"name": "laneL1", "position": [-2, 0, 10],
     "components": [{"type": "BenchFollower", "target": "surface/bolt"}]},
    {"name": "shoulderL", "position": [-6, 0, 10], "components": [{"type": "BenchCounter"}]},
    {"name": "shoulderR", "position": [6, 0, 10], "components": [{"type": "BenchCounter"}]},
    {"name": "surface", "components": [{"type": "BenchSpinner"}],
     "children": [{"name": "bolt", "components": [{"type": "BenchCounter"}]}]},
    {"name": "hillAnchorL", "position": [-20, 0, 10]},
    {"name": "hillAnchorR", "position": [20, 0, 10]}
  ]
})";

void BM_CopyTenObjectTemplate(benchmark::State& state) {
    Engine e(headless());
    TemplateRef t =
        e.content().parseTemplate(kTile, "road_bench.json", "road_bench", "templates/road_bench");
    if (t->objects.size() != 10) state.SkipWithError("the template is not ten objects");
    GameObject* first = e.scene().instantiate(t);
    auto* lane = first->transform().find("laneR1")->object().getComponent<BenchFollower>();
    if (lane->target.get() != &first->transform().find("roadEndCoords")->object())
        state.SkipWithError("a copy's reference does not point into the copy");
    int64_t copies = 0;
    float z = 0;
    for (auto _ : state) {
        GameObject* o = e.scene().instantiate(t, {0, 0, z}, Quat::identity());
        benchmark::DoNotOptimize(o);
        z += 20;
        if (++copies % 2000 == 0) {
            // Keep the scene at a road's size; the clean-up is not what is measured.
            state.PauseTiming();
            for (auto& obj : e.scene().objects())
                if (!obj->transform().parent()) e.scene().destroy(*obj);
            e.scene().flushDestroys();
            state.ResumeTiming();
        }
    }
    state.counters["objects/copy"] = double(t->objects.size());
}
BENCHMARK(BM_CopyTenObjectTemplate)->Unit(benchmark::kMicrosecond);

// A copy and its end-of-frame destroy together: the steady state of an endless road.
void BM_CopyAndDestroyTenObjectTemplate(benchmark::State& state) {
    Engine e(headless());
    TemplateRef t =
        e.content().parseTemplate(kTile, "road_bench.json", "road_bench", "templates/road_bench");
    for (auto _ : state) {
        GameObject* o = e.scene().instantiate(t, {0, 0, 0}, Quat::identity());
        e.scene().destroy(*o);
        e.scene().flushDestroys();
    }
}
BENCHMARK(BM_CopyAndDestroyTenObjectTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rv

/*
 * Places a finish gate at the end of the generated road and turns the car's passage through it
 * into a win. The spawner polls its neighbours on the same object until the gate stands, then goes
 * idle. The gate's script shares the countdown with the rest of the mode: it writes the result
 * there, and whichever ending is recorded first stands. Content checks run on the spawner's
 * settings so that a gate unable to trigger is refused.
 */
#include "modes/gates.h"

#include "modes/distance_counter.h"
#include "modes/fade_in.h"
#include "modes/timer_count_down.h"
#include "platform/content.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/run_report.h"
#include "platform/scene.h"
#include "road/road_generate.h"

namespace rv {

void gateSpawner::onFrame() {
    if (gatesAreEstablished) return;
    const distanceCounter* counter = object().getComponent<distanceCounter>();
    // With a threshold of 1500, a reading of 1500 still waits and 1501 places the gate.
    if (!counter || counter->passedDistance <= threshold()) return;
    const roadGenerate* road = object().getComponent<roadGenerate>();
    if (!road || !finishGates) return;
    GameObject* g = scene().instantiate(finishGates, road->lastRoadTilePosition,
                                        Quat::euler(road->lastRoadTileEndRotation));
    if (!g) return;
    gate_ = Ref<GameObject>(g);
    report().track(*g, "finish");
    // Set last, so a frame that lacks the counter, road or template, or fails to instantiate, is
    // simply tried again on the next one.
    gatesAreEstablished = true;
}

void gatesScript::onStart() {
    linkToScenario = Ref<GameObject>(scene().find(kScenario));
}

void gatesScript::onTriggerEnter(Collider& other) {
    // Any part of the car counts: its root decides.
    if (other.transform().root().object().name() != kPlayerRoot) return;
    GameObject* scenario = linkToScenario.get();
    timerCountDown* timer = scenario ? scenario->getComponent<timerCountDown>() : nullptr;
    // A run that has already ended keeps its result. This also ignores the car's further
    // colliders, which would otherwise start a second scene change.
    if (!timer || timer->endStatus) return;
    // The result is written before the end flag, since readers such as countdownRecorder look at
    // lostStatus once endStatus is true.
    timer->lostStatus = timerCountDown::kWin;
    timer->endStatus = true;
    report().outcome(timer->lostStatus);
    loadScene(2.0f);
}

Routine gatesScript::loadScene(float secToWait) {
    // For 2 s this waits 1 s and fades for 1 s. At 1 s or less the fade starts at once and the
    // load still comes 1 s later.
    return fadeThenLoad(*this, kWinScene, secToWait - 1.0f, 1.0f);
}

namespace {

// A gate that cannot fire is a content mistake worth stopping on: the spawner needs its
// neighbours and a gate whose trigger carries gatesScript.
void checkSpawner(const gateSpawner& s, const ReadCtx& ctx) {
    if (!s.finishGates) ctx.at("finishGates").fail("a gate template (finishGates is not set)");
    const GameObject& host = s.object();
    if (!host.getComponent<distanceCounter>())
        ctx.fail("a distanceCounter on \"" + host.name() + "\", beside " + s.typeName());
    if (!host.getComponent<roadGenerate>())
        ctx.fail("a roadGenerate on \"" + host.name() + "\", beside " + s.typeName());
    const GameObject* root = s.finishGates->root();
    bool armed = false;
    if (root)
        for (const gatesScript* gs : root->getComponentsInChildren<gatesScript>(true))
            for (const Collider* c : gs->object().getComponents<Collider>())
                if (c->isTrigger) armed = true;
    // The script and the trigger collider must share an object; a trigger on a parent or child
    // does not count. A template without a root fails here too.
    if (!armed)
        ctx.at("finishGates")
            .fail("a gate template with gatesScript on an object with a trigger collider (" +
                  s.finishGates->path + " has none)");
}

}  // namespace

RV_COMPONENT(gatesCreator, t) {
    t.field("finishGates", &gatesCreator::finishGates);
    // Loading this as true keeps the spawner idle from the start.
    t.field("gatesAreEstablished", &gatesCreator::gatesAreEstablished);
    t.validate([](const gatesCreator& s, const ReadCtx& ctx) { checkSpawner(s, ctx); });
}

RV_COMPONENT(gatesCreator2000, t) {
    t.field("finishGates", &gatesCreator2000::finishGates);
    t.field("gatesAreEstablished", &gatesCreator2000::gatesAreEstablished);
    t.validate([](const gatesCreator2000& s, const ReadCtx& ctx) { checkSpawner(s, ctx); });
}

RV_COMPONENT(gatesScript, t) {}

}  // namespace rv

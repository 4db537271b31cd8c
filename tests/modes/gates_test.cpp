// Finish gates: the spawners' thresholds and single placement, and the gate's win on the clock.
#include "modes/gates.h"

#include <gtest/gtest.h>

#include "modes/distance_counter.h"
#include "modes/fade_in.h"
#include "modes/modes_rig.h"
#include "modes/timer_count_down.h"
#include "platform/physics.h"
#include "road/road_generate.h"

namespace rv {
namespace {

using test::ModesWorld;

// The smallest gate a spawner accepts: the script together with a trigger box for it to react to.
const char* kGateJson =
    R"({"components": [{"type": "BoxCollider", "isTrigger": true, "size": [16, 6, 2]},
                                           {"type": "gatesScript"}]})";

// The road object of a countdown scene with no tiles: the cursor is set by hand and the distance
// is written straight into the counter (there is no car for it to measure).
template <class Spawner>
struct SpawnRig {
    ModesWorld world;
    GameObject* host = nullptr;
    roadGenerate* road = nullptr;
    distanceCounter* counter = nullptr;
    Spawner* spawner = nullptr;

    SpawnRig() {
        // Road, counter and spawner share one object, because the spawner works with the
        // components beside it. Both neighbours are added before the spawner.
        host = &world.make("Road");
        road = &host->addComponent<roadGenerate>();
        counter = &host->addComponent<distanceCounter>();
        spawner = &host->addComponent<Spawner>();
        // Parsed straight from the string, so no gate file has to exist. The template's name
        // matters: gates() looks for its placed copies as "finish_gate(Clone)".
        spawner->finishGates = world.engine.content().parseTemplate(
            kGateJson, "finish_gate.json", "finish_gate", "templates/finish_gate");
        world.frame();
        // Set after the first frame, so nothing the road does while starting can replace these
        // values.
        road->lastRoadTilePosition = {12, -0.5f, 340};
        road->lastRoadTileEndRotation = {0, 30, 0};
    }
    size_t gates() { return world.engine.scene().findAllByName("finish_gate(Clone)").size(); }
};

// Walks one spawner past its threshold. Exactly at the threshold nothing may appear, even over
// several frames; one metre more must place the gate within a single frame.
template <class Spawner>
void checkThreshold(int threshold) {
    SpawnRig<Spawner> rig;
    rig.counter->passedDistance = threshold;
    rig.world.frames(3);
    EXPECT_EQ(rig.gates(), 0u);
    EXPECT_FALSE(rig.spawner->gatesAreEstablished);

    rig.counter->passedDistance = threshold + 1;
    rig.world.frame();
    ASSERT_EQ(rig.gates(), 1u);
    EXPECT_TRUE(rig.spawner->gatesAreEstablished);
    GameObject* gate = rig.spawner->placedGate();
    ASSERT_NE(gate, nullptr);
    // At the joint where the next tile starts, facing along the road.
    EXPECT_EQ(gate->transform().position(), (Vec3{12, -0.5f, 340}));
    // The gate takes its heading from the end rotation of the last tile, the 30 degrees set by the
    // rig.
    EXPECT_NEAR(gate->transform().eulerAngles().y, 30, 1e-3f);

    // The distance stays above the threshold and the road's cursor moves on, so without the
    // gatesAreEstablished flag each of these frames could place another gate.
    rig.counter->passedDistance = threshold + 500;
    rig.road->lastRoadTilePosition = {0, 0, 900};
    rig.world.frames(10);
    EXPECT_EQ(rig.gates(), 1u);
}

TEST(GateSpawner, ThresholdIsStrictAndOnlyOneGateIsPlaced) {
    checkThreshold<gatesCreator>(1500);
    checkThreshold<gatesCreator2000>(2000);
}

TEST(GateSpawner, TheFirstSpawnerDoesNotFireAtTheSecondsDistanceBand) {
    SpawnRig<gatesCreator2000> rig;
    // 1800 lies between the two thresholds: enough for the 1500 spawner, too little for the 2000
    // one that this rig holds.
    rig.counter->passedDistance = 1800;
    rig.world.frames(2);
    EXPECT_EQ(rig.gates(), 0u);
}

TEST(GateSpawner, WithoutItsNeighboursNothingHappens) {
    ModesWorld w;
    // The spawner has its template but neither road nor counter beside it. It must get through its
    // frames without failing and leave its flag unset.
    auto& s = w.make("Lonely").addComponent<gatesCreator>();
    s.finishGates = w.engine.content().parseTemplate(kGateJson, "g.json", "finish_gate",
                                                     "templates/finish_gate");
    w.frames(3);
    EXPECT_FALSE(s.gatesAreEstablished);
}

TEST(GateSpawner, ContentMistakesAreNamed) {
    ModesWorld w;
    // Wraps a list of components in a scene with one object, so an error in any of them is
    // reported under "/objects/0/components/".
    auto parse = [&](const std::string& comps) {
        return w.engine.content().parseScene(
            R"({"objects": [{"name": "Road", "components": [)" + comps + "]}]}",
            "assets/scenes/bad.json", "bad");
    };
    struct Case {
        std::string comps, mentions;
    };
    const Case cases[] = {
        {R"({"type": "roadGenerate"}, {"type": "distanceCounter"}, {"type": "gatesCreator"})",
         "finishGates"},
        {R"({"type": "roadGenerate"}, {"type": "gatesCreator2000", "finishGates": "templates/finish_gate"})",
         "distanceCounter"},
    };
    // The stub assets have no gate; write one the second case can load.
    w.write("templates/finish_gate.json", kGateJson);
    // Each message has to name what is absent and also where in the scene it was noticed. Parsing
    // alone must throw; no frame is run.
    for (const Case& c : cases) {
        try {
            parse(c.comps);
            ADD_FAILURE() << "accepted " << c.comps;
        } catch (const ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("/objects/0/components/"), std::string::npos)
                << e.what();
        }
    }
    // This gate has its script but no collider, so no car could ever set it off. The mistake must
    // come up while the scene is parsed, not when the gate is placed far down the road.
    w.write("templates/unarmed_gate.json", R"({"components": [{"type": "gatesScript"}]})");
    try {
        parse(R"({"type": "roadGenerate"}, {"type": "distanceCounter"},
                 {"type": "gatesCreator", "finishGates": "templates/unarmed_gate"})");
        ADD_FAILURE() << "accepted a gate without a trigger";
    } catch (const ContentError& e) {
        EXPECT_NE(std::string(e.what()).find("trigger"), std::string::npos) << e.what();
    }
}

// ---- the gate ------------------------------------------------------------------------------

struct GateRig {
    ModesWorld world;
    timerCountDown* timer = nullptr;
    GameObject* gate = nullptr;
    gatesScript* script = nullptr;

    // Without the scenario, timer stays null and a test must not follow it. The frame at the end
    // starts both the gate's script and the clock before a car part arrives.
    explicit GateRig(bool withScenario = true) {
        if (withScenario) {
            timer = &world.make("gameScenario").addComponent<timerCountDown>();
            timer->countDownInSeconds = 60;
        }
        gate = &world.make("finish_gate(Clone)");
        gate->addComponent<BoxCollider>().isTrigger = true;
        script = &gate->addComponent<gatesScript>();
        world.frame();
    }
    // A car part: `root/child`, with a collider on the child.
    Collider& part(const std::string& root, const std::string& child) {
        // Every call makes a new root, so parts that should belong to the same car cannot come
        // from two calls.
        GameObject& r = world.make(root);
        GameObject& c = world.make(child, {}, &r);
        return c.addComponent<BoxCollider>();
    }
    // Counts fades on the gate. A win puts its fade here, while the clock's failure puts one on
    // the scenario object, so this tells the two apart.
    size_t fades() { return gate->getComponents<fadeIn>().size(); }
};

TEST(FinishGate, ThePlayersCarWinsFadesAfterOneSecondAndLoadsAfterTwo) {
    GateRig rig;
    rig.script->onTriggerEnter(rig.part("player_vehicle", "WheelFL"));
    EXPECT_TRUE(rig.timer->endStatus);
    EXPECT_EQ(rig.timer->lostStatus, "WIN !");
    // Frames last 1/60 s. After 59 there is no fade and the 60th completes the first second; the
    // same pattern then brackets the load at two seconds.
    rig.world.frames(59);
    EXPECT_EQ(rig.fades(), 0u);
    rig.world.frame();
    EXPECT_EQ(rig.fades(), 1u);
    rig.world.frames(59);
    EXPECT_TRUE(rig.world.loads().empty());
    rig.world.frame();
    EXPECT_EQ(rig.world.loads(), std::vector<std::string>{"LevelComplete"});
}

TEST(FinishGate, TheRootObjectDecides) {
    struct Case {
        const char* root;
        const char* child;
        bool wins;
    };
    // The name at the top of the hierarchy must match in full: the same name on a child does not
    // win, nor does a root with "(Clone)" added.
    const Case cases[] = {
        {"player_vehicle", "Chassis", true},
        {"player_vehicle", "Body", true},
        {"traffic_car_sedan(Clone)", "Chassis", false},
        {"Props", "player_vehicle", false},  // the part's own name does not count
        {"player_vehicle(Clone)", "Chassis", false},
    };
    for (const Case& c : cases) {
        GateRig rig;
        rig.script->onTriggerEnter(rig.part(c.root, c.child));
        EXPECT_EQ(rig.timer->endStatus, c.wins) << c.root << "/" << c.child;
    }
}

TEST(FinishGate, WinAfterAFailureChangesNothing) {
    GateRig rig;
    rig.timer->countDownInSeconds = 1;
    // 70 frames are about 1.17 s, just past the limit of 1 s, so the failure is in place before
    // the car arrives.
    rig.world.frames(70);
    ASSERT_EQ(rig.timer->lostStatus, "FAILED !");
    rig.script->onTriggerEnter(rig.part("player_vehicle", "Chassis"));
    EXPECT_EQ(rig.timer->lostStatus, "FAILED !");
    // At 160 frames the wait for the menu, three seconds from the failure, is still running. A win
    // would have added a fade to the gate by now.
    rig.world.frames(90);
    EXPECT_EQ(rig.fades(), 0u);
    EXPECT_EQ(rig.world.engine.routineCount(), 1u);  // the clock's own
    rig.world.frames(150);  // the scene is gone after this: no more looks at the rig's objects
    EXPECT_EQ(rig.world.loads(), std::vector<std::string>{"CarMenu"});
}

TEST(FinishGate, TwoPartsInOneStepWinOnceAndLoadOnce) {
    GateRig rig;
    Collider& wheel = rig.part("player_vehicle", "WheelFL");
    // Attached to the root of the first part, so both colliders belong to the same car. The second
    // entry then comes after the clock has already ended.
    Collider& body = rig.world.make("Chassis", {}, &wheel.transform().root().object())
                         .addComponent<BoxCollider>();
    rig.script->onTriggerEnter(wheel);
    rig.script->onTriggerEnter(body);
    EXPECT_EQ(rig.world.engine.routineCount(), 1u);
    // The fade is checked one second in, while the gate still exists; the load follows at two
    // seconds. The remaining frames leave time for a second load to show up.
    rig.world.frames(60);
    EXPECT_EQ(rig.fades(), 1u);
    rig.world.frames(120);
    EXPECT_EQ(rig.world.loads(), std::vector<std::string>{"LevelComplete"});
}

TEST(FinishGate, WithoutAScenarioTheGateDoesNothing) {
    GateRig rig(false);
    rig.script->onTriggerEnter(rig.part("player_vehicle", "Chassis"));
    // Three seconds are more than the two a win needs to load the next scene.
    rig.world.frames(180);
    EXPECT_TRUE(rig.world.loads().empty());
    EXPECT_EQ(rig.world.engine.routineCount(), 0u);
}

// ---- through the physics world ---------------------------------------------------------------

// A gate on the road and a car body sliding through it (15 m/s unless told) with no gravity: the
// body's colliders reach the trigger in the same step.
struct DriveThrough {
    ModesWorld world;
    timerCountDown* timer = nullptr;
    Ref<GameObject> gate;

    // The trigger spans z = 19 to 21, and its raised centre puts it at y = 0 to 6. The parts are 4
    // m long and centred at y = 2, so the nose starts at z = 2 with 17 m to go, about 1.13 s at 15
    // m/s.
    explicit DriveThrough(const std::string& carRoot, float speed = 15) {
        timer = &world.make("gameScenario").addComponent<timerCountDown>();
        timer->countDownInSeconds = 60;
        GameObject& g = world.make("finish_gate(Clone)", {0, 0, 20});
        auto& trigger = g.addComponent<BoxCollider>();
        trigger.isTrigger = true;
        trigger.size = {16, 6, 2};
        trigger.center = {0, 3, 0};
        g.addComponent<gatesScript>();
        gate = &g;

        GameObject& root = world.make(carRoot, {0, 1, 0});
        auto& body = root.addComponent<RigidBody>();
        body.useGravity = false;
        body.mass = 1500;
        // Two separate boxes under one body, equally long and level with each other, so they reach
        // the trigger together.
        for (float x : {-0.6f, 0.6f}) {
            GameObject& part = world.make(x < 0 ? "Chassis" : "Bumper", {x, 1, 0}, &root);
            part.addComponent<BoxCollider>().size = {1, 1, 4};
        }
        world.frame();
        // Given after the first frame, so the clock and the gate's script have started before the
        // car moves.
        body.setVelocity({0, 0, speed});
    }
};

TEST(FinishGatePhysics, DrivingThroughWinsOnceAndLoadsTwoSecondsLater) {
    DriveThrough run("player_vehicle");
    // Stays negative until the win is seen. The loop allows 120 frames, two seconds, where the
    // nose needs about 68.
    double wonAt = -1;
    for (int i = 0; i < 120 && wonAt < 0; ++i) {
        run.world.frame();
        if (run.timer->endStatus) wonAt = run.world.engine.time().time;
    }
    ASSERT_GT(wonAt, 0) << "the car never reached the gate";
    EXPECT_EQ(run.timer->lostStatus, "WIN !");
    EXPECT_EQ(run.world.engine.routineCount(), 1u);  // both parts entered; one load
    while (run.world.loads().empty() && run.world.engine.time().time < wonAt + 3) run.world.frame();
    ASSERT_EQ(run.world.loads(), std::vector<std::string>{"LevelComplete"});
    // The win is noticed at the end of a frame and the load happens on a frame too, so the gap may
    // be off by one frame, with a little added for rounding.
    EXPECT_NEAR(run.world.engine.sceneLoads()[0].gameTime - wonAt, 2.0, 1.0 / 60 + 1e-6);
}

// The gate is a thin box and the physics steps 50 times a second: at every speed a car reaches
// (about 60 m/s at most) and well beyond, some step still finds the car inside the trigger.
TEST(FinishGatePhysics, AFastCarDoesNotSlipThroughBetweenSteps) {
    // At 90 m/s the car moves 1.8 m per physics step. The trigger's 2 m and the car's 4 m give 6 m
    // of travel with the two overlapping, so at least three steps fall inside. Even at 40 m/s the
    // nose arrives after about 0.43 s, within the 60 frames allowed.
    for (float speed : {40.0f, 60.0f, 90.0f}) {
        DriveThrough run("player_vehicle", speed);
        for (int i = 0; i < 60 && !run.timer->endStatus; ++i) run.world.frame();
        EXPECT_EQ(run.timer->lostStatus, "WIN !") << speed << " m/s";
    }
}

TEST(FinishGatePhysics, OtherCarsPassWithoutEffect) {
    DriveThrough run("traffic_car_sedan(Clone)");
    // Two seconds at 15 m/s are 30 m, which takes the tail to about z = 28, clear of the gate. The
    // car has really passed through, so the missing win comes from its root name.
    run.world.frames(120);
    EXPECT_FALSE(run.timer->endStatus);
    EXPECT_TRUE(run.world.loads().empty());
}

}  // namespace
}  // namespace rv

// Putting a car back on the road: when it happens, where the car goes, and what is reported.
#include "vehicles/rescue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/run_report.h"
#include "road_rig.h"

namespace rv {
namespace {

// Straight tiles of 40 along +z with their lane and end markers.
void road(test::World& w, int tiles) {
    for (GameObject* t : test::laneTiles(w, tiles, 0, true))
        w.make("roadEndCoords", {}, t).transform().setLocalPosition({0, 0, 40});
}

struct Case {
    const char* what;
    Vec3 at;         // where the car is, on a straight road along +z (lane markers at x = 2)
    Vec3 euler;      // how it lies
    float moveBy;    // metres along +z it moves each second
    double seconds;  // how long it is watched
    const char* reason;  // nullptr: never rescued
    bool shuttles = false;  // reverses every second: to and fro behind something
};

TEST(CarRescue, PutsTheCarBackOnlyWhenItCannotGoOn) {
    const Case cases[] = {
        {"upright on the road, standing", {2, 0.5f, 30}, {}, 0, 10, nullptr},
        {"on its roof on the road", {2, 0.5f, 30}, {0, 0, 180}, 0, 2, "tipped"},
        {"on its side for a moment only", {2, 0.5f, 30}, {0, 0, 90}, 0, 1.2, nullptr},
        {"fallen off the world", {30, -12, 50}, {}, 0, 0.2, "fell"},
        {"a little below the road: a dip, not a fall", {2, -4, 50}, {}, 0, 3, nullptr},
        {"on the grass without headway", {10, 0.5f, 30}, {}, 0, 5, "stuck"},
        {"on the grass, driving on", {10, 0.5f, 30}, {}, 2, 8, nullptr},
        {"on the grass, to and fro behind something", {10, 0.5f, 30}, {}, 5, 6, "stuck", true},
        {"on the grass, going the wrong way", {10, 0.5f, 100}, {}, -5, 6, "stuck"},
        {"far out beyond the verges", {80, 0.5f, 30}, {}, 5, 0.2, "strayed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        road(w, 5);
        GameObject& car = w.make("Chassis", c.at);
        car.tag = "Player";
        car.transform().setEulerAngles(c.euler);
        auto& rescue = w.add<carRescue>(car);
        rescue.fadeFor = 0.3f;
        double until = w.engine.time().time + c.seconds;
        while (w.engine.time().time < until && rescue.rescues() == 0) {
            float by = c.moveBy;
            if (c.shuttles && int(w.engine.time().time) % 2 == 1) by = -by;
            if (!rescue.rescuing()) car.transform().translate({0, 0, by / 60});
            w.frame();
        }
        RunReport& report = w.engine.report();
        if (!c.reason) {
            EXPECT_EQ(rescue.rescues(), 0) << rescue.lastReason();
            EXPECT_FALSE(report.has("player.rescues"));
            continue;
        }
        w.seconds(0.7);  // the fade back
        ASSERT_EQ(rescue.rescues(), 1);
        EXPECT_EQ(rescue.lastReason(), c.reason);
        EXPECT_EQ(report.counter("player.rescues"), 1);
        ASSERT_FALSE(report.events().empty());
        EXPECT_EQ(report.events().back().detail, "rescue");
        EXPECT_EQ(report.events().back().object, "Chassis");
        // On the right-hand lane of the nearest tile, upright, facing along the road.
        Vec3 p = car.transform().position();
        EXPECT_NEAR(p.x, 2, 1e-3f);
        EXPECT_NEAR(std::fmod(p.z, 40.0f), 20, 1e-3f) << p.z;
        EXPECT_GT(p.y, 0);
        EXPECT_GT(car.transform().up().y, 0.999f);
        EXPECT_GT(car.transform().forward().z, 0.999f);
    }
}

TEST(CarRescue, FadesOutBeforeTheJumpAndBackAfterIt) {
    test::World w;
    road(w, 3);
    GameObject& car = w.make("Chassis", {0, -20, 40});
    auto& rescue = w.add<carRescue>(car);
    rescue.fadeFor = 0.5f;
    w.frame();
    ASSERT_TRUE(rescue.rescuing());
    w.seconds(0.25);
    EXPECT_LT(car.transform().position().y, -19) << "still where it fell while the screen darkens";
    w.seconds(0.3);
    EXPECT_GT(car.transform().position().y, 0) << "put back at full black";
    EXPECT_TRUE(rescue.rescuing());
    w.seconds(0.6);
    EXPECT_FALSE(rescue.rescuing());
    EXPECT_EQ(rescue.rescues(), 1);
}

TEST(CarRescue, TrafficIsRemovedAndCountedApart) {
    test::World w;
    road(w, 3);
    GameObject& car = w.make("traffic_car(Clone)", {-2, 0.5f, 40});
    car.transform().setEulerAngles({0, 180, 180});
    auto& rescue = w.add<carRescue>(car);
    rescue.removeInstead = true;
    rescue.reportAs = "traffic";
    Ref<GameObject> ref(&car);
    w.seconds(2);
    EXPECT_FALSE(ref);
    EXPECT_EQ(w.engine.report().counter("traffic.rescues"), 1);
    EXPECT_FALSE(w.engine.report().has("player.rescues"));
}

// The gate stands where a tile begins: a car that falls near it before the win must not be put
// back on the tile past it, where it could never drive through -- even when it flew off the road
// beside the gate, past its line. After the win it goes on.
TEST(CarRescue, NeverPutsTheCarPastAFinishItHasNotReached) {
    struct Case {
        const char* what;
        float fellAt;    // z where the car fell (the gate stands at 81, on the tile from 80)
        bool won;        // the finish declared its outcome already
        float putBackZ;  // the middle of the tile it is put on
    } cases[] = {
        {"short of the gate, nearest the tile beyond it", 80.5f, false, 60},
        {"beside the gate, past its line", 85, false, 60},
        {"past the gate after the win", 85, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        road(w, 5);
        GameObject& gate = w.make("finish_gate", {0, 0, 81});
        w.engine.report().track(gate, "finish");
        if (c.won) w.engine.report().outcome("WIN !");
        GameObject& car = w.make("Chassis", {2, -20, c.fellAt});
        car.tag = "Player";
        auto& rescue = w.add<carRescue>(car);
        rescue.fadeFor = 0.1f;
        w.seconds(0.5);
        ASSERT_EQ(rescue.rescues(), 1);
        EXPECT_NEAR(car.transform().position().z, c.putBackZ, 1e-3f);
    }
}

// The road the car is measured against is the road as it is now: tiles moved, renamed, switched
// off, removed or newly built after the car began watching all count from the next frame.
TEST(CarRescue, WatchesTheRoadAsItIsNowNotAsItWas) {
    struct Case {
        const char* what;
        std::function<void(test::World&, std::vector<GameObject*>&)> change;
        const char* reason;  // nullptr: the car still stands on road and is left alone
        float putBackX = 0;
    } cases[] = {
        {"nothing changes", [](test::World&, std::vector<GameObject*>&) {}, nullptr},
        {"the road moves 80 m aside",
         [](test::World&, std::vector<GameObject*>& tiles) {
             for (GameObject* t : tiles) t->transform().translate({80, 0, 0}, true);
         },
         "strayed", 82},
        {"the road goes and a new one is built far off",
         [](test::World& w, std::vector<GameObject*>& tiles) {
             for (GameObject* t : tiles) w.engine.scene().destroy(*t);
             for (GameObject* t : test::laneTiles(w, 5, 0, true)) {
                 t->transform().translate({-90, 0, 0}, true);
                 w.make("roadEndCoords", {}, t).transform().setLocalPosition({0, 0, 40});
             }
         },
         "strayed", -88},
        {"the end markers are renamed and the car is carried off: no road to go back to",
         [](test::World& w, std::vector<GameObject*>& tiles) {
             for (GameObject* t : tiles)
                 t->transform().find("roadEndCoords")->object().setName("x");
             w.engine.scene().find("Chassis")->transform().translate({100, 0, 0}, true);
         },
         nullptr},
        {"the tiles under the car are switched off, far ones stay",
         [](test::World&, std::vector<GameObject*>& tiles) {
             for (size_t i = 0; i < 3; ++i) tiles[i]->setActive(false);
         },
         "strayed", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        std::vector<GameObject*> tiles = test::laneTiles(w, 8, 0, true);
        for (GameObject* t : tiles)
            w.make("roadEndCoords", {}, t).transform().setLocalPosition({0, 0, 40});
        // Two far tiles off to the side: what is left when the near ones are switched off.
        tiles[6]->transform().translate({0, 0, 400}, true);
        tiles[7]->transform().translate({0, 0, 400}, true);
        GameObject& car = w.make("Chassis", {2, 0.5f, 30});
        car.tag = "Player";
        auto& rescue = w.add<carRescue>(car);
        rescue.fadeFor = 0;
        rescue.strayBeyond = 60;
        w.seconds(0.5);
        ASSERT_EQ(rescue.rescues(), 0);
        c.change(w, tiles);
        w.seconds(0.5);
        if (!c.reason) {
            EXPECT_EQ(rescue.rescues(), 0) << rescue.lastReason();
            continue;
        }
        ASSERT_EQ(rescue.rescues(), 1);
        EXPECT_EQ(rescue.lastReason(), c.reason);
        EXPECT_NEAR(car.transform().position().x, c.putBackX, 1e-3f);
        // The kept road and a fresh look at the scene agree on where the car now is.
        carRescue::RoadNear fresh =
            carRescue::nearestRoad(w.engine.scene(), car.transform().position());
        ASSERT_TRUE(fresh.found);
        EXPECT_LT(fresh.lateral, 3);
    }
}

// The cars of a scene search one kept road between them. A tile that moves on its own, far from
// the rest of the road, is looked for where it now is by every car, whichever of them noticed
// the move first; a tile switched off is gone for all of them.
TEST(CarRescue, CarsSharingTheRoadSeeOneTileMoveOrGo) {
    struct Case {
        const char* what;
        float carY;          // height the second car is carried off to, beside the tile
        bool switchOff;      // the far tile is switched off instead of staying on
        const char* reason;  // for the car carried off with the tile; nullptr: left alone
    } cases[] = {
        {"the tile is carried off with the car on it", 0.5f, false, nullptr},
        {"the tile is carried off with the car far below it", -12, false, "fell"},
        {"the tile is carried off and switched off", 0.5f, true, "strayed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::World w;
        std::vector<GameObject*> tiles = test::laneTiles(w, 20, 0, true);
        for (GameObject* t : tiles)
            w.make("roadEndCoords", {}, t).transform().setLocalPosition({0, 0, 40});
        std::vector<carRescue*> rescues;
        std::vector<GameObject*> cars;
        for (float z : {90.0f, 610.0f, 170.0f}) {
            GameObject& car = w.make("Chassis", {2, 0.5f, z});
            auto& rescue = w.add<carRescue>(car);
            rescue.fadeFor = 0;
            rescue.strayBeyond = 60;
            rescues.push_back(&rescue);
            cars.push_back(&car);
        }
        w.seconds(0.5);
        // Tile 15 and the second car go 300 m aside: a move, not a change of layout.
        tiles[15]->transform().translate({300, 0, 0}, true);
        cars[1]->transform().setPosition({302, c.carY, 610});
        if (c.switchOff) tiles[15]->setActive(false);
        w.seconds(0.5);
        EXPECT_EQ(rescues[0]->rescues(), 0) << rescues[0]->lastReason();
        EXPECT_EQ(rescues[2]->rescues(), 0) << rescues[2]->lastReason();
        if (!c.reason) {
            EXPECT_EQ(rescues[1]->rescues(), 0) << rescues[1]->lastReason();
            continue;
        }
        EXPECT_EQ(rescues[1]->rescues(), 1);
        EXPECT_EQ(rescues[1]->lastReason(), c.reason);
    }
}

// The search that starts from last time's piece gives exactly the answer of a full scan: on a
// road that winds back beside itself (where last time's piece is a wrong guess), far from the
// origin (where rounding is coarse), for points walking along it and jumping about.
TEST(CarRescue, HintedRoadSearchAnswersAsAFullScan) {
    for (float farOff : {0.0f, 150'000.0f}) {
        SCOPED_TRACE(farOff);
        test::World w;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> turn(-25, 25), unit(0, 1);
        Vec3 at{farOff, 0, farOff};
        float yaw = 0;
        for (int i = 0; i < 60; ++i) {
            // Every twentieth tile turns hard, so the road doubles back within a few metres.
            yaw += (i % 20 == 19) ? 170.0f : turn(rng);
            GameObject& tile = w.make("tile", at);
            tile.transform().setEulerAngles({0, yaw, 0});
            const float length = 8 + 32 * unit(rng);
            w.make("laneR1", {}, &tile).transform().setLocalPosition({2, 0, length / 2});
            w.make("roadEndCoords", {}, &tile).transform().setLocalPosition({0, 0, length});
            at = tile.transform().transformPoint({0, 0, length});
        }
        size_t hint = 0;
        Vec3 p{farOff, 0, farOff};
        for (int i = 0; i < 20'000; ++i) {
            if (i % 500 == 0) hint = size_t(unit(rng) * 80);  // stale, or past the end
            p = (i % 97 == 0) ? Vec3{farOff + 600 * (unit(rng) - 0.5f), 0, farOff + 600 * unit(rng)}
                              : p + Vec3{4 * (unit(rng) - 0.5f), 0, 4 * (unit(rng) - 0.3f)};
            const carRescue::RoadNear full = carRescue::nearestRoad(w.engine.scene(), p);
            const carRescue::RoadNear quick = carRescue::nearestRoad(w.engine.scene(), p, &hint);
            ASSERT_EQ(full.found, quick.found);
            ASSERT_EQ(full.tile, quick.tile) << "look " << i;
            ASSERT_EQ(full.point, quick.point) << "look " << i;
            ASSERT_EQ(full.dir, quick.dir) << "look " << i;
            ASSERT_EQ(full.lateral, quick.lateral) << "look " << i;
        }
    }
}

TEST(CarRescue, NoRoadNoRescue) {
    test::World w;
    GameObject& car = w.make("Chassis", {0, -100, 0});
    auto& rescue = w.add<carRescue>(car);
    w.seconds(3);
    EXPECT_EQ(rescue.rescues(), 0);
    EXPECT_EQ(car.transform().position().y, -100);
}

}  // namespace
}  // namespace rv

// Driving the countdown again in the same process drives the same run as a fresh process with its
// seed: the result screen's "drive again" (after a win) loads the scene once more on the same
// road, the menu's countdown selector (after a loss) on a new one, and what that second drive
// reports — outcome and its time, distance, counters, events and the next scene change — equals
// the first drive of a fresh run with that seed.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/camera.h"
#include "platform/ui.h"
#include "countdown_json.h"

namespace {

using nlohmann::json;

json runJson(const std::string& args) { return rv::test::countdownJson(args); }

// Where a tap lands on the button or selector that leads back into the countdown, at 1280 x 720.
std::string tapOn(const std::string& scene) {
    rv::test::World w;
    w.engine.loadSceneNow(scene);
    w.frame();
    if (scene == "LevelComplete") {
        rv::GameObject* b = w.scene().find("Canvas/DriveAgain");
        if (!b || !b->getComponent<rv::UIRect>()) return "";
        rv::Rect r = b->getComponent<rv::UIRect>()->screenRect();
        return std::to_string(int(r.x + r.width / 2)) + "," +
               std::to_string(int(r.y + r.height / 2));
    }
    rv::GameObject* sel = w.scene().find("countDown_Selector");
    rv::Camera* cam = rv::Camera::main(w.scene());
    if (!sel || !cam) return "";
    rv::Vec3 p = cam->worldToScreenPoint(sel->transform().position());
    return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
}

// One drive of the countdown out of a run's summary: the part between its load and the next
// scene change, with times counted from its load.
struct Drive {
    double loadedAt = 0, endsAfter = -1;
    std::string next;
    std::string outcome;
    double outcomeAfter = -1;
    std::vector<json> events;
};

Drive driveOf(const json& run, int countdownLoad) {
    Drive d;
    const json& loads = run["sceneLoads"];
    int seen = -1;
    size_t at = 0;
    for (; at < loads.size(); ++at)
        if (loads[at]["name"] == "demo_countDown" && ++seen == countdownLoad) break;
    if (at >= loads.size()) return d;
    d.loadedAt = loads[at]["gameTime"].get<double>();
    double end = 1e18;
    if (at + 1 < loads.size()) {
        end = loads[at + 1]["gameTime"].get<double>();
        d.endsAfter = end - d.loadedAt;
        d.next = loads[at + 1]["name"];
    }
    for (auto& o : run["outcomes"])
        if (o["time"].get<double>() > d.loadedAt && o["time"].get<double>() <= end &&
            d.outcome.empty()) {
            d.outcome = o["text"];
            d.outcomeAfter = o["time"].get<double>() - d.loadedAt;
        }
    for (auto e : run["events"]) {
        double t = e["time"].get<double>();
        // Services live as long as the process (the ad SDK is set up once), so their own
        // events are no part of a drive.
        if (t <= d.loadedAt || t > end || e["object"] == "") continue;
        e["time"] = t - d.loadedAt;
        d.events.push_back(e);
    }
    return d;
}

void expectSameDrive(const Drive& fresh, const Drive& again) {
    EXPECT_EQ(again.outcome, fresh.outcome);
    EXPECT_NEAR(again.outcomeAfter, fresh.outcomeAfter, 1e-6);
    EXPECT_EQ(again.next, fresh.next);
    EXPECT_NEAR(again.endsAfter, fresh.endsAfter, 1e-6);
    ASSERT_EQ(again.events.size(), fresh.events.size());
    for (size_t i = 0; i < fresh.events.size(); ++i) {
        json a = again.events[i], f = fresh.events[i];
        EXPECT_NEAR(a["time"].get<double>(), f["time"].get<double>(), 1e-6) << f.dump();
        a.erase("time");
        f.erase("time");
        EXPECT_EQ(a.dump(), f.dump()) << "event " << i;
    }
}

struct Case {
    int seed;
    bool autopilot;
};

void driveTwice(const Case& c) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) +
                 (c.autopilot ? ", autopilot" : ", nobody driving"));
    const std::string driver = c.autopilot ? "--autopilot" : "--idle";
    json fresh = runJson(driver + " --seed " + std::to_string(c.seed));
    Drive first = driveOf(fresh, 0);
    ASSERT_GT(first.endsAfter, 0) << "the countdown never ended";
    ASSERT_FALSE(first.outcome.empty());
    const std::string tap = tapOn(first.next);
    ASSERT_FALSE(tap.empty()) << "no way back from " << first.next;

    // The same process: the first drive, the screen after it, the tap, and the second drive to
    // its end (a new road may take longer than the first, never past the runner's 120 s).
    const double tapAt = first.endsAfter + 1.5;
    const double until = tapAt + 1.5 + 121;
    char args[160];
    std::snprintf(args, sizeof args, " --seed %d --click %s@%.3f --seconds %.3f", c.seed,
                  tap.c_str(), tapAt, until);
    json twice = runJson(driver + args);
    Drive again = driveOf(twice, 1);
    ASSERT_GT(again.loadedAt, 0) << "the tap did not lead back into the countdown:\n"
                                 << twice["sceneLoads"].dump();

    // "drive again" keeps the road; the menu deals a new one, which a fresh run of that seed
    // drives just the same.
    uint64_t seedAgain = 0;
    int countdowns = 0;
    for (auto& l : twice["sceneLoads"])
        if (l["name"] == "demo_countDown" && countdowns++ == 1) seedAgain = l["seed"].get<uint64_t>();
    json reference = fresh;
    if (first.next == "LevelComplete") {
        EXPECT_EQ(seedAgain, uint64_t(c.seed));
    } else {
        EXPECT_NE(seedAgain, uint64_t(c.seed)) << "the menu gave the same road again";
        reference = runJson(driver + " --seed " + std::to_string(seedAgain));
    }
    expectSameDrive(driveOf(reference, 0), again);

    // The first drive of the long run is the fresh run's own, so the counters of the second are
    // what the whole run counted less those of the first.
    for (auto& [name, v] : fresh["counters"].items()) {
        // The drive's own counters; the screens after it count their ads by their time on show.
        const bool drive = name.rfind("road.", 0) == 0 || name.rfind("traffic.", 0) == 0 ||
                           name.rfind("player.", 0) == 0;
        if (!drive || name == "player.distance") continue;
        EXPECT_EQ(twice["counters"].value(name, json(0)).get<double>(),
                  v.get<double>() + reference["counters"].value(name, json(0)).get<double>())
            << name;
    }
    EXPECT_EQ(twice["counters"].value("player.distance", json(-1)),
              reference["counters"].value("player.distance", json(-2)));

    // The report's own drive records: the second drive of the long run is the fresh run's first,
    // figure for figure, and the totals add the two.
    ASSERT_EQ(twice["drives"].size(), 2u) << twice["drives"].dump();
    ASSERT_EQ(reference["drives"].size(), 1u);
    const json &one = twice["drives"][0], &two = twice["drives"][1], &ref = reference["drives"][0];
    EXPECT_EQ(one.dump(), fresh["drives"][0].dump());
    EXPECT_EQ(two["seed"], seedAgain);
    for (const char* k : {"scene", "outcome", "won", "distance", "tilesBuilt", "trafficSpawned", "rescues"})
        EXPECT_EQ(two[k], ref[k]) << k;
    for (const char* k : {"time", "topSpeedKmh"}) EXPECT_NEAR(two[k].get<double>(), ref[k].get<double>(), 1e-6) << k;
    EXPECT_EQ(two["won"], first.next == "LevelComplete");
    const json& totals = twice["totals"];
    EXPECT_EQ(totals["drives"], 2);
    EXPECT_EQ(totals["tilesBuilt"].get<double>(), one["tilesBuilt"].get<double>() + two["tilesBuilt"].get<double>());
    EXPECT_NEAR(totals["distance"].get<double>(), one["distance"].get<double>() + two["distance"].get<double>(), 1);
    EXPECT_EQ(twice["errors"], json::array());
}

TEST(DriveAgain, WithTheAutopilot) {
    for (int seed : {1, 2, 5, 9}) driveTwice({seed, true});
}

TEST(DriveAgain, WithNobodyDriving) {
    for (int seed : {1, 3}) driveTwice({seed, false});
}

}  // namespace

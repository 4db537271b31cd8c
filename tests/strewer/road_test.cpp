// The road laid along a line: the swept surface has no gaps, steps or folds across its samples
// and pair joins, a closed line's road joins itself, lane markers lie evenly on it in driving
// order, rebuilding leaves one road, content is checked, and a car at 200 km/h keeps every wheel
// on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "car_rig.h"
#include "fixture.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/terrain.h"
#include "strewer/strewer_line.h"
#include "strewer/strewer_road.h"
#include "vehicles/autopilot.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {
namespace {

constexpr float kPi = 3.1415927f;

struct RoadWorld : test::World {
    StrewerLine* line = nullptr;
    StrewerRoad* road = nullptr;

    // A line through markers at `at` with the given yaws, and a road on a child of it.
    StrewerRoad& lay(const std::vector<std::pair<Vec3, float>>& markers, bool closed,
                     LaidRoadSettings s = {}, float markerSpacing = 20) {
        GameObject& o = make("Line");
        GameObject& m = make("Markers", {}, &o);
        for (auto& [at, yaw] : markers) {
            GameObject& k = make("Marker", {}, &m);
            k.transform().setPosition(at);
            k.transform().setEulerAngles({0, yaw, 0});
        }
        line = &add<StrewerLine>(o);
        line->setClosed(closed);
        GameObject& r = make("Road", {}, &o);
        road = &add<StrewerRoad>(r);
        road->road = s;
        road->markerSpacing = markerSpacing;
        frame();  // start builds it
        return *road;
    }
    const Mesh& mesh(GameObject* part) { return *part->getComponent<MeshFilter>()->mesh; }
};

// Markers on an ellipse with radii a (x) and b (z), headed along it, counter-clockwise from above.
std::vector<std::pair<Vec3, float>> ellipse(float a, float b, int n) {
    std::vector<std::pair<Vec3, float>> m;
    for (int i = 0; i < n; ++i) {
        float phi = 2 * kPi * float(i) / float(n);
        Vec3 at{a * std::cos(phi), 0, -b * std::sin(phi)};
        // The marker's heading (cos yaw, 0, -sin yaw) along the derivative (-a sin, 0, -b cos).
        float yaw = std::atan2(b * std::cos(phi), -a * std::sin(phi)) * 180 / kPi;
        m.push_back({at, yaw});
    }
    return m;
}

const std::vector<std::pair<Vec3, float>> kSBend = {
    {{0, 0, 0}, 0}, {{60, 0, -30}, 40}, {{130, 0, -20}, -35}, {{190, 0, 10}, 0}};

float headingOf(Vec3 v) {
    return std::atan2(v.x, v.z);
}
float turnBetween(Vec3 a, Vec3 b) {
    float d = headingOf(b) - headingOf(a);
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    return d;
}

// ---- the surface ------------------------------------------------------------------------------

// Rows of a band mesh: vertex pairs (left, right).
struct Rows {
    std::vector<Vec3> left, right;
    explicit Rows(const Mesh& m, size_t first = 0, size_t count = ~size_t(0)) {
        for (size_t i = first; i + 1 < m.positions.size() && (i - first) / 2 < count; i += 2) {
            left.push_back(m.positions[i]);
            right.push_back(m.positions[i + 1]);
        }
    }
};

TEST(LaidRoadSurface, RowsAreCloseEvenlyTurnedAndFullWidthWithNoFold) {
    struct Case {
        const char* name;
        std::vector<std::pair<Vec3, float>> markers;
        bool closed;
        LaidRoadSettings s;
    };
    LaidRoadSettings fine;
    fine.sampleSpacing = 1;
    fine.sampleAngle = 1;
    LaidRoadSettings wide;
    wide.roadWidth = 14;
    wide.shoulder = 0;
    wide.sampleSpacing = 3;
    const Case cases[] = {{"s-bend", kSBend, false, {}},
                          {"tight ellipse, fine", ellipse(40, 25, 6), true, fine},
                          {"hairpin", {{{0, 0, 0}, 0}, {{0, 0, -30}, 180}}, false, wide}};
    for (const Case& c : cases) {
        RoadWorld w;
        StrewerRoad& r = w.lay(c.markers, c.closed, c.s);
        const Mesh& m = w.mesh(r.asphalt());
        Rows rows(m);
        ASSERT_GT(rows.left.size(), 10u) << c.name;
        const float maxTurn = c.s.sampleAngle * kPi / 180;
        for (size_t i = 0; i < rows.left.size(); ++i) {
            EXPECT_NEAR(Vec3::distance(rows.left[i], rows.right[i]), c.s.roadWidth, 1e-3f)
                << c.name << " row " << i;
            if (i == 0) continue;
            Vec3 mid = (rows.left[i] + rows.right[i]) * 0.5f;
            Vec3 prevMid = (rows.left[i - 1] + rows.right[i - 1]) * 0.5f;
            // No gap: rows no further apart than asked (the path is never longer than its chord
            // by much at these spacings).
            EXPECT_LE(Vec3::distance(mid, prevMid), c.s.sampleSpacing + 1e-3f)
                << c.name << " " << i;
            EXPECT_GT(Vec3::distance(mid, prevMid), 1e-4f) << c.name << " " << i;
            // No kink: the cross-section turns smoothly, pair joins included (twice the limit
            // leaves room for a join between two short samples).
            Vec3 a = rows.right[i - 1] - rows.left[i - 1], b = rows.right[i] - rows.left[i];
            EXPECT_LE(std::fabs(turnBetween(a, b)), 2 * maxTurn + 1e-3f) << c.name << " " << i;
            // No step: the surface stays level on flat ground.
            EXPECT_NEAR(mid.y, c.s.lift, 1e-4f) << c.name;
        }
        for (size_t i = 0; i < m.normals.size(); ++i)
            EXPECT_GT(m.normals[i].y, 0.99f) << c.name << " normal " << i;
        // The path passes through each marker at its heading.
        for (auto& [at, yaw] : c.markers) {
            float best = 1e9f;
            for (size_t i = 0; i < rows.left.size(); ++i)
                best = std::min(best, Vec3::distance((rows.left[i] + rows.right[i]) * 0.5f, at));
            EXPECT_LT(best, 1e-2f) << c.name;
        }
    }
}

TEST(LaidRoadSurface, ShouldersMeetTheAsphaltEdgesRowForRow) {
    RoadWorld w;
    StrewerRoad& r = w.lay(kSBend, false);
    const Mesh& asphalt = w.mesh(r.asphalt());
    const Mesh& shoulders = w.mesh(r.shoulders());
    Rows a(asphalt);
    const size_t n = a.left.size();
    ASSERT_EQ(shoulders.positions.size(), 4 * n);
    Rows leftBand(shoulders, 0, n), rightBand(shoulders, 2 * n, n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_LT(Vec3::distance(leftBand.right[i], a.left[i]), 1e-4f) << i;
        EXPECT_LT(Vec3::distance(rightBand.left[i], a.right[i]), 1e-4f) << i;
        EXPECT_NEAR(Vec3::distance(leftBand.left[i], leftBand.right[i]), 3, 1e-3f) << i;
    }
    EXPECT_EQ(r.asphalt()->getComponent<MeshRenderer>()->material().name,
              "road_asphalt_mat (Instance)");
    EXPECT_EQ(r.shoulders()->getComponent<MeshRenderer>()->materialName, "grass_mat");
    EXPECT_NE(r.asphalt()->getComponent<MeshCollider>(), nullptr);
    EXPECT_NE(r.shoulders()->getComponent<MeshCollider>(), nullptr);
}

TEST(LaidRoadSurface, AClosedLineJoinsItsLastRowToItsFirst) {
    RoadWorld w;
    StrewerRoad& r = w.lay(ellipse(120, 80, 5), true);
    Rows rows(w.mesh(r.asphalt()));
    ASSERT_GT(rows.left.size(), 3u);
    EXPECT_EQ(rows.left.back(), rows.left.front());
    EXPECT_EQ(rows.right.back(), rows.right.front());
    // The join is as smooth as any other row.
    const size_t n = rows.left.size();
    Vec3 a = rows.right[n - 2] - rows.left[n - 2], b = rows.right[0] - rows.left[0];
    EXPECT_LE(std::fabs(turnBetween(a, b)), 2 * 2 * kPi / 180);
    EXPECT_NEAR(r.path().length, w.line->length(), w.line->length() * 1e-3);

    // Open, the same markers leave the last stretch out.
    RoadWorld open;
    StrewerRoad& o = open.lay(ellipse(120, 80, 5), false);
    EXPECT_LT(o.path().length, r.path().length * 0.9);
    EXPECT_NE(Rows(open.mesh(o.asphalt())).left.back(), Rows(open.mesh(o.asphalt())).left.front());
}

TEST(LaidRoadSurface, TheMeshFollowsTheRoadObjectsFrameAndTheGround) {
    RoadWorld w;
    LaidRoadSettings s;
    s.lift = 0.5f;
    StrewerRoad& r = w.lay(kSBend, false, s);
    // Moving the road object and rebuilding keeps the surface where the line is.
    r.transform().setPosition({5, 2, -7});
    r.transform().setEulerAngles({0, 30, 0});
    r.Rebuild();
    w.frame();
    const Mesh& m = w.mesh(r.asphalt());
    Vec3 first = r.asphalt()->transform().transformPoint((m.positions[0] + m.positions[1]) * 0.5f);
    EXPECT_LT(Vec3::distance(first, {0, 0.5f, 0}), 1e-3f);
}

TEST(LaidRoadSurface, RowsLieOnTheTerrainUnderThemAndAtZeroOffIt) {
    RoadWorld w;
    // A flat tile 5 high under the first half of the bend: x from -10 to 90, z from -60 to 40.
    Terrain& t = w.add<Terrain>(w.make("Ground", {-10, 0, -60}));
    t.resolution = 2;
    t.size = {100, 20, 100};
    t.heights.assign(4, 5);
    StrewerRoad& r = w.lay(kSBend, false);
    int on = 0, off = 0;
    for (Vec3 c : r.path().points) {
        if (c.x < 89) {
            EXPECT_FLOAT_EQ(c.y, 5) << c.x;
            ++on;
        } else if (c.x > 91) {
            EXPECT_FLOAT_EQ(c.y, 0) << c.x;
            ++off;
        }
    }
    EXPECT_GT(on, 10);
    EXPECT_GT(off, 10);
}

// ---- lane markers -----------------------------------------------------------------------------

TEST(LaidRoadLanes, MarkersLieEvenlyOnTheSurfaceInDrivingOrder) {
    for (bool closed : {false, true}) {
        RoadWorld w;
        StrewerRoad& r = w.lay(closed ? ellipse(150, 90, 6) : kSBend, closed, {}, 25);
        const LaidPath& p = r.path();
        auto right = w.scene().findAllByName("laneR1");
        auto left = w.scene().findAllByName("laneL1");
        const int n = int(std::round(p.length / 25));
        ASSERT_EQ(int(right.size()), n) << closed;
        ASSERT_EQ(int(left.size()), n) << closed;
        const double stretch = p.length / n;
        for (int k = 0; k < n; ++k) {
            Vec3 c, t;
            p.at(stretch * (k + 0.5), c, t);
            Vec3 toRight{t.z, 0, -t.x};
            // Right lane in driving order; the left lane the other way round.
            EXPECT_LT(Vec3::distance(right[size_t(k)]->transform().position(), c + toRight * 2),
                      1e-3f)
                << closed << " " << k;
            EXPECT_LT(
                Vec3::distance(left[size_t(n - 1 - k)]->transform().position(), c - toRight * 2),
                1e-3f)
                << closed << " " << k;
            // On the surface: at the centre line's height, which is flat here.
            EXPECT_NEAR(right[size_t(k)]->transform().position().y, 0, 1e-4f);
            // Each marker's section starts its stretch and faces along the road, as a tile does.
            Transform* section = right[size_t(k)]->transform().parent();
            ASSERT_NE(section, nullptr);
            Vec3 s0, t0;
            p.at(stretch * k, s0, t0);
            EXPECT_LT(Vec3::distance(section->position(), s0), 1e-3f);
            EXPECT_GT(Vec3::dot(section->forward(), t0), 0.999f);
        }
        // Even spacing: consecutive right markers are as far apart as the stretch, give or take
        // the chord of a bend.
        for (int k = 1; k < n; ++k) {
            float d = Vec3::distance(right[size_t(k)]->transform().position(),
                                     right[size_t(k - 1)]->transform().position());
            EXPECT_NEAR(d, stretch, stretch * 0.1) << closed << " " << k;
        }
    }
}

TEST(LaidRoadLanes, TheAutopilotsLanePathRunsAlongTheLaidLanes) {
    RoadWorld w;
    StrewerRoad& r = w.lay(ellipse(150, 90, 6), true);
    const LaidPath& p = r.path();
    for (float lane : {2.0f, -2.0f}) {
        auto path = Autopilot::lanePath(w.scene(), lane);
        // A closed road gives its lap twice, so a driver near the end of the lap has road ahead.
        ASSERT_EQ(path.size() % 2, 0u) << lane;
        const size_t lap = path.size() / 2;
        for (size_t i = 0; i < lap; ++i) EXPECT_EQ(path[i], path[lap + i]) << lane << " " << i;
        ASSERT_GE(lap, 2 * size_t(std::round(p.length / 20))) << lane;
        double prevAlong = -1;
        for (size_t i = 0; i < lap; ++i) {
            // The nearest point of the centre line, and how far right of it the lane point is.
            double bestS = 0;
            float best = 1e9f;
            for (double s = 0; s < p.length; s += 0.1) {
                Vec3 c, t;
                p.at(s, c, t);
                float d = Vec3::distance(c, path[i]);
                if (d < best) {
                    best = d;
                    bestS = s;
                }
            }
            Vec3 c, t;
            p.at(bestS, c, t);
            EXPECT_NEAR(Vec3::dot(path[i] - c, Vec3{t.z, 0, -t.x}), lane, 0.3f) << lane << " " << i;
            // In driving order round the loop (the very start may be found at the loop's end).
            if (i == 0 && bestS > p.length - 1) bestS -= p.length;
            EXPECT_GT(bestS, prevAlong) << lane << " " << i;
            prevAlong = bestS;
        }
    }
}

TEST(LaidRoadLanes, OnlyAClosedRoadIsGivenToTheAutopilotTwice) {
    for (bool closed : {false, true}) {
        RoadWorld w;
        StrewerRoad& r = w.lay(closed ? ellipse(150, 90, 6) : kSBend, closed);
        const size_t sections = size_t(r.lanes()->transform().childCount());
        EXPECT_EQ(Autopilot::lanePath(w.scene(), 1.2f).size(), sections * 2 * (closed ? 2 : 1)) << closed;
    }
}

TEST(LaidRoadLanes, RebuildingAfterAMarkerMovedLeavesOneRoad) {
    RoadWorld w;
    StrewerRoad& r = w.lay(kSBend, false);
    const size_t before = w.scene().findAllByName("laneR1").size();
    w.line->markers()->transform().child(3)->setPosition({290, 0, 10});
    r.Rebuild();
    // Before the old objects are gone at the end of the frame, lookups see only the new set.
    EXPECT_EQ(w.scene().findAllByName("laneR1").size(), size_t(std::round(r.path().length / 20)));
    w.frame();
    EXPECT_GT(w.scene().findAllByName("laneR1").size(), before);
    EXPECT_EQ(w.scene().findAllByName("asphalt").size(), 1u);
    EXPECT_EQ(w.scene().findAllByName("Lanes").size(), 1u);
    EXPECT_GT(r.path().length, 280);
}

TEST(LaidRoadLanes, ARoadWithoutALineBuildsNothing) {
    test::World w;
    GameObject& o = w.make("Road");
    StrewerRoad& r = w.add<StrewerRoad>(o);
    w.frame();
    EXPECT_EQ(r.asphalt(), nullptr);
    EXPECT_EQ(o.transform().childCount(), 0);
}

// ---- content ----------------------------------------------------------------------------------

TEST(LaidRoadContent, BadSettingsAreRefusedAtTheirField) {
    test::World w;
    struct Case {
        const char* settings;
        const char* where;
    };
    const Case cases[] = {
        {R"("road": {"roadWidth": 0})", "/components/0/road/roadWidth"},
        {R"("road": {"sampleSpacing": 0})", "/components/0/road/sampleSpacing"},
        {R"("road": {"shoulder": -1})", "/components/0/road/shoulder"},
        {R"("markerSpacing": 0.5)", "/components/0/markerSpacing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.templateErrorAt(std::string(R"({"name": "r", "components": [{"type": )"
                                                R"("StrewerRoad", )") +
                                    c.settings + "}]}"),
                  c.where);
    EXPECT_EQ(
        w.templateErrorAt(R"({"name": "r", "components": [{"type": "StrewerRoad", )"
                          R"("road": {"roadWidth": 10, "lift": 0.1}, "markerSpacing": 30}]})"),
        "");
}

TEST(LaidRoadContent, TheShapeLaysOnePieceBetweenTwoPoses) {
    test::World w;
    TemplateRef t = w.templateJson(
        R"({"name": "piece", "components": [{"type": "MeshFilter", "shape": {"shape": "laidRoad",)"
        R"( "from": [0, 0, 0], "fromHeading": 0, "to": [40, 0, -40], "toHeading": 90,)"
        R"( "roadWidth": 6}}]})");
    GameObject* o = w.scene().instantiate(t, {}, Quat::identity());
    const Mesh& m = *o->getComponent<MeshFilter>()->mesh;
    ASSERT_GE(m.positions.size(), 4u);
    const size_t last = m.positions.size() - 2;
    EXPECT_LT(Vec3::distance((m.positions[0] + m.positions[1]) * 0.5f, {0, 0, 0}), 1e-3f);
    EXPECT_LT(Vec3::distance((m.positions[last] + m.positions[last + 1]) * 0.5f, {40, 0, -40}),
              1e-2f);
    EXPECT_NEAR(Vec3::distance(m.positions[0], m.positions[1]), 6, 1e-3f);
    EXPECT_EQ(w.templateErrorAt(R"({"name": "p", "components": [{"type": "MeshFilter", "shape":)"
                                R"( {"shape": "laidRoad", "part": "verge"}}]})"),
              "/components/0/shape/part");
}

// ---- driving ----------------------------------------------------------------------------------

// The shared test car held at 200 km/h along the right lane of a closed curved road, past the
// closing join: the body's velocity and yaw rate are set along the path each step, so what the
// wheels meet is the surface alone.
TEST(LaidRoadDriving, EveryWheelStaysOnTheRoadAt200AcrossEverySeam) {
    RoadWorld w;
    StrewerRoad& r = w.lay(ellipse(400, 300, 8), true);
    const LaidPath& p = r.path();
    const float speed = 200 / 3.6f;
    const float lane = 2;
    Vec3 c0, t0;
    p.at(0, c0, t0);
    test::Car car = test::makeCar(w, c0 + Vec3{t0.z, 0, -t0.x} * lane + Vec3{0, 0.65f, 0},
                                  Quat::euler(0, headingOf(t0) * 180 / kPi, 0));
    const float dt = w.engine.time().fixedDeltaTime;
    const int steps = int(std::ceil((p.length + 300) / speed / dt));
    double s = 0;
    int offSteps = 0, counted = 0;
    float worstLateral = 0;
    for (int i = 0; i < steps; ++i) {
        Vec3 c, t;
        p.at(s, c, t);
        Vec3 toRight{t.z, 0, -t.x};
        Vec3 at = car.position();
        float lateral = Vec3::dot(at - c, toRight) - lane;
        worstLateral = std::max(worstLateral, std::fabs(lateral));
        Vec3 v = car.body->velocity();
        car.body->setVelocity(t * speed - toRight * (lateral * 2) + Vec3{0, v.y, 0});
        float yawError = turnBetween(car.chassis->transform().forward(), t);
        Vec3 wv = car.body->angularVelocity();
        car.body->setAngularVelocity({wv.x, yawError / dt * 0.5f, wv.z});
        w.physicsSteps(1);
        // Where the car is along the path, from its projection on the nearest tangent.
        Vec3 cNow, tNow;
        p.at(s, cNow, tNow);
        s += std::max(0.0f, Vec3::dot(car.position() - cNow, tNow));
        if (i >= 50) {  // past the drop onto the springs
            ++counted;
            if (!car.allGrounded()) ++offSteps;
        }
    }
    EXPECT_GT(s, p.length + 100) << "the car did not get round past the join";
    EXPECT_GT(counted, 1000);
    EXPECT_EQ(offSteps, 0);
    EXPECT_LT(worstLateral, 1.0f);
    EXPECT_NEAR(car.speed(), speed, 2);
}

// Keeps a stand-in chassis on the traffic car so the distance limit never removes it.
struct FollowCar : Component {
    Ref<GameObject> target;
    void onPhysicsStep() override {
        if (GameObject* t = target.get()) transform().setPosition(t->transform().position());
    }
};

TEST(LaidRoadDriving, ATrafficCarFollowsTheRightLaneRoundTheLoopOnTheAsphalt) {
    RoadWorld w;
    StrewerRoad& r = w.lay(ellipse(150, 90, 6), true);
    const LaidPath& p = r.path();
    Vec3 c0, t0;
    p.at(2, c0, t0);
    const Vec3 at = c0 + Vec3{t0.z, 0, -t0.x} * 2 + Vec3{0, 1.5f, 0};
    GameObject* car =
        w.scene().instantiate(w.engine.content().loadTemplate("templates/traffic_car_sedan"), at,
                              Quat::euler(0, headingOf(t0) * 180 / kPi, 0));
    auto* script = car->getComponent<vehicleScript>();
    ASSERT_NE(script, nullptr);
    GameObject& chassis = w.make("Chassis", at);
    w.add<FollowCar>(chassis).target = car;
    const auto markers = w.scene().findAllByName("laneR1");
    std::vector<size_t> taken;
    int offAsphalt = 0;
    Ref<GameObject> alive(car);
    const double start = w.time().time;
    while (w.time().time - start < 60 && alive) {
        w.physicsSteps(1);
        if (!alive) break;
        if (GameObject* target = script->target()) {
            size_t k = size_t(std::find(markers.begin(), markers.end(), target) - markers.begin());
            if (taken.empty() || taken.back() != k) taken.push_back(k);
        }
        RaycastHit hit;
        if (w.time().time - start > 1 &&
            (!w.engine.physics().raycast(car->transform().transformPoint({0, 1, 0}), -Vec3::up(),
                                         hit, 5) ||
             hit.object->name() != "asphalt"))
            ++offAsphalt;
    }
    ASSERT_TRUE(alive);
    // Round the loop marker by marker, past the closing join.
    ASSERT_GT(taken.size(), markers.size() + 2);
    for (size_t i = 1; i < taken.size(); ++i)
        EXPECT_EQ(taken[i], (taken[i - 1] + 1) % markers.size()) << i;
    EXPECT_EQ(offAsphalt, 0);
}

}  // namespace
}  // namespace rv

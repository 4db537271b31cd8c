// The road's content: tile templates against their numbers, the banking that makes the override
// fire, the dressing templates, the demo scene, and content errors caught at load time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "app/road_tile_files.h"
#include "fixture.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "road/road_destruction.h"
#include "road/road_generate.h"
#include "road/road_strip.h"
#include "road/road_tiles.h"
#include "road_rig.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// Brings an angle from 0 to 360 into the range above -180 up to 180, so 350 becomes -10. It
// subtracts at most one turn, so the input must already be wrapped. Without it a slight roll to
// the negative side would read as almost a full turn when its size is compared with 5.
float signedAngle(float a) {
    return a > 180 ? a - 360 : a;
}

TEST(RoadContent, TileFilesAreWrittenFromTheTable) {
    for (auto& s : roadtiles::specs()) {
        fs::path file = fs::path(RV_ASSETS_DIR) / "templates" / (std::string(s.name) + ".json");
        // Binary mode keeps line endings as they are on disk, since the comparison below is byte
        // for byte.
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file << " is missing";
        std::stringstream text;
        text << in.rdbuf();
        // The expected text is the table row dumped with a two-space indent plus one final
        // newline. A hand edit to a tile file therefore fails even when the JSON still means the
        // same. A mismatch lets the loop go on, so one run lists each stale file, while a missing
        // file ends the test.
        EXPECT_EQ(text.str(), roadtiles::tileJson(s).dump(2) + "\n")
            << file << " is stale: run `rovantis road tiles`";
    }
}

// The generator chooses by role; these are the rows each choice needs.
TEST(RoadContent, TheTableHasARowForEveryChoiceTheGeneratorMakes) {
    std::vector<int> all;
    for (TileRole role : {TileRole::FlatPick, TileRole::RampUp, TileRole::RampDown, TileRole::Bank}) {
        EXPECT_FALSE(roadGenerate::kindsOf(role).empty()) << "no row of role " << int(role);
        for (int kind : roadGenerate::kindsOf(role)) {
            // A kind is an index into specs(), and its role can be read through the generator or
            // from the row itself. Both must agree with the list the kind came from.
            EXPECT_EQ(roadGenerate::tileRole(kind), role);
            EXPECT_EQ(roadtiles::specs()[size_t(kind)].role, role);
            all.push_back(kind);
        }
    }
    // A kind listed under two roles would already have failed the tileRole check, as that gives
    // one role per kind. The total falls short when a row is in none of the lists.
    EXPECT_EQ(all.size(), size_t(roadGenerate::kTileKinds));  // every row has exactly one role
    // The road starts on flat pick 0, level and straight.
    const roadtiles::TileSpec& start = roadtiles::specs()[size_t(roadGenerate::kindsOf(TileRole::FlatPick)[0])];
    EXPECT_EQ(start.turn, 0);
    EXPECT_EQ(start.climb, 0);
    EXPECT_EQ(start.bank, 0);
    // A roll either way has a bank row that undoes it; ramps climb the way their role says.
    bool negative = false, positive = false;
    for (int kind : roadGenerate::kindsOf(TileRole::Bank)) {
        negative |= roadtiles::specs()[size_t(kind)].bank < 0;
        positive |= roadtiles::specs()[size_t(kind)].bank > 0;
    }
    // Both signs are needed: with leans of one sign only, a roll towards that same side could
    // never be cancelled.
    EXPECT_TRUE(negative && positive);
    for (int kind : roadGenerate::kindsOf(TileRole::RampUp)) EXPECT_GT(roadtiles::specs()[size_t(kind)].climb, 0);
    for (int kind : roadGenerate::kindsOf(TileRole::RampDown)) EXPECT_LT(roadtiles::specs()[size_t(kind)].climb, 0);
}

// A scene names only the tile fields it changes: the others hold the table's own templates, and
// one set to null stays empty (it lays nothing).
TEST(RoadContent, TileFieldsLeftOutHoldTheTablesTemplates) {
    World w;
    // The scene is only parsed, not run, so the fields are read as loading left them, before any
    // frame could change them.
    auto asset = w.engine.content().parseScene(
        R"({"objects": [{"name": "Road", "components": [{"type": "roadGenerate", "roadPref_Up": null,
            "roadPrefR_Light": "templates/road_straight"}]}]})",
        "left_out.json", "left_out");
    const auto* gen = asset->objects.front()->getComponent<roadGenerate>();
    ASSERT_NE(gen, nullptr);
    // tileFields(), tileFieldNames() and specs() are read with the same index below, so the three
    // must keep the same order.
    auto fields = gen->tileFields();
    for (int i = 0; i < roadGenerate::kTileKinds; ++i) {
        const std::string field = roadGenerate::tileFieldNames()[size_t(i)];
        const TemplateRef& t = *fields[size_t(i)];
        if (field == "roadPref_Up") {
            EXPECT_FALSE(t) << field;
        } else {
            ASSERT_TRUE(t) << field;
            // The one field the scene did name must hold the scene's choice, road_straight, and
            // not the table's template for that row.
            EXPECT_EQ(t->path, field == "roadPrefR_Light" ? std::string("templates/road_straight")
                                                          : roadtiles::templatePath(roadtiles::specs()[size_t(i)]))
                << field;
        }
    }
}

TEST(RoadContent, EveryEndMarkerSitsWhereItsMeshEnds) {
    World w;
    for (auto& s : roadtiles::specs()) {
        SCOPED_TRACE(s.name);
        TemplateRef t = w.engine.content().loadTemplate(roadtiles::templatePath(s));
        ASSERT_TRUE(t && t->root());
        Transform& root = t->root()->transform();
        EXPECT_EQ(t->name, s.name);
        Transform* end = root.find("roadEndCoords");
        Transform* asphalt = root.find("asphalt");
        Transform* shoulders = root.find("shoulders");
        // The parts are looked up by name and dereferenced further down, so a missing one has to
        // stop the test here.
        ASSERT_TRUE(end && asphalt && shoulders && root.find("laneR1") && root.find("laneL1"));

        // The numbers the mesh is built from, read back from the file itself.
        auto* mf = asphalt->object().getComponent<MeshFilter>();
        ASSERT_NE(mf, nullptr);
        // A null result means the mesh filter holds some other kind of shape, and the message then
        // prints which one.
        ASSERT_NE(mf->shape.settings<RoadShape>(), nullptr) << mf->shape.name();
        const RoadShape& strip = *mf->shape.settings<RoadShape>();
        EXPECT_EQ(strip.part, "asphalt");
        Vec3 p, e;
        // roadEnd fills in the position and the Euler angles where the strip stops. The next tile
        // can only join without a gap if the marker agrees with both.
        roadEnd(strip, p, e);
        EXPECT_NEAR(Vec3::distance(end->localPosition(), p), 0, 1e-3f);
        // The rotations are compared by what they do to three axes, not by their numbers. A
        // quaternion and its negative are the same rotation, and different Euler triples can be
        // too, so comparing components could fail on a correct marker.
        for (Vec3 axis : {Vec3::forward(), Vec3::up(), Vec3::right()})
            EXPECT_NEAR(Vec3::distance(end->localRotation() * axis, Quat::euler(e) * axis), 0,
                        1e-4f);
        // With a strip of no length the marker checks above would pass trivially at the origin.
        EXPECT_GT(Vec3::distance(p, {}), 1) << "a tile has length";

        // Shoulders are the same strip.
        auto* sf = shoulders->object().getComponent<MeshFilter>();
        ASSERT_NE(sf, nullptr);
        const RoadShape* side = sf->shape.settings<RoadShape>();
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->part, "shoulders");
        // Exact equality is intended: both parts must be built from the same numbers, or the
        // shoulders would drift away from the asphalt along the tile.
        EXPECT_EQ(side->length, strip.length);
        EXPECT_EQ(side->turn, strip.turn);
        EXPECT_EQ(side->bank, strip.bank);
        EXPECT_EQ(side->climb, strip.climb);

        auto* ar = asphalt->object().getComponent<MeshRenderer>();
        auto* sr = shoulders->object().getComponent<MeshRenderer>();
        ASSERT_TRUE(ar && sr);
        EXPECT_EQ(ar->materialName, "road_asphalt_mat");
        EXPECT_NE(sr->materialName, "road_asphalt_mat");
        EXPECT_NE(asphalt->object().getComponent<MeshCollider>(), nullptr);
        EXPECT_NE(shoulders->object().getComponent<MeshCollider>(), nullptr);
        ASSERT_NE(t->root()->getComponent<roadDestruction>(), nullptr);

        // Lanes: right of the centre line and left of it, in the middle of the tile's frame.
        Quat mid = roadFrame(strip, 0.5f);
        Vec3 centre = roadPoint(strip, 0.5f, 0);
        // The inverse of the middle frame turns the offset from the centre line into the tile's
        // own axes there. Its x is then the distance across the road, whatever turn, climb or bank
        // the tile has by that point.
        Vec3 r = mid.inverse() * (root.find("laneR1")->localPosition() - centre);
        Vec3 l = mid.inverse() * (root.find("laneL1")->localPosition() - centre);
        EXPECT_NEAR(r.x, roadtiles::kLaneOffset, 1e-3f);
        EXPECT_NEAR(l.x, -roadtiles::kLaneOffset, 1e-3f);
    }
}

TEST(RoadContent, HardCurvesLeaveTheRoadRolledAndTwoBankedTilesLevelIt) {
    // Rows are looked up by field name. The names used below must exist in the table, because
    // operator[] on an absent key adds a null pointer, which is then dereferenced.
    std::map<std::string, const roadtiles::TileSpec*> by;
    for (auto& s : roadtiles::specs()) by[s.field] = &s;
    for (const char* f :
         {"roadPref_Straight", "roadPrefR_Light", "roadPrefL_Light", "roadPrefR_Easy",
          "roadPrefL_Easy", "roadPrefR_Medium", "roadPrefL_Medium", "roadPref_Up", "roadPref_Down"})
        EXPECT_EQ(by[f]->bank, 0) << f;
    for (const char* f : {"roadPref_Up", "roadPref_Down"}) {
        EXPECT_NE(by[f]->climb, 0) << f;
        EXPECT_EQ(by[f]->turn, 0) << f;
    }
    // A left-banked road (roll above 5) gets the right lean, and the other way round.
    const auto* leanR = by["roadPref_LeanR"];
    const auto* leanL = by["roadPref_LeanL"];
    for (const char* f :
         {"roadPrefR_Hard", "roadPrefR_Extreme", "roadPrefL_Hard", "roadPrefL_Extreme"}) {
        float bank = by[f]->bank;
        EXPECT_GT(std::fabs(bank), 5)
            << f << " must leave the road rolled past the override's threshold";
        // Wrapping gives the roll in the 0 to 360 form that the choice of lean is made on: a bank
        // of 8 stays 8 and picks leanR, while -8 becomes 352 and picks leanL.
        float roll = math::wrap360(bank);
        const auto* lean = roll > 5 && roll < 180 ? leanR : leanL;
        // Each lean must undo exactly half the curve's bank. For a bank of 8 the lean has to be
        // -4: one leaves 4, which is within 5, and two leave 0. Together with the limits around it
        // this holds hard and extreme banks above 5 and at most 10, and makes all curves that use
        // the same lean share one bank.
        EXPECT_EQ(bank + 2 * lean->bank, 0) << f;
        // One lean alone leaves it inside the dead band, so the second is the last.
        EXPECT_LE(std::fabs(bank + lean->bank), 5) << f;
    }
    // Right curves lean into the bend: right edge down.
    EXPECT_LT(by["roadPrefR_Hard"]->bank, 0);
    EXPECT_GT(by["roadPrefL_Hard"]->bank, 0);
}

// The real road with a stand-in player driving down its centre.
struct RealRoad : RoadRig {
    explicit RealRoad(uint64_t seed) : RoadRig(seed) { useSceneSettings("demo_curvatureControls"); }
};

TEST(RoadContent, TheBankedOverrideFiresAndTheRoadComesBackLevel) {
    RealRoad road(3);
    road.gen->roadHardess = 100;  // extremes only: every flat tile leaves the road rolled
    road.gen->trafficCount.clear();
    int rolledStarts = 0, tiles = 0, run = 0, longestRun = 0;
    GameObject* seen = nullptr;
    // The frame limit ends the loop if the generator stops building; the checks after it then fail
    // instead of the test hanging.
    for (int i = 0; i < 3000 && road.gen->tally().tilesBuilt < 200; ++i) {
        // The player is put on the newest tile's origin before each frame, so the road ahead is
        // always too short and the generator has reason to keep building.
        if (GameObject* t = road.gen->newestTile())
            road.player->transform().setPosition(t->transform().position());
        road.world.frame();
        GameObject* t = road.gen->newestTile();
        // The newest tile is polled each frame but counted only when it changes. So tiles counts
        // the ones observed here, which need not equal tilesBuilt if several appear in one frame.
        if (t && t != seen) {
            seen = t;
            ++tiles;
            float roll = std::fabs(signedAngle(t->transform().eulerAngles().z));
            if (roll > 5) {
                ++rolledStarts;
                // run counts consecutive rolled tiles and goes back to zero at the first one
                // within 5 degrees, so longestRun is the longest stretch without a level start.
                longestRun = std::max(longestRun, ++run);
            } else {
                run = 0;
            }
        }
    }
    const RoadTally& t = road.gen->tally();
    EXPECT_GT(t.bankedOverrides, 20);
    // count on a map gives 0 or 1 per key, so a sum above 1 means both leans were laid.
    EXPECT_GT(t.byKind.count("roadPref_LeanR") + t.byKind.count("roadPref_LeanL"), 1u);
    // Rolls never pile up: even with a rolling curve on every flat tile, each rolled stretch is
    // brought back within a few tiles.
    EXPECT_LE(longestRun, 10);
    // Fewer than three quarters may start rolled: with 200 tiles observed, at most 149.
    EXPECT_LT(rolledStarts, tiles * 3 / 4);
}

TEST(RoadContent, LiveTilesStayBoundedOnALongDriveOfTheRealRoad) {
    RealRoad road(9);
    // A mix of curves, hills and dressing, so that the object count is taken under load and not on
    // a bare road.
    road.gen->roadHardess = 55;
    road.gen->hillsPercentage = 40;
    road.gen->traffic = 85;
    road.gen->spoilers = 30;
    std::set<std::string> tileNames;
    // Live tiles are recognised by name: an instance carries its template's name with "(Clone)"
    // added. Each field is dereferenced, so none may be empty in the demo scene's settings.
    for (auto* f : road.gen->tileFields()) tileNames.insert((*f)->name + "(Clone)");
    // The stand-in drives from tile origin to tile origin at 40 m/s.
    std::vector<Vec3> path;
    size_t next = 0;
    GameObject* seen = nullptr;
    Vec3 pos{0, -0.5f, 0};
    size_t maxTiles = 0, maxObjects = 0;
    // At 60 frames a second this is 500 seconds, or up to 20000 units of driving at 40 a second.
    for (int frame = 0; frame < 30000; ++frame) {
        float step = 40.0f / 60.0f;
        // One frame's step may pass a waypoint, so what is left is spent on the next leg. With a
        // step of 0.667 and an origin 0.5 away, the player reaches it and moves 0.167 further.
        // When the path runs out the player waits there for the next tile.
        while (next < path.size() && step > 0) {
            Vec3 to = path[next] - pos;
            float d = to.length();
            // Taking the waypoint when d equals the step or is zero also keeps the division below
            // away from a zero distance.
            if (d <= step) {
                pos = path[next++];
                step -= d;
            } else {
                pos += to * (step / d);
                step = 0;
            }
        }
        road.player->transform().setPosition(pos);
        road.world.frame();
        if (GameObject* t = road.gen->newestTile(); t && t != seen) {
            seen = t;
            // Positions are stored, not tile pointers, because a tile may be gone by the time the
            // player gets to its origin. The seen pointer is only compared, never followed.
            path.push_back(t->transform().position());
        }
        size_t tiles = 0;
        // Only objects without a parent count, so a part inside another object that happens to
        // bear a tile's name is left out.
        for (auto& o : road.world.scene().objects())
            if (!o->transform().parent() && tileNames.count(o->name())) ++tiles;
        maxTiles = std::max(maxTiles, tiles);
        maxObjects = std::max(maxObjects, road.world.scene().objectCount());
    }
    RecordProperty("maxLiveTiles", int(maxTiles));
    RecordProperty("maxObjects", int(maxObjects));
    RecordProperty("tilesBuilt", road.gen->tally().tilesBuilt);
    std::printf("      long drive: %d tiles built, at most %zu alive, at most %zu objects\n",
                road.gen->tally().tilesBuilt, maxTiles, maxObjects);
    // The bound below means something only if many more tiles were built than may be alive at
    // once.
    EXPECT_GT(road.gen->tally().tilesBuilt, 400);
    // 150 ahead plus 300 behind over tiles of 20 to 40 units.
    EXPECT_LE(maxTiles, 24u);
}

TEST(RoadContent, DressingListsHaveThreeOfEachAndTrafficHasCars) {
    World w;
    auto asset = w.engine.content().loadScene("demo_curvatureControls");
    // This points into the loaded asset, so asset has to stay in scope while g is used.
    const roadGenerate* g = nullptr;
    for (auto& o : asset->objects)
        if (auto* c = o->getComponent<roadGenerate>()) g = c;
    ASSERT_NE(g, nullptr);
    for (auto* f : g->tileFields()) EXPECT_TRUE(*f);
    EXPECT_GE(g->hillsCount.size(), 3u);
    EXPECT_GE(g->obstaclesCount.size(), 3u);
    EXPECT_GE(g->propsCount.size(), 3u);
    EXPECT_GE(g->trafficCount.size(), 2u);
    for (auto& t : g->trafficCount) {
        ASSERT_TRUE(t && t->root());
        EXPECT_NE(t->root()->getComponent("vehicleScript"), nullptr) << t->path;
    }
    for (auto* list : {&g->hillsCount, &g->obstaclesCount, &g->propsCount})
        for (auto& t : *list) {
            ASSERT_TRUE(t && t->root());
            EXPECT_NE(t->root()->getComponentInChildren<MeshRenderer>(true), nullptr)
                << t->path << " draws nothing";
        }
}

TEST(RoadContent, DemoSceneGrowsARoadAroundThePlayersCar) {
    World w(5);
    w.engine.loadSceneNow("demo_curvatureControls");
    GameObject* player = w.scene().findWithTag("Player");
    ASSERT_NE(player, nullptr);
    // The tag sits on the chassis, not on the root of the vehicle, so the object found is the one
    // that moves with the car's body.
    EXPECT_EQ(player->name(), "Chassis");
    EXPECT_EQ(player->transform().root().object().name(), "player_vehicle");
    ASSERT_NE(w.scene().findWithTag("MainCamera"), nullptr);
    // The frames must run before the checks: both the panel's values and the road only come about
    // while the scene is running.
    w.frames(300);
    auto* g = w.scene().findComponent<roadGenerate>();
    ASSERT_NE(g, nullptr);
    // The panel's values have taken over, and the road reaches 150 ahead of the car.
    EXPECT_EQ(g->roadHardess, 25);
    EXPECT_EQ(g->sideProps, 80);
    EXPECT_GE(g->tally().tilesBuilt, 4);
    ASSERT_NE(g->newestTile(), nullptr);
    EXPECT_GE(
        Vec3::distance(g->newestTile()->transform().position(), player->transform().position()),
        150);
    EXPECT_GT(g->tally().hills, 0);
}

// ---- content errors -----------------------------------------------------------------------

std::string markers(bool end, bool right, bool left) {
    std::string c;
    auto add = [&](const char* n) {
        c += std::string(c.empty() ? "" : ",") + "{\"name\": \"" + n + "\"}";
    };
    if (end) add("roadEndCoords");
    if (right) add("laneR1");
    if (left) add("laneL1");
    return "{\"children\": [" + c + "]}";
}

// Builds a scene with one generator that names a single tile field and, if traffic is not empty, a
// list of one traffic template. The strings are joined without escaping, so they must not contain
// quotes or backslashes.
std::string sceneWith(const std::string& tileField, const std::string& tile,
                      const std::string& traffic) {
    std::string s = R"({"objects": [{"name": "Road", "components": [{"type": "roadGenerate", )";
    s += "\"" + tileField + "\": \"templates/" + tile + "\"";
    if (!traffic.empty()) s += ", \"trafficCount\": [\"templates/" + traffic + "\"]";
    s += "}]}]}";
    return s;
}

// One faulty template and the word its error must contain. When trafficCase is set the template
// goes into the traffic list and field is not used.
struct BadContentRow {
    const char* field;
    const char* tileJson;  // for templates/bad
    bool trafficCase;
    const char* mustMention;
};

class RoadContentErrors : public ::testing::TestWithParam<BadContentRow> {};

TEST_P(RoadContentErrors, FailAtLoadNamingTheTemplate) {
    const BadContentRow row = GetParam();
    // Declared before the World that reads from it, so the directory is removed only after the
    // World has been destroyed.
    TempDir a;
    a.write("templates/ok_tile.json", markers(true, true, true));
    a.write("templates/bad.json", row.tileJson);
    // The traffic case pairs the faulty car with a complete tile, so the tile itself gives no
    // cause for an error.
    std::string scene = row.trafficCase ? sceneWith("roadPref_Straight", "ok_tile", "bad")
                                        : sceneWith(row.field, "bad", "");
    a.write("scenes/broken.json", scene);
    World w(a.path(), 1, 640, 360);
    try {
        w.engine.loadSceneNow("broken");
        // Reaching this line means no error was thrown. An exception of another type passes the
        // handler and is reported by GoogleTest as a failure as well.
        FAIL() << "the scene loaded";
    } catch (const ContentError& err) {
        std::string what = err.what();
        // The message must let an author find the mistake alone: which template, what it lacks and
        // which scene asked for it.
        EXPECT_NE(what.find("templates/bad"), std::string::npos) << what;
        EXPECT_NE(what.find(row.mustMention), std::string::npos) << what;
        EXPECT_NE(what.find("broken.json"), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, RoadContentErrors,
    ::testing::Values(
        BadContentRow{"roadPref_Straight",
                      R"({"children": [{"name": "laneR1"}, {"name": "laneL1"}]})", false,
                      "roadEndCoords"},
        BadContentRow{"roadPrefL_Extreme",
                      R"({"children": [{"name": "roadEndCoords"}, {"name": "laneL1"}]})", false,
                      "laneR1"},
        BadContentRow{"roadPref_LeanL",
                      R"({"children": [{"name": "roadEndCoords"}, {"name": "laneR1"}]})", false,
                      "laneL1"},
        // A marker one level down is not the tile's own child.
        BadContentRow{"roadPref_Up",
                      R"({"children": [{"name": "roadEndCoords"}, {"name": "laneR1"},
                                        {"name": "deco", "children": [{"name": "laneL1"}]}]})",
                      false, "laneL1"},
        BadContentRow{"", R"({"name": "bad", "children": [{"name": "body"}]})", true,
                      "vehicleScript"}));

// A plain TEST beside the parameterised ones, which GoogleTest registers under the Templates/
// prefix. It runs the real program, so it also covers how the load error becomes an exit code and
// printed text.
TEST(RoadContentErrors, HeadlessRunExitsWith2) {
    TempDir a;
    a.write("templates/bad.json", markers(true, true, false));
    a.write("scenes/broken.json", sceneWith("roadPref_Down", "bad", ""));
    // One frame is enough as the error is due at load, and it keeps the run short should the scene
    // load after all.
    CommandResult r =
        runCommand(std::string(RV_BINARY) + " run broken --frames 1 --assets " + a.path().string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("templates/bad"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("laneL1"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace rv::test

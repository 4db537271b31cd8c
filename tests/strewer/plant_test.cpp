// Planting along a line and inside an area: reproducible from the seed, the counts the settings
// ask for, copies inside their polygon and on the ground, one set after replanting, and the
// shared generator left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tool_strewer.h"
#include "fixture.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/terrain.h"
#include "strewer/planting.h"
#include "strewer/strewer_area.h"
#include "strewer/strewer_line.h"

namespace rv {
namespace {

// Each test builds its own small world with a tree layer, plants, and inspects the objects that
// result. LineWorld and AreaWorld supply the worlds, planted() finds marked copies under an
// object, and poses() with same() compares two plantings by value. Planting is reached by direct
// calls to plantLine and plantArea, by the components' Plant(), by start-up, and by the
// command-line tool, which reads and writes scene files in a temporary directory. The tree's 1 x 2
// x 1 box matters beyond its looks: the mesh merging test derives its triangle count and bounds
// from it.
const char* kTree = R"({"name": "tree", "components": [
    {"type": "MeshFilter", "shape": {"shape": "box", "size": [1, 2, 1]}},
    {"type": "MeshRenderer", "materialName": "grass_mat"}]})";

// Looks at direct children only and keeps those with a FlaggedByStrewer component, so a
// hand-placed object under the same parent is left out, while a merged mesh is included because it
// has the mark too. The pointers are borrowed from the scene, so collect them again after
// replanting.
std::vector<GameObject*> planted(GameObject* objects) {
    std::vector<GameObject*> out;
    for (int i = 0; i < objects->transform().childCount(); ++i)
        if (GameObject& c = objects->transform().child(i)->object();
            c.getComponent<FlaggedByStrewer>())
            out.push_back(&c);
    return out;
}

// A line from (-10, 0, 0) to (10, 0, 0) (its set-up markers), 20 long, with one tree layer.
struct LineWorld : test::World {
    TemplateRef tree = templateJson(kTree, "tree");
    // Adding the component already gives it one layer, which the constructor below relies on when
    // it writes to layers[0]. Tests that leave the count unset expect five copies, so they also
    // depend on the component's default.
    StrewerLine& line = add<StrewerLine>(make("Line"));
    LineWorld() { line.layers[0].sourceObject = tree; }
};

// A square area 100 x 100 on the ground, with one tree layer.
struct AreaWorld : test::World {
    TemplateRef tree = templateJson(kTree, "tree");
    GameObject& root = make("Area");
    StrewerArea& area = add<StrewerArea>(root);
    // The corners are joined in the order given, so a concave outline must be listed by walking
    // round it. The default square is 10000 m2, one hectare, which makes the copy count equal to
    // the density: 100.
    AreaWorld(std::vector<Vec3> corners = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}}) {
        Transform& m = area.markers()->transform();
        while (m.childCount() > 0) {
            GameObject& c = m.child(0)->object();
            // Detaching lowers childCount at once, so the loop can end whatever the moment at
            // which destroy really removes the object. Taking child 0 on each pass avoids skipping
            // siblings as the list shrinks.
            c.transform().setParent(nullptr, true);
            scene().destroy(c);
        }
        for (Vec3 p : corners) make("corner", p, area.markers());
        area.layers[0].sourceObject = tree;
        area.layers[0].density = 100;
    }
};

// Plain values rather than object pointers, so a planting can still be compared after the world
// that held it has gone. Position and rotation are in world space, scale is local.
struct Pose {
    Vec3 position, scale;
    Quat rotation;
};
std::vector<Pose> poses(const std::vector<GameObject*>& copies) {
    std::vector<Pose> out;
    for (GameObject* g : copies)
        out.push_back(
            {g->transform().position(), g->transform().localScale(), g->transform().rotation()});
    return out;
}
// Order counts: copy i is compared with copy i, so the same poses in another order differ. Two
// empty lists are the same, which is why the seed test also needs its different-seed check: that
// one fails if nothing is planted.
bool same(const std::vector<Pose>& a, const std::vector<Pose>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].position == b[i].position) || !(a[i].scale == b[i].scale) ||
            Quat::angle(a[i].rotation, b[i].rotation) > 1e-4f)
            return false;
    return true;
}

// Opens a range between minimum and maximum for offset, rotation and scale, so that a change of
// seed has something to show. Where the two ends are equal, the seed cannot alter the value.
void randomise(LineLayer& l) {
    l.offsetMin = {-2, 0, -1};
    l.offsetMax = {2, 1, 1};
    l.rotationMin = {0, -30, 0};
    l.rotationMax = {0, 30, 0};
    l.scaleMinLocked = 0.5f;
    l.scaleMaxLocked = 2;
}

TEST(PlantingSeed, TheSameSeedGivesTheSameCopiesAnotherSeedOthers) {
    // A new world for each call means equal results can come only from the settings and the seed,
    // not from state left by an earlier planting.
    auto lineCopies = [](int seed) {
        LineWorld w;
        randomise(w.line.layers[0]);
        w.line.count = 8;
        w.line.randomSeed = seed;
        return poses(planting::plantLine(w.line));
    };
    EXPECT_TRUE(same(lineCopies(7), lineCopies(7)));
    EXPECT_FALSE(same(lineCopies(7), lineCopies(8)));

    auto areaCopies = [](int seed) {
        AreaWorld w;
        w.area.layers[0].minScale = 0.5f;
        w.area.layers[0].maxScale = 3;
        w.area.layers[0].offsetYmax = 2;
        w.area.randomSeed = seed;
        return poses(planting::plantArea(w.area));
    };
    EXPECT_TRUE(same(areaCopies(-3), areaCopies(-3)));
    // The sign is part of the seed: -3 must not give the same copies as 3.
    EXPECT_FALSE(same(areaCopies(-3), areaCopies(3)));
}

TEST(PlantingSeed, TheSharedGeneratorIsUntouched) {
    LineWorld w;
    randomise(w.line.layers[0]);
    w.line.pattern = "";
    AreaWorld a;
    // Read after both worlds are set up, so any draws made while building them are not counted.
    // The size checks that follow show that planting really ran; without them, unchanged counters
    // would prove little.
    const uint64_t lineDraws = w.engine.random().draws();
    const uint64_t areaDraws = a.engine.random().draws();
    EXPECT_EQ(planting::plantLine(w.line).size(), 5u);
    EXPECT_GT(planting::plantArea(a.area).size(), 0u);
    EXPECT_EQ(w.engine.random().draws(), lineDraws);
    EXPECT_EQ(a.engine.random().draws(), areaDraws);
}

TEST(LinePlanting, CountsFollowCountAndCloningDistance) {
    struct Case {
        const char* name;
        int count;
        std::vector<double> distances;  // one layer each
        bool closed;
        size_t want;
    };
    // With a count of 0, the layer distances decide. Distance 4 over 20 plants at 0, 4, 8, 12, 16
    // and 20, which is six; distance 3 stops at 18, which is seven. Distances 5 and 10 give 5 and
    // 3 independently. A negative count does not fall back to the distances: -2 with distance 4
    // plants nothing.
    const Case cases[] = {
        {"count, open: both ends", 5, {0}, false, 5},
        {"count one", 1, {0}, false, 1},
        {"distance 4 over 20, open: 0 to 20", 0, {4}, false, 6},
        {"distance 3 over 20: the end is not reached", 0, {3}, false, 7},
        {"two layers repeat on their own", 0, {5, 10}, false, 5 + 3},
        {"no distance plants nothing", 0, {0}, false, 0},
        {"negative count plants nothing", -2, {4}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineWorld w;
        // Drops the layer LineWorld set up, so the case's distances describe the complete list of
        // layers.
        w.line.layers.clear();
        for (double d : c.distances) {
            LineLayer l;
            l.sourceObject = w.tree;
            l.cloningDistance = d;
            w.line.layers.push_back(l);
        }
        w.line.count = c.count;
        w.line.setClosed(c.closed);
        EXPECT_EQ(planting::plantLine(w.line).size(), c.want);
    }
}

TEST(LinePlanting, CountCopiesAreEvenlySpacedAndClosedPathsDoNotRepeatTheStart) {
    LineWorld w;
    w.line.count = 5;
    auto copies = planting::plantLine(w.line);
    ASSERT_EQ(copies.size(), 5u);
    for (size_t i = 0; i < copies.size(); ++i) {
        const Vec3 p = copies[i]->transform().position();
        // On an open line both ends are planted, so five copies leave four gaps of 20 / 4 = 5: x
        // is -10, -5, 0, 5 and 10.
        EXPECT_NEAR(p.x, -10 + 5.0f * float(i), 1e-3f);
        EXPECT_NEAR(p.z, 0, 1e-3f);
    }
    // Closed, the path runs there and back (40 long); four copies, 10 apart, none twice.
    w.line.setClosed(true);
    w.line.count = 4;
    copies = planting::plantLine(w.line);
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_NEAR(w.line.length(), 40, 0.5);
    // Copies 0 and 2 are 20 apart along the loop, so they stand at opposite ends of the line.
    // Dividing by count - 1, as on an open line, would give gaps of about 13.3, put copy 2 on the
    // way back and leave the two only some 13 apart, below this limit.
    EXPECT_GT((copies[0]->transform().position() - copies[2]->transform().position()).length(), 15);
}

TEST(LinePlanting, PatternTakesLayersInTurn) {
    LineWorld w;
    TemplateRef rock = w.templateJson(R"({"name": "rock"})", "rock");
    LineLayer second;
    second.sourceObject = rock;
    w.line.layers.push_back(second);
    w.line.count = 5;
    // Entries are layer indexes, separated here by a comma and by a space. The sequence 0, 1, 1
    // starts over when it runs out, so five copies take layers 0, 1, 1, 0, 1. The tree is 0
    // because the rock layer was appended after it.
    w.line.pattern = "0,1 1";
    std::vector<std::string> names;
    for (GameObject* g : planting::plantLine(w.line)) names.push_back(g->name());
    EXPECT_EQ(names, (std::vector<std::string>{"tree(Clone)", "rock(Clone)", "rock(Clone)",
                                               "tree(Clone)", "rock(Clone)"}));

    EXPECT_EQ(planting::parsePattern(""), std::vector<int>{});
    // Digits that stand together form one number, so this is layer twelve and not layers one and
    // two. Letters differ: each is an entry of its own, in either case, with a as 0 and b as 1.
    // Other characters, the minus sign included, make the parse fail, so no negative index comes
    // out.
    EXPECT_EQ(planting::parsePattern("12, 0"), (std::vector<int>{12, 0}));
    EXPECT_EQ(planting::parsePattern("aAb"), (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(planting::parsePattern("0;1"));
    EXPECT_FALSE(planting::parsePattern("-1"));
}

TEST(LinePlanting, ABadPatternInContentNamesTheField) {
    test::World w;
    // The pattern is checked when the template is read, not when something is planted. The
    // returned path gives the component's index and the field, so the author of the content can
    // find the mistake.
    EXPECT_EQ(w.templateErrorAt(R"({"components": [{"type": "StrewerLine", "pattern": "a-b"}]})"),
              "/components/0/pattern");
}

TEST(LinePlanting, AlignTurnsCopiesWithThePathAndOffsetsGoAcrossUpAndAlong) {
    LineWorld w;
    // A path along +z: markers at z = -10 and 10, heading -90 degrees (their +x points to +z).
    Transform& m = w.line.markers()->transform();
    m.child(0)->setPosition({0, 0, -10});
    m.child(1)->setPosition({0, 0, 10});
    m.child(0)->setEulerAngles({0, -90, 0});
    m.child(1)->setEulerAngles({0, -90, 0});
    w.line.count = 3;
    // Equal ends take chance out of the offset, so the middle copy's position can be checked
    // exactly. The three values are across, up and along the path.
    w.line.layers[0].offsetMin = w.line.layers[0].offsetMax = {2, 1, 0};

    auto copies = planting::plantLine(w.line);
    ASSERT_EQ(copies.size(), 3u);
    const Vec3 mid = copies[1]->transform().position();
    // Across is to the right of travel: travelling +z (forward), that is +x.
    EXPECT_NEAR(mid.x, 2, 1e-3f);
    EXPECT_NEAR(mid.y, 1, 1e-3f);
    EXPECT_NEAR(mid.z, 0, 1e-3f);
    // An aligned copy has its own +x along the direction of travel, so its right() points to +z on
    // this path.
    const Vec3 ahead = copies[1]->transform().right();
    EXPECT_NEAR(ahead.z, 1, 1e-3f);

    w.line.align = false;
    copies = planting::plantLine(w.line);
    EXPECT_LT(Quat::angle(copies[1]->transform().rotation(), Quat::identity()), 0.01f);
}

TEST(LinePlanting, ScaleLockDrawsOneFactorForAllAxes) {
    LineWorld w;
    w.line.count = 10;
    w.line.layers[0].scaleMinLocked = 0.5f;
    w.line.layers[0].scaleMaxLocked = 2;
    for (GameObject* g : planting::plantLine(w.line)) {
        const Vec3 s = g->transform().localScale();
        // Exact equality is intended: one drawn factor is used for the three axes, whereas three
        // separate draws from the same range would almost surely differ.
        EXPECT_EQ(s.x, s.y);
        EXPECT_EQ(s.y, s.z);
        EXPECT_GE(s.x, 0.5f);
        EXPECT_LE(s.x, 2);
    }
    // The locked range stays at 0.5 to 2 but must now be ignored; a z scale of at least 3 could
    // not come from it. Fixed ranges on x and y show that each axis reads its own component.
    w.line.layers[0].scaleLock = false;
    w.line.layers[0].scaleMin = {1, 2, 3};
    w.line.layers[0].scaleMax = {1, 2, 4};
    for (GameObject* g : planting::plantLine(w.line)) {
        const Vec3 s = g->transform().localScale();
        EXPECT_EQ(s.x, 1);
        EXPECT_EQ(s.y, 2);
        EXPECT_GE(s.z, 3);
        EXPECT_LE(s.z, 4);
    }
}

TEST(LinePlanting, CopiesStandOnTheTerrain) {
    LineWorld w;
    // The tile starts at -50 and is 100 wide in x and z, so the whole line from -10 to 10 lies
    // over it.
    Terrain& t = w.add<Terrain>(w.make("ground", {-50, 0, -50}));
    t.resolution = 2;
    t.size = {100, 20, 100};
    // Resolution 2 means a grid of 2 x 2 heights, hence four values. With all of them equal the
    // ground is flat at 6, and the expected height of 6 shows they are heights in world units, not
    // fractions of the terrain's size of 20.
    t.heights.assign(4, 6);
    for (GameObject* g : planting::plantLine(w.line))
        EXPECT_NEAR(g->transform().position().y, 6, 1e-3f);
}

TEST(Planting, PlantingTwiceLeavesOneSetAndKeepsHandPlacedChildren) {
    LineWorld w;
    GameObject& own = w.make("bench", {}, w.line.objects());
    w.line.Plant();
    w.line.Plant();
    EXPECT_EQ(planted(w.line.objects()).size(), 5u);
    // Five copies and the bench. This is checked before a frame has passed, so the first set must
    // leave the parent during the second Plant() and not merely be queued for removal.
    EXPECT_EQ(w.line.objects()->transform().childCount(), 6);
    w.frame();
    // A search of the whole scene after the frame also catches old copies that were detached from
    // the parent but never destroyed.
    EXPECT_EQ(w.scene().findAllByName("tree(Clone)").size(), 5u);
    EXPECT_EQ(own.transform().parent(), &w.line.objects()->transform());

    AreaWorld a;
    a.area.Plant();
    const size_t first = planted(a.area.objects()).size();
    a.area.Plant();
    EXPECT_EQ(planted(a.area.objects()).size(), first);
}

TEST(Planting, PlantIsANamedOperationAndPlantOnStartPlantsAtLoad) {
    LineWorld w;
    bool found = false;
    for (const auto& op : w.line.type().operations)
        if (op.name == "Plant") {
            // Calls through the type's operation table, by name and without arguments, rather than
            // through the C++ method. The found flag makes the test fail if the entry is missing,
            // since the loop would then pass in silence.
            op.call(w.line, {});
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(planted(w.line.objects()).size(), 5u);

    AreaWorld a;
    a.area.plantOnStart = true;
    // Setting the flag plants nothing by itself. Start-up runs in the first frame, which is why
    // the flag can still be set after the component was added.
    EXPECT_TRUE(planted(a.area.objects()).empty());
    a.frame();
    EXPECT_EQ(planted(a.area.objects()).size(), 100u);
}

TEST(AreaPlanting, CountsFollowDensityAndArea) {
    struct Case {
        const char* name;
        std::vector<Vec3> corners;
        int density;
        size_t want;
    };
    // The count is area x density / 10000, rounded. For the triangle, 50 x 50 / 2 = 1250 m2 and
    // 1250 x 100 / 10000 = 12.5, which gives 13. Listing corners the other way round flips the
    // sign of a polygon's signed area, so the second case makes sure the count does not depend on
    // it.
    const Case cases[] = {
        {"a hectare at 100", {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}}, 100, 100},
        {"either winding", {{0, 0, 0}, {0, 0, 100}, {100, 0, 100}, {100, 0, 0}}, 100, 100},
        {"a triangle of 1250 m2 at 100 rounds 12.5 up",
         {{0, 0, 0}, {50, 0, 0}, {0, 0, 50}},
         100,
         13},
        {"density 0", {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}}, 0, 0},
        {"two markers", {{0, 0, 0}, {100, 0, 0}}, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaWorld w(c.corners);
        w.area.layers[0].density = c.density;
        EXPECT_EQ(planting::plantArea(w.area).size(), c.want);
    }
}

TEST(AreaPlanting, EveryCopyLiesInsideItsPolygon) {
    // A concave L: the bounding box's missing corner must stay empty.
    AreaWorld w({{0, 0, 0}, {100, 0, 0}, {100, 0, 40}, {40, 0, 40}, {40, 0, 100}, {0, 0, 100}});
    w.area.layers[0].density = 2000;
    // There is no terrain in this world, so the ground is at 0 and the copies' heights must fall
    // within this offset range itself.
    w.area.layers[0].offsetYmin = 1;
    w.area.layers[0].offsetYmax = 3;
    auto copies = planting::plantArea(w.area);
    ASSERT_EQ(copies.size(), 1280u);  // 6400 m2
    int nearCorner = 0;
    for (GameObject* g : copies) {
        const Vec3 p = g->transform().position();
        ASSERT_GE(p.x, 0);
        ASSERT_LE(p.x, 100);
        ASSERT_GE(p.z, 0);
        ASSERT_LE(p.z, 100);
        ASSERT_FALSE(p.x > 40 && p.z > 40) << toString(p);
        ASSERT_GE(p.y, 1);
        ASSERT_LE(p.y, 3);
        nearCorner += p.x < 20 && p.z < 20;
    }
    // Uniform: a 400 m2 patch holds about 400/6400 of them (80), not a clump.
    EXPECT_GT(nearCorner, 50);
    // With 1280 copies and a 1 in 16 chance for each, the standard deviation is about 8.7, so the
    // limits of 50 and 110 lie roughly 3.5 deviations either side of 80. The area's seed is fixed,
    // so the outcome does not change from run to run.
    EXPECT_LT(nearCorner, 110);
}

TEST(Planting, CombineMeshesMergesPerMaterialAndKeepsTheCopies) {
    LineWorld w;
    w.line.combineMeshes = true;
    w.line.Plant();
    auto copies = planted(w.line.objects());
    GameObject* merged = nullptr;
    int trees = 0;
    for (GameObject* g : copies) {
        if (g->name() == "Combined grass_mat")
            merged = g;
        else if (auto* r = g->getComponent<MeshRenderer>()) {
            ++trees;
            // The merged mesh already draws these trees, so a copy left visible would be drawn
            // twice.
            EXPECT_FALSE(r->visible);
        }
    }
    EXPECT_EQ(trees, 5);
    ASSERT_NE(merged, nullptr);
    auto* f = merged->getComponent<MeshFilter>();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->mesh, nullptr);
    // A box has six faces of two triangles, 12 in total, so five trees give 60.
    EXPECT_EQ(f->mesh->triangleCount(), 5u * 12u);
    // The outermost trees stand at x = -10 and 10, and the box reaches 0.5 to each side of its
    // centre.
    EXPECT_NEAR(f->mesh->boundsMin.x, -10.5f, 1e-3f);
    EXPECT_NEAR(f->mesh->boundsMax.x, 10.5f, 1e-3f);
    // Replanting takes the merged mesh away with the copies.
    w.line.combineMeshes = false;
    w.line.Plant();
    EXPECT_EQ(planted(w.line.objects()).size(), 5u);
}

// `rovantis strewer plant`: the baked scene holds the copies under "Objects" as placed
// templates, replaces an earlier bake, keeps what was placed by hand, and loads back with the
// same copies.
class StrewerPlantTool : public testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        // The process id and the test's name keep runs that happen at the same time out of each
        // other's files.
        dir = std::filesystem::temp_directory_path() /
              ("rv_strewer_plant_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "scenes");
        std::filesystem::create_directories(dir / "templates");
        std::ofstream(dir / "templates" / "tree.json") << kTree;
        std::ofstream(dir / "scenes" / "park.json") << R"({"objects": [
            {"name": "Park", "children": [
              {"name": "Line", "position": [0, 0, 50],
               "components": [{"type": "StrewerLine", "count": 4, "randomSeed": 3,
                               "layers": [{"sourceObject": "templates/tree",
                                           "offsetMin": [-1, 0, 0], "offsetMax": [1, 0, 0]}]}]},
              {"name": "Area",
               "components": [{"type": "StrewerArea", "layers": [
                   {"sourceObject": "templates/tree", "density": 1000}]}],
               "children": [{"name": "Objects", "children": [{"name": "bench"}]}]}]}]})";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    struct Result {
        int code;
        std::string out, err;
    };
    // The arguments are taken by value because the subcommand and the assets directory are added
    // to them. Both go in before argv is filled: argv points into these strings, and growing the
    // vector afterwards could leave the pointers dangling. Note that argv[0] is "plant", not a
    // program name.
    Result tool(std::vector<std::string> args) {
        args.insert(args.begin(), "plant");
        args.push_back("--assets");
        args.push_back(dir.string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = runStrewerTool(static_cast<int>(argv.size()), argv.data());
        return {code, testing::internal::GetCapturedStdout(),
                testing::internal::GetCapturedStderr()};
    }
    std::string scenePath() const { return (dir / "scenes" / "park.json").string(); }
};

TEST_F(StrewerPlantTool, BakesTheCopiesIntoTheSceneAndRebakesInPlace) {
    auto r = tool({"park", "--out", scenePath()});
    ASSERT_EQ(r.code, 0) << r.err;
    r = tool({"park", "--out", scenePath()});  // again: the earlier copies are replaced
    ASSERT_EQ(r.code, 0) << r.err;

    // The baked file loads with the copies where planting puts them.
    test::World baked(dir);
    baked.engine.loadSceneNow("park");
    GameObject* line = baked.scene().find("Park/Line");
    GameObject* area = baked.scene().find("Park/Area");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(area, nullptr);
    auto* l = line->getComponent<StrewerLine>();
    auto* a = area->getComponent<StrewerArea>();
    const auto lineCopies = planted(l->objects());
    const auto areaCopies = planted(a->objects());
    ASSERT_EQ(lineCopies.size(), 4u);
    EXPECT_EQ(areaCopies.size(), 13u);  // the set-up triangle: 129.9 m2 at 1000 per hectare
    EXPECT_NE(a->objects()->transform().find("bench"), nullptr);

    // The baked poses are copied out before planting again. The fresh set comes from the settings
    // and seed loaded from the baked file, so a match shows that the bake kept them as well as the
    // copies. The small tolerances allow for numbers having been written as text and read back.
    const auto bakedPoses = poses(lineCopies);
    const auto fresh = poses(planting::plantLine(*l));
    ASSERT_EQ(bakedPoses.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_LT((bakedPoses[i].position - fresh[i].position).length(), 1e-4f);
        EXPECT_LT(Quat::angle(bakedPoses[i].rotation, fresh[i].rotation), 0.01f);
    }
}

TEST_F(StrewerPlantTool, OneObjectToStandardOutputAndErrorsExitTwo) {
    auto r = tool({"park", "--object", "Park/Line"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    const auto& park = j["objects"][0]["children"];
    EXPECT_EQ(park[0]["children"][0]["name"], "Objects");
    EXPECT_EQ(park[0]["children"][0]["children"].size(), 4u);
    // The one child is the hand-placed bench; had the area been planted too, its copies would be
    // here as well.
    EXPECT_EQ(park[1]["children"][0]["children"].size(), 1u);  // the area is left alone
    // Nothing written without --out.
    std::ifstream f(scenePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}).find("FlaggedByStrewer"),
              std::string::npos);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"nowhere"}, "no scene named \"nowhere\""},
        {{"park", "--object", "Park/Nope"}, "no active object \"Park/Nope\""},
        {{"park", "--object", "Park"}, "Park: has no StrewerLine or StrewerArea"},
        {{}, "expected SCENE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto bad = tool(c.args);
        // Code 2 alone would not tell these failures apart, so the message on standard error is
        // checked as well.
        EXPECT_EQ(bad.code, 2);
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

}  // namespace
}  // namespace rv

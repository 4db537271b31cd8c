// The editor's commands: a track made from flat ground that the autopilot finishes, undo and redo
// back to the file as it was, the brushes, the markers, and commands that fail without a trace.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "editor/edit_session.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/terrain.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// The bytes of the file at `p`. Binary mode keeps line endings as they are, so two results can be
// compared byte for byte. A file that does not open reads as an empty string.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The docs folder is looked for beside the assets folder. RV_ASSETS_DIR must have no trailing
// slash: parent_path() of "x/assets" is "x", but of "x/assets/" it is "x/assets".
const fs::path kDocs = fs::path(RV_ASSETS_DIR).parent_path() / "docs" / "editor";

// A copy of the game's assets with one more scene: flat ground and nothing else.
struct Assets {
    // Declared before `root`, whose initializer uses it: members are built in the order they are
    // declared.
    test::TempDir dir;
    fs::path root = dir / "assets";
    Assets() {
        // The recursive copy brings the scenes folder along, which the next copy needs to exist.
        // copy_file throws if that folder already holds a Flat.json.
        fs::copy(RV_ASSETS_DIR, root, fs::copy_options::recursive);
        fs::copy_file(kDocs / "Flat.json", root / "scenes" / "Flat.json");
    }
};

// The example of docs/editor.md (docs/editor/round-track.edit): twenty-odd commands make a closed
// line round a rounded square with a road along it, a start and a finish on it, a hill inside,
// ground areas and their map, and the trees planted.
TEST(EditScript, TurnsFlatGroundIntoATrackTheAutopilotFinishes) {
    // Each command below runs in its own process, so all they share is this copy on disk: the edit
    // saves the scene and the map there, and the queries, the batch and the session read them
    // back.
    Assets a;
    const auto r = test::runCommand(std::string(RV_BINARY) + " edit Flat --assets " + a.root.string() +
                                    " --script " + (kDocs / "round-track.edit").string());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(a.root / "maps" / "flat.bin")) << r.out;
    // The map knows the road (laid along the line) from the pond and the run-off beside it.
    for (auto [x, z, type] : {std::tuple{"140", "110", "TARMAC"}, {"160", "0", "TARMAC"}, {"-20", "-10", "CUSTOM01"},
                              {"175", "0", "GRAVEL"}, {"60", "60", "DIRT"}}) {
        const auto q = test::runCommand(std::string(RV_BINARY) + " soilgrid query " +
                                        (a.root / "maps" / "flat.bin").string() + " " + x + " " + z);
        EXPECT_EQ(q.out, std::string(type) + "\n") << x << ", " << z;
    }

    const auto b = test::runCommand(std::string(RV_BINARY) + " batch Flat --assets " + a.root.string() +
                                    " --seeds 1..5 --autopilot");
    ASSERT_EQ(b.code, 0) << b.out;
    EXPECT_NE(b.out.find("5 of 5 runs"), std::string::npos) << b.out;

    // The saved scene holds what the script made.
    EditSession s(a.root, "Flat");
    Scene& scene = s.engine().scene();
    for (const char* path : {"Track", "Track/Road", "player_vehicle", "FinishLine", "Ground", "GroundAreas/pond"})
        EXPECT_NE(scene.find(path), nullptr) << path;
    // Looked up in the document, not the live scene, so the trees count only if the file's own
    // entry holds them.
    const ojson* objects = scene_doc::findEntry(s.document(), "Track/Objects");
    ASSERT_NE(objects, nullptr);
    EXPECT_GT((*objects)["children"].size(), 20u) << "the trees were baked into the scene";
}

// Eight commands of different kinds are undone to the last one and the result saved. It must equal
// the source byte for byte, so layout and key order have to survive as well as the values.
TEST(EditScript, UndoToTheStartSavesTheFileAsItWas) {
    Assets a;
    EditSession s(a.root, "VrekLevel1");
    const std::string original = read(s.sourceFile());
    for (const char* c : {"move-marker Track 3 40 140", "add-marker Track 0 0 2", "remove-marker Track 5",
                          "set Track/Road:StrewerRoad.road.roadWidth=10", "terrain raise 0 0 40 3",
                          "area type \"asphalt 1\" GRAVEL", "finish 150 10 90", "plant Track"})
        ASSERT_NO_THROW(s.apply(c)) << c;
    EXPECT_TRUE(s.changed());
    while (s.canUndo()) s.apply("undo");
    // Saved under another name, so the check does not end up comparing an untouched scene file
    // with itself.
    s.save(a.dir / "back.json");
    EXPECT_EQ(read(a.dir / "back.json"), original);

    // Redo brings every change back; a new change after an undo drops what redo held.
    while (s.canRedo()) s.apply("redo");
    EXPECT_TRUE(s.changed());
    // The loop above left nothing to redo. This undo puts one step back there, without which the
    // canRedo() check below would pass whatever the new command did.
    s.apply("undo");
    s.apply("turn-marker Track 0 45");
    EXPECT_FALSE(s.canRedo());
}

// The one edited field is taken out of both documents and the rest must match, so a change
// anywhere else fails the test.
TEST(EditScript, AnEditKeepsEverythingItDidNotTouch) {
    Assets a;
    EditSession s(a.root, "VrekLevel1");
    const ojson before = s.document();
    s.apply("set \"Main Camera:Camera.fieldOfView=55\"");
    // A copy, since `cam` points into it and the erase below must not reach the session's
    // document.
    ojson after = s.document();
    ojson* cam = scene_doc::component(scene_doc::entry(after, "Main Camera"), "Camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ((*cam)["fieldOfView"], 55);
    cam->erase("fieldOfView");
    ojson expected = before;
    scene_doc::component(scene_doc::entry(expected, "Main Camera"), "Camera")->erase("fieldOfView");
    EXPECT_EQ(after, expected);
}

TEST(EditScript, BadCommandsSayWhyAndChangeNothing) {
    Assets a;
    EditSession s(a.root, "VrekLevel1");
    // Taken once, before the first case: a change left behind by one command fails its own check
    // and the ones after it.
    const ojson before = s.document();
    struct Case {
        const char* line;
        const char* says;
    };
    // `says` need only be a part of the message. The "undo" case relies on no earlier command
    // having succeeded: a failed one that still recorded a step would give it something to undo.
    // In the last case the literal is split after \x8f because a hex escape takes in every hex
    // digit that follows, and "ad" would become part of it.
    const Case cases[] = {
        {"fly Track", "no command \"fly\""},
        {"move-marker Track 99 0 0", "has 14 markers"},
        {"move-marker Track 1 x 0", "X: expected a number"},
        {"add-marker Nowhere 0 0", "no object \"Nowhere\""},
        {"add-marker \"Main Camera\" 0 0", "no StrewerLine, StrewerArea or SoilgridArea"},
        {"set Track:StrewerLine.count=\"many\"", "count"},
        {"set Track:StrewerLine.noSuchField=1", "noSuchField"},
        {"set Track:NoSuchType.x=1", "has no NoSuchType"},
        {"terrain dig 0 0 10 1", "raise, lower, smooth or flatten"},
        {"terrain raise 9999 9999 10 1", "no terrain covers"},
        {"area add tiny GRASS 0 0 1 1", "three corners"},
        {"area add wet WATER 0 0 1 0 0 1", "no ground type \"WATER\""},
        {"select Track/Nothing", "no object \"Track/Nothing\""},
        {"place templates/no_such 0 0", "TEMPLATE"},
        {"undo", "nothing to undo"},
        {"add-marker Track 1 2 3 4 5", "expected add-marker PLANTER X Z [INDEX]"},
        {"set Track/Road:StrewerRoad.r\x8f" "ad.roadWidth=10", "not UTF-8"},
    };
    for (const Case& c : cases) {
        // A command that throws nothing is recorded as a failure and the loop goes on. An
        // exception other than EditError is not caught here and ends the test as failed.
        try {
            s.apply(c.line);
            ADD_FAILURE() << c.line << ": no error";
        } catch (const EditError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.line << " said: " << e.what();
        }
        EXPECT_EQ(s.document(), before) << c.line;
    }
}

TEST(EditScript, AFailingScriptStopsAtItsLineAndWritesNothing) {
    Assets a;
    a.dir.write("bad.edit", "add-marker Track 0 0\nsave\nmove-marker Track 99 0 0\n");
    const std::string scene = read(a.root / "scenes" / "VrekLevel1.json");
    const auto r = test::runCommand(std::string(RV_BINARY) + " edit VrekLevel1 --assets " + a.root.string() +
                                    " --script " + (a.dir / "bad.edit").string() + " --out " +
                                    (a.dir / "out.json").string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("bad.edit:3: move-marker"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(a.dir / "out.json"));
    EXPECT_EQ(read(a.root / "scenes" / "VrekLevel1.json"), scene);
}

TEST(EditMarkers, AddMoveRemoveKeepOrderAndHeadTheLineAlong) {
    Assets a;
    EditSession s(a.root, "Flat");
    s.apply("add-line Loop");
    for (const char* c : {"add-marker Loop 100 0", "add-marker Loop 0 100", "add-marker Loop -100 0",
                          "add-marker Loop 0 -100"})
        s.apply(c);
    // Looks the list up anew and returns a copy, so each call shows the state after the latest
    // command and no reference is held across an edit.
    auto markers = [&] { return (*scene_doc::findEntry(s.document(), "Loop/Markers"))["children"]; };
    ASSERT_EQ(markers().size(), 4u);
    // Closed: the marker at (100, 0) heads from (0, -100) toward (0, 100), along +z: yaw 270.
    EXPECT_NEAR(markers()[0]["rotation"][1].get<double>(), 270, 0.01);
    // The last argument is the index to insert at: the new marker becomes number 1 and (0, 100)
    // moves from 1 to 2. Removing it further down brings (0, 100) back to 1.
    s.apply("add-marker Loop 70 70 1");
    ASSERT_EQ(markers().size(), 5u);
    EXPECT_EQ(markers()[1]["position"], ojson::parse("[70.0, 0, 70.0]"));
    s.apply("move-marker Loop 1 80 80");
    EXPECT_EQ(markers()[1]["position"], ojson::parse("[80.0, 0, 80.0]"));
    s.apply("remove-marker Loop 1");
    ASSERT_EQ(markers().size(), 4u);
    EXPECT_EQ(markers()[1]["position"], ojson::parse("[0.0, 0, 100.0]"));
    // The loaded scene follows the file: the line's object holds the same markers.
    GameObject* m = s.object("Loop/Markers");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->transform().childCount(), 4);
}

TEST(EditTerrain, BrushesWorkInsideTheirRadiusOnly) {
    Assets a;
    EditSession s(a.root, "Flat");
    // The terrain is fetched on each call, so no pointer is kept across commands. The scene must
    // have at least one active terrain, as front() of an empty list is undefined.
    auto height = [&](float x, float z) {
        Terrain* t = Terrain::activeTerrains(s.engine().scene()).front();
        return t->sampleHeight(Vec3{x, 0, z});
    };
    s.apply("terrain raise 0 0 50 6");
    EXPECT_NEAR(height(0, 0), 6, 0.2);
    EXPECT_GT(height(20, 0), 1);
    EXPECT_FLOAT_EQ(height(60, 0), 0);
    s.apply("terrain lower 0 0 50 2");
    EXPECT_NEAR(height(0, 0), 4, 0.2);
    // Kept for comparison, as the flatten changes it. x = 30 lies on the slope, inside both the
    // radius of 50 used so far and the 60 used next.
    const float edge = height(30, 0);
    s.apply("terrain flatten 0 0 60 1");
    EXPECT_GT(height(30, 0), edge) << "flatten pulls the slope up to the height at the centre";
    const float peak = height(0, 0);
    s.apply("terrain smooth 0 0 60 1");
    // Equal is allowed: the flatten may have left the ground round the centre level, and smoothing
    // level ground need not lower it.
    EXPECT_LE(height(0, 0), peak);
    // (100, 100) is about 141 from the centre, beyond the widest radius used, 60, so it must still
    // be at its starting height.
    EXPECT_FLOAT_EQ(height(100, 100), 0);
}

}  // namespace
}  // namespace rv

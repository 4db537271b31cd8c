// The editor's window driven with real clicks through its own event queue: pick an object in the
// scene list, drag one of its markers across the ground, take a test drive and come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/tool_edit.h"
#include "app/window/edit_window.h"
#include "editor/edit_session.h"
#include "temp_dir.h"

namespace rv {
namespace {

using Event = EditWindowOptions::Event;

Event at(Event::Kind k, Vec2 p) {
    Event e;
    e.kind = k;
    e.at = p;
    return e;
}
Vec2 middle(Rect r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

TEST(EditWindow, SelectDragAMarkerTestDriveAndBack) {
    // The final 0 keeps a driver already set in the environment; offscreen is used only when none
    // is.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    test::TempDir dir;
    const auto assets = dir / "assets";
    // The session opens this copy, so nothing it writes under its assets folder lands in the
    // shared ones.
    std::filesystem::copy(RV_ASSETS_DIR, assets, std::filesystem::copy_options::recursive);
    EditSession session(assets, "VrekLevel1");
    // Held by value, because the drag changes the session's document; index 3 is the marker that
    // the probe grabs below.
    const ojson markerBefore = (*scene_doc::findEntry(session.document(), "Track/Markers"))["children"][3];

    // The probe handles one step per call. A step that waits for something on screen stays put
    // until it appears, so the script does not depend on exact frame numbers.
    enum Step { PickTrack, GrabMarker, DragIt, DropIt, Drive, Driving, Escape, Back, Done } step = PickTrack;
    Vec2 grab{}, drop{};
    bool drove = false, cameBack = false;
    EditWindowOptions o;
    o.frames = 200;
    o.probe = [&](int64_t frame, EditWindowOptions::Probe& p, std::vector<Event>& send) {
        if (frame < 3) return;
        Rect r;
        switch (step) {
            case PickTrack:
                if (p.item("Scene/Track", r)) {
                    send.push_back(at(Event::Move, middle(r)));
                    send.push_back(at(Event::Press, middle(r)));
                    send.push_back(at(Event::Release, middle(r)));
                    step = GrabMarker;
                }
                break;
            case GrabMarker:
                // The selection shows that the click on the list has taken effect; only then is
                // the marker looked up, which fills `grab` with its place in the window.
                if (session.selection() == "Track" && p.marker(3, grab)) {
                    // Far enough to count as a real move: a marker at (300, 200) is dropped at
                    // (340, 230).
                    drop = Vec2{grab.x + 40, grab.y + 30};
                    send.push_back(at(Event::Move, grab));
                    send.push_back(at(Event::Press, grab));
                    step = DragIt;
                }
                break;
            case DragIt:
                // Press, move and release go out in three successive probe calls, so the button is
                // held across frames as in a real drag.
                send.push_back(at(Event::Move, drop));
                step = DropIt;
                break;
            case DropIt:
                send.push_back(at(Event::Release, drop));
                step = Drive;
                break;
            case Drive:
                if (p.item("Tools/Test drive", r)) {
                    send.push_back(at(Event::Move, middle(r)));
                    send.push_back(at(Event::Press, middle(r)));
                    send.push_back(at(Event::Release, middle(r)));
                    step = Driving;
                }
                break;
            case Driving:
                // Keys wait until the drive has begun, since Escape is meant to end the drive.
                if (p.testDriving()) {
                    drove = true;
                    Event up;
                    up.kind = Event::KeyTap;
                    up.key = Key::Up;
                    send.push_back(up);
                    step = Escape;
                }
                break;
            case Escape: {
                Event esc;
                esc.kind = Event::KeyTap;
                esc.key = Key::Escape;
                send.push_back(esc);
                step = Back;
                break;
            }
            case Back:
                if (!p.testDriving()) {
                    cameBack = true;
                    step = Done;
                }
                break;
            case Done:
                break;
        }
    };
    const int code = runEditWindow(session, "", o);
    // Code 1 before the first click means the window never got going, so the test is skipped; the
    // same code at a later step fails the assertion below.
    if (code == 1 && step == PickTrack) GTEST_SKIP() << "no GL context on this machine";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(session.selection(), "Track");
    const ojson markerAfter = (*scene_doc::findEntry(session.document(), "Track/Markers"))["children"][3];
    EXPECT_NE(markerAfter["position"], markerBefore["position"]) << "the dragged marker moved";
    // Checked after the drive, so the marker move must still be the edit that undo names.
    EXPECT_NE(session.undoLabel().find("move-marker \"Track\" 3"), std::string::npos) << session.undoLabel();
    EXPECT_TRUE(drove);
    EXPECT_TRUE(cameBack);
    // A step that never got what it waited for leaves the script short of Done.
    EXPECT_EQ(step, Done);
}

}  // namespace
}  // namespace rv

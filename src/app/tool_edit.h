#pragma once
// `rovantis edit SCENE`: the scene editor, in the window or headless from a script of commands.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/math.h"

namespace rv {

class EditSession;

// How the editor's window opens, and input sent through the window's own event queue (tests).
struct EditWindowOptions {
    int width = 1280, height = 720;
    int64_t frames = -1;     // quit after this many frames (-1: when the window closes)
    std::string screenshot;  // PNG of the last frame
    struct Event {
        int64_t frame = 0;
        enum Kind { Press, Move, Release, RightPress, RightRelease, Wheel, KeyTap } kind = Press;
        Vec2 at;  // pixels from the top-left corner
        Key key = Key::None;
        float amount = 0;  // wheel steps
    };
    std::vector<Event> events;
    // Tests look into the window each frame and send input where things are drawn.
    struct Probe {
        virtual ~Probe() = default;
        // Where a panel's item was drawn last frame ("Scene/Track", "Tools/Test drive").
        virtual bool item(const std::string& name, Rect& out) const = 0;
        // Where the selected object's marker `index` is on screen.
        virtual bool marker(int index, Vec2& out) = 0;
        virtual bool testDriving() const = 0;
    };
    std::function<void(int64_t frame, Probe& probe, std::vector<Event>& send)> probe;
};

// Opens the editor's window over a session; returns the exit code. Empty in a build without one.
using EditWindow = std::function<int(EditSession&, const std::string& out, const EditWindowOptions&)>;

int runEditTool(int argc, char** argv, const EditWindow& window);
// Applies a script's commands in order; saves (and --out) are written only once all succeeded.
int runEditScript(EditSession& session, const std::string& script, const std::string& out);

}  // namespace rv

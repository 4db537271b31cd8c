#pragma once
// A drive played in the window or the browser, handed out once it is over. The play loop records
// every drive as a replay (app/drive_recorder.h: the input of each fixed 1/60 s step from the
// first frame of the drive's scene) and, once the step that replaced the drive's scene is over
// (the result screen is loaded, its first frame still to come), calls each listener once with the
// drive, in the order they were added. A listener that throws is logged and the game plays on.
// A drive the player left before any outcome (Escape to the menu) is not handed out.
//
// Listeners are added in play() (app/window/window.cpp) before the loop runs:
//
//     loop.addDriveListener([&](const FinishedDrive& d) { ... });
//
// They run on the main thread between frames: anything slow (a submission over the network)
// belongs on a thread or queue of its own. The drive's bytes are a copy the listener may keep.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv {

struct FinishedDrive {
    std::string scene;
    uint64_t seed = 0;    // the seed the scene's draws started from (what the replay plays with)
    bool won = false;     // the drive's first outcome is the scene's winning one
    double timeS = 0;     // game seconds from the scene's start to that outcome
    std::vector<std::uint8_t> replay;  // the replay file's bytes, as `rovantis run --record` writes them
};

using FinishedDriveListener = std::function<void(const FinishedDrive&)>;

}  // namespace rv

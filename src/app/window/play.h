#pragma once
// `rovantis play [SCENE] ...`: the game in a window (SDL2, OpenGL 3.3 core, Dear ImGui draw lists).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ads_service.h"
#include "platform/input.h"
#include "platform/math.h"

namespace rv {

struct PlayOptions {
    std::string scene = "CarMenu";
    bool seedGiven = false;
    uint64_t seed = 1;
    int width = 1280, height = 720;
    bool fullscreen = false, autopilot = false, mute = false, touch = false, stats = false;
    bool json = false;  // print what the last frame showed as JSON on stdout
    int samples = 4;      // antialiasing; 0 for none
    float dpi = 0;        // pixels per inch of the display; 0: as the display reports
    int64_t frames = -1;  // run this many frames, then quit
    // PNG files of frames: at a game time, or the last frame (seconds < 0).
    struct Screenshot {
        std::string file;
        double seconds = -1;
    };
    std::vector<Screenshot> screenshots;
    std::string assets, prefs;
    std::string ghost;  // a replay raced as a see-through car (--ghost FILE)
    bool noGhost = false;  // --no-ghost: race not even your own best
    std::string leaderboard;  // where finished drives go (--leaderboard URL); empty: the preference
    int64_t ghostRun = 0;     // a run of the leaderboard raced as the ghost (--ghost-run ID); 0: none
    SimulatedAdSettings ads;  // the simulated ad service's settings, as `rovantis run --ads`
    std::string select;  // an object whose editor selection lines are drawn every frame
    // Input sent through SDL's own event queue at a game time: a mouse click or a finger's tap
    // at a pixel (top-left origin, as `rovantis run`), or a key tap.
    struct Scripted {
        enum Kind { Click, Tap, KeyTap } kind = Click;
        Vec2 at;
        Key key = Key::None;
        double seconds = 0;
    };
    std::vector<Scripted> inputs;
    bool help = false;  // --help or -h: print the help, run nothing
};

// argv[0] is the first argument after "play". Throws cli::UsageError.
PlayOptions parsePlayOptions(int argc, char** argv);
// Returns the exit code: 0, 1 (no window, no GL, unwritable screenshot); bad arguments and
// content throw to the caller, which exits with 2.
int runPlay(int argc, char** argv);
// The same with parsed options (what the browser build starts with).
int play(const PlayOptions& options);

}  // namespace rv

#pragma once
// The command line of `rovantis run`: what to play, how long, who drives, and the scripted
// scenario (clicks, key taps, operation calls, time-scale changes) with what to report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "platform/input.h"
#include "platform/math.h"

namespace rv {

namespace cli {
struct Help;
}

// "OBJECT:COMPONENT.MEMBER" as given on the command line; the object is a path in the scene.
struct MemberName {
    std::string object, component, member;
    std::string text() const { return object + ":" + component + "." + member; }
};

struct RunOptions {
    std::string scene;
    uint64_t seed = 1;
    int64_t frames = -1;
    double seconds = -1;
    enum Driver { Idle, Autopilot, Replay } driver = Idle;
    std::string replayFile, recordFile, mapFile, prefs, assets;
    std::string audioFile;  // --audio-out: the run's sound as a WAV file
    int audioRate = 22050;
    double audioFrom = 0;  // seconds of the run left out of the recording
    bool json = false, quiet = false;
    int width = 1280, height = 720;
    float dpi = 0;  // pixels per inch the screen is taken to have; 0: unknown
    std::vector<std::string> sets;
    // The simulated ad service's settings and the connectivity probe's answer.
    SimulatedAdSettings ads;
    NetSetting net;

    // Pointer clicks and key taps: pressed at `at`, released on the next frame.
    struct Input {
        double at;
        bool click;
        Vec2 pointer;
        Key key = Key::None;
        bool fired = false, released = false;
    };
    std::vector<Input> inputs;

    // Named operations called at a game time: "OBJECT:COMPONENT.OPERATION(ARG)@SECONDS".
    struct Call {
        double at;
        MemberName name;
        std::optional<std::string> argument;
        bool fired = false;
    };
    std::vector<Call> calls;

    struct TimeScale {
        double at;
        float scale;
        bool fired = false;
    };
    std::vector<TimeScale> timeScales;

    // Settings whose final values go into the summary.
    std::vector<MemberName> reports;
};

// Throws cli::UsageError; prints the help and exits 0 for --help.
RunOptions parseRunOptions(int argc, char** argv);
// "OBJECT:COMPONENT.MEMBER", with `flag` and `form` for the message when it is not.
MemberName parseMemberName(const std::string& flag, const std::string& text, const char* form);
void printRunHelp();
// The option table of `rovantis run`, which `rovantis batch` passes on to its workers.
const cli::Help& runHelp();

}  // namespace rv

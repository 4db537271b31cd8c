#include "app/run_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/cli.h"

namespace rv {

using cli::UsageError;

namespace {

struct OptionHelp {
    const char* flag;
    const char* value;
    const char* meaning;
};

// One table for the help text; parseRunOptions below reads the same flags.
const OptionHelp kOptions[] = {
    {"--seed", "N", "seed of the run's random generator (default 1)"},
    {"--frames", "N", "play exactly N frames of 1/60 s"},
    {"--seconds", "S", "play S seconds of game time (default: until 1 s after the run leaves its first scene, "
                       "at most 120 s)"},
    {"--autopilot", "", "the bot drives the player's car"},
    {"--replay", "FILE", "play back a recorded run (its scene, seed and inputs)"},
    {"--idle", "", "nobody drives (the default)"},
    {"--record", "FILE", "write the run's inputs to FILE for --replay"},
    {"--click", "X,Y@SECONDS", "press and release the pointer at X,Y (pixels from the top-left corner) at a "
                               "game time; repeatable"},
    {"--key", "NAME@SECONDS", "taps a key once: pressed at that game time, released on the next frame; "
                              "repeatable"},
    {"--call", "OBJECT:COMPONENT.OPERATION[(ARG)]@SECONDS",
     "call a named operation of a component at a game time; ARG is a number, text or object path as the "
     "operation takes; repeatable"},
    {"--timescale", "X@SECONDS", "set the game's time scale (0 to 100; 1 is normal) at a game time; repeatable"},
    {"--report", "OBJECT:COMPONENT.FIELD", "add the field's last value to the summary (\"report\" in --json); "
                                           "repeatable"},
    {"--set", "OBJECT:COMPONENT.FIELD=VALUE", "change a setting once the first scene has loaded; VALUE is JSON "
                                              "or plain text; repeatable"},
    {"--width", "W", "screen width in pixels for GUI layout and clicks (default 1280)"},
    {"--height", "H", "screen height in pixels (default 720)"},
    {"--assets", "DIR", "the game's content folder (default: $ROVANTIS_ASSETS, else the source tree's assets/)"},
    {"--prefs", "DIR", "folder of the preference file (default: none, preferences stay in memory)"},
    {"--map", "FILE.png", "draw the run from above into FILE.png"},
    {"--json", "", "print the summary as one JSON object"},
    {"--quiet", "", "no progress line on the terminal"},
};

double parseAt(const std::string& flag, const std::string& text, std::string& head, const char* form) {
    auto at = text.rfind('@');
    if (at == std::string::npos) throw UsageError(flag + ": expected " + form + ", got \"" + text + "\"");
    head = text.substr(0, at);
    return cli::toNumber(flag, text.substr(at + 1), 0, 1e7);
}

}  // namespace

void printRunHelp() {
    std::string keys;
    for (int k = 1; k < int(Key::Count); ++k) keys += std::string(k > 1 ? " " : "") + keyName(Key(k));
    std::printf("usage: rovantis run SCENE [options]\n"
                "       rovantis run --replay FILE [options]\n\n"
                "Plays a scene headless at a fixed 60 frames per second of game time, as fast as the machine\n"
                "allows, and prints a summary of the run: outcomes, scene loads, distance, road and traffic,\n"
                "events the game reported and errors it logged.\n\noptions:\n");
    for (const OptionHelp& o : kOptions) {
        std::string left = std::string(o.flag) + (*o.value ? std::string(" ") + o.value : "");
        std::printf("  %s\n      %s\n", left.c_str(), o.meaning);
    }
    std::printf("\nkey names (any case; also Up, Down, Left, Right, Esc, Enter, 0-9):\n  %s\n", keys.c_str());
    std::printf("\nexit codes: 0 the run played, 2 bad arguments or content (the message says which), 1 anything "
                "else\n");
}

MemberName parseMemberName(const std::string& flag, const std::string& text, const char* form) {
    auto colon = text.find(':');
    auto dot = colon == std::string::npos ? std::string::npos : text.find('.', colon);
    if (colon == std::string::npos || colon == 0 || dot == std::string::npos || dot == colon + 1 ||
        dot + 1 >= text.size())
        throw UsageError(flag + ": expected " + form + ", got \"" + text + "\"");
    return {text.substr(0, colon), text.substr(colon + 1, dot - colon - 1), text.substr(dot + 1)};
}

RunOptions parseRunOptions(int argc, char** argv) {
    RunOptions o;
    bool driverSet = false;
    auto setDriver = [&](RunOptions::Driver d, const std::string& flag) {
        if (driverSet && o.driver != d) throw UsageError(flag + ": choose one of --autopilot, --replay, --idle");
        o.driver = d;
        driverSet = true;
    };
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + ": needs a value");
            return argv[++i];
        };
        if (a == "--seed") o.seed = uint64_t(cli::toInt(a, value(), 0, INT64_MAX));
        else if (a == "--frames") o.frames = cli::toInt(a, value(), 1, 100000000);
        else if (a == "--seconds") o.seconds = cli::toNumber(a, value(), 0.001, 1e7);
        else if (a == "--autopilot") setDriver(RunOptions::Autopilot, a);
        else if (a == "--idle") setDriver(RunOptions::Idle, a);
        else if (a == "--replay") { setDriver(RunOptions::Replay, a); o.replayFile = value(); }
        else if (a == "--record") o.recordFile = value();
        else if (a == "--map") o.mapFile = value();
        else if (a == "--json") o.json = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--prefs") o.prefs = value();
        else if (a == "--assets") o.assets = value();
        else if (a == "--width") o.width = int(cli::toInt(a, value(), 16, 16384));
        else if (a == "--height") o.height = int(cli::toInt(a, value(), 16, 16384));
        else if (a == "--set") o.sets.push_back(value());
        else if (a == "--click" || a == "--key") {
            std::string what;
            const char* form = a == "--click" ? "X,Y@SECONDS" : "NAME@SECONDS";
            RunOptions::Input s{parseAt(a, value(), what, form), a == "--click", {}};
            if (s.click) {
                auto comma = what.find(',');
                if (comma == std::string::npos) throw UsageError(a + ": expected X,Y@SECONDS");
                s.pointer = {float(cli::toNumber(a, what.substr(0, comma), -1e6, 1e6)),
                             float(cli::toNumber(a, what.substr(comma + 1), -1e6, 1e6))};
            } else {
                s.key = keyFromName(what);
                if (s.key == Key::None)
                    throw UsageError(a + ": unknown key \"" + what + "\" (rovantis help run lists the names)");
            }
            o.inputs.push_back(s);
        } else if (a == "--call") {
            const char* form = "OBJECT:COMPONENT.OPERATION[(ARG)]@SECONDS";
            std::string what;
            RunOptions::Call c;
            c.at = parseAt(a, value(), what, form);
            // The argument may itself hold dots or colons (a number, an object path), so it comes off first.
            if (auto open = what.find('('); open != std::string::npos) {
                if (what.back() != ')') throw UsageError(a + ": expected " + form + ", got \"" + what + "\"");
                c.argument = what.substr(open + 1, what.size() - open - 2);
                what = what.substr(0, open);
            }
            c.name = parseMemberName(a, what, form);
            o.calls.push_back(c);
        } else if (a == "--timescale") {
            std::string what;
            RunOptions::TimeScale t;
            t.at = parseAt(a, value(), what, "X@SECONDS");
            t.scale = float(cli::toNumber(a, what, 0, 100));
            o.timeScales.push_back(t);
        } else if (a == "--report") {
            o.reports.push_back(parseMemberName(a, value(), "OBJECT:COMPONENT.FIELD"));
        } else if (a == "--help" || a == "-h") {
            printRunHelp();
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError("unknown option " + a + " (rovantis help run lists them)");
        } else if (o.scene.empty()) {
            o.scene = a;
        } else {
            throw UsageError("unexpected argument \"" + a + "\"");
        }
    }
    if (o.frames > 0 && o.seconds > 0) throw UsageError("--frames and --seconds: choose one");
    if (o.scene.empty() && o.driver != RunOptions::Replay) throw UsageError("which scene? (rovantis scenes lists them)");
    // A replay holds the inputs alone; a run changed by other means could not be played back.
    if (!o.recordFile.empty() && (!o.sets.empty() || !o.calls.empty() || !o.timeScales.empty()))
        throw UsageError("--record: a replay holds inputs only, so it cannot be made of a run changed with --set, "
                         "--call or --timescale");
    return o;
}

}  // namespace rv

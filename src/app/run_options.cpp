/*
 * Turns the arguments of the run command into a RunOptions and refuses bad ones before the run
 * starts. parseRunOptions walks the arguments once, storing each option and splitting compound
 * values with parseAt and parseMemberName. Checks that involve several options wait until the loop
 * is over, since options may come in any order, and the file checks come last. The problems found
 * here are thrown as UsageError with the flag or the choice at fault in the message, so a caller
 * has to catch it.
 */
#include "app/run_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/cli.h"

namespace rv {

using cli::UsageError;

namespace {

// This table feeds both the printed help and the ArgReader in parseRunOptions. Limits in the text,
// such as 20 to 2000 for --dpi, are repeated as numbers in the parsing loop, so an option or range
// has to be changed in both places.
const cli::Help kRunHelp{
    "run",
    "SCENE [options]\n       rovantis run --replay FILE [options]",
    "Plays a scene headless at a fixed 60 frames per second of game time, as fast as the machine "
    "allows, and prints a summary of the run: outcomes, scene loads, distance, road and traffic, "
    "counters and events the game reported, and errors it logged. It follows the player into every "
    "scene the run loads.",
    {{"SCENE", "", "the scene to play (rovantis scenes lists them)"}},
    {},
    {{"--seed", "N", "seed of the run's random generator, 0 or more", "1"},
     {"--frames", "N", "play exactly N frames of 1/60 s"},
     {"--seconds", "S", "play S seconds of game time",
      "until 1 s after the run leaves its first scene, at most 120 s"},
     {"--autopilot", "", "the bot drives the player's car"},
     {"--replay", "FILE", "play back a recorded run (its scene, seed and inputs)"},
     {"--idle", "", "nobody drives", "idle"},
     {"--record", "FILE", "write the run's inputs to FILE for --replay"},
     {"--click", "X,Y@SECONDS",
      "press the pointer at X,Y (pixels from the top-left corner) at a game time, release it on the next "
      "frame; repeatable"},
     cli::keyOption(),
     {"--call", "OBJECT:COMPONENT.OPERATION[(ARG)]@SECONDS",
      "call a named operation of a component at a game time, in whichever scene runs then; ARG is a whole "
      "number, a number, text or an object path, as the operation takes; repeatable"},
     {"--timescale", "X@SECONDS", "set the game's time scale, 0 to 100 (1 is normal), at a game time; repeatable"},
     {"--report", "OBJECT:COMPONENT.FIELD",
      "add the field's last value to the summary (\"report\" in --json); repeatable"},
     {"--set", "OBJECT:COMPONENT.FIELD=VALUE",
      "change a setting once the first scene has loaded; VALUE is JSON or plain text; repeatable"},
     {"--ads", "SPEC",
      "the simulated ad service: supported=0|1, latency=S, duration=S, default=PLACEMENT, PLACEMENT.fill=0..1, "
      "PLACEMENT.result=failed|skipped|finished, comma-separated",
      "supported=1,latency=0.5,duration=5, every placement fills and finishes"},
     {"--net", "online|offline|URL",
      "the connectivity probe's answer, or an http(s) address opened for real", "online"},
     {"--net-timeout", "S", "how long the real probe may block, 0.001 to 60 seconds", "1.5"},
     {"--width", "W", "screen width in pixels for GUI layout and clicks", "1280"},
     {"--height", "H", "screen height in pixels", "720"},
     {"--dpi", "N", "pixels per inch of that screen, 20 to 2000, for sizing touch targets",
      "unknown: no minimum"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"},
     {"--prefs", "DIR", "folder of the preference file", "none: preferences stay in memory"},
     {"--map", "FILE.png", "draw the run from above into FILE.png"},
     {"--audio-out", "FILE.wav",
      "render what the run sounds like (engine, tyres, traffic, wind, impacts, clips) into FILE.wav, "
      "mono 16-bit at --audio-rate"},
     {"--audio-rate", "HZ", "sample rate of --audio-out, 8000 to 96000", "22050"},
     {"--audio-from", "SECONDS", "leave the sound before this game time out of --audio-out", "0"},
     {"--json", "", "print the summary as one JSON object"},
     {"--quiet", "", "no progress line on the terminal"}},
    "A name given to --call or --report that does not resolve stops the run with exit 2. --record "
    "refuses runs changed by --set, --call or --timescale: a replay holds inputs only.\n"
    "Exit codes: 0 the run played, 2 bad arguments or content (the message says which), 1 anything "
    "else.\n"
    "  rovantis run demo_countDown --autopilot --seed 3 --map out/run.png\n"
    "  rovantis run CarMenu --click 903,390@0.5 --autopilot --seconds 30 --json\n"};

double parseAt(const std::string& flag, const std::string& text, std::string& head, const char* form) {
    auto at = text.rfind('@');
    if (at == std::string::npos) throw UsageError(flag + ": expected " + form + ", got \"" + text + "\"");
    head = text.substr(0, at);
    return cli::toNumber(flag, text.substr(at + 1), 0, 1e7);
}

namespace fs = std::filesystem;

// A file the run will read: it must be there, be a file, and open.
void checkReadable(const std::string& flag, const std::string& file) {
    // With an error_code the file system calls report failure here instead of throwing their own
    // exception, so the user gets a message that names the flag.
    std::error_code ec;
    auto st = fs::status(file, ec);
    if (ec || !fs::exists(st)) throw UsageError(flag + ": cannot read " + file + " (no such file)");
    if (fs::is_directory(st)) throw UsageError(flag + ": cannot read " + file + " (a folder, not a file)");
    // A device or a pipe could feed the reader without end.
    if (!fs::is_regular_file(st)) throw UsageError(flag + ": cannot read " + file + " (not a regular file)");
    // Tests permission without opening the file. It describes this moment, so the later open can
    // still fail.
    if (::access(file.c_str(), R_OK) != 0)
        throw UsageError(flag + ": cannot read " + file + " (" + std::strerror(errno) + ")");
}

// A file the run writes at its end: found out now, not after the whole run has played.
void checkWritable(const std::string& flag, const std::string& file) {
    std::error_code ec;
    const fs::path path(file);
    auto st = fs::status(path, ec);
    // An existing file needs write permission of its own, and the folder does not matter. A
    // missing file is no error at this point: it goes on to the folder checks, because the run
    // will create it. Nothing is created or emptied by the test.
    if (!ec && fs::exists(st)) {
        if (fs::is_directory(st)) throw UsageError(flag + ": cannot write " + file + " (a folder, not a file)");
        if (::access(file.c_str(), W_OK) != 0)
            throw UsageError(flag + ": cannot write " + file + " (" + std::strerror(errno) + ")");
        return;
    }
    // A bare name such as "run.png" has no parent path and means the current folder; "out/run.png"
    // gives "out".
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    auto fst = fs::status(folder, ec);
    if (ec || !fs::exists(fst)) throw UsageError(flag + ": cannot write " + file + " (no folder " + folder.string() + ")");
    if (!fs::is_directory(fst)) throw UsageError(flag + ": cannot write " + file + " (" + folder.string() + " is no folder)");
    // Creating a file takes both write and search permission on its folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw UsageError(flag + ": cannot write " + file + " (" + folder.string() + ": " + std::strerror(errno) + ")");
}

std::string pixels(double v) {
    char buf[32];
    // %g drops needless zeros, so 903 prints as "903" and 0.5 as "0.5", close to what the user
    // typed. The click message uses it for the time as well.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

void printRunHelp() { cli::printHelp(kRunHelp); }
const cli::Help& runHelp() { return kRunHelp; }

// Reads OBJECT:COMPONENT.MEMBER. The object ends at the first colon and the component at the first
// dot after it, so an object name may contain dots and a member may too: "a.b:C.d.e" gives "a.b",
// "C" and "d.e".
MemberName parseMemberName(const std::string& flag, const std::string& text, const char* form) {
    auto colon = text.find(':');
    auto dot = colon == std::string::npos ? std::string::npos : text.find('.', colon);
    // Refuses a missing separator and an empty part: a colon in front, a dot right after the
    // colon, or nothing behind the dot.
    if (colon == std::string::npos || colon == 0 || dot == std::string::npos || dot == colon + 1 ||
        dot + 1 >= text.size())
        throw UsageError(flag + ": expected " + form + ", got \"" + text + "\"");
    return {text.substr(0, colon), text.substr(colon + 1, dot - colon - 1), text.substr(dot + 1)};
}

RunOptions parseRunOptions(int argc, char** argv) {
    RunOptions o;
    bool driverSet = false;
    auto setDriver = [&](RunOptions::Driver d, const std::string& flag) {
        // Repeating the same driver is accepted, two different ones are not. driverSet tells a
        // chosen driver from the default, so --idle followed by --autopilot is refused although
        // idle is what a run does anyway.
        if (driverSet && o.driver != d) throw UsageError(flag + ": choose one of --autopilot, --replay, --idle");
        o.driver = d;
        driverSet = true;
    };
    cli::ArgReader r(kRunHelp, argc, argv);
    // Handled before the loop, so asking for help works even next to options that would be
    // refused. It ends the process here.
    if (r.helpAsked()) {
        printRunHelp();
        std::exit(0);
    }
    while (r.next()) {
        const std::string& a = r.arg();
        if (r.positional()) {
            // One scene per run; a second bare argument is an error rather than a replacement.
            if (!o.scene.empty()) throw r.error("unexpected argument \"" + a + "\"");
            o.scene = a;
        } else if (r.is("--seed")) o.seed = uint64_t(r.integer(0, INT64_MAX));
        else if (r.is("--frames")) o.frames = r.integer(1, 100000000);
        else if (r.is("--seconds")) o.seconds = r.number(0.001, 1e7);
        else if (r.is("--autopilot")) setDriver(RunOptions::Autopilot, a);
        else if (r.is("--idle")) setDriver(RunOptions::Idle, a);
        else if (r.is("--replay")) { setDriver(RunOptions::Replay, a); o.replayFile = r.value(); }
        else if (r.is("--record")) o.recordFile = r.value();
        else if (r.is("--map")) o.mapFile = r.value();
        else if (r.is("--audio-out")) o.audioFile = r.value();
        else if (r.is("--audio-from")) o.audioFrom = cli::toNumber("--audio-from", r.value(), 0, 1e7);
        else if (r.is("--audio-rate")) o.audioRate = int(cli::toInt("--audio-rate", r.value(), 8000, 96000));
        else if (r.is("--json")) o.json = true;
        else if (r.is("--quiet")) o.quiet = true;
        else if (r.is("--prefs")) o.prefs = r.value();
        else if (r.is("--assets")) o.assets = r.value();
        else if (r.is("--width")) o.width = int(r.integer(16, 16384));
        else if (r.is("--height")) o.height = int(r.integer(16, 16384));
        else if (r.is("--dpi")) o.dpi = float(r.number(20, 2000));
        else if (r.is("--set")) o.sets.push_back(r.value());
        else if (r.is("--ads")) o.ads = parseAdSettings(r.value());
        else if (r.is("--net-timeout")) o.net.timeout = r.number(0.001, 60);
        else if (r.is("--net")) {
            // parseNetSetting returns a whole setting, which would overwrite the timeout. Saving
            // it makes the order irrelevant: "--net-timeout 3 --net offline" keeps the 3.
            const double timeout = o.net.timeout;  // --net-timeout may come first
            o.net = parseNetSetting(r.value());
            o.net.timeout = timeout;
        }
        else if (r.is("--click") || r.is("--key")) {
            std::string what;
            const char* form = a == "--click" ? "X,Y@SECONDS" : "NAME@SECONDS";
            // parseAt fills what as a side effect, and what is read only after this line. The
            // third member, the pointer position, stays at its default for a key.
            RunOptions::Input s{parseAt(a, r.value(), what, form), a == "--click", {}};
            if (s.click) {
                auto comma = what.find(',');
                if (comma == std::string::npos)
                    throw UsageError(a + ": expected X,Y@SECONDS, got \"" + r.value() + "\"");
                // These limits just keep the numbers reasonable. Whether the point is on the
                // screen is tested after the loop, because --width and --height may still follow.
                s.pointer = {float(cli::toNumber(a, what.substr(0, comma), -1e6, 1e6)),
                             float(cli::toNumber(a, what.substr(comma + 1), -1e6, 1e6))};
            } else {
                s.key = keyFromName(what);
                if (s.key == Key::None)
                    throw UsageError(a + ": unknown key \"" + what + "\" (rovantis help run lists the names)");
            }
            o.inputs.push_back(s);
        } else if (r.is("--call")) {
            const char* form = "OBJECT:COMPONENT.OPERATION[(ARG)]@SECONDS";
            std::string what;
            RunOptions::Call c;
            // A call is taken apart from the outside in: first the time, then the argument, then
            // the name. "Door:Lock.set(2.5)@3" gives 3, "2.5" and the parts Door, Lock and set.
            c.at = parseAt(a, r.value(), what, form);
            // The argument may itself hold dots or colons (a number, an object path), so it comes off first.
            if (auto open = what.find('('); open != std::string::npos) {
                // The text must end with the closing bracket, which also guarantees that the
                // length computed next is not negative. An argument may contain brackets of its
                // own, since it runs from the first opening one to the final character.
                if (what.back() != ')') throw UsageError(a + ": expected " + form + ", got \"" + what + "\"");
                // For "Door:Lock.set(2.5)" the size is 18 and the bracket is at 13, so 3
                // characters are taken from position 14. Empty brackets give an empty argument.
                c.argument = what.substr(open + 1, what.size() - open - 2);
                what = what.substr(0, open);
            }
            c.name = parseMemberName(a, what, form);
            o.calls.push_back(c);
        } else if (r.is("--timescale")) {
            std::string what;
            RunOptions::TimeScale t;
            t.at = parseAt(a, r.value(), what, "X@SECONDS");
            t.scale = float(cli::toNumber(a, what, 0, 100));
            o.timeScales.push_back(t);
        } else if (r.is("--report")) {
            o.reports.push_back(parseMemberName(a, r.value(), "OBJECT:COMPONENT.FIELD"));
        } else {
            r.unhandled();
        }
    }
    // A given value is at least 1 frame or 0.001 s, so above zero means the option was used.
    if (o.frames > 0 && o.seconds > 0) throw UsageError("--frames and --seconds: choose one");
    // A replay is exempt because the recording brings its own scene.
    if (o.scene.empty() && o.driver != RunOptions::Replay) throw UsageError("which scene? (rovantis scenes lists them)");
    // A replay holds the inputs alone; a run changed by other means could not be played back.
    if (!o.recordFile.empty() && (!o.sets.empty() || !o.calls.empty() || !o.timeScales.empty()))
        throw UsageError("--record: a replay holds inputs only, so it cannot be made of a run changed with --set, "
                         "--call or --timescale");
    // Runs after the loop, when the final screen size is known. The right and bottom edges are
    // outside: on a screen 1280 wide an X of 1279.5 passes and 1280 does not.
    for (const auto& s : o.inputs)
        if (s.click && !(s.pointer.x >= 0 && s.pointer.x < float(o.width) && s.pointer.y >= 0 &&
                         s.pointer.y < float(o.height)))
            throw UsageError("--click " + pixels(s.pointer.x) + "," + pixels(s.pointer.y) + "@" + pixels(s.at) +
                             ": outside the " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                             " screen (X from 0 to " + std::to_string(o.width - 1) + ", Y from 0 to " +
                             std::to_string(o.height - 1) + "; --width and --height set its size)");
    // The disk is looked at after the arguments have proved consistent, so a contradiction between
    // options is reported before a file problem.
    if (o.driver == RunOptions::Replay) checkReadable("--replay", o.replayFile);
    if (!o.recordFile.empty()) checkWritable("--record", o.recordFile);
    if (!o.mapFile.empty()) checkWritable("--map", o.mapFile);
    return o;
}

}  // namespace rv

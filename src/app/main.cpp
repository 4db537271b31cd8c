// rovantis: the endless-road driving game, its headless runner and its tools.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/board_commands.h"
#include "app/cli.h"
#include "app/run.h"
#include "platform/registry.h"
#if __has_include("app/tool_soilgrid.h")
#include "app/tool_soilgrid.h"
// Defined only when the tool's header is found, so dispatch compiles the call only where there is
// something to call. The other tool macros work the same way.
#define RV_HAVE_SOILGRID_TOOL 1
#endif
#if __has_include("app/tool_strewer.h")
#include "app/tool_strewer.h"
#define RV_HAVE_STREWER_TOOL 1
#endif
#if __has_include("app/tool_road.h")
#include "app/tool_road.h"
#define RV_HAVE_ROAD_TOOL 1
#endif
#if __has_include("app/tool_inspect.h")
#include "app/tool_inspect.h"
#define RV_HAVE_INSPECT_TOOL 1
#endif
#if __has_include("app/tool_levels.h")
#include "app/tool_levels.h"
#define RV_HAVE_LEVELS_TOOL 1
#endif
#include "app/tool_edit.h"
#if defined(RV_HAVE_WINDOW) && __has_include("app/window/play.h")
#include "app/window/play.h"
// Needs both a window build and the header. Without it dispatch answers play with noWindow and
// hands the edit tool an empty window callback.
#define RV_HAVE_PLAY 1
#include "app/window/edit_window.h"
#endif

namespace {

// The command rows are also the names nearCommand suggests from. A new command needs a row here, a
// branch in dispatch and its name in the known list of help.
const rv::cli::Help kHelp{
    "",
    "COMMAND [arguments] [options]",
    "rovantis — an endless-road driving game: play it in a window, run it headless faster than "
    "real time, and look into its road and ground maps.",
    {},
    {{"play", "[SCENE]", "open the game in a window", "scene CarMenu"},
     {"run", "SCENE", "play a scene headless and print a summary"},
     {"batch", "SCENE", "play a scene once per seed in worker processes and summarise the runs"},
     {"scenes", "", "list the scenes in the assets folder"},
     {"serve", "", "run the leaderboard server, which verifies every run by replaying it"},
     {"submit", "REPLAY", "send a replay to a leaderboard server"},
     {"road", "TOOL", "road tools: preview (grow a road and report it), tiles"},
     {"soilgrid", "TOOL", "ground-type map tools: info, query, build, render"},
     {"strewer", "TOOL", "scenery planter tools: biarc, line, plant"},
     {"levels", "TOOL", "track tools: minimap (the top view under a track's minimap)"},
     {"inspect", "SCENE", "draw from above what an object shows while selected in an editor"},
     {"edit", "SCENE", "the scene editor: in the window, or headless from a script of commands"},
     {"help", "COMMAND [TOOL]", "a command's arguments and options with their defaults"}},
    {},
    "Every command also takes --help (or -h). Exit codes: 0 done, 2 bad arguments or content, "
    "1 anything else.\n"};

// Kept here because dispatch answers the help flag for scenes itself, before listScenes is called.
const rv::cli::Help kScenesHelp{
    "scenes",
    "[--assets DIR]",
    "Lists the scenes in the assets folder (scenes/*.json), one name a line: the names rovantis "
    "play and rovantis run take.",
    {},
    {},
    {{"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"}}};

#ifndef RV_HAVE_PLAY
int noWindow() {
    std::fprintf(
        stderr,
        "rovantis: this build has no window (it was configured with -DROVANTIS_WINDOW=OFF)\n");
    // 1 rather than 2: the arguments are fine, the build just cannot do it.
    return 1;
}
#endif

// Runs `command` with `args` as its arguments.
int dispatch(const std::string& command, std::vector<std::string> args);

// "; did you mean ..." for a mistyped command.
std::string nearCommand(const std::string& command) {
    std::vector<std::string> names;
    for (const rv::cli::Option& c : kHelp.commands) names.emplace_back(c.name);
    return rv::cli::didYouMean(command, names);
}

// `rovantis help COMMAND [TOOL]`: the command's own help, as `COMMAND [TOOL] --help` prints it.
int help(const std::vector<std::string>& topic) {
    // "help help" has to be answered here, since help is not among the known commands below.
    if (topic.empty() || topic[0] == "help") return rv::cli::printHelp(kHelp);
    const std::string& command = topic[0];
    const bool hasTools = command == "road" || command == "soilgrid" || command == "strewer" ||
                          command == "levels";
    // Checked before the word count, so a mistyped command gets a suggestion rather than a
    // complaint about its tool.
    const bool known = hasTools || command == "play" || command == "run" || command == "batch" ||
                       command == "scenes" || command == "serve" || command == "submit" ||
                       command == "inspect" || command == "edit";
    if (!known) {
        std::fprintf(stderr, "rovantis help: unknown command \"%s\"%s (rovantis help lists them)\n",
                     command.c_str(), nearCommand(command).c_str());
        return 2;
    }
    // "help road preview" has two words and passes; "help run fast" has one too many and the
    // message names "fast". Whether a tool exists is not checked here: its name goes on to the
    // command.
    if (topic.size() > (hasTools ? 2u : 1u)) {
        std::fprintf(stderr, "rovantis help: %s has no tool \"%s\"\n", command.c_str(),
                     topic.back().c_str());
        return 2;
    }
    // "help road preview" becomes road with the arguments preview and --help, and "help run"
    // becomes run with --help alone, so each help text has one source.
    std::vector<std::string> args(topic.begin() + 1, topic.end());
    args.push_back("--help");
    return dispatch(command, args);
}

// Takes args by value because the commands get writable char pointers, which point into these
// strings. They hold until dispatch returns, and args must not grow or be reordered once they are
// taken.
int dispatch(const std::string& command, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Unlike main's argv, this array has no program name in front and no null pointer after the
    // last entry, so n is its only bound.
    const int n = int(argv.size());
    char** rest = argv.data();
    if (command == "run") return rv::runHeadless(n, rest);
    if (command == "batch") return rv::runBatch(n, rest);
    if (command == "serve") return rv::runServe(n, rest);
    if (command == "submit") return rv::runSubmit(n, rest);
    if (command == "scenes") {
        // A help flag in any position wins over the other arguments, and nothing is listed.
        for (auto& a : args)
            if (rv::cli::isHelpFlag(a)) return rv::cli::printHelp(kScenesHelp);
        return rv::listScenes(n, rest);
    }
    // A help flag in the command's place acts as the word help, so "rovantis --help run" prints
    // the same as "rovantis help run".
    if (command == "help" || rv::cli::isHelpFlag(command)) return help(args);
#ifdef RV_HAVE_SOILGRID_TOOL
    if (command == "soilgrid") return rv::runSoilgridTool(n, rest);
#endif
#ifdef RV_HAVE_STREWER_TOOL
    if (command == "strewer") return rv::runStrewerTool(n, rest);
#endif
#ifdef RV_HAVE_INSPECT_TOOL
    if (command == "inspect") return rv::runInspectTool(n, rest);
#endif
#ifdef RV_HAVE_LEVELS_TOOL
    if (command == "levels") return rv::runLevelsTool(n, rest);
#endif
#ifdef RV_HAVE_ROAD_TOOL
    if (command == "road") return rv::runRoadTool(n, rest);
#endif
#ifdef RV_HAVE_PLAY
    // The window's entry point is passed in as an argument, so the same edit tool serves builds
    // with and without a window.
    if (command == "edit") return rv::runEditTool(n, rest, rv::runEditWindow);
#else
    if (command == "edit") return rv::runEditTool(n, rest, {});
#endif
#ifdef RV_HAVE_PLAY
    if (command == "play") return rv::runPlay(n, rest);
#else
    if (command == "play") return noWindow();
#endif
    std::fprintf(stderr, "rovantis: unknown command \"%s\"%s (rovantis help lists them)\n", command.c_str(),
                 nearCommand(command).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // A bare call counts as bad arguments: the help goes to stderr and the exit code is 2.
        std::fputs(rv::cli::formatHelp(kHelp).c_str(), stderr);
        return 2;
    }
    // Copied outside the try block so that the usage error handler can still name the command.
    const std::string cmd = argv[1];
    try {
        // For "rovantis run CarMenu" the command is run and the arguments are just CarMenu; with
        // no more words the range is empty.
        return dispatch(cmd, std::vector<std::string>(argv + 2, argv + argc));
    } catch (const rv::cli::UsageError& e) {
        std::fprintf(stderr, "rovantis %s: %s\n", cmd.c_str(), e.what());
        return 2;
    } catch (const rv::ContentError& e) {
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // The general handler must stay last, since the first match wins: placed earlier, it would
        // turn the 2 of any error type derived from std::exception into a 1.
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return 1;
    }
}

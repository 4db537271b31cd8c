// rovantis: the endless-road driving game, its headless runner and its tools.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/cli.h"
#include "app/run.h"
#include "platform/registry.h"
#if __has_include("app/tool_soilgrid.h")
#include "app/tool_soilgrid.h"
#define RV_HAVE_SOILGRID_TOOL 1
#endif
#if __has_include("app/tool_road.h")
#include "app/tool_road.h"
#define RV_HAVE_ROAD_TOOL 1
#endif
#if defined(RV_HAVE_WINDOW) && __has_include("app/window/play.h")
#include "app/window/play.h"
#define RV_HAVE_PLAY 1
#endif

static const char* kUsage =
    "rovantis — an endless-road driving game\n"
    "\n"
    "usage:\n"
    "  rovantis play [SCENE] [options]   open the game in a window (default scene CarMenu)\n"
    "  rovantis run SCENE [options]      play a scene headless and print a summary\n"
    "  rovantis scenes                   list the scenes in the assets folder\n"
    "  rovantis road preview [options]   build a road with the real generator and report it\n"
    "  rovantis soilgrid info|query|build|render ...   ground-type map tools\n"
    "  rovantis help COMMAND             options of a command\n";

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    int n = argc - 2;
    char** rest = argv + 2;
    try {
        if (cmd == "run") return rv::runHeadless(n, rest);
        if (cmd == "scenes") return rv::listScenes(n, rest);
        if (cmd == "help" || cmd == "--help" || cmd == "-h") {
            if (n >= 1 && std::strcmp(rest[0], "run") == 0) {
                char help[] = "--help";
                char* args[] = {help};
                return rv::runHeadless(1, args);
            }
            std::fputs(kUsage, stdout);
            return 0;
        }
#ifdef RV_HAVE_SOILGRID_TOOL
        if (cmd == "soilgrid") return rv::runSoilgridTool(n, rest);
#endif
#ifdef RV_HAVE_ROAD_TOOL
        if (cmd == "road") return rv::runRoadTool(n, rest);
#endif
#ifdef RV_HAVE_PLAY
        if (cmd == "play") return rv::runPlay(n, rest);
#else
        if (cmd == "play") {
            std::fprintf(stderr, "rovantis: this build has no window (it was configured with -DROVANTIS_WINDOW=OFF)\n");
            return 1;
        }
#endif
        std::fprintf(stderr, "rovantis: unknown command \"%s\"\n\n%s", cmd.c_str(), kUsage);
        return 2;
    } catch (const rv::cli::UsageError& e) {
        std::fprintf(stderr, "rovantis %s: %s\n", cmd.c_str(), e.what());
        return 2;
    } catch (const rv::ContentError& e) {
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return 1;
    }
}

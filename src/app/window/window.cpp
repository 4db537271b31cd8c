// The window: one more driver of the engine. SDL2 gives the window, input and audio; the frame is
// drawn with OpenGL 3.3 core (3D view) and Dear ImGui draw lists (the GUI over it).
#include <SDL2/SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/object_lookup.h"
#include "app/cli.h"
#include "app/session.h"
#include "app/window/ad_overlay.h"
#include "app/window/save_notice.h"
#include "app/screen_report.h"
#include "app/window/audio.h"
#include "app/window/display_density.h"
#include "app/window/fixed_steps.h"
#include "app/window/gl.h"
#include "app/window/gui_draw.h"
#include "app/window/keys.h"
#include "app/window/play.h"
#include "app/board_link.h"
#include "app/drive_recorder.h"
#include "app/ghost.h"
#include "app/own_ghost.h"
#include "app/replay.h"
#include "app/window/renderer.h"
#include "app/window/screenshot.h"
#include "app/window/touch.h"
#include "platform/ads_service.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "vehicles/autopilot.h"

namespace rv {

namespace {

using cli::UsageError;
using Clock = std::chrono::steady_clock;

const cli::Help kPlayHelp{
    "play",
    "[SCENE] [options]",
    "Opens the game in a window: the keyboard, the mouse and touch drive it. It needs a display "
    "(the end of this help tells how to play without one).",
    {{"SCENE", "", "the scene to start in (rovantis scenes lists them)", "CarMenu"}},
    {},
    {{"--seed", "N", "the road's seed, 0 or more",
      "a new one each run, printed at the start; 1 with --frames"},
     {"--width", "W", "window width in pixels, 16 to 16384", "1280"},
     {"--height", "H", "window height in pixels, 16 to 16384", "720"},
     {"--fullscreen", "", "fill the screen"},
     {"--autopilot", "", "the bot drives"},
     {"--ghost", "FILE", "race a recorded run (rovantis run --record, or a leaderboard's replay) as a see-through car",
      "your best drive of the track, or of the countdown on that seed, kept in the preferences folder"},
     {"--no-ghost", "", "race no ghost, not even your own best"},
     {"--leaderboard", "URL",
      "send every finished drive to this leaderboard (rovantis serve) in the background; the "
      "result screen shows its rank and the best five",
      "the address in the preferences folder's leaderboard-server.txt, else none"},
     {"--ghost-run", "ID", "race a run of the leaderboard as the ghost, fetched in the background (needs a leaderboard)"},
     {"--mute", "", "no sound; opens no sound device"},
     {"--touch", "", "show the touch zones from the start", "they appear with the first finger"},
     {"--frames", "N", "play N frames of exactly 1/60 s each, then quit",
      "play until the window closes; with --screenshot 60, or a frame past the latest @SECONDS"},
     {"--screenshot", "FILE.png[@SECONDS]",
      "save the first frame drawn once SECONDS of game time have passed as a picture (PNG, or "
      "JPEG for a .jpg or .jpeg name), the last frame without @SECONDS; repeatable"},
     {"--stats", "", "print frame times (game logic and physics, drawing) and draw calls per frame when the "
      "window closes"},
     {"--json", "",
      "print what the last frame showed when the window closes, as `rovantis run --json`'s "
      "\"screen\" with the touch zones and the ad overlay"},
     {"--samples", "N", "antialiasing samples per pixel, 0 (none) to 16", "4"},
     {"--dpi", "N",
      "pixels per inch of the display, 20 to 2000, for sizing touch targets (a phone's density "
      "on a desktop, say)",
      "what the display reports, else none"},
     {"--click", "X,Y@SECONDS",
      "click at pixel X,Y (from the top-left corner) once SECONDS of game time have passed, "
      "through the same events as a real mouse; repeat for more clicks"},
     {"--tap", "X,Y@SECONDS",
      "a finger touches pixel X,Y once SECONDS of game time have passed and lifts on the next "
      "frame, as on a touch screen; repeatable"},
     cli::keyOption(),
     {"--select", "OBJECT",
      "draw the lines the object (its path in the scene, \"root/child\") draws while selected in "
      "an editor, every frame until the scene changes"},
     {"--ads", "SPEC",
      "the simulated ad service, drawn in the window: supported=0|1, latency=S, duration=S, "
      "default=PLACEMENT, PLACEMENT.fill=0..1, PLACEMENT.result=failed|skipped|finished, "
      "comma-separated",
      "supported=1,latency=0.5,duration=5, every placement fills and finishes"},
     {"--assets", "DIR", "the game's content folder",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"},
     {"--prefs", "DIR", "where preferences are kept",
      "$XDG_DATA_HOME/rovantis or ~/.local/share/rovantis; in memory only with --frames"}},
    "keys: arrows or WASD drive, Escape goes back to the menu, Ctrl+Q quits; hold the right\n"
    "mouse button to orbit the camera.\n"
    "\n"
    "with no display: a virtual one (package xvfb), or a counted run drawn offscreen:\n"
    "  xvfb-run -a rovantis play\n"
    "  SDL_VIDEODRIVER=offscreen rovantis play --frames 300 --screenshot x.png\n"};

// The game advances in fixed steps whatever the display's rate, so a drive replays headless
// exactly. A displayed frame runs as many steps as the time since the last one holds, but at
// most kMaxSteps: a machine too slow for that plays slower instead of falling further behind.
constexpr float kStep = 1.0f / 60.0f;
constexpr int kMaxSteps = 4;
// A hitch (a dragged window, a breakpoint) must not turn into a burst of steps.
constexpr double kMaxFrame = 0.1;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct FrameTimes {
    std::vector<double> total, logic, scene3d, gui, present;
    void add(double l, double s, double g, double p) {
        logic.push_back(l), scene3d.push_back(s), gui.push_back(g), present.push_back(p);
        total.push_back(l + s + g + p);
    }
    static double mean(const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / double(v.size());
    }
    static double quantile(std::vector<double> v, double q) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        size_t i = size_t(std::clamp(q, 0.0, 1.0) * double(v.size() - 1));
        return v[i];
    }
    void print(double wallSeconds) const {
        double t = mean(total), l = mean(logic), d = mean(scene3d) + mean(gui) + mean(present);
        double share = t > 0 ? 100.0 / t : 0;
        size_t slowest = size_t(std::max_element(total.begin(), total.end()) - total.begin());
        std::fprintf(stderr,
                     "play: %zu frames in %.2f s; frame %.2f ms mean, %.2f median, %.2f p95, "
                     "slowest %.1f (frame %zu)\n"
                     "play: game logic and physics %.2f ms (%.0f%%), drawing %.2f ms (%.0f%%: 3D "
                     "%.2f, GUI %.2f, "
                     "present %.2f)\n",
                     total.size(), wallSeconds, t, quantile(total, 0.5), quantile(total, 0.95),
                     total.empty() ? 0.0 : total[slowest], slowest + 1, l, l * share, d, d * share,
                     mean(scene3d), mean(gui), mean(present));
    }
};

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The video drivers SDL may try when SDL_VIDEODRIVER names none: only those that show a window.
// Left to itself SDL falls back to its offscreen driver when there is no display, and the game
// would run on with nothing to see and no word why.
std::string displayDrivers() {
#if defined(__linux__) && !defined(__ANDROID__)
    std::string list;
    if (env("DISPLAY")) list += "x11,";
    // Only where a compositor could be: otherwise the Wayland library complains on stderr.
    if (env("WAYLAND_DISPLAY") || env("XDG_RUNTIME_DIR")) list += "wayland,";
    return list + "KMSDRM";  // a console with a graphics card
#else
    return "";  // SDL's own choice: these systems always have a screen
#endif
}

// What is wrong and what to do, when no video driver starts.
std::string noDisplayMessage(bool driverChosen, const std::string& sdlError) {
    std::string what;
    if (driverChosen)
        what = "cannot start the video driver " + std::string(env("SDL_VIDEODRIVER")) + " (" +
               sdlError + ")";
    else if (const char* d = env("DISPLAY"))
        what = "cannot open the display \"" + std::string(d) + "\"";
    else if (const char* w = env("WAYLAND_DISPLAY"))
        what = "cannot reach the Wayland display \"" + std::string(w) + "\"";
    else
        what = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    return "rovantis play: " + what +
           ".\n"
           "  Play on a desktop, or on a virtual display (package xvfb):  xvfb-run -a rovantis "
           "play\n"
           "  or, with no display at all, play a counted run offscreen:\n"
           "    SDL_VIDEODRIVER=offscreen rovantis play ... --frames N [--screenshot FILE.png]\n";
}

// Every font size the frame will ask for, so the painter bakes them before the frame starts.
std::vector<int> fontSizes(const std::vector<GuiCommand>& list, Engine& engine) {
    std::set<int> s;
    for (auto& c : list)
        if (c.kind != GuiCommand::Texture && c.kind != GuiCommand::VerticalSlider)
            s.insert(c.style.fontSize);
    for (auto& item : uiDrawList(engine.scene(),
                                 Vec2{float(engine.screenWidth()), float(engine.screenHeight())}))
        if (item.text) s.insert(int(std::lround(item.textSize)));
    return {s.begin(), s.end()};
}

}  // namespace

PlayOptions parsePlayOptions(int argc, char** argv) {
    PlayOptions o;
    cli::ArgReader r(kPlayHelp, argc, argv);
    if (r.helpAsked()) {
        o.help = true;
        return o;
    }
    bool sceneGiven = false;
    while (r.next()) {
        if (r.positional()) {
            if (sceneGiven) throw r.error("unexpected argument \"" + r.arg() + "\"");
            o.scene = r.arg();
            sceneGiven = true;
        } else if (r.is("--seed")) {
            o.seed = uint64_t(r.integer(0, INT64_MAX)), o.seedGiven = true;
        } else if (r.is("--width")) {
            o.width = int(r.integer(16, 16384));
        } else if (r.is("--height")) {
            o.height = int(r.integer(16, 16384));
        } else if (r.is("--fullscreen")) {
            o.fullscreen = true;
        } else if (r.is("--autopilot")) {
            o.autopilot = true;
        } else if (r.is("--ghost")) {
            o.ghost = r.value();
        } else if (r.is("--no-ghost")) {
            o.noGhost = true;
        } else if (r.is("--leaderboard")) {
            o.leaderboard = parseLeaderboardAddress(r.value());
        } else if (r.is("--ghost-run")) {
            o.ghostRun = r.integer(1, INT64_MAX);
        } else if (r.is("--mute")) {
            o.mute = true;
        } else if (r.is("--touch")) {
            o.touch = true;
        } else if (r.is("--stats")) {
            o.stats = true;
        } else if (r.is("--json")) {
            o.json = true;
        } else if (r.is("--samples")) {
            o.samples = int(r.integer(0, 16));
        } else if (r.is("--dpi")) {
            o.dpi = float(r.number(20, 2000));
        } else if (r.is("--frames")) {
            o.frames = r.integer(1, 100000000);
        } else if (r.is("--screenshot")) {
            PlayOptions::Screenshot shot{r.value(), -1};
            // FILE@SECONDS when what follows the last '@' reads as a number; a name with an '@'
            // of its own stays whole.
            if (auto at = shot.file.rfind('@'); at != std::string::npos) {
                const std::string tail = shot.file.substr(at + 1);
                char* end = nullptr;
                std::strtod(tail.c_str(), &end);
                if (!tail.empty() && end && *end == '\0') {
                    shot.seconds = cli::toNumber(r.arg(), tail, 0, 1e7);
                    shot.file.resize(at);
                }
            }
            if (shot.file.empty()) throw UsageError("--screenshot: needs a file name");
            // The picture's format follows its name, so a name says what the file holds.
            if (screenshotFormat(shot.file) == ScreenshotFormat::None)
                throw UsageError("--screenshot: expected a .png, .jpg or .jpeg file name, got \"" + shot.file + "\"");
            o.screenshots.push_back(shot);
        } else if (r.is("--ads")) {
            o.ads = parseAdSettings(r.value());
        } else if (r.is("--assets")) {
            o.assets = r.value();
        } else if (r.is("--prefs")) {
            o.prefs = r.value();
        } else if (r.is("--select")) {
            o.select = r.value();
            if (o.select.empty()) throw UsageError("--select: needs an object's path");
        } else if (r.is("--click") || r.is("--tap")) {
            const std::string& v = r.value();
            const std::string& a = r.arg();
            auto at = v.rfind('@');
            auto comma = v.find(',');
            if (at == std::string::npos || comma == std::string::npos || comma > at)
                throw UsageError(a + ": expected X,Y@SECONDS, got \"" + v + "\"");
            PlayOptions::Scripted s;
            s.kind = a == "--tap" ? PlayOptions::Scripted::Tap : PlayOptions::Scripted::Click;
            s.at = {float(cli::toNumber(a, v.substr(0, comma), -1e6, 1e6)),
                    float(cli::toNumber(a, v.substr(comma + 1, at - comma - 1), -1e6, 1e6))};
            s.seconds = cli::toNumber(a, v.substr(at + 1), 0, 1e7);
            o.inputs.push_back(s);
        } else if (r.is("--key")) {
            const std::string& v = r.value();
            auto at = v.rfind('@');
            if (at == std::string::npos)
                throw UsageError("--key: expected NAME@SECONDS, got \"" + v + "\"");
            PlayOptions::Scripted s;
            s.kind = PlayOptions::Scripted::KeyTap;
            s.key = keyFromName(v.substr(0, at));
            // Only keys a keyboard can send: the tap goes through SDL as a real one would.
            if (s.key == Key::None || scancodeFromKey(s.key) < 0)
                throw UsageError("--key: unknown key \"" + v.substr(0, at) +
                                 "\" (rovantis help play lists the names)");
            s.seconds = cli::toNumber(r.arg(), v.substr(at + 1), 0, 1e7);
            o.inputs.push_back(s);
        } else {
            r.unhandled();
        }
    }
    // A scripted click or tap off the window would press nothing: said before the window opens.
    // Full screen takes the display's size, known only then, so it is not checked here.
    for (const PlayOptions::Scripted& s : o.inputs) {
        if (s.kind == PlayOptions::Scripted::KeyTap || o.fullscreen) continue;
        if (!(s.at.x >= 0 && s.at.x < float(o.width) && s.at.y >= 0 && s.at.y < float(o.height)))
            throw UsageError(std::string(s.kind == PlayOptions::Scripted::Tap ? "--tap" : "--click") +
                             ": " + std::to_string(int(s.at.x)) + "," + std::to_string(int(s.at.y)) +
                             " is off the " + std::to_string(o.width) + " x " +
                             std::to_string(o.height) + " window");
    }
    if (!o.screenshots.empty() && o.frames < 0) {
        // Enough frames for the latest timed screenshot, and one to spare for a frame that
        // changed the scene (it is not drawn).
        double latest = 0;
        for (auto& s : o.screenshots) latest = std::max(latest, s.seconds);
        o.frames = std::max<int64_t>(60, int64_t(std::ceil(latest * 60 - 1e-6)) + 2);
    }
    return o;
}

int runPlay(int argc, char** argv) {
    PlayOptions o = parsePlayOptions(argc, argv);
    if (o.help) return cli::printHelp(kPlayHelp);
    return play(o);
}

namespace {

// The window's size and seed: a browser page fills its window; a game played for real gets a new
// seed each time unless one was given.
PlayOptions fitOptions(const PlayOptions& options) {
    PlayOptions o = options;
#ifdef __EMSCRIPTEN__
    // The page fills the browser's window and follows it.
    o.width = std::max(16, EM_ASM_INT({ return window.innerWidth; }));
    o.height = std::max(16, EM_ASM_INT({ return window.innerHeight; }));
#endif
    if (!o.seedGiven && o.frames <= 0) o.seed = uint64_t(std::random_device{}()) % 1000000;
    return o;
}

SessionOptions sessionOptions(const PlayOptions& o) {
    const bool counted = o.frames > 0;
    SessionOptions s;
    s.assets = o.assets;
    // Counted runs (tests, screenshots) keep their preferences in memory unless told otherwise.
    s.prefsFolder = !o.prefs.empty() ? std::filesystem::path(o.prefs)
                                     : (counted ? std::filesystem::path() : Prefs::defaultFolder());
    s.seed = o.seed;
    s.width = o.width;
    s.height = o.height;
    s.ads = o.ads;
    s.leaderboard = o.leaderboard;
    return s;
}

// The first scene, and the object whose editor lines are drawn. Unknown or broken scenes throw
// before any window opens.
void loadFirstScene(Engine& engine, const PlayOptions& o) {
    engine.loadSceneNow(o.scene);
    if (o.select.empty()) return;
    GameObject* selected = engine.scene().find(o.select);
    if (!selected) throw UsageError(o.scene + ": --select: " + noObjectMessage(engine.scene(), o.select));
    engine.selectForEditor(selected);
}

// SDL's video, on a driver that shows a window unless one was chosen; the driver's name, or
// nothing (said why on stderr) when none starts.
std::optional<std::string> startVideo(bool counted) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers are handled by the touch zones
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    const bool driverChosen = env("SDL_VIDEODRIVER") != nullptr;
    if (std::string drivers = displayDrivers(); !driverChosen && !drivers.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fputs(noDisplayMessage(driverChosen, SDL_GetError()).c_str(), stderr);
        return std::nullopt;
    }
    std::string videoDriver = SDL_GetCurrentVideoDriver();
    if (!counted && (videoDriver == "offscreen" || videoDriver == "dummy"))
        std::fprintf(stderr,
                     "rovantis play: drawing %s, so nothing is shown; Ctrl+C ends the run\n",
                     videoDriver == "offscreen" ? "offscreen" : "nowhere");
    return videoDriver;
}

void openSound(Engine& engine, const PlayOptions& o) {
    auto sound = std::make_unique<SdlSound>(o.mute);
    if (!sound->open() && !o.mute)
        std::fprintf(stderr, "rovantis play: no sound device (%s); playing muted\n",
                     sound->note().c_str());
    engine.services().setSound(std::move(sound));
}

// The window with an OpenGL 3.3 core context (WebGL2 in the browser), antialiased where the
// driver offers it. Both are null (said why on stderr) when either fails.
std::pair<SDL_Window*, SDL_GLContext> openWindow(const PlayOptions& o) {
#ifdef RV_GLES
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);  // WebGL2
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Smooth edges where the driver offers them; plain pixels otherwise.
    for (int samples : {o.samples, 0}) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
        window = SDL_CreateWindow("rovantis", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  o.width, o.height, flags);
        if (window) context = SDL_GL_CreateContext(window);
        if (context || samples == 0) break;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (!window) {
        std::fprintf(stderr, "rovantis play: cannot open a window: %s\n", SDL_GetError());
        return {nullptr, nullptr};
    }
    if (!context) {
        std::fprintf(stderr, "rovantis play: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return {nullptr, nullptr};
    }
    return {window, context};
}

// Whether presenting waits for the display. Counted runs go as fast as they can; play waits
// for the display (adaptive if offered).
bool chooseSwapInterval(bool counted, const std::string& videoDriver) {
#ifdef __EMSCRIPTEN__
    (void)counted, (void)videoDriver;
    return true;  // the browser's animation frames pace the game
#else
    if (counted)
        SDL_GL_SetSwapInterval(0);
    else if (SDL_GL_SetSwapInterval(-1) != 0)
        SDL_GL_SetSwapInterval(1);
    return SDL_GL_GetSwapInterval() != 0 && videoDriver != "offscreen";
#endif
}

// The frames of a window that is open: events in, one step of the game, the 3D view and the GUI
// drawn, screenshots taken, presented. The desktop calls step() in a loop, the browser once per
// animation frame.
class PlayLoop {
  public:
    PlayLoop(Engine& engine, const PlayOptions& o, SDL_Window* window, bool vsync, DriveRecorder& recorder)
        : engine_(engine), o_(o), window_(window), vsync_(vsync), counted_(o.frames > 0), recorder_(recorder),
          inputState_(o.inputs.size(), 0), shotTaken_(o.screenshots.size(), false) {
        // A vendor's service draws its own views; only the simulated one is drawn here.
        simulatedAds_ = dynamic_cast<SimulatedAdService*>(&engine.services().ads());
        // A failed save goes to the log as before, and the first one also on screen.
        Prefs& prefs = engine.services().prefs();
        prefs.onSaveFailed = [logged = prefs.onSaveFailed, this](const std::string& m) {
            if (logged) logged(m);
            saveNotice_.failed(m);
        };
    }
    ~PlayLoop() {
        engine_.beforeFrame = nullptr;
        engine_.services().prefs().onSaveFailed = nullptr;
    }
    PlayLoop(const PlayLoop&) = delete;
    PlayLoop& operator=(const PlayLoop&) = delete;

    // Races this ghost from the next frame on.
    void setGhost(std::unique_ptr<GhostRunner> g) { ghost_ = std::move(g); }
    // Where the player's own best drives are kept; `race`: race them on every drive that has one.
    void setOwnGhosts(OwnGhosts* own, bool race) { own_ = own, raceOwn_ = race; }
    // Called once with every finished drive, on the frame after it (app/finished_drive.h).
    void addDriveListener(FinishedDriveListener l) { recorder_.listeners.push_back(std::move(l)); }
    // Finished drives go to this leaderboard; its answers fill the result screen.
    void setLeaderboard(LeaderboardLink* l) { board_ = l; }
    // Returns the exit code.
    int run();
    // One frame; false once the run is over.
    bool step();

  private:
    bool startDrawing();
    void startDrivers();
    void pickOwnGhost();
    int stepsDue();
    void resize();
    Vec2 toPixels(float x, float y) const;  // window points to drawable pixels
    Vec2 screen() const { return Vec2{float(width_), float(height_)}; }
    // A video covers the game: presses go to its skip button, and keys and buttons going down
    // never reach the game (going up they do, so nothing held stays stuck).
    bool adCovers() const { return simulatedAds_ && simulatedAds_->isShowing(); }
    void pushScriptedInputs();
    void handleEvents();
    void handleEvent(const SDL_Event& ev, Input& in);
    void drawGui(float dt);
    void updateLeaderboard();
    void takeScreenshots(bool lastFrame);
    void reportEnd();
    void printScreen();
#ifdef __EMSCRIPTEN__
    void syncPrefs();
#endif

    Engine& engine_;
    const PlayOptions& o_;
    std::unique_ptr<GhostRunner> ghost_;
    OwnGhosts* own_ = nullptr;
    bool raceOwn_ = false;
    LeaderboardLink* board_ = nullptr;
    std::optional<GhostTrack> boardGhost_;  // fetched, waiting for its scene
    SDL_Window* window_;
    const bool vsync_, counted_;
    DriveRecorder& recorder_;
    SimulatedAdService* simulatedAds_ = nullptr;
    SaveNotice saveNotice_;
    SceneRenderer renderer_;
    GuiPainter painter_;
    TouchControls touch_;
    int width_ = 1, height_ = 1;
    Autopilot autopilot_;
    size_t pilotLoads_ = 0;
    FrameTimes times_;
    std::vector<double> drawCalls_;  // per frame, for --stats
    int batchesBuilt_ = 0;
    Clock::time_point wallStart_, previous_;
    FixedSteps steps_{kStep, kMaxSteps, kMaxFrame};
    int64_t frame_ = 0;      // game steps run
    bool quit_ = false;
    int exitCode_ = 0;
    // Scripted input: 0 waiting, 1 down, 2 done.
    std::vector<int> inputState_;
    std::vector<bool> shotTaken_;
#ifdef __EMSCRIPTEN__
    using PrefsStamp = std::pair<std::filesystem::file_time_type, std::uintmax_t>;
    PrefsStamp prefsStamp() const;
    std::filesystem::path prefsFile_;
    PrefsStamp prefsSeen_{};
#endif
};

bool PlayLoop::startDrawing() {
    // The game view; --select makes it an editor's view of the selected object.
    renderer_.drawDebugLines = !o_.select.empty();
    std::string err, warn;
    bool ok = true;
    if (!renderer_.init(&err) || !painter_.init(findFontFile(), &err, &warn)) {
        std::fprintf(stderr, "rovantis play: %s\n", err.c_str());
        ok = false;
    }
    if (!warn.empty()) std::fprintf(stderr, "rovantis play: %s\n", warn.c_str());
    return ok;
}

// Who fills the input before each step (the autopilot, else the events already in), and the
// recording of what they filled.
void PlayLoop::startDrivers() {
    pilotLoads_ = engine_.sceneLoads().size();
    engine_.beforeFrame = [this](Engine& e) {
        if (o_.autopilot) {
            // A new driver for every scene, as in the headless runner.
            if (e.sceneLoads().size() != pilotLoads_) {
                pilotLoads_ = e.sceneLoads().size();
                autopilot_ = Autopilot();
            }
            autopilot_.drive(e);
        }
        recorder_.capture(e);
    };
}

// The ghost of the drive just started: the player's own best there, when one is kept.
void PlayLoop::pickOwnGhost() {
    if (!own_) return;
    own_->sceneStarted();
    if (!raceOwn_) return;
    ghost_.reset();
    if (auto t = own_->forCurrentScene())
        ghost_ = std::make_unique<GhostRunner>(std::move(*t), OwnGhosts::sameForEverySeed(engine_));
}

// Game steps for this displayed frame: one in a counted run, else what the wall clock says.
int PlayLoop::stepsDue() {
    const auto now = Clock::now();
    const double wall = std::chrono::duration<double>(now - previous_).count();
    previous_ = now;
    return counted_ ? 1 : steps_.due(wall);
}

void PlayLoop::resize() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    width_ = std::max(1, w), height_ = std::max(1, h);
    engine_.setScreenSize(width_, height_);
    engine_.setScreenDpi(o_.dpi > 0 ? o_.dpi : drawableDpi(window_));
    touch_.setScreenSize(width_, height_);
    touch_.setDpi(engine_.uiScale().dpi);
}

// Window points and drawable pixels differ on high-density screens.
Vec2 PlayLoop::toPixels(float x, float y) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    return Vec2{x * float(width_) / float(std::max(1, ww)), y * float(height_) / float(std::max(1, wh))};
}

// Scripted input: down when due, up one frame later, through the same event path as a real
// mouse, finger or key.
void PlayLoop::pushScriptedInputs() {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    for (size_t i = 0; i < o_.inputs.size(); ++i) {
        const auto& s = o_.inputs[i];
        if (inputState_[i] == 2 || (inputState_[i] == 0 && engine_.time().time + 1e-9 < s.seconds))
            continue;
        const bool down = inputState_[i] == 0;
        SDL_Event e{};
        switch (s.kind) {
            case PlayOptions::Scripted::Click:
                e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.windowID = SDL_GetWindowID(window_);
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                e.button.x = int(std::lround(s.at.x * float(ww) / float(width_)));
                e.button.y = int(std::lround(s.at.y * float(wh) / float(height_)));
                break;
            case PlayOptions::Scripted::Tap:
                // Fingers come in as fractions of the window.
                e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
                e.tfinger.touchId = 1;
                e.tfinger.fingerId = SDL_FingerID(1000 + i);
                e.tfinger.x = s.at.x / float(width_);
                e.tfinger.y = s.at.y / float(height_);
                e.tfinger.pressure = down ? 1.0f : 0.0f;
                e.tfinger.windowID = SDL_GetWindowID(window_);
                break;
            case PlayOptions::Scripted::KeyTap:
                e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.windowID = SDL_GetWindowID(window_);
                e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.scancode = SDL_Scancode(scancodeFromKey(s.key));
                break;
        }
        SDL_PushEvent(&e);
        ++inputState_[i];
    }
}

void PlayLoop::handleEvents() {
    Input& in = engine_.input();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handleEvent(ev, in);
}

void PlayLoop::handleEvent(const SDL_Event& ev, Input& in) {
    switch (ev.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resize();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = ev.type == SDL_KEYDOWN;
            if (down && ev.key.keysym.scancode == SDL_SCANCODE_Q &&
                (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)))
                quit_ = true;
            if (down && (ev.key.repeat || adCovers())) break;
            in.setKey(keyFromScancode(ev.key.keysym.scancode), down);
            break;
        }
        case SDL_MOUSEMOTION:
            if (ev.motion.which != SDL_TOUCH_MOUSEID)
                in.setPointerPosition(toPixels(float(ev.motion.x), float(ev.motion.y)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (ev.button.which == SDL_TOUCH_MOUSEID) break;
            int b = ev.button.button == SDL_BUTTON_LEFT     ? 0
                    : ev.button.button == SDL_BUTTON_RIGHT  ? 1
                    : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
            Vec2 at = toPixels(float(ev.button.x), float(ev.button.y));
            in.setPointerPosition(at);
            if (ev.type == SDL_MOUSEBUTTONDOWN && simulatedAds_ &&
                pressAds(*simulatedAds_, at, screen(), engine_.uiScale().dpi))
                break;
            in.setButton(b, ev.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (ev.wheel.which == SDL_TOUCH_MOUSEID) break;
            float d = ev.wheel.preciseY;
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) d = -d;
            in.addScroll(d);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            Vec2 p{ev.tfinger.x * float(width_), ev.tfinger.y * float(height_)};
            long long id = (long long)ev.tfinger.fingerId;
            if (ev.type == SDL_FINGERDOWN) {
                if (!simulatedAds_ || !pressAds(*simulatedAds_, p, screen(), engine_.uiScale().dpi))
                    touch_.fingerDown(id, p, in);
            } else if (ev.type == SDL_FINGERMOTION) {
                touch_.fingerMove(id, p, in);
            } else {
                touch_.fingerUp(id, p, in);
            }
            break;
        }
        default:
            break;
    }
}

// The GUI over the 3D view: the touch zones, the scene's UI, the game's own commands and the ad
// overlay, in that order.
void PlayLoop::drawGui(float dt) {
    const auto& list = engine_.gui().drawList();
    touch_.keepClearOf(list);
    std::vector<int> sizes = fontSizes(list, engine_);
    if (touch_.visible()) sizes.push_back(touch_.captionSize());
    if (simulatedAds_ && (simulatedAds_->bannerVisible() || simulatedAds_->isShowing()))
        for (int size : adFontSizes(screen())) sizes.push_back(size);
    const float factor = engine_.uiScale().factor;
    saveNotice_.showing(engine_.time().realtime);
    for (int size : saveNotice_.fontSizes(factor)) sizes.push_back(size);
    painter_.beginFrame(width_, height_, dt, sizes);
    // The zones lie under the game's own drawing: its texts stay readable over them and a fade
    // darkens them with everything else.
    touch_.draw(painter_);
    painter_.drawUi(engine_.scene(), Vec2{float(width_), float(height_)});
    painter_.drawCommands(list);
    if (simulatedAds_) drawAds(painter_, *simulatedAds_, screen(), engine_.uiScale().dpi);
    saveNotice_.draw(painter_, screen(), factor, engine_.time().realtime);
    painter_.endFrame();
}

// The leaderboard's answers, picked up without waiting: the panel's texts, and a ghost fetched
// from the board (played through once here, as --ghost does before the window opens), raced from
// when its scene is under way, on every seed where the scene's road is the same for all.
void PlayLoop::updateLeaderboard() {
    board_->frame(engine_);
    if (boardGhost_ && engine_.scene().name() == boardGhost_->scene) {
        ghost_ = std::make_unique<GhostRunner>(std::move(*boardGhost_), OwnGhosts::sameForEverySeed(engine_));
        boardGhost_.reset();
    }
    std::string why;
    auto text = board_->takeGhost(&why);
    if (!text && why.empty()) return;
    std::optional<Replay> replay;
    if (text) replay = parseReplay(*text, &why);
    std::optional<GhostTrack> track;
    if (replay) track = GhostTrack::fromReplay(*replay, engine_.config().assets, &why);
    if (!track) {
        std::fprintf(stderr, "rovantis play: --ghost-run %lld: %s\n", (long long)o_.ghostRun, why.c_str());
        return;
    }
    std::fprintf(stderr, "rovantis play: racing run %lld of the leaderboard (%s, seed %llu)\n", (long long)o_.ghostRun,
                 track->scene.c_str(), (unsigned long long)track->seed);
    boardGhost_ = std::move(track);
}

void PlayLoop::takeScreenshots(bool lastFrame) {
    for (size_t i = 0; i < o_.screenshots.size(); ++i) {
        const auto& shot = o_.screenshots[i];
        const bool due = shot.seconds < 0 ? lastFrame : engine_.time().time + 1e-9 >= shot.seconds;
        if (shotTaken_[i] || !due) continue;
        shotTaken_[i] = true;
        std::string why;
        if (!saveScreenshot(shot.file, width_, height_, &why)) {
            std::fprintf(stderr, "rovantis play: screenshot: %s\n", why.c_str());
            exitCode_ = 1;
        }
    }
}

bool PlayLoop::step() {
    pushScriptedInputs();
    handleEvents();
    if (quit_) return false;

    const auto shown = previous_;
    const int steps = stepsDue();
    const float dt = counted_ ? kStep : float(std::min(std::chrono::duration<double>(previous_ - shown).count(), kMaxFrame));
    Input& in = engine_.input();
    touch_.setZonesEnabled(engine_.scene().findWithTag("Player") != nullptr);

    bool replaced = false;
    auto t0 = Clock::now();
    for (int i = 0; i < steps && !(counted_ && frame_ >= o_.frames); ++i) {
        touch_.apply(in, kStep);
        const size_t loads = engine_.sceneLoads().size();
        engine_.frame(kStep);
        ++frame_;
        recorder_.afterFrame(engine_);
        if (ghost_) ghost_->update(engine_);
        replaced = engine_.sceneLoads().size() != loads;
        if (replaced) pickOwnGhost();
    }
    if (board_) updateLeaderboard();
    auto t1 = Clock::now();
#ifdef __EMSCRIPTEN__
    syncPrefs();
#endif
    const bool lastFrame = counted_ && frame_ >= o_.frames;
    // The step that replaced the scene left a GUI list of the old scene; show the new one from
    // its first own step on.
    if (replaced && !lastFrame) {
        times_.add(ms(t1 - t0), 0, 0, 0);
        return true;
    }

    renderer_.draw(engine_, width_, height_);
    if (o_.stats) {
        drawCalls_.push_back(renderer_.stats().drawCalls);
        batchesBuilt_ += renderer_.stats().batchesBuilt;
    }
    auto t2 = Clock::now();
    drawGui(dt);
    auto t3 = Clock::now();
    takeScreenshots(lastFrame);
    SDL_GL_SwapWindow(window_);
    // Without a display to wait for (offscreen, vsync off) the driver would queue frames ahead
    // until it stalls for seconds; finishing each one keeps play even and the times honest.
    if (!vsync_) glFinish();
    auto t4 = Clock::now();
    times_.add(ms(t1 - t0), ms(t2 - t1), ms(t3 - t2), ms(t4 - t3));
    return !lastFrame;
}

void PlayLoop::reportEnd() {
    // A screenshot asked for a time the run never reached (too few frames, a paused game).
    for (size_t i = 0; i < o_.screenshots.size(); ++i)
        if (!shotTaken_[i] && exitCode_ == 0) {
            std::fprintf(stderr,
                         "rovantis play: screenshot %s: the run ended at %.2f s of game "
                         "time, before %.2f s\n",
                         o_.screenshots[i].file.c_str(), engine_.time().time, o_.screenshots[i].seconds);
            exitCode_ = 1;
        }
    if (o_.json) printScreen();
    if (!o_.stats) return;
    times_.print(std::chrono::duration<double>(Clock::now() - wallStart_).count());
    std::fprintf(stderr, "play: ended in scene %s after %.2f s of game time\n", engine_.scene().name().c_str(),
                 engine_.time().time);
    const auto& rs = renderer_.stats();
    std::fprintf(stderr,
                 "play: last frame drew %d meshes (%d culled), %d terrains, %d particles; "
                 "%zu meshes on "
                 "the GPU\n",
                 rs.meshesDrawn, rs.meshesCulled, rs.terrains, rs.particles, rs.cachedMeshes);
    std::fprintf(stderr,
                 "play: draw calls per frame %.0f median, %.0f p95, %.0f most; %d batches of "
                 "still scenery built\n",
                 FrameTimes::quantile(drawCalls_, 0.5), FrameTimes::quantile(drawCalls_, 0.95),
                 FrameTimes::quantile(drawCalls_, 1.0), batchesBuilt_);
}

#ifdef __EMSCRIPTEN__
PlayLoop::PrefsStamp PlayLoop::prefsStamp() const {
    std::error_code ec;
    auto stamp = std::make_pair(std::filesystem::last_write_time(prefsFile_, ec),
                                std::filesystem::file_size(prefsFile_, ec));
    return ec ? PrefsStamp{} : stamp;
}

// The browser keeps preferences in IndexedDB: a save in a frame is written through at its end,
// so a closed tab loses nothing.
void PlayLoop::syncPrefs() {
    if (prefsFile_.empty()) return;
    auto now = prefsStamp();
    if (now == prefsSeen_) return;
    prefsSeen_ = now;
    EM_ASM({
        FS.syncfs(
            false, function(err) {
                if (err) console.error("rovantis: preferences not saved: " + err);
            });
    });
}
#endif

// The retained UI and GUI passes as the headless runner reports them, and what only the window
// draws over them.
void PlayLoop::printScreen() {
    json j;
    j["scene"] = engine_.scene().name();
    j["frames"] = frame_;
    j["gameSeconds"] = engine_.time().time;
    j["screen"] = screenReport(engine_);
    json& items = j["screen"]["items"];
    auto add = [&](const char* source, const char* kind, Rect r, const char* text) {
        json item = {{"source", source}, {"kind", kind},
                     {"rect", screenRectJson(r)}, {"object", ""}};
        if (text) item["text"] = text;
        items.push_back(std::move(item));
    };
    if (touch_.visible()) {
        add("touch", "button", touch_.zone(TouchControls::Brake), "BRAKE");
        add("touch", "button", touch_.zone(TouchControls::Steer), "steer");
        add("touch", "button", touch_.zone(TouchControls::Gas), "GAS");
    }
    if (simulatedAds_) {
        if (simulatedAds_->bannerVisible())
            add("ads", "image", adBannerRect(simulatedAds_->bannerPosition(), screen()), "AD  banner");
        if (simulatedAds_->isShowing()) {
            add("ads", "image", {0, 0, float(width_), float(height_)}, "AD");
            add("ads", "button", adSkipButton(screen(), engine_.uiScale().dpi), "Skip");
        }
    }
    std::printf("%s\n", j.dump(2).c_str());
}

int PlayLoop::run() {
    if (!startDrawing()) exitCode_ = 1;
    touch_.forceVisible(o_.touch);
    resize();
    startDrivers();
    pickOwnGhost();
    if (!counted_)
        std::fprintf(stderr, "rovantis play: %s, seed %llu\n", o_.scene.c_str(), (unsigned long long)o_.seed);
    wallStart_ = previous_ = Clock::now();
    quit_ = exitCode_ != 0;
#ifdef __EMSCRIPTEN__
    prefsFile_ = engine_.services().prefs().file();
    prefsSeen_ = prefsStamp();  // as read back from IndexedDB
    // The loop never returns here: the page runs it until the tab closes, and this call's stack
    // (the engine, the renderer) stays as it is meanwhile.
    if (!quit_)
        emscripten_set_main_loop_arg(
            [](void* loop) {
                const double t0 = emscripten_get_now();
                const bool more = static_cast<PlayLoop*>(loop)->step();
                // The frame's own time (game, physics, drawing submitted), not the wait for the
                // next animation frame, and when the first ones ended: the page's tests read them.
                EM_ASM({
                    var t = Module.frameMs || (Module.frameMs = []);
                    if (t.length >= 3600) t.shift();
                    t.push($0);
                    var e = Module.frameEndsAt || (Module.frameEndsAt = []);
                    if (e.length < 10) e.push(performance.now());
                }, emscripten_get_now() - t0);
                if (!more) emscripten_cancel_main_loop();
            },
            this, 0, 1);
#else
    while (!quit_ && step()) {
    }
#endif
    reportEnd();
    return exitCode_;
}

}  // namespace

int play(const PlayOptions& options) {
    const PlayOptions o = fitOptions(options);
    // Every drive is recorded from its scene's first frame; the recorder outlives the engine.
    DriveRecorder recorder(kStep);
    const SessionOptions so = sessionOptions(o);
    std::unique_ptr<Engine> session = openSession(so);
    Engine& engine = *session;
    recorder.attach(engine);
    for (auto& p : engine.services().prefs().problems())
        std::fprintf(stderr, "rovantis: preferences: %s\n", p.c_str());
#ifdef __EMSCRIPTEN__
    // Nothing above the frame loop may catch in the browser (src/app/web/main.cpp says why).
    try {
        loadFirstScene(engine, o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rovantis play: %s\n", e.what());
        return 2;
    }
#else
    loadFirstScene(engine, o);
#endif
    // The ghost is played through once now, before the window opens: a bad file stops here.
    std::optional<GhostTrack> ghost;
    if (!o.ghost.empty()) {
        std::string why;
        ghost = GhostTrack::fromFile(o.ghost, engine.config().assets, &why);
        if (!ghost) throw UsageError("--ghost " + why);
        const std::string note = ghostElsewhereNote(o.ghost, *ghost, engine.scene().name(), engine.sceneSeed(),
                                                    OwnGhosts::sameForEverySeed(engine));
        if (!note.empty()) std::fprintf(stderr, "rovantis play: %s\n", note.c_str());
    }

    // The leaderboard: the one asked for, else the one the preferences name.
    std::string leaderboard = so.leaderboard;
    if (leaderboard.empty()) {
        std::string why;
        if (auto kept = leaderboardFromPrefs(engine.config().prefsFolder, &why)) leaderboard = *kept;
        else if (!why.empty()) std::fprintf(stderr, "rovantis play: leaderboard: %s; playing without one\n", why.c_str());
    }
    if (o.ghostRun && leaderboard.empty()) throw UsageError("--ghost-run: needs a leaderboard (--leaderboard URL)");

    const bool counted = o.frames > 0;
    const std::optional<std::string> videoDriver = startVideo(counted);
    if (!videoDriver) return 1;
    // The SDL sound must close its device before SDL goes.
    struct SdlQuit {
        Engine& engine;
        ~SdlQuit() {
            engine.services().setSound(std::make_unique<Sound>());
            SDL_Quit();
        }
    } sdlQuit{engine};
    openSound(engine, o);
    engine.services().urls().launch = !counted;

    auto [window, context] = openWindow(o);
    if (!window) return 1;
    const bool vsync = chooseSwapInterval(counted, *videoDriver);
    int exitCode = 0;
    // Outlives the loop: a request under way at the end is left to finish (or to wait in unsent/).
    std::unique_ptr<LeaderboardLink> link;
    if (!leaderboard.empty()) {
        link = std::make_unique<LeaderboardLink>(leaderboard, engine.config().prefsFolder);
        if (o.ghostRun) link->fetchGhost(o.ghostRun);
    }
    {
        // The player's own best drives are always kept; raced unless a ghost was given or none
        // is wanted.
        OwnGhosts own(engine);
        PlayLoop loop(engine, o, window, vsync, recorder);
        loop.addDriveListener([&own](const FinishedDrive& d) { own.keep(d); });
        loop.setOwnGhosts(&own, !ghost && !o.noGhost && !o.ghostRun);
        if (ghost) loop.setGhost(std::make_unique<GhostRunner>(std::move(*ghost)));
        if (link) {
            loop.setLeaderboard(link.get());
            loop.addDriveListener([l = link.get()](const FinishedDrive& d) { l->finished(d); });
        }
        exitCode = loop.run();
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return exitCode;
}

}  // namespace rv

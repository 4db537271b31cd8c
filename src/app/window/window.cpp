// The window: one more driver of the engine. SDL2 gives the window, input and audio; the frame is
// drawn with OpenGL 3.3 core (3D view) and Dear ImGui draw lists (the GUI over it).
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/window/audio.h"
#include "app/window/gl.h"
#include "app/window/gui_draw.h"
#include "app/window/keys.h"
#include "app/window/play.h"
#include "app/window/renderer.h"
#include "app/window/screenshot.h"
#include "app/window/touch.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "vehicles/autopilot.h"

namespace rv {

namespace {

using cli::UsageError;
using Clock = std::chrono::steady_clock;

const char* kPlayUsage =
    "usage: rovantis play [SCENE] [--seed N] [--width W --height H] [--fullscreen] [--autopilot]\n"
    "                     [--mute] [--touch] [--frames N] [--screenshot FILE.png] [--stats]\n"
    "                     [--samples N] [--click X,Y@SECONDS] [--assets DIR] [--prefs DIR]\n"
    "\n"
    "  SCENE            the scene to start in (default CarMenu)\n"
    "  --frames N       run N frames of 1/60 s each, then quit\n"
    "  --screenshot F   save the last frame as PNG (with --frames; 60 frames if not given)\n"
    "  --touch          show the touch zones from the start\n"
    "  --samples N      antialiasing samples per pixel (default 4, 0 for none)\n"
    "  --stats          print frame times (game logic and physics, drawing) when quitting\n"
    "  --click X,Y@S    click at pixel X,Y once S seconds of game time have passed\n"
    "\n"
    "keys: arrows or WASD drive, Escape goes back to the menu, Ctrl+Q quits.\n";

// A hitch (a dragged window, a breakpoint) must not turn into one huge step of the game.
constexpr float kMaxFrame = 0.1f;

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

// Every font size the frame will ask for, so the painter bakes them before the frame starts.
std::vector<int> fontSizes(const std::vector<GuiCommand>& list, Engine& engine) {
    std::set<int> s;
    for (auto& c : list)
        if (c.kind != GuiCommand::Texture && c.kind != GuiCommand::VerticalSlider)
            s.insert(c.style.fontSize);
    for (auto& item : uiDrawList(engine.scene(),
                                 Vec2{float(engine.screenWidth()), float(engine.screenHeight())}))
        if (item.text) s.insert(item.text->fontSize);
    return {s.begin(), s.end()};
}

}  // namespace

PlayOptions parsePlayOptions(int argc, char** argv) {
    PlayOptions o;
    bool sceneGiven = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(a + ": needs a value");
            return argv[++i];
        };
        if (a == "--seed")
            o.seed = uint64_t(cli::toInt(a, value(), 0, INT64_MAX)), o.seedGiven = true;
        else if (a == "--width")
            o.width = int(cli::toInt(a, value(), 16, 16384));
        else if (a == "--height")
            o.height = int(cli::toInt(a, value(), 16, 16384));
        else if (a == "--fullscreen")
            o.fullscreen = true;
        else if (a == "--autopilot")
            o.autopilot = true;
        else if (a == "--mute")
            o.mute = true;
        else if (a == "--touch")
            o.touch = true;
        else if (a == "--stats")
            o.stats = true;
        else if (a == "--samples")
            o.samples = int(cli::toInt(a, value(), 0, 16));
        else if (a == "--frames")
            o.frames = cli::toInt(a, value(), 1, 100000000);
        else if (a == "--screenshot") {
            o.screenshot = value();
            if (o.screenshot.empty()) throw UsageError("--screenshot: needs a file name");
        } else if (a == "--assets")
            o.assets = value();
        else if (a == "--prefs")
            o.prefs = value();
        else if (a == "--click") {
            std::string v = value();
            auto at = v.rfind('@');
            auto comma = v.find(',');
            if (at == std::string::npos || comma == std::string::npos || comma > at)
                throw UsageError("--click: expected X,Y@SECONDS, got \"" + v + "\"");
            o.clicks.push_back(
                {{float(cli::toNumber(a, v.substr(0, comma), -1e6, 1e6)),
                  float(cli::toNumber(a, v.substr(comma + 1, at - comma - 1), -1e6, 1e6))},
                 cli::toNumber(a, v.substr(at + 1), 0, 1e7)});
        } else if (a == "--help" || a == "-h") {
            std::fputs(kPlayUsage, stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError("unknown option " + a + " (rovantis play --help lists them)");
        } else if (!sceneGiven) {
            o.scene = a;
            sceneGiven = true;
        } else {
            throw UsageError("unexpected argument \"" + a + "\"");
        }
    }
    if (!o.screenshot.empty() && o.frames < 0) o.frames = 60;
    return o;
}

int runPlay(int argc, char** argv) {
    PlayOptions o = parsePlayOptions(argc, argv);
    const bool counted = o.frames > 0;
    if (!o.seedGiven && !counted) o.seed = uint64_t(std::random_device{}()) % 1000000;

    EngineConfig cfg;
    cfg.assets = cli::assetsFolder(o.assets);
    // Counted runs (tests, screenshots) keep their preferences in memory unless told otherwise.
    cfg.prefsFolder = !o.prefs.empty()
                          ? std::filesystem::path(o.prefs)
                          : (counted ? std::filesystem::path() : Prefs::defaultFolder());
    cfg.seed = o.seed;
    cfg.screenWidth = o.width;
    cfg.screenHeight = o.height;
    Engine engine(cfg);
    for (auto& p : engine.services().prefs().problems())
        std::fprintf(stderr, "rovantis: preferences: %s\n", p.c_str());
    engine.loadSceneNow(o.scene);  // unknown or broken scenes throw before any window opens

    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers are handled by the touch zones
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "rovantis play: cannot start SDL video: %s\n", SDL_GetError());
        return 1;
    }
    // The SDL sound must close its device before SDL goes.
    struct SdlQuit {
        Engine& engine;
        ~SdlQuit() {
            engine.services().setSound(std::make_unique<Sound>());
            SDL_Quit();
        }
    } sdlQuit{engine};

    auto sound = std::make_unique<SdlSound>(o.mute);
    if (!sound->open() && !o.mute)
        std::fprintf(stderr, "rovantis play: %s; playing silent\n", sound->note().c_str());
    engine.services().setSound(std::move(sound));
    engine.services().urls().launch = !counted;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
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
        return 1;
    }
    if (!context) {
        std::fprintf(stderr, "rovantis play: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return 1;
    }
    // Counted runs go as fast as they can; play waits for the display (adaptive if offered).
    if (counted)
        SDL_GL_SetSwapInterval(0);
    else if (SDL_GL_SetSwapInterval(-1) != 0)
        SDL_GL_SetSwapInterval(1);
    const bool vsync =
        SDL_GL_GetSwapInterval() != 0 && std::string(SDL_GetCurrentVideoDriver()) != "offscreen";

    int exitCode = 0;
    {
        SceneRenderer renderer;
        GuiPainter painter;
        std::string err, warn;
        if (!renderer.init(&err) || !painter.init(findFontFile(), &err, &warn)) {
            std::fprintf(stderr, "rovantis play: %s\n", err.c_str());
            exitCode = 1;
        }
        if (!warn.empty()) std::fprintf(stderr, "rovantis play: %s\n", warn.c_str());

        int width = o.width, height = o.height;
        TouchControls touch;
        touch.forceVisible(o.touch);
        auto resize = [&] {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(window, &w, &h);
            width = std::max(1, w), height = std::max(1, h);
            engine.setScreenSize(width, height);
            touch.setScreenSize(width, height);
        };
        resize();
        // Window points to drawable pixels (they differ on high-density screens).
        auto toPixels = [&](float x, float y) {
            int ww = 1, wh = 1;
            SDL_GetWindowSize(window, &ww, &wh);
            return Vec2{x * float(width) / float(std::max(1, ww)),
                        y * float(height) / float(std::max(1, wh))};
        };

        Autopilot autopilot;
        if (o.autopilot) engine.beforeFrame = [&](Engine& e) { autopilot.drive(e); };
        if (!counted)
            std::fprintf(stderr, "rovantis play: %s, seed %llu\n", o.scene.c_str(),
                         (unsigned long long)o.seed);

        FrameTimes times;
        auto wallStart = Clock::now();
        auto previous = wallStart;
        int64_t frame = 0;
        bool quit = exitCode != 0;
        // Scripted clicks: down when due, up one frame later, through the same event path as a
        // real mouse.
        std::vector<int> clickState(o.clicks.size(), 0);
        auto pushClicks = [&] {
            int ww = 1, wh = 1;
            SDL_GetWindowSize(window, &ww, &wh);
            for (size_t i = 0; i < o.clicks.size(); ++i) {
                if (clickState[i] == 2 ||
                    (clickState[i] == 0 && engine.time().time + 1e-9 < o.clicks[i].seconds))
                    continue;
                SDL_Event e{};
                e.type = clickState[i] == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                e.button.windowID = SDL_GetWindowID(window);
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = clickState[i] == 0 ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                e.button.x = int(std::lround(o.clicks[i].at.x * float(ww) / float(width)));
                e.button.y = int(std::lround(o.clicks[i].at.y * float(wh) / float(height)));
                SDL_PushEvent(&e);
                ++clickState[i];
            }
        };
        while (!quit) {
            SDL_Event ev;
            Input& in = engine.input();
            pushClicks();
            while (SDL_PollEvent(&ev)) {
                switch (ev.type) {
                    case SDL_QUIT:
                        quit = true;
                        break;
                    case SDL_WINDOWEVENT:
                        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resize();
                        break;
                    case SDL_KEYDOWN:
                    case SDL_KEYUP: {
                        bool down = ev.type == SDL_KEYDOWN;
                        if (down && ev.key.keysym.scancode == SDL_SCANCODE_Q &&
                            (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)))
                            quit = true;
                        if (down && ev.key.repeat) break;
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
                        in.setPointerPosition(toPixels(float(ev.button.x), float(ev.button.y)));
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
                        Vec2 p{ev.tfinger.x * float(width), ev.tfinger.y * float(height)};
                        long long id = (long long)ev.tfinger.fingerId;
                        if (ev.type == SDL_FINGERDOWN)
                            touch.fingerDown(id, p, in);
                        else if (ev.type == SDL_FINGERMOTION)
                            touch.fingerMove(id, p, in);
                        else
                            touch.fingerUp(id, p, in);
                        break;
                    }
                    default:
                        break;
                }
            }
            if (quit) break;

            auto now = Clock::now();
            float dt =
                counted ? 1.0f / 60.0f
                        : std::clamp(float(std::chrono::duration<double>(now - previous).count()),
                                     0.0f, kMaxFrame);
            previous = now;
            touch.setZonesEnabled(engine.scene().findWithTag("Player") != nullptr);
            touch.apply(in, dt);

            size_t loads = engine.sceneLoads().size();
            auto t0 = Clock::now();
            engine.frame(dt);
            auto t1 = Clock::now();
            ++frame;
            const bool lastFrame = counted && frame >= o.frames;
            // The frame that replaced the scene has a GUI list of the old scene; show the new one
            // from its first own frame on.
            if (engine.sceneLoads().size() != loads && !lastFrame) {
                times.add(ms(t1 - t0), 0, 0, 0);
                continue;
            }

            renderer.draw(engine, width, height);
            auto t2 = Clock::now();
            const auto& list = engine.gui().drawList();
            std::vector<int> sizes = fontSizes(list, engine);
            if (touch.visible()) sizes.push_back(touch.captionSize());
            painter.beginFrame(width, height, dt, sizes);
            // The zones lie under the game's own drawing: its texts stay readable over them and
            // a fade darkens them with everything else.
            touch.draw(painter);
            painter.drawUi(engine.scene(), Vec2{float(width), float(height)});
            painter.drawCommands(list);
            painter.endFrame();
            auto t3 = Clock::now();

            if (lastFrame && !o.screenshot.empty()) {
                std::string why;
                if (!saveScreenshot(o.screenshot, width, height, &why)) {
                    std::fprintf(stderr, "rovantis play: screenshot: %s\n", why.c_str());
                    exitCode = 1;
                }
            }
            SDL_GL_SwapWindow(window);
            // Without a display to wait for (offscreen, vsync off) the driver would queue frames
            // ahead until it stalls for seconds; finishing each one keeps play even and the
            // times honest.
            if (!vsync) glFinish();
            auto t4 = Clock::now();
            times.add(ms(t1 - t0), ms(t2 - t1), ms(t3 - t2), ms(t4 - t3));
            if (lastFrame) break;
        }
        if (o.stats) {
            times.print(std::chrono::duration<double>(Clock::now() - wallStart).count());
            std::fprintf(stderr, "play: ended in scene %s after %.2f s of game time\n",
                         engine.scene().name().c_str(), engine.time().time);
            const auto& rs = renderer.stats();
            std::fprintf(stderr,
                         "play: last frame drew %d meshes (%d culled), %d terrains, %d particles; "
                         "%zu meshes on "
                         "the GPU\n",
                         rs.meshesDrawn, rs.meshesCulled, rs.terrains, rs.particles,
                         rs.cachedMeshes);
        }
        engine.beforeFrame = nullptr;
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return exitCode;
}

}  // namespace rv

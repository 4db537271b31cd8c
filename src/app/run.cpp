// The headless runner: plays a scene at a fixed 60 frames per second of game time, as fast as the
// machine allows, driven by the autopilot, a replay, scripted clicks and keys, or nothing.
#include "app/run.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "app/canvas.h"
#include "app/cli.h"
#include "app/replay.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "vehicles/autopilot.h"

namespace rv {

namespace {

using cli::UsageError;

const char* kRunUsage =
    "usage: rovantis run SCENE [--seed N] [--frames N | --seconds S] [--autopilot | --replay FILE | --idle]\n"
    "                    [--record FILE] [--click X,Y@SECONDS] [--key NAME@SECONDS] [--json] [--map FILE.png]\n"
    "                    [--set OBJECT:COMPONENT.FIELD=VALUE] [--assets DIR] [--prefs DIR] [--quiet]\n"
    "                    [--width W --height H]\n";

struct Scripted {
    double at;
    bool click;
    Vec2 pointer;
    Key key = Key::None;
    bool fired = false, released = false;
};

struct Options {
    std::string scene;
    uint64_t seed = 1;
    int64_t frames = -1;
    double seconds = -1;
    enum Driver { Idle, Autopilot, Replay } driver = Idle;
    std::string replayFile, recordFile, mapFile, prefs, assets;
    bool json = false, quiet = false;
    int width = 1280, height = 720;
    std::vector<std::string> sets;
    std::vector<Scripted> scripted;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    bool driverSet = false;
    auto setDriver = [&](Options::Driver d, const std::string& flag) {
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
        else if (a == "--autopilot") setDriver(Options::Autopilot, a);
        else if (a == "--idle") setDriver(Options::Idle, a);
        else if (a == "--replay") { setDriver(Options::Replay, a); o.replayFile = value(); }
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
            std::string v = value();
            auto at = v.rfind('@');
            if (at == std::string::npos) throw UsageError(a + ": expected " + (a == "--click" ? "X,Y@SECONDS" : "NAME@SECONDS"));
            Scripted s{cli::toNumber(a, v.substr(at + 1), 0, 1e7), a == "--click", {}};
            std::string what = v.substr(0, at);
            if (s.click) {
                auto comma = what.find(',');
                if (comma == std::string::npos) throw UsageError(a + ": expected X,Y@SECONDS");
                s.pointer = {float(cli::toNumber(a, what.substr(0, comma), -1e6, 1e6)),
                             float(cli::toNumber(a, what.substr(comma + 1), -1e6, 1e6))};
            } else {
                s.key = keyFromName(what);
                if (s.key == Key::None) throw UsageError(a + ": unknown key \"" + what + "\"");
            }
            o.scripted.push_back(s);
        } else if (a == "--help" || a == "-h") {
            std::fputs(kRunUsage, stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else if (o.scene.empty()) {
            o.scene = a;
        } else {
            throw UsageError("unexpected argument \"" + a + "\"");
        }
    }
    if (o.frames > 0 && o.seconds > 0) throw UsageError("--frames and --seconds: choose one");
    if (o.scene.empty() && o.driver != Options::Replay) throw UsageError("which scene? (rovantis scenes lists them)");
    return o;
}

// Applies "OBJECT:COMPONENT.FIELD=VALUE" to the live scene.
void applySet(Engine& e, const std::string& assignment) {
    auto colon = assignment.find(':');
    auto eq = assignment.find('=');
    auto dot = colon == std::string::npos ? std::string::npos : assignment.find('.', colon);
    if (colon == std::string::npos || dot == std::string::npos || eq == std::string::npos || eq < dot)
        throw UsageError("--set: expected OBJECT:COMPONENT.FIELD=VALUE, got \"" + assignment + "\"");
    std::string path = assignment.substr(0, colon), type = assignment.substr(colon + 1, dot - colon - 1),
                field = assignment.substr(dot + 1, eq - dot - 1), value = assignment.substr(eq + 1);
    GameObject* o = e.scene().find(path);
    if (!o) throw UsageError("--set " + assignment + ": no object \"" + path + "\" in scene " + e.scene().name());
    Component* c = o->getComponent(type);
    if (!c) throw UsageError("--set " + assignment + ": " + path + " has no component " + type);
    const FieldDesc* f = c->type().field(field);
    if (!f) throw UsageError("--set " + assignment + ": " + type + " has no field " + field);
    json j;
    try {
        j = json::parse(value);
    } catch (...) {
        j = value;  // plain text
    }
    ReadCtx ctx{"--set " + assignment, "", &e.content(), nullptr};
    try {
        f->read(c, j, ctx);
    } catch (const ContentError& err) {
        throw UsageError(std::string(err.what()));
    }
}

json fieldValue(const Component* c, const char* name) {
    if (!c) return json();
    const FieldDesc* f = c->type().field(name);
    return f && f->get ? f->get(c) : json();
}

struct MapRecorder {
    struct Tri {
        Vec3 a, b, c;
        int kind;  // 0 asphalt, 1 grass shoulders, 2 dressing
        Color color;
    };
    std::vector<Tri> road;
    std::vector<std::pair<Vec3, float>> path;  // position, km/h
    std::vector<Vec3> traffic, gates;
    std::set<uint64_t> seen;  // object serials: addresses are reused once tiles go
    std::optional<Vec3> end;

    void sample(Engine& e, int64_t frame) {
        Scene& s = e.scene();
        for (auto& o : s.objects()) {
            if (o->transform().parent() || seen.count(o->serial())) continue;
            const std::string& n = o->name();
            bool clone = n.size() > 7 && n.compare(n.size() - 7, 7, "(Clone)") == 0;
            if (!clone) continue;
            seen.insert(o->serial());
            if (n.rfind("road_", 0) == 0) {
                for (auto* mf : o->getComponentsInChildren<MeshFilter>(true)) {
                    if (!mf->mesh) continue;
                    auto* mr = mf->object().getComponent<MeshRenderer>();
                    int kind = !mr ? 2 : mr->materialName == "road_asphalt_mat" ? 0 : mr->materialName == "grass_mat" ? 1 : 2;
                    Color col = mr ? mr->color : Color::white();
                    const Mesh& m = *mf->mesh;
                    Transform& t = mf->object().transform();
                    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
                        auto at = [&](uint32_t k) { return k < m.positions.size() ? t.transformPoint(m.positions[k]) : Vec3{}; };
                        road.push_back({at(m.indices[i]), at(m.indices[i + 1]), at(m.indices[i + 2]), kind, col});
                    }
                }
            } else if (n.find("gate") != std::string::npos) {
                gates.push_back(o->transform().position());
            }
        }
        if (frame % 30 == 0)
            for (auto* c : s.components())
                if (c->typeName() == "vehicleScript") traffic.push_back(c->transform().position());
        if (GameObject* p = s.findWithTag("Player")) {
            auto* rb = p->getComponent<RigidBody>();
            if (frame % 3 == 0) path.push_back({p->transform().position(), rb ? math::speedKmh(rb->speed()) : 0.0f});
            end = p->transform().position();
        }
    }

    bool write(const std::string& file, std::string* err) const {
        float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
        auto grow = [&](Vec3 p) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
        };
        for (auto& t : road)
            if (t.kind != 2) grow(t.a), grow(t.b), grow(t.c);
        for (auto& [p, v] : path) grow(p);
        if (minX > maxX) minX = maxX = minZ = maxZ = 0;
        MapView view = MapView::fit(minX - 10, minZ - 10, maxX + 10, maxZ + 10, 1400, 24);
        Canvas cv(view.width, view.height, Color{0.16f, 0.22f, 0.14f, 1});
        // Dressing first (in its own colours, dimmed), then shoulders, then the asphalt on top.
        for (auto& t : road)
            if (t.kind == 2)
                cv.triangle(view(t.a), view(t.b), view(t.c), Color{t.color.r * 0.6f, t.color.g * 0.6f, t.color.b * 0.6f, 0.8f});
        for (auto& t : road)
            if (t.kind == 1) cv.triangle(view(t.a), view(t.b), view(t.c), Color{0.35f, 0.6f, 0.25f, 1});
        for (auto& t : road)
            if (t.kind == 0) cv.triangle(view(t.a), view(t.b), view(t.c), Color{0.55f, 0.55f, 0.58f, 1});
        for (auto& p : traffic) cv.disc(view(p), 2.0f, Color{1, 0.85f, 0.2f, 0.8f});
        float top = 1;
        for (auto& [p, v] : path) top = std::max(top, v);
        for (size_t i = 1; i < path.size(); ++i)
            cv.line(view(path[i - 1].first), view(path[i].first), speedColor(path[i].second, top), 2.5f);
        for (auto& g : gates) {
            cv.disc(view(g), 7, Color{1, 1, 1, 1});
            cv.disc(view(g), 4, Color{0.1f, 0.1f, 0.1f, 1});
        }
        if (!path.empty()) cv.disc(view(path.front().first), 5, Color{0.2f, 0.6f, 1, 1});
        if (end) {
            cv.disc(view(*end), 6, Color{1, 0.1f, 0.1f, 1});
            cv.disc(view(*end), 3, Color{1, 1, 1, 1});
        }
        char legend[96];
        std::snprintf(legend, sizeof legend, "TOP %.0f KM/H", double(top));
        cv.text({10, 8}, legend, Color{1, 1, 1, 1}, 2);
        return cv.savePng(file, err);
    }
};

// Road and traffic counts come from the copies the scene made of each template.
std::array<int, 4> roadStats(Engine& engine) {
    int tilesBuilt = 0, trafficSpawned = 0, tilesAlive = 0, trafficAlive = 0;
    std::set<std::string> tileNames, carNames;
    for (auto& [path, n] : engine.scene().instantiated()) {
        TemplateRef t;
        try {
            t = engine.content().loadTemplate(path);
        } catch (...) {
            continue;
        }
        if (path.rfind("templates/road_", 0) == 0) {
            tilesBuilt += n;
            tileNames.insert(t->name + "(Clone)");
        } else if (std::any_of(t->objects.begin(), t->objects.end(),
                               [](auto& ob) { return ob->getComponent("vehicleScript") != nullptr; })) {
            trafficSpawned += n;
            carNames.insert(t->name + "(Clone)");
        }
    }
    for (auto& ob : engine.scene().objects()) {
        if (ob->transform().parent()) continue;
        if (tileNames.count(ob->name())) ++tilesAlive;
        if (carNames.count(ob->name())) ++trafficAlive;
    }

    return {tilesBuilt, tilesAlive, trafficSpawned, trafficAlive};
}

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

int listScenes(int argc, char** argv) {
    std::string assets;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--assets" && i + 1 < argc) assets = argv[++i];
        else throw UsageError("usage: rovantis scenes [--assets DIR]");
    }
    Resources res(cli::assetsFolder(assets));
    Content content(res);
    for (auto& n : content.sceneNames()) std::printf("%s\n", n.c_str());
    return 0;
}

int runHeadless(int argc, char** argv) {
    Options o = parseOptions(argc, argv);
    std::optional<Replay> replay;
    if (o.driver == Options::Replay) {
        std::ifstream in(o.replayFile, std::ios::binary);
        if (!in) throw UsageError("--replay: cannot read " + o.replayFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string err;
        replay = parseReplay(text, &err);
        if (!replay) throw UsageError(o.replayFile + ": " + err);
        if (!o.scene.empty() && o.scene != replay->scene)
            throw UsageError("--replay: the file was recorded in " + replay->scene + ", not " + o.scene);
        o.scene = replay->scene;
        o.seed = replay->seed;
        if (o.frames < 0 && o.seconds < 0) o.frames = replay->frames;
    }
    const float dt = replay ? replay->dt : 1.0f / 60.0f;

    EngineConfig cfg;
    cfg.assets = cli::assetsFolder(o.assets);
    cfg.prefsFolder = o.prefs;
    cfg.seed = o.seed;
    cfg.screenWidth = o.width;
    cfg.screenHeight = o.height;
    Engine engine(cfg);
    try {
        engine.loadSceneNow(o.scene);
    } catch (const ContentError& e) {
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return 2;
    }
    for (auto& s : o.sets) applySet(engine, s);

    Autopilot autopilot;
    Replay recording;
    recording.scene = o.scene;
    recording.seed = o.seed;
    recording.dt = dt;
    std::optional<InputState> lastRecorded;
    int64_t frame = 0;
    engine.beforeFrame = [&](Engine& e) {
        Input& in = e.input();
        double now = e.time().time;  // game time at the end of the previous frame
        if (replay) {
            applyInput(in, replay->at(frame));
        } else {
            if (o.driver == Options::Autopilot) autopilot.drive(e);
            for (auto& s : o.scripted) {
                if (s.fired && !s.released) {
                    if (s.click) in.setButton(0, false);
                    else in.setKey(s.key, false);
                    s.released = true;
                } else if (!s.fired && now + 1e-9 >= s.at) {
                    if (s.click) {
                        in.setPointerPosition(s.pointer);
                        in.setButton(0, true);
                    } else {
                        in.setKey(s.key, true);
                    }
                    s.fired = true;
                }
            }
        }
        if (!o.recordFile.empty()) {
            InputState st = captureInput(in);
            if (!lastRecorded || !(*lastRecorded == st)) recording.changes.push_back({frame, st});
            lastRecorded = st;
        }
    };

    const bool progress = !o.quiet && isatty(2);
    const double limit = o.seconds > 0 ? o.seconds : (o.frames > 0 ? 1e18 : 120.0);
    MapRecorder map;
    double topSpeed = 0, ownDistance = 0;
    std::optional<Vec3> lastPlayer;
    json outcome;
    double outcomeTime = -1;
    auto wallStart = std::chrono::steady_clock::now();
    auto lastProgress = wallStart;
    size_t loadsSeen = engine.sceneLoads().size();
    double leftAt = -1;

    auto findTimer = [&]() -> Component* {
        for (auto* c : engine.scene().components())
            if (c->typeName() == "timerCountDown") return c;
        return nullptr;
    };
    auto findDistance = [&]() -> Component* {
        for (auto* c : engine.scene().components())
            if (c->typeName() == "distanceCounter") return c;
        return nullptr;
    };
    json passedDistance;
    std::set<uint64_t> upset;
    // The run's own scene is counted as it leaves, or at the end if it never does.
    std::optional<std::array<int, 4>> stats;
    engine.beforeSceneReplace = [&](Engine& e) {
        if (!stats && e.scene().name() == o.scene) stats = roadStats(e);
    };

    while (true) {
        if (o.frames > 0 && frame >= o.frames) break;
        if (engine.time().time + 1e-9 >= limit) break;
        if (o.frames < 0 && o.seconds < 0 && leftAt >= 0 && engine.time().time >= leftAt + 1.0) break;
        engine.frame(dt);
        ++frame;
        if (engine.sceneLoads().size() != loadsSeen) {
            loadsSeen = engine.sceneLoads().size();
            if (leftAt < 0) leftAt = engine.time().time;
        }
        if (engine.scene().name() == o.scene) {
            if (Component* t = findTimer(); t && outcomeTime < 0) {
                json ended = fieldValue(t, "endStatus");
                if (ended.is_boolean() && ended.get<bool>()) {
                    outcome = fieldValue(t, "lostStatus");
                    outcomeTime = engine.time().time;
                }
            }
            if (Component* d = findDistance()) passedDistance = fieldValue(d, "passedDistance");
            if (GameObject* p = engine.scene().findWithTag("Player")) {
                Vec3 pos = p->transform().position();
                if (lastPlayer) ownDistance += double(Vec3::distance(pos, *lastPlayer));
                lastPlayer = pos;
                if (auto* rb = p->getComponent<RigidBody>()) topSpeed = std::max(topSpeed, double(math::speedKmh(rb->speed())));
            }
            if (!o.mapFile.empty()) map.sample(engine, frame);
            // A traffic car whose roof ever points down has been upset (a crash or a fall).
            if (frame % 10 == 0)
                for (auto* c : engine.scene().components())
                    if (c->typeName() == "vehicleScript" && c->transform().up().y < 0)
                        upset.insert(c->object().serial());
        }
        if (progress) {
            auto now = std::chrono::steady_clock::now();
            if (now - lastProgress > std::chrono::milliseconds(200)) {
                lastProgress = now;
                double speed = 0;
                if (GameObject* p = engine.scene().findWithTag("Player"))
                    if (auto* rb = p->getComponent<RigidBody>()) speed = math::speedKmh(rb->speed());
                int tiles = 0;
                for (auto& [path, n] : engine.scene().instantiated())
                    if (path.rfind("templates/road_", 0) == 0) tiles += n;
                std::fprintf(stderr, "\r  %s  t=%7.1f s  %7.0f m  %6.1f km/h  %5d tiles ", engine.scene().name().c_str(),
                             engine.time().time, passedDistance.is_number() ? passedDistance.get<double>() : ownDistance,
                             speed, tiles);
                std::fflush(stderr);
            }
        }
    }
    if (progress) std::fprintf(stderr, "\r%100s\r", "");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    if (!o.recordFile.empty()) {
        recording.frames = frame;
        std::ofstream out(o.recordFile, std::ios::binary);
        out << formatReplay(recording);
        if (!out) {
            std::fprintf(stderr, "rovantis: cannot write %s\n", o.recordFile.c_str());
            return 1;
        }
    }
    if (!o.mapFile.empty()) {
        std::string err;
        if (!map.write(o.mapFile, &err)) {
            std::fprintf(stderr, "rovantis: %s\n", err.c_str());
            return 1;
        }
    }

    if (!stats) stats = roadStats(engine);
    auto [tilesBuilt, tilesAlive, trafficSpawned, trafficAlive] = *stats;

    json j;
    j["scene"] = o.scene;
    j["seed"] = o.seed;
    j["frames"] = frame;
    j["gameSeconds"] = engine.time().time;
    j["wallSeconds"] = wall;
    j["framesPerWallSecond"] = wall > 0 ? double(frame) / wall : 0.0;
    j["outcome"] = outcome.is_string() ? outcome : json();
    j["outcomeTime"] = outcomeTime >= 0 ? json(outcomeTime) : json();
    json loads = json::array();
    for (auto& l : engine.sceneLoads()) loads.push_back({{"name", l.name}, {"gameTime", l.gameTime}});
    j["sceneLoads"] = loads;
    j["objectsAlive"] = engine.scene().objectCount();
    j["player"] = {{"distance", passedDistance.is_number() ? passedDistance : json(int64_t(ownDistance))},
                   {"topSpeedKmh", topSpeed}};
    j["road"] = {{"tilesBuilt", tilesBuilt}, {"tilesAlive", tilesAlive}, {"trafficSpawned", trafficSpawned},
                 {"trafficAlive", trafficAlive}, {"trafficUpset", upset.size()}};
    if (!engine.log().lines().empty()) j["log"] = engine.log().lines();

    if (o.json) {
        std::cout << j.dump(2) << "\n";
    } else {
        std::printf("scene %s, seed %llu\n", o.scene.c_str(), (unsigned long long)o.seed);
        std::printf("%lld frames, %.2f s of game time in %.2f s (%.0f frames per wall second)\n", (long long)frame,
                    engine.time().time, wall, wall > 0 ? double(frame) / wall : 0.0);
        if (outcome.is_string())
            std::printf("outcome: \"%s\" at %.2f s\n", outcome.get<std::string>().c_str(), outcomeTime);
        else
            std::printf("outcome: none\n");
        std::printf("player: %s m driven, top speed %.1f km/h\n",
                    j["player"]["distance"].dump().c_str(), topSpeed);
        std::printf("road: %d tiles built, %d alive; traffic: %d spawned, %d alive, %zu upset\n", tilesBuilt,
                    tilesAlive, trafficSpawned, trafficAlive, upset.size());
        std::printf("scene loads:");
        for (auto& l : engine.sceneLoads()) std::printf(" %s at %s s;", l.name.c_str(), fmt("%.2f", l.gameTime).c_str());
        std::printf("\nobjects alive: %zu\n", engine.scene().objectCount());
        if (!o.mapFile.empty()) std::printf("map: %s\n", o.mapFile.c_str());
    }
    return 0;
}

}  // namespace rv

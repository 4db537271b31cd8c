// The headless runner: plays a scene at a fixed 60 frames per second of game time, as fast as the
// machine allows, driven by the autopilot, a replay, scripted input and calls, or nothing. It
// knows no game type: what it prints comes from the engine's run report, which the game's own
// components write, in whichever scene the run has reached.
#include "app/run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "app/cli.h"
#include "app/replay.h"
#include "app/run_map.h"
#include "app/run_options.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "vehicles/autopilot.h"

namespace rv {

namespace {

using cli::UsageError;

// Applies "OBJECT:COMPONENT.FIELD=VALUE" to the live scene.
void applySet(Engine& e, const std::string& assignment) {
    // Splits at the first '=', so the value may contain more of them: `A:B.c=x=y` sets c to "x=y".
    auto eq = assignment.find('=');
    if (eq == std::string::npos)
        throw UsageError("--set: expected OBJECT:COMPONENT.FIELD=VALUE, got \"" + assignment + "\"");
    MemberName n = parseMemberName("--set", assignment.substr(0, eq), "OBJECT:COMPONENT.FIELD=VALUE");
    std::string value = assignment.substr(eq + 1);
    GameObject* o = e.scene().find(n.object);
    if (!o) throw UsageError("--set " + assignment + ": no object \"" + n.object + "\" in scene " + e.scene().name());
    Component* c = o->getComponent(n.component);
    if (!c) throw UsageError("--set " + assignment + ": " + n.object + " has no component " + n.component);
    const FieldDesc* f = c->type().field(n.member);
    if (!f) throw UsageError("--set " + assignment + ": " + n.component + " has no field " + n.member);
    json j;
    // JSON is tried first, so 3, true and [1,2] keep their types, and a bare word that fails to
    // parse becomes a string. Text that is itself valid JSON, such as 12, needs its own quotes to
    // arrive as a string.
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

// The component a scripted name points at in the current scene, or null while it is not there.
Component* findComponent(Engine& e, const MemberName& n) {
    // Quiet, unlike applySet and applyCall: a --report target may appear only in a later frame or
    // scene, so its absence is judged once the run is over.
    GameObject* o = e.scene().find(n.object);
    return o ? o->getComponent(n.component) : nullptr;
}

// Calls "OBJECT:COMPONENT.OPERATION(ARG)" now; a name or argument that does not fit stops the run.
void applyCall(Engine& e, const RunOptions::Call& call) {
    const std::string shown = "--call " + call.name.text();
    GameObject* o = e.scene().find(call.name.object);
    if (!o) throw UsageError(shown + ": no object \"" + call.name.object + "\" in scene " + e.scene().name());
    Component* c = o->getComponent(call.name.component);
    if (!c) throw UsageError(shown + ": " + call.name.object + " has no component " + call.name.component);
    const OperationDesc* op = c->type().operation(call.name.member);
    if (!op) {
        // Lists the operations that do exist, so a misspelt name can be corrected from the
        // message.
        std::string known;
        for (auto& d : c->type().operations) known += (known.empty() ? "" : ", ") + d.name;
        throw UsageError(shown + ": " + call.name.component + " has no operation " + call.name.member + " (it has: " +
                         (known.empty() ? "none" : known) + ")");
    }
    OpArg arg;
    // The conditional yields a temporary string, which the reference keeps alive to the end of the
    // function. Without an argument the text is empty.
    const std::string& text = call.argument ? *call.argument : std::string();
    // The kinds are 0 no argument, 1 int, 2 float, 3 text and 4 the name of an object, looked up
    // in the scene at the moment of the call.
    switch (op->argKind) {
        case 0:
            if (call.argument) throw UsageError(shown + ": " + call.name.member + " takes no argument");
            break;
        case 1: arg = int(cli::toInt(shown, text, INT32_MIN, INT32_MAX)); break;
        // The bounds lie just inside the range of float, so the narrowing cannot overflow.
        case 2: arg = float(cli::toNumber(shown, text, -3.4e38, 3.4e38)); break;
        case 3: arg = text; break;
        case 4: {
            GameObject* target = e.scene().find(text);
            if (!target) throw UsageError(shown + ": no object \"" + text + "\" for the argument");
            arg = Ref<GameObject>(target);
            break;
        }
        default: break;
    }
    c->callOperation(call.name.member, arg);
}

// The newest live car the report follows as the player's.
GameObject* followedPlayer(Engine& e, uint64_t* id) {
    // Searches from the newest track backwards and skips those whose object is gone. `id` lets the
    // caller tell a new car from the same one; 0 means there is none.
    auto& tracks = e.report().tracks();
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        if (it->kind == "player" && it->object) {
            *id = it->id;
            return it->object.get();
        }
    *id = 0;
    return nullptr;
}

// Writes 12.0 as 12 and leaves 12.5 alone. The bound stays below 2^53, up to which a double holds
// every whole number, and keeps infinities away from the integer cast.
json counterValue(double v) {
    return v == std::floor(v) && std::fabs(v) < 9e15 ? json(int64_t(v)) : json(v);
}

}  // namespace

int listScenes(int argc, char** argv) {
    std::string assets;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // A trailing --assets without a folder fails the bounds test and ends in the usage error.
        if (a == "--assets" && i + 1 < argc) assets = argv[++i];
        else throw UsageError("usage: rovantis scenes [--assets DIR]");
    }
    Resources res(cli::assetsFolder(assets));
    Content content(res);
    for (auto& n : content.sceneNames()) std::printf("%s\n", n.c_str());
    return 0;
}

int runHeadless(int argc, char** argv) {
    RunOptions o = parseRunOptions(argc, argv);
    std::optional<Replay> replay;
    // Read before the engine is configured, because the file decides scene, seed and frame length.
    if (o.driver == RunOptions::Replay) {
        std::ifstream in(o.replayFile, std::ios::binary);
        if (!in) throw UsageError("--replay: cannot read " + o.replayFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string err;
        replay = parseReplay(text, &err);
        if (!replay) throw UsageError(o.replayFile + ": " + err);
        // Naming the scene beside --replay is optional, but it has to agree with the file, since
        // the inputs fit only the scene they were recorded in.
        if (!o.scene.empty() && o.scene != replay->scene)
            throw UsageError("--replay: the file was recorded in " + replay->scene + ", not " + o.scene);
        o.scene = replay->scene;
        o.seed = replay->seed;
        // A negative value means the option was not given. An explicit --frames or --seconds
        // therefore wins over the recorded length; past the last change the cursor goes on
        // returning the final state.
        if (o.frames < 0 && o.seconds < 0) o.frames = replay->frames;
    }
    const float dt = replay ? replay->dt : 1.0f / 60.0f;

    EngineConfig cfg;
    cfg.assets = cli::assetsFolder(o.assets);
    cfg.prefsFolder = o.prefs;
    cfg.seed = o.seed;
    cfg.screenWidth = o.width;
    cfg.screenHeight = o.height;
    cfg.drawsFrames = false;  // headless: nothing is drawn
    Engine engine(cfg);
    // The services are in place before the first scene's components ask for them.
    if (auto ads = SimulatedAdSettings::parse(o.ads, nullptr))
        engine.services().setAds(std::make_unique<SimulatedAdService>(o.seed, *ads));
    // Two words choose a simulated answer; anything else is taken as the address that a real probe
    // asks.
    if (o.net == "online" || o.net == "offline") {
        engine.services().setHttp(std::make_unique<SimulatedHttpProbe>(o.net == "online"));
    } else {
        engine.services().setHttp(std::make_unique<CurlHttpProbe>(o.netTimeout));
        engine.services().probeUrl = o.net;
    }
    try {
        engine.loadSceneNow(o.scene);
    } catch (const ContentError& e) {
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return 2;
    }
    // Needs the loaded scene's components, so it follows loadSceneNow. It runs once, before the
    // first frame, and is not repeated when another scene loads.
    for (auto& s : o.sets) applySet(engine, s);

    Autopilot autopilot;
    // A new driver for every scene, as a fresh process would bring: what it remembers of a drive
    // (a pass under way, time spent stuck) belongs to that drive.
    size_t pilotLoads = engine.sceneLoads().size();
    Replay recording;
    recording.scene = o.scene;
    recording.seed = o.seed;
    recording.dt = dt;
    std::optional<InputState> lastRecorded;
    std::optional<ReplayCursor> replayed;
    // The cursor keeps a pointer to `*replay`, which must outlive it and stay unmoved.
    if (replay) replayed.emplace(*replay);
    // Raised only after engine.frame returns, so inside the hook below it is the zero-based number
    // of the frame about to be played, as the replay format counts.
    int64_t frame = 0;
    // Runs ahead of each frame in a fixed order: driver, scripted inputs, time scales, calls,
    // recording. It captures this function's locals by reference, so frames may be played only
    // while they live.
    engine.beforeFrame = [&](Engine& e) {
        Input& in = e.input();
        double now = e.time().time;  // game time at the end of the previous frame
        // A replay sets the whole input state, so the autopilot and scripted inputs are left out;
        // time scales and calls still apply.
        if (replay) {
            applyInput(in, replayed->at(frame));
        } else {
            if (o.driver == RunOptions::Autopilot) {
                if (e.sceneLoads().size() != pilotLoads) {
                    pilotLoads = e.sceneLoads().size();
                    autopilot = Autopilot();
                }
                autopilot.drive(e);
            }
            // A scripted press lasts one frame: the first pass at or after its time sets `fired`,
            // the next one releases it. The 1e-9 allows for summed frame times landing a hair
            // below the requested moment, which would delay the press by a frame.
            for (auto& s : o.inputs) {
                if (s.fired && !s.released) {
                    if (s.click) in.setButton(0, false);
                    else in.setKey(s.key, false);
                    s.released = true;
                } else if (!s.fired && now + 1e-9 >= s.at) {
                    if (s.click) {
                        // The pointer moves before the button goes down, so the click lands on its
                        // target.
                        in.setPointerPosition(s.pointer);
                        in.setButton(0, true);
                    } else {
                        in.setKey(s.key, true);
                    }
                    s.fired = true;
                }
            }
        }
        for (auto& t : o.timeScales)
            if (!t.fired && now + 1e-9 >= t.at) {
                e.time().timeScale = t.scale;
                t.fired = true;
            }
        for (auto& c : o.calls)
            if (!c.fired && now + 1e-9 >= c.at) {
                // Marked first, so a call counts as used even if applyCall throws.
                c.fired = true;
                applyCall(e, c);
            }
        if (!o.recordFile.empty()) {
            // Taken last, after the driver and the scripted inputs have had their say, so the
            // recording holds what the frame really sees. `lastRecorded` starts empty, which
            // forces an entry on frame 0; later entries appear only on a difference.
            InputState st = captureInput(in);
            if (!lastRecorded || !(*lastRecorded == st)) recording.changes.push_back({frame, st});
            lastRecorded = st;
        }
    };

    // The progress line redraws itself with carriage returns, so it is shown only when stderr is a
    // terminal.
    const bool progress = !o.quiet && isatty(2);
    // Game seconds. With --seconds that value holds; with a frame count alone, 1e18 stands for no
    // time limit; with neither, the run stops at 120.
    const double limit = o.seconds > 0 ? o.seconds : (o.frames > 0 ? 1e18 : 120.0);
    RunMap map;
    double topSpeed = 0, ownDistance = 0;
    uint64_t playerTrack = 0;
    std::optional<Vec3> lastPlayer;
    double rescuesSeen = 0;  // a frame in which the car was put back on the road is no driving
    // An empty optional means the component was never found, which is different from a field that
    // was read as JSON null.
    std::vector<std::optional<json>> reported(o.reports.size());
    auto wallStart = std::chrono::steady_clock::now();
    auto lastProgress = wallStart;
    // Counted after the first load, so only later ones register as leaving the opening scene.
    size_t loadsSeen = engine.sceneLoads().size();
    double leftAt = -1;
    RunReport& report = engine.report();

    while (true) {
        // Tested before playing, so a count of 10 plays frames 0 to 9. If a time limit is set too,
        // whichever comes first ends the run.
        if (o.frames > 0 && frame >= o.frames) break;
        if (engine.time().time + 1e-9 >= limit) break;
        // Without explicit limits the run ends one game second after the first scene change, which
        // leaves the new scene some time to show what it does.
        if (o.frames < 0 && o.seconds < 0 && leftAt >= 0 && engine.time().time >= leftAt + 1.0) break;
        engine.frame(dt);
        ++frame;
        if (engine.sceneLoads().size() != loadsSeen) {
            loadsSeen = engine.sceneLoads().size();
            if (leftAt < 0) leftAt = engine.time().time;
        }
        // The player's car, in whichever scene it now is; a new car starts a new measurement.
        uint64_t id = 0;
        const double rescues = report.counter("player.rescues");
        const bool jumped = rescues != rescuesSeen;
        rescuesSeen = rescues;
        if (GameObject* p = followedPlayer(engine, &id)) {
            Vec3 pos = p->transform().position();
            // Forgetting the old position keeps the leap to a new car or a rescue spot out of the
            // distance; measuring resumes from the new position on the next frame.
            if (id != playerTrack || jumped) lastPlayer.reset();
            if (lastPlayer) ownDistance += double(Vec3::distance(pos, *lastPlayer));
            lastPlayer = pos;
            if (auto* rb = p->getComponent<RigidBody>(); rb && !jumped)
                topSpeed = std::max(topSpeed, double(math::speedKmh(rb->speed())));
        }
        // Becomes 0 while there is no car, so a car that appears later always counts as new.
        playerTrack = id;
        if (!o.mapFile.empty()) map.sample(engine, frame);
        // Overwrites the value each frame, so the report shows the last one read while the
        // component existed, even if its scene has since gone.
        for (size_t i = 0; i < o.reports.size(); ++i) {
            Component* c = findComponent(engine, o.reports[i]);
            if (!c) continue;
            const FieldDesc* f = c->type().field(o.reports[i].member);
            // Once the component is there, a field its type lacks can never turn up, so the run
            // stops at once.
            if (!f) throw UsageError("--report " + o.reports[i].text() + ": " + o.reports[i].component + " has no field " +
                                     o.reports[i].member);
            reported[i] = f->get ? f->get(c) : json();
        }
        if (progress) {
            auto now = std::chrono::steady_clock::now();
            // Redraws at most five times per wall second, however fast the frames go by.
            if (now - lastProgress > std::chrono::milliseconds(200)) {
                lastProgress = now;
                double speed = 0;
                if (GameObject* p = followedPlayer(engine, &id))
                    if (auto* rb = p->getComponent<RigidBody>()) speed = math::speedKmh(rb->speed());
                std::fprintf(stderr, "\r  %s  t=%7.1f s  %7.0f m  %6.1f km/h  %5.0f tiles ", engine.scene().name().c_str(),
                             engine.time().time, report.counter("player.distance", ownDistance), speed,
                             report.counter("road.tilesBuilt"));
                std::fflush(stderr);
            }
        }
    }
    // Pads an empty string to 100 spaces to wipe the progress line, then returns to its start.
    if (progress) std::fprintf(stderr, "\r%100s\r", "");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // Comes before the aliveAtLastSceneEnd counts below, so that the scene still running at the
    // stop is included as an ended one.
    report.sceneEnding();

    // Throws before any replay, map or summary is written. Past this loop every entry of
    // `reported` holds a value, which the dereferences below depend on.
    for (size_t i = 0; i < o.reports.size(); ++i)
        if (!reported[i])
            throw UsageError("--report " + o.reports[i].text() + ": no such object and component in any scene of the run");

    if (!o.recordFile.empty()) {
        // Known only now. The highest recorded change is on frame - 1, which meets parseReplay's
        // rule that changes lie before the last frame.
        recording.frames = frame;
        std::ofstream out(o.recordFile, std::ios::binary);
        out << formatReplay(recording);
        // A stream that failed to open stays failed, so this one test covers opening as well as
        // writing.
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

    const RunReport::Outcome* first = report.outcomes().empty() ? nullptr : &report.outcomes().front();
    // The game's own counter is preferred; without it the distance measured above is cut to whole
    // metres, 812.9 becoming 812.
    json distance = report.has("player.distance") ? counterValue(report.counter("player.distance"))
                                                  : json(int64_t(ownDistance));
    const int tilesBuilt = int(report.counter("road.tilesBuilt")), trafficSpawned = int(report.counter("road.trafficSpawned"));
    const int tilesAlive = report.aliveAtLastSceneEnd("road"), trafficAlive = report.aliveAtLastSceneEnd("traffic");
    const int upset = int(report.counter("traffic.upset"));

    json j;
    j["scene"] = o.scene;
    j["seed"] = o.seed;
    j["frames"] = frame;
    j["gameSeconds"] = engine.time().time;
    j["wallSeconds"] = wall;
    j["framesPerWallSecond"] = wall > 0 ? double(frame) / wall : 0.0;
    // A run without an outcome still has both keys, as null, so readers of the JSON need not test
    // for them.
    j["outcome"] = first ? json(first->text) : json();
    j["outcomeTime"] = first ? json(first->time) : json();
    json outcomes = json::array();
    for (auto& oc : report.outcomes()) outcomes.push_back({{"text", oc.text}, {"time", oc.time}, {"scene", oc.scene}});
    j["outcomes"] = outcomes;
    json loads = json::array();
    for (auto& l : engine.sceneLoads()) loads.push_back({{"name", l.name}, {"gameTime", l.gameTime}, {"seed", l.seed}});
    j["sceneLoads"] = loads;
    j["objectsAlive"] = engine.scene().objectCount();
    j["player"] = {{"distance", distance}, {"topSpeedKmh", topSpeed}};
    j["road"] = {{"tilesBuilt", tilesBuilt}, {"tilesAlive", tilesAlive}, {"trafficSpawned", trafficSpawned},
                 {"trafficAlive", trafficAlive}, {"trafficUpset", upset}};
    json counters = json::object();
    for (auto& [name, v] : report.counters()) counters[name] = counterValue(v);
    j["counters"] = counters;
    json events = json::array();
    for (auto& ev : report.events()) {
        json e = {{"time", ev.time}, {"object", ev.object}, {"component", ev.component}, {"event", ev.event}};
        if (!ev.detail.empty()) e["detail"] = ev.detail;
        events.push_back(e);
    }
    j["events"] = events;
    if (!o.reports.empty()) {
        json r = json::object();
        for (size_t i = 0; i < o.reports.size(); ++i) r[o.reports[i].text()] = *reported[i];
        j["report"] = r;
    }
    j["errors"] = engine.log().errors();
    if (!engine.log().lines().empty()) j["log"] = engine.log().lines();

    // Returns before the text summary, so the JSON document is the only thing this part prints to
    // stdout.
    if (o.json) {
        std::cout << j.dump(2) << "\n";
        return 0;
    }
    std::printf("scene %s, seed %llu\n", o.scene.c_str(), (unsigned long long)o.seed);
    std::printf("%lld frames, %.2f s of game time in %.2f s (%.0f frames per wall second)\n", (long long)frame,
                engine.time().time, wall, wall > 0 ? double(frame) / wall : 0.0);
    if (first)
        std::printf("outcome: \"%s\" at %.2f s\n", first->text.c_str(), first->time);
    else
        std::printf("outcome: none\n");
    // Starts at 1 because the first outcome has its own line above; with none or one the loop does
    // not run.
    for (size_t i = 1; i < report.outcomes().size(); ++i)
        std::printf("then: \"%s\" at %.2f s in %s\n", report.outcomes()[i].text.c_str(), report.outcomes()[i].time,
                    report.outcomes()[i].scene.c_str());
    std::printf("player: %s m driven, top speed %.1f km/h\n", distance.dump().c_str(), topSpeed);
    std::printf("road: %d tiles built, %d alive; traffic: %d spawned, %d alive, %d upset\n", tilesBuilt, tilesAlive,
                trafficSpawned, trafficAlive, upset);
    std::printf("scene loads:");
    for (auto& l : engine.sceneLoads()) std::printf(" %s at %.2f s;", l.name.c_str(), l.gameTime);
    std::printf("\nobjects alive: %zu\n", engine.scene().objectCount());
    if (!report.events().empty()) {
        std::printf("events: %zu", report.events().size());
        size_t shown = 0;
        for (auto& ev : report.events()) {
            // Compares before incrementing, so five events are printed and a sixth turns into the
            // dots. By the printf below `shown` is already raised, hence 1 marks the first event
            // and its colon.
            if (shown++ == 5) {
                std::printf(" ...");
                break;
            }
            std::string who = ev.object.empty() ? ev.event : ev.object + " " + ev.event;
            std::printf("%s %s at %.2f s", shown == 1 ? ":" : ";", who.c_str(), ev.time);
        }
        std::printf("\n");
    }
    for (size_t i = 0; i < o.reports.size(); ++i)
        std::printf("report: %s = %s\n", o.reports[i].text().c_str(), reported[i]->dump().c_str());
    if (!engine.log().errors().empty()) std::printf("errors: %zu (listed above)\n", engine.log().errors().size());
    if (!o.mapFile.empty()) std::printf("map: %s\n", o.mapFile.c_str());
    return 0;
}

}  // namespace rv

// The headless runner: plays a scene at a fixed 60 frames per second of game time, as fast as the
// machine allows, driven by the autopilot, a replay, scripted input and calls, or nothing. It
// knows no game type: what it prints comes from the engine's run report, which the game's own
// components write, in whichever scene the run has reached.
#include "app/object_lookup.h"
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
#include "app/drives.h"
#include "app/replay.h"
#include "app/run_map.h"
#include "app/run_options.h"
#include "app/screen_report.h"
#include "app/session.h"
#include "board/content_hash.h"
#include "platform/engine.h"
#include "platform/output_file.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "vehicles/autopilot.h"

namespace rv {

namespace {

using cli::UsageError;

// Applies "OBJECT:COMPONENT.FIELD=VALUE" to the live scene.
void applySet(Engine& e, const std::string& assignment) {
    // Split at the first '=', so the value itself may contain more of them.
    auto eq = assignment.find('=');
    if (eq == std::string::npos)
        throw UsageError("--set: expected OBJECT:COMPONENT.FIELD=VALUE, got \"" + assignment + "\"");
    MemberName n = parseMemberName("--set", assignment.substr(0, eq), "OBJECT:COMPONENT.FIELD=VALUE");
    std::string value = assignment.substr(eq + 1);
    GameObject* o = e.scene().find(n.object);
    if (!o) throw UsageError("--set " + assignment + ": " + noObjectMessage(e.scene(), n.object, n.component));
    Component* c = o->getComponent(n.component);
    if (!c) throw UsageError("--set " + assignment + ": " + n.object + " has no component " + n.component);
    const FieldDesc* f = c->type().field(n.member);
    if (!f) throw UsageError("--set " + assignment + ": " + n.component + " has no field " + n.member);
    json j;
    // The value is read as JSON first: 3 becomes a number and true a boolean, while a bare word
    // fails to parse and is kept as a string. Text that looks like a number has to come in JSON
    // quotes to stay text.
    try {
        j = json::parse(value);
    } catch (...) {
        j = value;  // plain text
    }
    // The context carries the whole assignment as its place name. A value the field refuses is
    // turned from a ContentError into a UsageError, like the other mistakes in a --set.
    ReadCtx ctx{"--set " + assignment, "", &e.content(), nullptr};
    try {
        f->read(c, j, ctx);
    } catch (const ContentError& err) {
        throw UsageError(std::string(err.what()));
    }
}

// The component a scripted name points at in the current scene, or null while it is not there.
Component* findComponent(Engine& e, const MemberName& n) {
    GameObject* o = e.scene().find(n.object);
    return o ? o->getComponent(n.component) : nullptr;
}

// Calls "OBJECT:COMPONENT.OPERATION(ARG)" now; a name or argument that does not fit stops the run.
void applyCall(Engine& e, const RunOptions::Call& call) {
    const std::string shown = "--call " + call.name.text();
    GameObject* o = e.scene().find(call.name.object);
    if (!o) throw UsageError(shown + ": " + noObjectMessage(e.scene(), call.name.object, call.name.component));
    Component* c = o->getComponent(call.name.component);
    if (!c) throw UsageError(shown + ": " + call.name.object + " has no component " + call.name.component);
    const OperationDesc* op = c->type().operation(call.name.member);
    if (!op) {
        // The message lists the operations the component does have, so a misspelt name can be
        // corrected from the output alone.
        std::string known;
        for (auto& d : c->type().operations) known += (known.empty() ? "" : ", ") + d.name;
        throw UsageError(shown + ": " + call.name.component + " has no operation " + call.name.member + " (it has: " +
                         (known.empty() ? "none" : known) + ")");
    }
    OpArg arg;
    // A missing argument becomes empty text, which the conversions below then receive;
    // call.argument itself still tells "not given" from "given but empty", which kind 0 relies on.
    // The reference keeps the temporary string alive to the end of the function.
    const std::string& text = call.argument ? *call.argument : std::string();
    // argKind decides how the text is converted: 0 takes nothing, 1 an int, 2 a float, 3 the text
    // as it is, 4 the name of an object in the current scene. The bounds given for 1 and 2 are
    // those of the narrower type, so the casts to int and float stay in range.
    switch (op->argKind) {
        case 0:
            if (call.argument) throw UsageError(shown + ": " + call.name.member + " takes no argument");
            break;
        case 1: arg = int(cli::toInt(shown, text, INT32_MIN, INT32_MAX)); break;
        case 2: arg = float(cli::toNumber(shown, text, -3.4e38, 3.4e38)); break;
        case 3: arg = text; break;
        // The object is looked up at the moment of the call, so it may be one that was created
        // during the run.
        case 4: {
            GameObject* target = e.scene().find(text);
            if (!target) throw UsageError(shown + ": the argument: " + noObjectMessage(e.scene(), text));
            arg = Ref<GameObject>(target);
            break;
        }
        default: break;
    }
    c->callOperation(call.name.member, arg);
}

json counterValue(double v) { return figureJson(v); }

// One headless run, in the order it happens: the replay read, the session opened, the first
// scene loaded and changed by --set, the frames played (each one driven first, then measured),
// the files written, the summary printed.
class HeadlessRun {
  public:
    explicit HeadlessRun(RunOptions options) : o_(std::move(options)) {}
    // Returns the exit code: 0 when done, 1 when an output file could not be written, 2 when the
    // first scene did not load. Wrong options and names leave as a UsageError instead.
    int run();

  private:
    void readReplay();
    SessionOptions sessionOptions() const;
    // With --audio-out the mix is rendered as the run goes; without it nothing is mixed.
    void listenIn();
    bool loadFirstScene();
    // Before each frame: who drives, scripted input, time-scale changes, calls, the recording.
    void beforeFrame(Engine& e);
    void driveWithAutopilot(Engine& e);
    void pressScriptedInput(Input& in, double now);
    void applyTimedChanges(Engine& e, double now);
    void recordInput(Input& in);
    // The frames, until the run's length is reached.
    void playFrames();
    bool runOver() const;
    // After each frame: the player's own distance and top speed, the map, the reported fields.
    void measure();
    void measurePlayer();
    void readReports();
    void showProgress();
    // After the last frame.
    void checkReports() const;
    int writeFiles();
    bool writeSound();
    json summary() const;
    void printSummary(const json& j) const;

    // A copy that the run changes: readReplay() fills in scene, seed and length, and the scripted
    // inputs, time scales and calls keep their fired flags in it.
    RunOptions o_;
    // replayed_ points into this value, so it must not be replaced or reset once the cursor has
    // been made.
    std::optional<Replay> replay_;
    // Seconds per frame; a replay brings its own.
    float dt_ = 1.0f / 60.0f;
    std::unique_ptr<Engine> engine_;
    RecordedSound* recorded_ = nullptr;  // owned by the engine's services

    // Driving.
    Autopilot autopilot_;
    // A new driver for every scene, as a fresh process would bring: what it remembers of a drive
    // (a pass under way, time spent stuck) belongs to that drive.
    size_t pilotLoads_ = 0;
    Replay recording_;
    std::optional<InputState> lastRecorded_;
    std::optional<ReplayCursor> replayed_;
    // Frames finished so far. While beforeFrame() runs it is therefore the 0-based index of the
    // frame about to be played, the numbering that replays use.
    int64_t frame_ = 0;

    // Measuring.
    bool progress_ = false;
    double limit_ = 120;
    // Frames in a row on which game time stood still (time scale 0): a frozen clock still meets a
    // bound, as many frames as the run's length takes at scale 1.
    int64_t frozenFrames_ = 0;
    RunMap map_;
    double topSpeed_ = 0, ownDistance_ = 0;
    // The track id of the car measured last; 0 stands for no player.
    uint64_t playerTrack_ = 0;
    std::optional<Vec3> lastPlayer_;
    double rescuesSeen_ = 0;  // a frame in which the car was put back on the road is no driving
    // One entry for each --report, in the same order: the latest value read, or nothing while its
    // component has not been found.
    std::vector<std::optional<json>> reported_;
    std::chrono::steady_clock::time_point lastProgress_;
    size_t loadsSeen_ = 0;
    // Game time at which the first later scene load was noticed; -1 while the run is still in its
    // first scene.
    double leftAt_ = -1;
    double wall_ = 0;
    DriveLog drives_;
    std::string declaredWin_;  // the first scene's winning outcome
};

// Runs before the session is opened, because the seed it takes from the file goes into the
// session's options. Without the replay driver it leaves everything as it was.
void HeadlessRun::readReplay() {
    if (o_.driver != RunOptions::Replay) return;
    std::string err;
    replay_ = readReplayFile(o_.replayFile, &err);
    if (!replay_) throw UsageError("--replay: " + err);
    // A scene may be named along with a replay, but only the one it was recorded in; the recorded
    // inputs would mean nothing elsewhere.
    if (!o_.scene.empty() && o_.scene != replay_->scene)
        throw UsageError("--replay: the file was recorded in " + replay_->scene + ", not " + o_.scene);
    o_.scene = replay_->scene;
    o_.seed = replay_->seed;
    // A negative length means none was given. A length in frames or seconds outranks the replay's
    // own, so a long replay can be played in part.
    if (o_.frames < 0 && o_.seconds < 0) o_.frames = replay_->frames;
    // The recorded inputs are tied to frame numbers, so the frames must be as long as they were in
    // the recording for the run to come out the same.
    dt_ = replay_->dt;
}

SessionOptions HeadlessRun::sessionOptions() const {
    SessionOptions s;
    s.assets = o_.assets;
    s.prefsFolder = o_.prefs;
    s.seed = o_.seed;
    s.width = o_.width;
    s.height = o_.height;
    s.dpi = o_.dpi;
    s.drawsFrames = false;  // headless: nothing is drawn
    s.ads = o_.ads;
    s.net = o_.net;
    return s;
}

// Called before the first scene is loaded, so the recorder is already in place while the scene
// starts.
void HeadlessRun::listenIn() {
    if (o_.audioFile.empty()) return;
    auto sound = std::make_unique<RecordedSound>(o_.audioRate);
    // The plain pointer is taken before ownership moves to the services, as `sound` is empty
    // afterwards. It also serves as the flag for whether sound is being recorded.
    recorded_ = sound.get();
    engine_->services().setSound(std::move(sound));
}

bool HeadlessRun::loadFirstScene() {
    // A scene's last frame counts as each drive's own figures count it: a load replaces the
    // scene before measure() looks.
    auto before = std::move(engine_->beforeSceneReplace);
    // A hook that was already set is kept and called first, so adding the measurement does not cut
    // off whatever relied on it.
    engine_->beforeSceneReplace = [this, before](Engine& e) {
        if (before) before(e);
        measurePlayer();
    };
    drives_.attach(*engine_);
    try {
        engine_->loadSceneNow(o_.scene);
    } catch (const ContentError& e) {
        std::fprintf(stderr, "rovantis: %s\n", e.what());
        return false;
    }
    // The assignments need live objects, so they follow the load, and they apply to this first
    // scene alone: a later load does not repeat them.
    for (auto& s : o_.sets) applySet(*engine_, s);
    // Read now, since the summary reports what the first scene declared, even when the run ends in
    // another one.
    declaredWin_ = engine_->report().winningOutcome();
    return true;
}

// A replay stands in for both the autopilot and the scripted input, while time scales and calls
// apply in either case. The recording comes last so that it captures the input exactly as the
// frame will see it.
void HeadlessRun::beforeFrame(Engine& e) {
    Input& in = e.input();
    const double now = e.time().time;  // game time at the end of the previous frame
    if (replay_) {
        applyInput(in, replayed_->at(frame_));
    } else {
        if (o_.driver == RunOptions::Autopilot) driveWithAutopilot(e);
        pressScriptedInput(in, now);
    }
    applyTimedChanges(e, now);
    if (!o_.recordFile.empty()) recordInput(in);
}

void HeadlessRun::driveWithAutopilot(Engine& e) {
    // The number of loads is compared rather than the scene's name, so restarting the same scene
    // also brings a new driver. run() sets the starting count after the first load.
    if (e.sceneLoads().size() != pilotLoads_) {
        pilotLoads_ = e.sceneLoads().size();
        autopilot_ = Autopilot();
    }
    autopilot_.drive(e);
}

// Clicks and key taps: down when due, up on the next frame.
void HeadlessRun::pressScriptedInput(Input& in, double now) {
    for (auto& s : o_.inputs) {
        // The release is tested before the press, so an entry pressed in this pass is let go in
        // the next one and stays down for one whole frame. Once both flags are set, the entry is
        // done.
        if (s.fired && !s.released) {
            if (s.click) in.setButton(0, false);
            else in.setKey(s.key, false);
            s.released = true;
        } else if (!s.fired && now + 1e-9 >= s.at) {
            if (s.click) {
                // The pointer is moved before the button goes down, so the press lands at the
                // scripted place and not where the pointer was before.
                in.setPointerPosition(s.pointer);
                in.setButton(0, true);
            } else {
                in.setKey(s.key, true);
            }
            s.fired = true;
        }
    }
}

void HeadlessRun::applyTimedChanges(Engine& e, double now) {
    // The 1e-9 absorbs rounding in the summed game time: a change due at 1 s still happens when
    // the clock reads 0.9999999995, instead of a frame late. Scales are set before calls, so a
    // call due on the same frame finds the new scale in force.
    for (auto& t : o_.timeScales)
        if (!t.fired && now + 1e-9 >= t.at) {
            e.time().timeScale = t.scale;
            t.fired = true;
        }
    for (auto& c : o_.calls)
        if (!c.fired && now + 1e-9 >= c.at) {
            c.fired = true;
            applyCall(e, c);
        }
}

void HeadlessRun::recordInput(Input& in) {
    InputState st = captureInput(in);
    // Only changes are stored, with the first frame always among them: a key pressed on frame 120
    // and let go on 121 adds two entries, and the frames after that add none until the input
    // differs again.
    if (!lastRecorded_ || !(*lastRecorded_ == st)) recording_.changes.push_back({frame_, st});
    lastRecorded_ = st;
}

bool HeadlessRun::runOver() const {
    // Frames and seconds may both bound a run; whichever is reached first ends it.
    if (o_.frames > 0 && frame_ >= o_.frames) return true;
    if (engine_->time().time + 1e-9 >= limit_) return true;
    // At 60 frames a second and a limit of 120 s, this ends the run after 7200 frozen frames in a
    // row. With a frame count it is not needed, since frames are counted whether or not the clock
    // moves.
    if (o_.frames < 0 && double(frozenFrames_) * dt_ >= limit_) return true;
    // With no length given, the run ends 1 s after it leaves its first scene.
    return o_.frames < 0 && o_.seconds < 0 && leftAt_ >= 0 && engine_->time().time >= leftAt_ + 1.0;
}

void HeadlessRun::playFrames() {
    // The progress line goes to stderr, and only when that is a terminal, so a redirected log is
    // not filled with carriage returns.
    progress_ = !o_.quiet && isatty(2);
    // Given seconds set the limit. With a frame count alone the limit is 1e18 s, which in effect
    // leaves the count to decide; with neither it is 120 s.
    limit_ = o_.seconds > 0 ? o_.seconds : (o_.frames > 0 ? 1e18 : 120.0);
    reported_.assign(o_.reports.size(), std::nullopt);
    const auto wallStart = std::chrono::steady_clock::now();
    lastProgress_ = wallStart;
    // The loads so far are the starting point, so the first scene's own load is not taken for
    // leaving it.
    loadsSeen_ = engine_->sceneLoads().size();
    while (!runOver()) {
        const double before = engine_->time().time;
        engine_->frame(dt_);
        ++frame_;
        // Exact equality is meant: a slow time scale still moves the clock a little and starts the
        // count again from 0.
        frozenFrames_ = engine_->time().time == before ? frozenFrames_ + 1 : 0;
        // The sound advances by the frame's length, not by game time, so it keeps pace with the
        // frames while the time scale slows or stops the game.
        if (recorded_) recorded_->advance(dt_);
        measure();
        if (progress_) showProgress();
    }
    // Overwrites the progress line with 100 blanks and returns to its start, so the next output
    // begins on an empty line.
    if (progress_) std::fprintf(stderr, "\r%100s\r", "");
    if (o_.frames < 0 && double(frozenFrames_) * dt_ >= limit_) {
        char at[96];
        std::snprintf(at, sizeof at, " frames (time scale 0); the run ended there, at %.2f s of game time",
                      engine_->time().time);
        engine_->log().warn("game time stood still for " + std::to_string(frozenFrames_) + at);
    }
    wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // No load follows the last scene, so its end is reported here. It has to happen before
    // summary(), which reads the tiles and traffic alive at the last scene end.
    engine_->report().sceneEnding();
    drives_.finish(*engine_);
}

void HeadlessRun::measure() {
    if (engine_->sceneLoads().size() != loadsSeen_) {
        loadsSeen_ = engine_->sceneLoads().size();
        // Only the first change of scene is kept: a run without a given length ends 1 s after
        // that, however many scenes follow.
        if (leftAt_ < 0) leftAt_ = engine_->time().time;
    }
    measurePlayer();
    drives_.afterFrame(*engine_);
    if (!o_.mapFile.empty()) map_.sample(*engine_, frame_);
    readReports();
}

// The player's car, in whichever scene it now is; a new car starts a new measurement.
void HeadlessRun::measurePlayer() {
    uint64_t id = 0;
    const double rescues = engine_->report().counter("player.rescues");
    const bool jumped = rescues != rescuesSeen_;
    rescuesSeen_ = rescues;
    if (GameObject* p = followedPlayer(*engine_, &id)) {
        Vec3 pos = p->transform().position();
        // Forgetting the last position makes this frame a new starting point: a car rescued from
        // x=100 to x=90 adds nothing now, and the next frame is measured from 90.
        if (id != playerTrack_ || jumped) lastPlayer_.reset();
        if (lastPlayer_) ownDistance_ += double(Vec3::distance(pos, *lastPlayer_));
        lastPlayer_ = pos;
        if (auto* rb = p->getComponent<RigidBody>(); rb && !jumped)
            topSpeed_ = std::max(topSpeed_, double(math::speedKmh(rb->speed())));
    }
    playerTrack_ = id;
}

// Each frame overwrites the value read before, so the summary shows the last one seen, even when
// the object has since gone or the scene has changed.
void HeadlessRun::readReports() {
    for (size_t i = 0; i < o_.reports.size(); ++i) {
        Component* c = findComponent(*engine_, o_.reports[i]);
        if (!c) continue;
        const FieldDesc* f = c->type().field(o_.reports[i].member);
        // A missing object may still appear in a later scene and is skipped, but a component that
        // is there without the field is a mistake in the option and stops the run at once.
        if (!f)
            throw UsageError("--report " + o_.reports[i].text() + ": " + o_.reports[i].component + " has no field " +
                             o_.reports[i].member);
        // A field that cannot be read gives a JSON null, which still counts as found.
        reported_[i] = f->get ? f->get(c) : json();
    }
}

void HeadlessRun::showProgress() {
    auto now = std::chrono::steady_clock::now();
    // Drawn at most about five times a second of wall time, as the frames themselves may pass far
    // faster than a terminal can usefully show.
    if (now - lastProgress_ <= std::chrono::milliseconds(200)) return;
    lastProgress_ = now;
    double speed = 0;
    uint64_t id = 0;
    if (GameObject* p = followedPlayer(*engine_, &id))
        if (auto* rb = p->getComponent<RigidBody>()) speed = math::speedKmh(rb->speed());
    RunReport& report = engine_->report();
    std::fprintf(stderr, "\r  %s  t=%7.1f s  %7.0f m  %6.1f km/h  %5.0f tiles ", engine_->scene().name().c_str(),
                 engine_->time().time, report.counter("player.distance", ownDistance_), speed,
                 report.counter("road.tilesBuilt"));
    std::fflush(stderr);
}

// Must come before summary() and printSummary(), which read each reported value without testing
// that it is there. As it also comes before writeFiles(), a scenario that fails here leaves no
// recording, map or sound file from this run.
void HeadlessRun::checkReports() const {
    for (size_t i = 0; i < o_.reports.size(); ++i)
        if (!reported_[i])
            throw UsageError("--report " + o_.reports[i].text() + ": no such object and component in any scene of the run");
    // A call the run never reached did not happen: as wrong a scenario as a name that is not there.
    for (auto& c : o_.calls)
        if (!c.fired) {
            char when[96];
            std::snprintf(when, sizeof when, "@%g: the run ended at %.2f s of game time, before it", c.at,
                          engine_->time().time);
            throw UsageError("--call " + c.name.text() + when);
        }
}

// Stops at the first file that cannot be written, so the ones after it are not attempted and no
// summary follows.
int HeadlessRun::writeFiles() {
    if (!o_.recordFile.empty()) {
        // The length is known only now: a replay of this recording plays as many frames as the run
        // did.
        recording_.frames = frame_;
        if (OutputResult r = writeFileAtomically(o_.recordFile, formatReplay(recording_)); !r) {
            std::fprintf(stderr, "rovantis: cannot write %s\n", r.message().c_str());
            return 1;
        }
    }
    if (!o_.mapFile.empty()) {
        std::string err;
        if (!map_.write(o_.mapFile, &err)) {
            std::fprintf(stderr, "rovantis: %s\n", err.c_str());
            return 1;
        }
    }
    if (!writeSound()) return 1;
    return 0;
}

bool HeadlessRun::writeSound() {
    if (!recorded_) return true;
    std::span<const float> heard = recorded_->samples();
    // Skips the first audioFrom seconds: 2.5 s at 48000 Hz is 120000 samples. The count is capped
    // at what was recorded, because subspan() may not start beyond the end; a later start gives a
    // file without samples.
    heard = heard.subspan(std::min(heard.size(), size_t(o_.audioFrom * recorded_->sampleRate())));
    const std::vector<uint8_t> wav = encodeWav(heard, recorded_->sampleRate());
    OutputResult r = writeFileAtomically(o_.audioFile, {reinterpret_cast<const char*>(wav.data()), wav.size()});
    if (r) return true;
    std::fprintf(stderr, "rovantis: --audio-out %s\n", r.message().c_str());
    return false;
}

json HeadlessRun::summary() const {
    Engine& engine = *engine_;
    RunReport& report = engine.report();
    const RunReport::Outcome* first = report.outcomes().empty() ? nullptr : &report.outcomes().front();
    // The game's own count is preferred; without one the measured distance is cut to whole metres,
    // so 1234.9 becomes 1234.
    json distance = report.has("player.distance") ? counterValue(report.counter("player.distance"))
                                                  : json(int64_t(ownDistance_));
    json j;
    j["scene"] = o_.scene;
    j["seed"] = o_.seed;
    j["frames"] = frame_;
    j["gameSeconds"] = engine.time().time;
    j["wallSeconds"] = wall_;
    j["framesPerWallSecond"] = wall_ > 0 ? double(frame_) / wall_ : 0.0;
    // With no outcome both fields are null rather than left out, so a reader finds the same keys
    // in each summary.
    j["outcome"] = first ? json(first->text) : json();
    j["outcomeTime"] = first ? json(first->time) : json();
    j["winningOutcome"] = declaredWin_.empty() ? json() : json(declaredWin_);
    // The first outcome alone decides this. A run that first loses and wins in a later scene has
    // won = false here, though the win is still listed under outcomes and can count in totals.
    j["won"] = first && first->win;
    json outcomes = json::array();
    for (auto& oc : report.outcomes())
        outcomes.push_back({{"text", oc.text}, {"time", oc.time}, {"scene", oc.scene}, {"win", oc.win}});
    j["outcomes"] = outcomes;
    json loads = json::array();
    for (auto& l : engine.sceneLoads()) loads.push_back({{"name", l.name}, {"gameTime", l.gameTime}, {"seed", l.seed}});
    j["sceneLoads"] = loads;
    j["objectsAlive"] = engine.scene().objectCount();
    j["player"] = {{"distance", distance}, {"topSpeedKmh", topSpeed_}};
    j["road"] = {{"tilesBuilt", int(report.counter("road.tilesBuilt"))},
                 {"tilesAlive", report.aliveAtLastSceneEnd("road")},
                 {"trafficSpawned", int(report.counter("road.trafficSpawned"))},
                 {"trafficAlive", report.aliveAtLastSceneEnd("traffic")},
                 {"trafficUpset", int(report.counter("traffic.upset"))}};
    json counters = json::object();
    for (auto& [name, v] : report.counters()) counters[name] = counterValue(v);
    j["counters"] = counters;
    json drives = json::array();
    int wins = 0;
    for (const Drive& d : drives_.drives()) {
        drives.push_back(DriveLog::toJson(d));
        // A won drive adds 1, as true converts to 1.
        wins += d.won;
    }
    j["drives"] = drives;
    const Drive total = drives_.totals();
    j["totals"] = {{"drives", drives_.drives().size()},        {"wins", wins},
                   {"distance", int64_t(total.distance)},      {"topSpeedKmh", total.topSpeedKmh},
                   {"tilesBuilt", counterValue(total.tilesBuilt)}, {"trafficSpawned", counterValue(total.trafficSpawned)},
                   {"rescues", counterValue(total.rescues)}};
    json events = json::array();
    for (auto& ev : report.events()) {
        json e = {{"time", ev.time}, {"object", ev.object}, {"component", ev.component}, {"event", ev.event}};
        if (!ev.detail.empty()) e["detail"] = ev.detail;
        events.push_back(e);
    }
    j["events"] = events;
    if (!o_.reports.empty()) {
        json r = json::object();
        // Dereferenced without a test, because checkReports() has already refused a run in which a
        // value is missing.
        for (size_t i = 0; i < o_.reports.size(); ++i) r[o_.reports[i].text()] = *reported_[i];
        j["report"] = r;
    }
    j["screen"] = screenReport(engine);
    j["errors"] = engine.log().errors();
    if (!engine.log().lines().empty()) j["log"] = engine.log().lines();
    return j;
}

// The summary as text, read from the JSON one so the two say the same.
void HeadlessRun::printSummary(const json& j) const {
    Engine& engine = *engine_;
    RunReport& report = engine.report();
    const RunReport::Outcome* first = report.outcomes().empty() ? nullptr : &report.outcomes().front();
    const json& road = j["road"];
    std::printf("scene %s, seed %llu\n", o_.scene.c_str(), (unsigned long long)o_.seed);
    std::printf("%lld frames, %.2f s of game time in %.2f s (%.0f frames per wall second)\n", (long long)frame_,
                engine.time().time, wall_, wall_ > 0 ? double(frame_) / wall_ : 0.0);
    if (first)
        std::printf("outcome: \"%s\" at %.2f s%s\n", first->text.c_str(), first->time, first->win ? " (a win)" : "");
    else
        std::printf("outcome: none\n");
    for (size_t i = 1; i < report.outcomes().size(); ++i)
        std::printf("then: \"%s\" at %.2f s in %s\n", report.outcomes()[i].text.c_str(), report.outcomes()[i].time,
                    report.outcomes()[i].scene.c_str());
    // The distance is printed through dump() since it may be a whole or a fractional number, and
    // this shows it just as the JSON summary does.
    std::printf("player: %s m driven, top speed %.1f km/h\n", j["player"]["distance"].dump().c_str(), topSpeed_);
    std::printf("road: %d tiles built, %d alive; traffic: %d spawned, %d alive, %d upset\n",
                road["tilesBuilt"].get<int>(), road["tilesAlive"].get<int>(), road["trafficSpawned"].get<int>(),
                road["trafficAlive"].get<int>(), road["trafficUpset"].get<int>());
    const json& drives = j["drives"];
    for (size_t i = 0; i < drives.size(); ++i) {
        const json& d = drives[i];
        // dump() keeps the quotation marks around an outcome's text, which sets it apart from the
        // bare words "no outcome".
        std::string outcome = d["outcome"].is_string() ? d["outcome"].dump() : "no outcome";
        std::printf("drive %zu: %s, %s%s, %.2f s, %s m, top %.1f km/h, %s tiles, %s traffic, %s rescues\n", i + 1,
                    d["scene"].get<std::string>().c_str(), outcome.c_str(), d["won"].get<bool>() ? " (a win)" : "",
                    d["time"].get<double>(), d["distance"].dump().c_str(), d["topSpeedKmh"].get<double>(),
                    d["tilesBuilt"].dump().c_str(), d["trafficSpawned"].dump().c_str(), d["rescues"].dump().c_str());
    }
    if (drives.size() > 1) {
        const json& t = j["totals"];
        std::printf("totals: %zu drives, %d wins, %s m, %s tiles built, %s traffic spawned, %s rescues\n", drives.size(),
                    t["wins"].get<int>(), t["distance"].dump().c_str(), t["tilesBuilt"].dump().c_str(),
                    t["trafficSpawned"].dump().c_str(), t["rescues"].dump().c_str());
    }
    std::printf("scene loads:");
    for (auto& l : engine.sceneLoads()) std::printf(" %s at %.2f s;", l.name.c_str(), l.gameTime);
    std::printf("\nobjects alive: %zu\n", engine.scene().objectCount());
    if (!report.events().empty()) {
        std::printf("events: %zu", report.events().size());
        size_t shown = 0;
        for (auto& ev : report.events()) {
            // Five events are printed and the sixth becomes "...". The count has already gone up
            // when the separator is chosen, so the first event sees 1 and gets a colon, the later
            // ones a semicolon.
            if (shown++ == 5) {
                std::printf(" ...");
                break;
            }
            std::string who = ev.object.empty() ? ev.event : ev.object + " " + ev.event;
            std::printf("%s %s at %.2f s", shown == 1 ? ":" : ";", who.c_str(), ev.time);
        }
        std::printf("\n");
    }
    for (size_t i = 0; i < o_.reports.size(); ++i)
        std::printf("report: %s = %s\n", o_.reports[i].text().c_str(), reported_[i]->dump().c_str());
    if (!engine.log().errors().empty()) std::printf("errors: %zu (listed above)\n", engine.log().errors().size());
    if (!o_.mapFile.empty()) std::printf("map: %s\n", o_.mapFile.c_str());
    // The length printed is that of the written file: 10 s recorded from 2.5 s on gives 7.50 s,
    // and a start beyond the end gives 0 rather than a negative length.
    if (recorded_)
        std::printf("sound: %s, %.2f s at %d Hz\n", o_.audioFile.c_str(),
                    std::max(0.0, double(recorded_->samples().size()) / recorded_->sampleRate() - o_.audioFrom),
                    recorded_->sampleRate());
}

int HeadlessRun::run() {
    readReplay();
    engine_ = openSession(sessionOptions());
    listenIn();
    if (!loadFirstScene()) return 2;
    // Counting the first load here keeps the autopilot from being replaced on its first frame.
    pilotLoads_ = engine_->sceneLoads().size();
    recording_.scene = o_.scene;
    recording_.seed = o_.seed;
    recording_.dt = dt_;
    // Without a hash the content stays empty, which the replay format reads as unknown.
    if (auto h = board::contentHash(engine_->config().assets, o_.scene)) recording_.content = *h;
    if (replay_) {
        replayed_.emplace(*replay_);
        // Done after the load, on the input of the new scene, and before the first frame, so what
        // was already held is not taken for a fresh press.
        startReplayInput(engine_->input(), *replay_);
    }
    // Set only after the first scene has loaded, so frame_ 0 is the first frame played in it.
    engine_->beforeFrame = [this](Engine& e) { beforeFrame(e); };

    playFrames();
    checkReports();
    if (int rc = writeFiles(); rc != 0) return rc;

    const json j = summary();
    if (o_.json) std::cout << j.dump(2) << "\n";
    else printSummary(j);
    return 0;
}

}  // namespace

int runHeadless(int argc, char** argv) {
    HeadlessRun run(parseRunOptions(argc, argv));
    return run.run();
}


// The arguments start at index 0, so the command's own name must already have been taken off. An
// --assets with no folder after it falls through to the usage error, and of several the last one
// counts.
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

}  // namespace rv

/*
 * Replays and recordings both run through a headless session whose beforeFrame hook sets the input
 * just before the engine steps. Playback feeds the recorded states through a ReplayCursor and
 * measures the player after each step; recording lets the autopilot drive and stores the input
 * whenever it differs from the frame before. The scene is loaded before the hook is set, so frame
 * 0 is the first frame played in it.
 */
#include "app/replay_play.h"

#include <algorithm>
#include <optional>

#include "app/session.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "vehicles/autopilot.h"

namespace rv {

ReplayMeasure playReplay(const Replay& r, const std::filesystem::path& assets,
                         const std::function<bool(Engine&, int64_t)>& frame) {
    // The session a headless run of the replay would open, with its default services.
    const SessionOptions so = SessionOptions::headless(assets.string(), r.seed);
    std::unique_ptr<Engine> session = openSession(so);
    Engine& engine = *session;
    engine.loadSceneNow(r.scene);
    startReplayInput(engine.input(), r);
    ReplayCursor cursor(r);
    int64_t n = 0;
    // The hook reads n before the loop raises it, so the first frame asks the cursor for 0, while
    // the `frame` callback gets 1 for that same frame.
    engine.beforeFrame = [&](Engine& e) { applyInput(e.input(), cursor.at(n)); };

    ReplayMeasure m;
    RunReport& report = engine.report();
    double ownDistance = 0, rescuesSeen = 0;
    uint64_t playerTrack = 0;
    std::optional<Vec3> last;
    while (n < r.frames) {
        engine.frame(r.dt);
        ++n;
        const double rescues = report.counter("player.rescues");
        const bool jumped = rescues != rescuesSeen;
        rescuesSeen = rescues;
        uint64_t id = 0;
        GameObject* player = nullptr;
        auto& tracks = report.tracks();
        // Searched from the back, so of several player tracks with a live object the last one
        // listed is measured.
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
            if (it->kind == "player" && it->object) {
                id = it->id;
                player = it->object.get();
                break;
            }
        if (player) {
            Vec3 pos = player->transform().position();
            // A new car or a rescue moves the position without driving: a car put back from x=100
            // to x=90 adds no 10 m, and measuring goes on from 90.
            if (id != playerTrack || jumped) last.reset();
            if (last) ownDistance += double(Vec3::distance(pos, *last));
            last = pos;
            if (auto* rb = player->getComponent<RigidBody>(); rb && !jumped)
                m.topSpeedKmh = std::max(m.topSpeedKmh, double(math::speedKmh(rb->speed())));
        }
        playerTrack = id;
        if (frame && !frame(engine, n)) {
            m.stopped = true;
            break;
        }
    }
    // The hook refers to the local cursor and n, which are destroyed before the session is.
    engine.beforeFrame = nullptr;
    report.sceneEnding();
    m.frames = n;
    if (!report.outcomes().empty()) {
        m.outcome = report.outcomes().front().text;
        m.outcomeTime = report.outcomes().front().time;
    }
    m.distance = report.has("player.distance") ? report.counter("player.distance") : double(int64_t(ownDistance));
    return m;
}

Replay recordAutopilotRun(const std::filesystem::path& assets, const std::string& scene, uint64_t seed,
                          int64_t maxFrames) {
    auto engine = openSession(SessionOptions::headless(assets.string(), seed));
    engine->loadSceneNow(scene);
    Replay r;
    r.scene = scene;
    r.seed = seed;
    Autopilot pilot;
    int64_t frame = 0;
    std::optional<InputState> last;
    engine->beforeFrame = [&](Engine& e) {
        pilot.drive(e);
        InputState s = captureInput(e.input());
        // The first frame is stored whatever its input; with the same keys on frames 0 to 119 and
        // a new one on 120, the list holds two entries.
        if (!last || !(*last == s)) r.changes.push_back({frame, s});
        last = s;
    };
    while (frame < maxFrames && engine->report().outcomes().empty()) {
        engine->frame(r.dt);
        ++frame;
    }
    engine->beforeFrame = nullptr;
    r.frames = frame;
    return r;
}

}  // namespace rv

/*
 * Cuts a run into drives at the engine's scene changes. A scene load notes where the run-wide
 * counters stand, each frame then adds the followed car's movement, and the next change or the end
 * of the run stores the differences. Nothing is stored for a scene without a followed car.
 */
#include "app/drives.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/physics.h"

namespace rv {

namespace {

json number(double v) { return figureJson(v); }

}  // namespace

void DriveLog::attach(Engine& engine) {
    auto before = std::move(engine.beforeSceneReplace);
    // The hook keeps this, so the log must stay at its address while the engine can change scenes.
    // The earlier hook runs first, so what it reports still counts for the closing drive.
    engine.beforeSceneReplace = [this, before](Engine& e) {
        if (before) before(e);
        close(e);
    };
    auto after = std::move(engine.afterSceneLoad);
    engine.afterSceneLoad = [this, after](Engine& e) {
        if (after) after(e);
        open(e);
    };
}

void DriveLog::open(Engine& e) {
    const RunReport& r = e.report();
    Drive d;
    load_ = e.sceneLoads().empty() ? 0 : e.sceneLoads().size() - 1;
    if (!e.sceneLoads().empty()) {
        d.scene = e.sceneLoads().back().name;
        d.seed = e.sceneLoads().back().seed;
        d.startTime = e.sceneLoads().back().gameTime;
    }
    current_ = d;
    driven_ = false;
    // Also the index of this drive's first outcome: with 2 reported so far, close reads
    // outcomes()[2].
    outcomesAtStart_ = r.outcomes().size();
    tilesAtStart_ = r.counter("road.tilesBuilt");
    trafficAtStart_ = r.counter("road.trafficSpawned");
    rescuesAtStart_ = rescuesSeen_ = r.counter("player.rescues");
    lastPlayer_.reset();
    playerTrack_ = 0;
}

void DriveLog::close(Engine& e) {
    if (!current_) return;
    measure(e);  // the scene's last frame: a load replaces it before the runner looks
    Drive d = std::move(*current_);
    current_.reset();
    if (!driven_) return;
    const RunReport& r = e.report();
    if (r.outcomes().size() > outcomesAtStart_) {
        const RunReport::Outcome& o = r.outcomes()[outcomesAtStart_];
        d.outcome = o.text;
        d.outcomeTime = o.time;
        d.won = o.win;
    }
    // Started at 12 s with an outcome at 75 s, the drive took 63 s, unless a "time" figure of the
    // same load replaces that below; the last such figure wins.
    d.time = (d.outcome ? d.outcomeTime : e.time().time) - d.startTime;
    for (const RunReport::Figure& f : r.figures())
        if (f.load == load_ && f.name == "time") d.time = f.value;
    d.tilesBuilt = r.counter("road.tilesBuilt") - tilesAtStart_;
    d.trafficSpawned = r.counter("road.trafficSpawned") - trafficAtStart_;
    d.rescues = r.counter("player.rescues") - rescuesAtStart_;
    drives_.push_back(std::move(d));
}

void DriveLog::afterFrame(Engine& e) { measure(e); }

// A frame may be measured twice, by afterFrame and by close; a car that has not moved since adds
// nothing.
void DriveLog::measure(Engine& e) {
    if (!current_) return;
    const double rescues = e.report().counter("player.rescues");
    const bool jumped = rescues != rescuesSeen_;
    rescuesSeen_ = rescues;
    uint64_t id = 0;
    GameObject* p = followedPlayer(e, &id);
    if (!p) {
        playerTrack_ = 0;
        return;
    }
    driven_ = true;
    Vec3 pos = p->transform().position();
    // A new car starts a new measurement.
    if (id != playerTrack_ || jumped) lastPlayer_.reset();
    // With a rescue between the second and third of the positions 10, 10.5, 40 and 40.5 m, the
    // steps add 0.5, 0 and 0.5.
    if (lastPlayer_) current_->distance += double(Vec3::distance(pos, *lastPlayer_));
    lastPlayer_ = pos;
    playerTrack_ = id;
    if (auto* rb = p->getComponent<RigidBody>(); rb && !jumped)
        current_->topSpeedKmh = std::max(current_->topSpeedKmh, double(math::speedKmh(rb->speed())));
}

void DriveLog::finish(Engine& e) { close(e); }

Drive DriveLog::totals() const {
    Drive t;
    for (const Drive& d : drives_) {
        t.time += d.time;
        t.distance += d.distance;
        t.topSpeedKmh = std::max(t.topSpeedKmh, d.topSpeedKmh);
        t.tilesBuilt += d.tilesBuilt;
        t.trafficSpawned += d.trafficSpawned;
        t.rescues += d.rescues;
        t.won = t.won || d.won;
    }
    return t;
}

json DriveLog::toJson(const Drive& d) {
    json j;
    j["scene"] = d.scene;
    j["seed"] = d.seed;
    j["startTime"] = d.startTime;
    j["outcome"] = d.outcome ? json(*d.outcome) : json();
    j["outcomeTime"] = d.outcome ? json(d.outcomeTime) : json();
    j["won"] = d.won;
    j["time"] = d.time;
    // Drops the fraction: 1234.9 m is written as 1234.
    j["distance"] = int64_t(d.distance);
    j["topSpeedKmh"] = d.topSpeedKmh;
    j["tilesBuilt"] = number(d.tilesBuilt);
    j["trafficSpawned"] = number(d.trafficSpawned);
    j["rescues"] = number(d.rescues);
    return j;
}

// Writes id on both paths, so it must not be null.
GameObject* followedPlayer(Engine& e, uint64_t* id) {
    auto& tracks = e.report().tracks();
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        if (it->kind == "player" && it->object) {
            *id = it->id;
            return it->object.get();
        }
    *id = 0;
    return nullptr;
}

// 3.0 becomes 3 and 2.5 stays 2.5. The bound keeps the cast within int64_t and sends infinity to
// the plain branch; NaN fails the first comparison.
json figureJson(double v) {
    return v == std::floor(v) && std::fabs(v) < 9e15 ? json(int64_t(v)) : json(v);
}

}  // namespace rv

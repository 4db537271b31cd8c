/*
 * Times a lap, writes its HUD and keeps the result in the preferences; it also makes prop messages
 * take turns and picks the next track. At scene start the lap component reads the stored best and
 * projects the finish onto the road's path. After that a frame looks for a winning outcome first,
 * then measures the car, then writes the texts. The win fixes the lap time, which stops the
 * measuring, and the lap is stored under keys built from the scene's name. The path helpers keep
 * no state, so the caller carries the search hint between frames.
 */
#include "modes/track_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modes/run_figures.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "strewer/strewer_road.h"

namespace rv {

namespace trackfigures {

namespace {
std::string key(const std::string& track, const char* what) { return "track." + track + "." + what; }
}  // namespace

std::string bestKey(const std::string& track) { return key(track, "bestLapMs"); }

bool storeLap(Prefs& prefs, const std::string& track, Lap lap) {
    // The old best must be read before the write below replaces it. An equal time is not a new
    // best, and any newBest passed in is overwritten.
    auto best = bestLapMs(prefs, track);
    lap.newBest = !best || lap.lapMs < *best;
    std::vector<std::pair<std::string, int>> values{{key(track, "last.lapMs"), lap.lapMs},
                                                    {key(track, "last.distance"), lap.distance},
                                                    {key(track, "last.topSpeedKmh"), lap.topSpeedKmh},
                                                    {key(track, "last.newBest"), lap.newBest ? 1 : 0}};
    if (lap.newBest) values.push_back({bestKey(track), lap.lapMs});
    prefs.setInts(values);
    return lap.newBest;
}

std::optional<Lap> lastLap(const Prefs& prefs, const std::string& track) {
    // This one key stands for the whole lap, because storeLap writes the four "last" values
    // together.
    if (!prefs.hasKey(key(track, "last.lapMs"))) return std::nullopt;
    Lap l;
    l.lapMs = prefs.getInt(key(track, "last.lapMs"));
    l.distance = prefs.getInt(key(track, "last.distance"));
    l.topSpeedKmh = prefs.getInt(key(track, "last.topSpeedKmh"));
    l.newBest = prefs.getInt(key(track, "last.newBest")) != 0;
    return l;
}

std::optional<int> bestLapMs(const Prefs& prefs, const std::string& track) {
    // A damaged or hand-edited store may hold anything; no lap takes no time.
    const std::string k = bestKey(track);
    if (!prefs.hasKey(k) || prefs.getInt(k) <= 0) return std::nullopt;
    return prefs.getInt(k);
}

std::string finishLine(int lapMs, std::optional<int> bestBefore) {
    const std::string lap = runfigures::formatTime(lapMs);
    if (!bestBefore) return lap + ", a first best";
    // Taken in 64 bits, as the difference of two ints may not fit an int. 29050 against a best of
    // 30000 gives -950: a new best by 950 ms.
    const long long diff = (long long)lapMs - *bestBefore;
    if (diff < 0) return lap + ", a new best by " + runfigures::formatTime(int(-diff));
    if (diff == 0) return lap + ", as fast as your best";
    return lap + ", " + runfigures::formatTime(int(std::min<long long>(diff, INT32_MAX))) + " off your best";
}

double aheadAlong(const LaidPath& path, double s, double finish) {
    double d = finish - s;
    if (path.closed && path.length > 0) {
        // fmod keeps the sign, so a finish behind `s` comes out negative and gets one length
        // added. On a closed path of 1000 m, s = 950 and finish = 20 give -930, then 70 m ahead.
        d = std::fmod(d, path.length);
        if (d < 0) d += path.length;
    }
    return std::max(0.0, d);
}

double projectOnto(const LaidPath& path, Vec3 p, size_t& hint, size_t window, float near) {
    const size_t n = path.points.size();
    if (n < 2 || path.along.size() != n) return 0;
    // A closed path has one more segment, from its last point back to its first.
    const size_t segments = path.closed ? n : n - 1;
    float bestD = INFINITY;
    double bestS = 0;
    size_t bestI = 0;
    auto look = [&](size_t i) {
        const Vec3 a = path.points[i], b = path.points[(i + 1) % n];
        const float ux = b.x - a.x, uz = b.z - a.z;
        const float len2 = ux * ux + uz * uz;
        // Two points in the same place give a segment of no length; t = 0 then avoids dividing by
        // zero. The clamp below keeps the nearest point within the segment's ends.
        float t = len2 > 0 ? ((p.x - a.x) * ux + (p.z - a.z) * uz) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        const float dx = a.x + ux * t - p.x, dz = a.z + uz * t - p.z;
        const float d = dx * dx + dz * dz;
        if (d < bestD) {
            bestD = d;
            bestI = i;
            // The closing segment has no next sample, so it ends at the path's full length instead
            // of at along[0].
            const double end = i + 1 < n ? path.along[i + 1] : path.length;
            bestS = path.along[i] + (end - path.along[i]) * double(t);
        }
    };
    if (hint < segments) {
        const size_t span = std::min(segments, 2 * window + 1);
        // Starts up to `window` segments behind the hint; adding `segments` first keeps the
        // unsigned subtraction from wrapping. With 500 segments, hint 10 and window 40, it looks
        // at 470 to 499 and then 0 to 50. The cap on `span` keeps a short path from being searched
        // twice.
        for (size_t k = 0; k < span; ++k) look((hint + segments - std::min(window, segments / 2) + k) % segments);
    }
    // Distances are squared, so 12 m compares as 144. When the hint was out of range, bestD is
    // still infinite and the whole path is searched.
    if (!(bestD <= near * near))
        for (size_t i = 0; i < segments; ++i) look(i);
    hint = bestI;
    return bestS;
}

}  // namespace trackfigures

std::string sceneJustDriven(const Component& c) {
    const auto& loads = c.engine().sceneLoads();
    return loads.size() >= 2 ? loads[loads.size() - 2].name : std::string();
}

// ---- the lap and its HUD ----------------------------------------------------------------------

void trackLap::onStart() {
    // Counts the outcomes older than this scene; onFrame starts reading after them.
    outcomesAtStart_ = 0;
    // Outcomes of earlier scenes are not this lap's.
    const auto& outcomes = report().outcomes();
    const double sceneStart = time().sceneStartTime;
    while (outcomesAtStart_ < outcomes.size() && outcomes[outcomesAtStart_].time < sceneStart) ++outcomesAtStart_;
    start_ = sceneStart;
    bestBefore_ = trackfigures::bestLapMs(services().prefs(), scene().name());
    // Without a road or a finish, finishAt_ stays -1 and measure leaves the metres alone.
    if (StrewerRoad* r = road.get(); r && finish)
        finishAt_ = trackfigures::projectOnto(r->path(), finish->transform().position(), hint_);
    // The projection above left the finish's segment in the hint; the car's search begins afresh
    // at the path's start.
    hint_ = 0;
    if (UIText* t = bestText.get())
        t->text = "Best " + (bestBefore_ ? runfigures::formatTime(*bestBefore_) : std::string("-"));
    placePanel();
    measure();
    showTexts();
}

void trackLap::onFrame() {
    placePanel();
    if (!finished()) {
        const auto& outcomes = report().outcomes();
        for (size_t i = outcomesAtStart_; i < outcomes.size(); ++i)
            if (outcomes[i].win && outcomes[i].scene == scene().name()) {
                finishLap(outcomes[i].time);
                break;
            }
        // Moves past what has been read, so a later frame looks only at new outcomes.
        outcomesAtStart_ = outcomes.size();
    }
    // Asked again because finishLap may just have ended the lap; speed, distance and metres then
    // keep their final values.
    if (!finished()) measure();
    showTexts();
}

void trackLap::placePanel() {
    UIRect* p = panel.get();
    if (!p) return;
    // Pixels divided by the UI scale give reference units: 1920 px at a factor of 1.5 is 1280,
    // wide enough for the default 1248. The floor guards against a factor of zero.
    const float width = float(engine().screenWidth()) / std::max(1e-6f, engine().uiScale().factor);
    if (width == placedFor_) return;
    placedFor_ = width;
    p->anchoredPosition.y = -(width >= wideFrom ? wideTop : narrowTop);
}

void trackLap::measure() {
    GameObject* c = car.get();
    if (!c) return;
    const Vec3 at = c->transform().position();
    // Distance is the sum of straight steps between frames; the first call only records where the
    // car stands.
    if (last_) driven_ += double(Vec3::distance(at, *last_));
    last_ = at;
    if (auto* rb = c->getComponent<RigidBody>()) {
        const float kmh = math::speedKmh(rb->speed());
        // Non-finite speeds are sorted out before rounding, and the clamp keeps the result within
        // an int.
        speed_ = std::isfinite(kmh) ? int(std::clamp(std::lround(kmh), 0L, 100000L)) : 0;
        topSpeed_ = std::max(topSpeed_, speed_);
    }
    if (StrewerRoad* r = road.get(); r && finishAt_ >= 0) {
        const double s = trackfigures::projectOnto(r->path(), at, hint_);
        toFinish_ = int(std::lround(std::min(trackfigures::aheadAlong(r->path(), s, finishAt_), 1e9)));
    }
}

void trackLap::finishLap(double at) {
    // The upper limit of 2e6 s makes 2e9 ms, which still fits an int. The lower limit matters too:
    // a negative lapMs_ would mean the lap is not finished.
    const double seconds = std::clamp(at - start_, 0.0, 2e6);
    lapMs_ = int(std::lround(seconds * 1000.0));
    report().figure("time", seconds);
    trackfigures::Lap lap;
    lap.lapMs = lapMs_;
    lap.distance = int(std::min(driven_, 2e9));
    lap.topSpeedKmh = topSpeed_;
    trackfigures::storeLap(services().prefs(), scene().name(), lap);
    // Uses the best read at the start, since storeLap may already have replaced the stored one
    // with this lap.
    if (UIText* t = finishLapText.get()) t->text = trackfigures::finishLine(lapMs_, bestBefore_);
    toFinish_ = 0;
}

void trackLap::showTexts() {
    char buf[64];
    if (UIText* t = speedText.get(); t && speed_ != shownSpeed_) {
        shownSpeed_ = speed_;
        std::snprintf(buf, sizeof buf, "%d km/h", speed_);
        t->text.assign(buf);
    }
    if (UIText* t = clockText.get()) {
        if (finished()) {
            // -2 marks the final time as written, a value the running clock's tenths cannot take.
            if (shownTenths_ != -2) t->text = "Lap " + runfigures::formatTime(lapMs_);
            shownTenths_ = -2;
        } else {
            const double s = std::clamp(time().time - start_, 0.0, 2e6);
            const int tenths = int(s * 10);
            if (tenths != shownTenths_) {
                shownTenths_ = tenths;
                // Tenths are cut, not rounded: 75.48 s gives 754, shown as "Lap 1:15.4", while
                // 12.39 s shows as "Lap 12.3 s".
                if (tenths >= 600)
                    std::snprintf(buf, sizeof buf, "Lap %d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
                else
                    std::snprintf(buf, sizeof buf, "Lap %d.%d s", tenths / 10, tenths % 10);
                t->text.assign(buf);
            }
        }
    }
    if (UIText* t = toFinishText.get()) {
        // -1 blanks the text, after the finish or while no distance is known. shownMetres_ starts
        // at -2, so the first pass writes even then.
        const int m = finished() ? -1 : toFinish_;
        if (m != shownMetres_) {
            shownMetres_ = m;
            t->text = m < 0 ? std::string() : runfigures::formatMetres(m) + " to the finish";
        }
    }
}

// ---- messages ---------------------------------------------------------------------------------

void oneMessageAtATime::onFrame() {
    // A changed list forgets what was showing, so messages already on count as new.
    if (was_.size() != messages.size()) was_.assign(messages.size(), 0);
    GameObject* last = lastWord.get();
    if (last && last->activeInHierarchy()) {
        // The last word stays; whatever else comes on goes at once.
        for (auto& m : messages)
            if (GameObject* o = m.get(); o && o != last && o->activeSelf()) o->setActive(false);
        lastWordShown_ = true;
        return;
    }
    int newest = -1;
    for (size_t i = 0; i < messages.size(); ++i) {
        GameObject* o = messages[i].get();
        const bool on = o && o->activeInHierarchy();
        // When several come on in the same frame, the last in the list wins.
        if (on && !was_[i]) newest = int(i);
    }
    if (newest >= 0)
        for (size_t i = 0; i < messages.size(); ++i)
            if (GameObject* o = messages[i].get(); o && int(i) != newest && o->activeInHierarchy()) o->setActive(false);
    // Recorded after the switching off, so a message that was put out counts as new when it is
    // shown again.
    for (size_t i = 0; i < messages.size(); ++i) {
        GameObject* o = messages[i].get();
        was_[i] = o && o->activeInHierarchy();
    }
}

// ---- the next track -----------------------------------------------------------------------------

void nextTrackButton::onStart() {
    UIButton* button = object().getComponent<UIButton>();
    if (!button) return;
    // The click handler may outlive this component, so it holds a Ref and does nothing once that
    // is empty.
    Ref<nextTrackButton> self(this);
    button->clicked.subscribe([self] {
        if (nextTrackButton* s = self.get()) s->guarded("LoadNextTrack", [s] { s->LoadNextTrack(); });
    });
}

std::string nextTrackButton::choose() {
    const std::string driven = sceneJustDriven(*this);
    std::vector<const std::string*> others;
    for (const std::string& t : tracks)
        if (t != driven) others.push_back(&t);
    // With no other track to offer, the first in the list is taken, even if it was just driven; an
    // empty list gives an empty name, which LoadNextTrack ignores.
    if (others.empty()) return tracks.empty() ? std::string() : tracks.front();
    // Each call that gets here advances the run's generator, so calling choose just to look
    // changes later draws.
    const int i = engine().runRandom().range(0, int(others.size()));
    return *others[size_t(std::clamp(i, 0, int(others.size()) - 1))];
}

void nextTrackButton::LoadNextTrack() {
    const std::string next = choose();
    if (!next.empty()) engine().loadScene(next);
}

RV_COMPONENT(trackLap, t) {
    t.field("car", &trackLap::car);
    t.field("road", &trackLap::road);
    t.field("finish", &trackLap::finish);
    t.field("speedText", &trackLap::speedText);
    t.field("clockText", &trackLap::clockText);
    t.field("bestText", &trackLap::bestText);
    t.field("toFinishText", &trackLap::toFinishText);
    t.field("finishLapText", &trackLap::finishLapText);
    t.field("panel", &trackLap::panel);
    t.field("wideFrom", &trackLap::wideFrom);
    t.field("wideTop", &trackLap::wideTop);
    t.field("narrowTop", &trackLap::narrowTop);
}

RV_COMPONENT(oneMessageAtATime, t) {
    t.field("messages", &oneMessageAtATime::messages);
    t.field("lastWord", &oneMessageAtATime::lastWord);
}

RV_COMPONENT(nextTrackButton, t) {
    t.field("tracks", &nextTrackButton::tracks);
    t.op("LoadNextTrack", &nextTrackButton::LoadNextTrack);
    t.validate([](const nextTrackButton& b, const ReadCtx& ctx) {
        if (b.tracks.empty()) ctx.at("tracks").fail("at least one scene name");
    });
}

}  // namespace rv

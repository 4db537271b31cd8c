/*
 * Carries a countdown run's numbers from the drive to the texts that show them. countdownRecorder
 * watches the timer and the counter each frame and on a win hands the figures to storeWin, which
 * writes them to the preferences; runFiguresText reads them back when its own scene starts.
 * countdownHud shows live figures from the same kind of counter instead. Apart from that flow,
 * sceneSwitch fades into another scene and turntable spins its object.
 */
#include "modes/run_figures.h"

#include <cmath>
#include <cstdio>

#include "modes/distance_counter.h"
#include "modes/fade_in.h"
#include "modes/gates.h"
#include "modes/timer_count_down.h"
#include "modes/track_run.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "road/road_generate.h"

namespace rv {

namespace runfigures {

bool storeWin(Prefs& prefs, Figures f) {
    // Read before the write below, which may replace it. Equalling the best is not a new best:
    // 44320 ms against 44320 ms gives false.
    auto best = bestTimeMs(prefs);
    f.newBest = !best || f.timeMs < *best;
    // One write: a kill at any moment leaves the whole record of this win or the one before.
    std::vector<std::pair<std::string, int>> record = {{kTimeKey, f.timeMs},
                                                       {kDistanceKey, f.distance},
                                                       {kTopSpeedKey, f.topSpeedKmh},
                                                       {kNewBestKey, f.newBest ? 1 : 0}};
    // The best key joins the record only when it was beaten or unset, so a slower win leaves the
    // old best as it is.
    if (f.newBest) record.push_back({kBestKey, f.timeMs});
    prefs.setInts(record);
    return f.newBest;
}

std::optional<Figures> lastWin(const Prefs& prefs) {
    // The time key stands for the whole record, since storeWin writes it together with the other
    // three.
    if (!prefs.hasKey(kTimeKey)) return std::nullopt;
    Figures f;
    f.timeMs = prefs.getInt(kTimeKey);
    f.distance = prefs.getInt(kDistanceKey);
    f.topSpeedKmh = prefs.getInt(kTopSpeedKey);
    f.newBest = prefs.getInt(kNewBestKey) != 0;
    return f;
}

std::optional<int> bestTimeMs(const Prefs& prefs) {
    // A damaged or hand-edited store may hold anything; a time below zero is no time.
    if (!prefs.hasKey(kBestKey) || prefs.getInt(kBestKey) < 0) return std::nullopt;
    return prefs.getInt(kBestKey);
}

std::string formatTime(int ms) {
    const char* sign = ms < 0 ? "-" : "";
    // Widened before the sign is flipped, because the lowest int has no positive counterpart in an
    // int.
    long long v = ms < 0 ? -(long long)ms : (long long)ms;
    // Rounded to hundredths before minutes are split off, so 59996 ms becomes 6000 hundredths and
    // reads "1:00.00" rather than "60.00 s". Likewise 62500 ms gives 6250, which is 1 minute and
    // 250 hundredths, "1:02.50".
    long long hundredths = (v + 5) / 10;
    long long minutes = hundredths / 6000, rest = hundredths % 6000;
    char buf[48];
    if (minutes > 0)
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld.%02lld", sign, minutes, rest / 100,
                      rest % 100);
    else
        std::snprintf(buf, sizeof buf, "%s%lld.%02lld s", sign, rest / 100, rest % 100);
    return buf;
}

std::string formatMetres(int metres) {
    std::string digits = std::to_string(metres < 0 ? -(long long)metres : (long long)metres);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in front of a digit when the digits left, itself included, are a multiple
        // of three. In "1802" that happens at the 8, giving "1,802"; the test on i keeps "802"
        // from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return (metres < 0 ? "-" : "") + out + " m";
}

// Before the gate stands, 1200 m passed with a threshold of 1500 and 180 m to the road's end gives
// 1501 - 1200 + 180 = 481. The extra metre is there because whole metres must exceed the
// threshold, not just reach it. Past the threshold the first part stays at 0 and the road's end
// alone counts.
int metresToGate(int passed, int threshold, float toRoadEnd, std::optional<float> toGate) {
    double left;
    if (toGate)
        left = double(*toGate);
    else
        // The gate appears once the distance is above the threshold, at the road's far end.
        left = std::max(0.0, double(threshold) + 1.0 - double(passed)) + double(toRoadEnd);
    // Written as a negation so that NaN also ends here as 0 and never reaches the rounding.
    if (!(left > 0)) return 0;
    // Capped below the largest int, so the conversion cannot overflow.
    return left > 2e9 ? 2000000000 : int(std::lround(left));
}

}  // namespace runfigures

// ---- recorder -----------------------------------------------------------------------------

void countdownRecorder::onStart() {
    // Looked up once. If no timer is found, onFrame returns early every time and nothing is
    // recorded.
    timer_ = Ref<timerCountDown>(object().getComponent<timerCountDown>());
}

void countdownRecorder::onFrame() {
    timerCountDown* t = timer_.get();
    distanceCounter* c = counter.get();
    if (done_ || !t || !c) return;
    // The top speed is sampled only while the run is on; the frame that first sees endStatus set
    // goes straight to the closing steps.
    if (!t->endStatus) {
        topSpeed_ = std::max(topSpeed_, c->speedKmh());
        return;
    }
    // Latched so that the steps below run once. Storing the same win again would compare its time
    // with itself and overwrite the new-best mark with 0.
    done_ = true;
    won_ = t->lostStatus == timerCountDown::kWin;
    // The drive's time as the clock counted it, for the run's report of its drives.
    report().figure("time", double(t->nowTime));
    if (!won_) return;
    runfigures::Figures f;
    // At most 2e6 seconds, which is 2e9 ms and still fits an int.
    f.timeMs = int(std::lround(std::clamp(double(t->nowTime), 0.0, 2e6) * 1000.0));
    f.distance = c->passedDistance;
    f.topSpeedKmh = topSpeed_;
    runfigures::storeWin(services().prefs(), f);
}

// ---- HUD ----------------------------------------------------------------------------------

namespace {

// Changes a label only when its number changes, so a steady frame allocates nothing.
void show(UIText* text, int value, int& shown, const char* suffix) {
    // `shown` belongs to the caller and must start at a value that is never displayed, or the
    // first number would be taken as already written.
    if (!text || value == shown) return;
    shown = value;
    text->text = std::to_string(value);
    text->text += suffix;
}

}  // namespace

void countdownHud::onFrame() {
    distanceCounter* c = counter.get();
    if (!c) return;
    show(speedText.get(), c->speedKmh(), speed_, " km/h");

    UIText* gate = gateText.get();
    timerCountDown* t = timer.get();
    if (!gate) return;
    GameObject* car = c->riderObject();
    // The spawner and the road are looked up on the counter's own object, not on the HUD's.
    const GameObject& host = c->object();
    auto* spawner = host.getComponent<gateSpawner>();
    auto* road = host.getComponent<roadGenerate>();
    if ((t && t->endStatus) || !car || !spawner || !road) {
        // -1 marks a blank text, a value metresToGate never returns. The text is therefore cleared
        // once, not every frame, and the next real figure is written whatever it is.
        if (metres_ != -1) gate->text.clear();
        metres_ = -1;
        return;
    }
    Vec3 at = car->transform().position();
    // Stays empty while no placed gate exists, which makes metresToGate estimate from the
    // threshold and the road's end.
    std::optional<float> toGate;
    if (GameObject* g = spawner->placedGate())
        toGate = Vec3::distance(at, g->transform().position());
    int m = runfigures::metresToGate(c->passedDistance, spawner->threshold(),
                                     Vec3::distance(at, road->lastRoadTilePosition), toGate);
    // Grouped like every other distance on screen (the track's HUD, the result screen).
    if (m == metres_) return;
    metres_ = m;
    gate->text = runfigures::formatMetres(m);
    gate->text += " to the gate";
}

// ---- result texts -------------------------------------------------------------------------

bool runFiguresText::showLap() {
    const std::string track = sceneJustDriven(*this);
    if (track.empty()) return false;
    const Prefs& prefs = services().prefs();
    auto lap = trackfigures::lastLap(prefs, track);
    if (!lap) return false;
    auto best = trackfigures::bestLapMs(prefs, track);
    if (UIText* t = timeText.get()) t->text = "Lap time " + runfigures::formatTime(lap->lapMs);
    if (UIText* t = distanceText.get()) t->text = "Distance " + runfigures::formatMetres(lap->distance);
    if (UIText* t = topSpeedText.get()) t->text = "Top speed " + std::to_string(lap->topSpeedKmh) + " km/h";
    if (UIText* t = bestText.get()) {
        t->text = "Best lap " + (best ? runfigures::formatTime(*best) : std::string("-"));
        // The stored flag alone is not enough: the lap must still equal the best, so the mark is
        // not put beside some other time.
        if (best && lap->newBest && lap->lapMs == *best) t->text += " (new!)";
    }
    return true;
}

void runFiguresText::onStart() {
    // A lap, once shown, has filled the texts, so the countdown figures below must not overwrite
    // them.
    if (followsDrive && showLap()) return;
    const Prefs& prefs = services().prefs();
    auto last = runfigures::lastWin(prefs);
    auto best = runfigures::bestTimeMs(prefs);
    if (UIText* t = timeText.get())
        t->text = "Time " + (last ? runfigures::formatTime(last->timeMs) : std::string("-"));
    if (UIText* t = distanceText.get())
        t->text =
            "Distance " + (last ? runfigures::formatMetres(last->distance) : std::string("-"));
    if (UIText* t = topSpeedText.get())
        t->text =
            "Top speed " + (last ? std::to_string(last->topSpeedKmh) + " km/h" : std::string("-"));
    if (UIText* t = bestText.get()) {
        t->text = "Best time " + (best ? runfigures::formatTime(*best) : std::string("none yet"));
        // Said on the result screen of the run that set it (a text with the last run shown).
        if (best && last && last->newBest && last->timeMs == *best && timeText)
            t->text += " (new!)";
    }
}

// ---- scene buttons ------------------------------------------------------------------------

void sceneSwitch::LoadScene(std::string sceneName) {
    if (pending_ || sceneName.empty()) return;
    // Set before the routine starts, so a second call is turned away for the whole of the fade.
    pending_ = true;
    loader(std::move(sceneName));
}

void sceneSwitch::LoadSceneJustDriven(std::string fallback) {
    std::string driven = sceneJustDriven(*this);
    // A driven scene that is the current one counts as none, since loading it would only bring the
    // player back here.
    LoadScene(driven.empty() || driven == scene().name() ? std::move(fallback) : std::move(driven));
}

Routine sceneSwitch::loader(std::string sceneName) {
    // Held through a handle because the fade may be gone by the time the wait is over.
    Ref<fadeIn> fade(&object().addComponent<fadeIn>());
    co_await wait(1.0f);
    // On success pending_ stays true, so this component starts no other change while its scene is
    // being replaced.
    if (engine().loadScene(sceneName)) co_return;
    // Refused (the engine logs why): the screen clears and the buttons answer again.
    if (fadeIn* f = fade.get()) scene().destroy(*f);
    pending_ = false;
}

// ---- turntable ----------------------------------------------------------------------------

void turntable::onStart() {
    start_ = transform().rotation();
    startTime_ = time().time;
}

// The angle is reduced while still a double, which keeps it precise after a long time: at 30
// degrees per second, 100 s is 3000 degrees, reduced to 120.
void turntable::onFrame() {
    // From the start rather than step by step, so the angle never drifts with the frame rate.
    double turned = std::fmod(double(degreesPerSecond) * (time().time - startTime_), 360.0);
    // A speed or time that is not finite leaves the object at its last rotation.
    if (!std::isfinite(turned)) return;
    // The turn stands on the left so that it applies after the starting rotation, about the
    // world's axis; a tilted object keeps its tilt while it spins.
    transform().setRotation(Quat::angleAxis(float(turned), Vec3::up()) * start_);
}

// The timer is not a field here because onStart finds it on the same object.
RV_COMPONENT(countdownRecorder, t) {
    t.field("counter", &countdownRecorder::counter);
}

RV_COMPONENT(countdownHud, t) {
    t.field("counter", &countdownHud::counter);
    t.field("timer", &countdownHud::timer);
    t.field("speedText", &countdownHud::speedText);
    t.field("gateText", &countdownHud::gateText);
}

RV_COMPONENT(runFiguresText, t) {
    t.field("followsDrive", &runFiguresText::followsDrive);
    t.field("timeText", &runFiguresText::timeText);
    t.field("distanceText", &runFiguresText::distanceText);
    t.field("topSpeedText", &runFiguresText::topSpeedText);
    t.field("bestText", &runFiguresText::bestText);
}

RV_COMPONENT(sceneSwitch, t) {
    t.op("LoadScene", &sceneSwitch::LoadScene);
    t.op("LoadSceneJustDriven", &sceneSwitch::LoadSceneJustDriven);
}

RV_COMPONENT(turntable, t) {
    t.field("degreesPerSecond", &turntable::degreesPerSecond);
}

}  // namespace rv

/*
 * Gathers what a run reports into plain lists and maps that outlast the scenes it came from.
 * Outcomes and events are appended with the engine's current game time, figures and counters are
 * overwritten or summed under their name, and tracked objects are held through Ref handles, which
 * the counting methods test before use.
 */
#include "platform/run_report.h"

#include <algorithm>

#include "platform/component.h"
#include "platform/engine.h"
#include "platform/object.h"

namespace rv {

namespace {
double nowOf(Engine* e) { return e ? e->time().time : 0.0; }
std::string sceneOf(Engine* e) { return e ? e->scene().name() : std::string(); }
}  // namespace

void RunReport::outcome(std::string_view text) {
    // The win flag is settled now, against the scene that is current at this moment. A scene
    // without a winning outcome yields an empty string, which marks nothing as a win, not even an
    // empty text.
    const std::string win = winningOutcome();
    outcomes_.push_back({std::string(text), nowOf(engine_), sceneOf(engine_), !win.empty() && win == text});
}

std::string RunReport::winningOutcome() const {
    if (!engine_) return {};
    const json& s = engine_->scene().settings;
    auto it = s.is_object() ? s.find(kWinningOutcomeSetting) : s.end();
    return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void RunReport::figure(std::string_view name, double value) {
    // The index of the latest scene load: 2 after three loads, and 0 when there is none yet.
    const size_t load = engine_ && !engine_->sceneLoads().empty() ? engine_->sceneLoads().size() - 1 : 0;
    for (Figure& f : figures_)
        if (f.load == load && f.name == name) {
            f.value = value;
            return;
        }
    figures_.push_back({load, std::string(name), value});
}

void RunReport::add(std::string_view counter, double by) {
    auto it = counters_.find(counter);
    if (it == counters_.end()) it = counters_.emplace(std::string(counter), 0.0).first;
    it->second += by;
}

void RunReport::set(std::string_view counter, double value) {
    auto it = counters_.find(counter);
    if (it == counters_.end())
        counters_.emplace(std::string(counter), value);
    else
        it->second = value;
}

double RunReport::counter(std::string_view name, double fallback) const {
    auto it = counters_.find(name);
    // The fallback is for a counter that was never written; one that was set to 0 returns 0.
    return it == counters_.end() ? fallback : it->second;
}

void RunReport::event(const Component& from, std::string_view name, std::string_view detail) {
    events_.push_back({nowOf(engine_), from.object().path(), from.typeName(), std::string(name), std::string(detail)});
}

void RunReport::event(std::string_view object, std::string_view component, std::string_view name,
                      std::string_view detail) {
    events_.push_back({nowOf(engine_), std::string(object), std::string(component), std::string(name),
                       std::string(detail)});
}

void RunReport::track(GameObject& object, std::string_view kind) {
    for (const Track& t : tracks_)
        if (t.object.get() == &object && t.kind == kind) return;
    // Tiles and cars come and go for as long as a run lasts; the dead ones are dropped once the
    // list has doubled, so following them costs no more than the live ones.
    if (tracks_.size() >= pruneAt_) {
        std::erase_if(tracks_, [](const Track& t) { return !t.object; });
        // The next prune waits for twice the survivors, but at least 64 entries: 50 left gives
        // 100, 10 left gives 64.
        pruneAt_ = std::max<size_t>(64, tracks_.size() * 2);
    }
    tracks_.push_back({Ref<GameObject>(&object), std::string(kind), nextTrack_++});
}

int RunReport::alive(std::string_view kind) const {
    int n = 0;
    for (const Track& t : tracks_)
        if (t.kind == kind && t.object && !t.object->destroying()) ++n;
    return n;
}

void RunReport::sceneEnding() {
    std::map<std::string, int, std::less<>> now;
    for (const Track& t : tracks_)
        if (t.object && !t.object->destroying()) ++now[t.kind];
    // Merged rather than replaced: if one scene ends with 5 "traffic" objects and the next with
    // none, the count for "traffic" stays 5.
    for (auto& [kind, n] : now) aliveAtEnd_[kind] = n;
}

int RunReport::aliveAtLastSceneEnd(std::string_view kind) const {
    auto it = aliveAtEnd_.find(kind);
    return it == aliveAtEnd_.end() ? 0 : it->second;
}

}  // namespace rv

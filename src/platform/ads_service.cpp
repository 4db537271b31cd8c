/*
 * Simulates an ad vendor on a time-ordered queue of pending events. Load and show requests change
 * a placement's state at once and queue what follows; update() moves the clock on, takes out the
 * events that are due and delivers them to the listeners. A placement goes from idle to loading,
 * then to ready or no fill, and a show makes it idle until the ad's end starts the next load. One
 * ad shows at a time, and nothing loads or shows before initialize() has succeeded.
 */
#include "platform/ads_service.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace rv {

const char* showResultName(ShowResult r) {
    switch (r) {
        case ShowResult::Failed:
            return "failed";
        case ShowResult::Skipped:
            return "skipped";
        case ShowResult::Finished:
            return "finished";
    }
    return "unknown";
}

namespace {

// Accepts the text only when strtod consumes all of it, so "0.5s" is refused. The empty check is
// needed because strtod stops at the start of "", which is also its end, and would pass as 0.
std::optional<double> number(std::string_view text, double lo, double hi) {
    std::string s(text);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so an old error would reject
    // a good number.
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v) || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// The placements every game of ours asks for; they load by themselves once the service starts.
const char* const kKnownPlacements[] = {"banner", "video", "rewardedVideo"};

}  // namespace

// Fills a local copy of the defaults, so a bad item discards everything read before it. Empty text
// gives the defaults, and a repeated key keeps its last value. `error` may be null and is
// untouched on success.
std::optional<SimulatedAdSettings> SimulatedAdSettings::parse(std::string_view text,
                                                              std::string* error) {
    SimulatedAdSettings s;
    auto fail = [&](std::string why) -> std::optional<SimulatedAdSettings> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        size_t comma = text.find(',', pos);
        std::string_view item = text.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // One past the end marks the last item as read. A trailing comma leaves `pos` at the end
        // instead, so one more, empty item is read and refused.
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return fail("\"" + std::string(item) + "\": expected KEY=VALUE");
        // Split at the first '=', so a value may itself contain one.
        std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
        auto bad = [&](const char* expected) {
            return fail(std::string(key) + ": expected " + expected + ", got \"" +
                        std::string(value) + "\"");
        };
        if (key == "supported") {
            if (value != "0" && value != "1") return bad("0 or 1");
            s.supported = value == "1";
        } else if (key == "latency" || key == "duration") {
            auto v = number(value, 0, 3600);
            if (!v) return bad("seconds from 0 to 3600");
            (key == "latency" ? s.latency : s.duration) = *v;
        } else if (key == "default") {
            if (value.empty()) return bad("a placement");
            // The last dot splits the key, so a placement may contain dots: "a.b.fill" sets the
            // fill of "a.b". A key starting with its only dot has no placement and is unknown.
            s.defaultPlacement = std::string(value);
        } else if (size_t dot = key.rfind('.'); dot != std::string_view::npos && dot > 0) {
            std::string placement(key.substr(0, dot));
            std::string_view what = key.substr(dot + 1);
            if (what == "fill") {
                auto v = number(value, 0, 1);
                if (!v) return bad("a chance from 0 to 1");
                s.fill[placement] = *v;
            } else if (what == "result") {
                if (value == "failed")
                    s.result[placement] = ShowResult::Failed;
                else if (value == "skipped")
                    s.result[placement] = ShowResult::Skipped;
                else if (value == "finished")
                    s.result[placement] = ShowResult::Finished;
                else
                    return bad("failed, skipped or finished");
            } else {
                return fail(std::string(key) +
                            ": unknown key (PLACEMENT.fill or PLACEMENT.result)");
            }
        } else {
            return fail(std::string(key) +
                        ": unknown key (supported, latency, duration, default, PLACEMENT.fill, "
                        "PLACEMENT.result)");
        }
    }
    return s;
}

// A generator of its own, apart from the game's shared one, so ads never shift the road.
SimulatedAdService::SimulatedAdService(uint64_t seed, SimulatedAdSettings settings)
    : settings_(std::move(settings)), random_(seed ^ 0x61647321u) {}

void SimulatedAdService::initialize(const std::string& gameId, bool testMode) {
    note("service:initialize", "gameId=" + gameId + " test=" + (testMode ? "1" : "0"));
    // An unsupported service stays uninitialised, so its later shows end in an error callback. A
    // second call is noted but starts no loads.
    if (!settings_.supported || initialized_) return;
    initialized_ = true;
    for (const char* p : kKnownPlacements) startLoad(p);
    // A placement named both here and above loads once, because startLoad ignores one already
    // loading.
    for (auto& [p, _] : settings_.fill) startLoad(p);
    for (auto& [p, _] : settings_.result) startLoad(p);
}

bool SimulatedAdService::isReady(const std::string& placement) const {
    if (!initialized_) return false;
    auto it = placements_.find(placement);
    return it != placements_.end() && it->second.state == State::Ready;
}

// A request before initialisation is only noted; it is not kept for later.
void SimulatedAdService::load(const std::string& placement) {
    note("service:load", "placement=" + placement);
    if (initialized_) startLoad(placement);
}

void SimulatedAdService::startLoad(const std::string& placement) {
    Placement& p = placements_[placement];
    // Keeps at most one load queued per placement and does not throw away a ready ad. Idle and
    // NoFill may load, so a placement without fill can be asked for again.
    if (p.state == State::Loading || p.state == State::Ready) return;
    p.state = State::Loading;
    schedule({now_ + settings_.latency, Pending::LoadDone, placement, {}});
}

void SimulatedAdService::show(const std::string& placement) {
    note("service:show", "placement=" + placement);
    startShow(placement);
}

void SimulatedAdService::showDefault() {
    note("service:show", "placement=(default)");
    // The note says "(default)", but the callbacks carry the real placement name.
    startShow(settings_.defaultPlacement);
}

void SimulatedAdService::startShow(const std::string& placement) {
    if (!initialized_) {
        // Refusals are queued as due now rather than delivered here, so listeners are not called
        // from inside show(); they hear of it at the next update().
        schedule({now_, Pending::Error, placement, "not initialized"});
        return;
    }
    if (showing_) {
        schedule({now_, Pending::Error, placement, "an ad is already showing"});
        return;
    }
    if (!isReady(placement)) {
        schedule({now_, Pending::Error, placement, "placement " + placement + " is not ready"});
        return;
    }
    // The ad is used up and the screen taken at once, before adStarted arrives, so a second show
    // in the same frame is refused.
    placements_[placement].state = State::Idle;
    showing_ = placement;
    showEnds_ = now_ + settings_.duration;
    schedule({now_, Pending::Started, placement, {}});
    // Queued after Started, so even with a duration of 0 the start is delivered first.
    schedule({now_ + settings_.duration, Pending::Finished, placement, {}});
}

double SimulatedAdService::secondsLeft() const {
    return showing_ ? std::max(0.0, showEnds_ - now_) : 0.0;
}

bool SimulatedAdService::skip() {
    if (!showing_) return false;
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.kind == Pending::Finished && p.placement == *showing_;
    });
    // The end event is missing while update() is delivering the batch that holds it, and already
    // marked after an earlier skip. Both mean the ad is ending anyway.
    if (it == pending_.end() || it->skipped) return false;
    note("service:skip", "placement=" + *showing_);
    Pending end = std::move(*it);
    pending_.erase(it);
    // The event is taken out and queued again because its due time changed and the queue must stay
    // sorted. It lands behind others due now, so a Started not yet delivered still comes first.
    end.due = now_;
    end.skipped = true;
    showEnds_ = now_;
    schedule(std::move(end));
    return true;
}

void SimulatedAdService::bannerSetPosition(int code) {
    note("service:bannerSetPosition", "position=" + std::to_string(code));
    bannerPosition_ = code;
}

void SimulatedAdService::bannerLoad(const std::string& placement) {
    note("service:bannerLoad", "placement=" + placement);
    if (initialized_) startLoad(placement);
}

void SimulatedAdService::bannerShow(const std::string& placement) {
    note("service:bannerShow", "placement=" + placement);
    // Showing a banner does not use up its ready state. One that is not ready is ignored without
    // an error callback, and does not appear by itself once loaded.
    if (isReady(placement)) bannerVisible_ = true;
}

void SimulatedAdService::bannerHide(bool destroy) {
    note("service:bannerHide", std::string("destroy=") + (destroy ? "1" : "0"));
    bannerVisible_ = false;
}

void SimulatedAdService::addListener(AdListener& listener, const Tracked& life) {
    note("service:addListener", "");
    // Holding the shared lifetime lets its `alive` flag be read after the owner has gone, when the
    // listener pointer may no longer be used.
    listeners_.push_back({&listener, life.trackedLife_()});
}

size_t SimulatedAdService::listenerCount() const {
    // Owners that have gone are counted out here, as their entries stay in the list until the next
    // callback.
    return size_t(
        std::count_if(listeners_.begin(), listeners_.end(), [](auto& e) { return e.life->alive; }));
}

void SimulatedAdService::schedule(Pending p) {
    // upper_bound inserts after entries with an equal time, which keeps them in the order asked.
    auto at = std::upper_bound(pending_.begin(), pending_.end(), p.due,
                               [](double due, const Pending& q) { return due < q.due; });
    pending_.insert(at, std::move(p));
}

void SimulatedAdService::update(double realtime) {
    now_ = realtime;
    // Callbacks scheduled while delivering (a reload after a show) wait for a later frame.
    size_t due = 0;
    while (due < pending_.size() && pending_[due].due <= now_ + 1e-9) ++due;
    // Moved out of the queue first, since delivering may schedule new events and so invalidate
    // iterators into it.
    std::vector<Pending> ready(std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(pending_.begin() + std::ptrdiff_t(due)));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(due));
    for (const Pending& p : ready) deliver(p);
}

template <class F>
void SimulatedAdService::toListeners(F&& f) {
    // Drops dead entries, then checks `alive` again before each call, because one callback may
    // destroy the owner of a later listener.
    std::erase_if(listeners_, [](const Entry& e) { return !e.life->alive; });
    auto copy = listeners_;  // a callback may add listeners
    for (const Entry& e : copy)
        if (e.life->alive) f(*e.listener);
}

void SimulatedAdService::deliver(const Pending& p) {
    switch (p.kind) {
        case Pending::LoadDone: {
            auto fillIt = settings_.fill.find(p.placement);
            // With fill 0.25, a draw below 250000 fills. Only chances strictly between 0 and 1
            // draw at all, so setting a placement to 0 or 1 also changes which draws the others
            // get.
            double fill = fillIt == settings_.fill.end() ? 1.0 : fillIt->second;
            // fill 1 always fills and 0 never does, whatever the draw.
            bool filled = fill >= 1 || (fill > 0 && double(random_.below(1000000)) < fill * 1e6);
            // Set before the callback, so a listener can show the ad from adReady.
            placements_[p.placement].state = filled ? State::Ready : State::NoFill;
            if (filled) {
                note("callback:ready", "placement=" + p.placement);
                toListeners([&](AdListener& l) { l.adReady(p.placement); });
            } else {
                std::string m = "no fill for placement " + p.placement;
                note("callback:error", "placement=" + p.placement + " message=" + m);
                toListeners([&](AdListener& l) { l.adError(m); });
            }
            break;
        }
        case Pending::Started:
            note("callback:started", "placement=" + p.placement);
            toListeners([&](AdListener& l) { l.adStarted(p.placement); });
            break;
        case Pending::Finished: {
            auto resIt = settings_.result.find(p.placement);
            ShowResult r = p.skipped                        ? ShowResult::Skipped
                           : resIt == settings_.result.end() ? ShowResult::Finished
                                                             : resIt->second;
            // Cleared before the listeners run, so adFinished can already show an ad of another
            // placement that is ready; this one is loading again by then.
            showing_.reset();
            // The vendors' SDKs fetch the next ad of a placement once one has been shown.
            startLoad(p.placement);
            note("callback:finished", "placement=" + p.placement + " result=" + showResultName(r));
            toListeners([&](AdListener& l) { l.adFinished(p.placement, r); });
            break;
        }
        case Pending::Error:
            note("callback:error", "placement=" + p.placement + " message=" + p.message);
            toListeners([&](AdListener& l) { l.adError(p.message); });
            break;
    }
}

}  // namespace rv

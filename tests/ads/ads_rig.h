#pragma once
// A world for the ad components: the simulated service with given settings, a probe that answers
// online or offline, the process-wide switches reset, and the run report's events as text.
#include <memory>
#include <string>
#include <vector>

#include "ads/ads_manager.h"
#include "ads/rewarded_video_ad.h"
#include "ads/video_ad.h"
#include "fixture.h"
#include "platform/ads_service.h"
#include "platform/http_probe.h"

namespace rv::test {

class AdsWorld : public World {
  public:
    explicit AdsWorld(const std::string& ads = "latency=0.5,duration=5", bool online = true) {
        // Process-wide values outlive an engine: every test starts from a fresh process's state.
        AdsManager::AdsRemoved = false;
        RewardedVideoAd::isCoolingDown = false;
        AdcontrolScript::instance.reset();
        std::string err;
        auto s = SimulatedAdSettings::parse(ads, &err);
        if (!s) throw std::runtime_error(err);
        engine.services().setAds(std::make_unique<SimulatedAdService>(1, *s));
        engine.services().setHttp(std::make_unique<SimulatedHttpProbe>(online));
    }
    SimulatedAdService& ads() { return static_cast<SimulatedAdService&>(engine.services().ads()); }
    Prefs& prefs() { return engine.services().prefs(); }
    void setOnline(bool on) {
        static_cast<SimulatedHttpProbe&>(engine.services().http()).online = on;
    }

    // A scene of one object "ads" carrying an AdsManager and the given components (JSON list
    // items), and a "wallet" with a label and Coins for listeners to pay into.
    void loadAds(const std::string& components, const std::string& more = "") {
        loadSceneJson(R"({"objects": [{"name": "ads", "components": [
            {"type": "AdsManager", "GooglePlayGameID": "1234567"})" +
                      (components.empty() ? "" : "," + components) + R"(]},
            {"name": "wallet", "components": [{"type": "UIText"}, {"type": "Coins", "cointext": "wallet"}]})" +
                      more + "]}");
    }
    template <class T>
    T& the() {
        return *scene().find("ads")->getComponent<T>();
    }
    int coins() { return scene().find("wallet")->getComponent<Coins>()->coins; }

    // The report's events from `from` on: "name detail" for the service's, "Type.name" for the
    // components'; availability events, ready callbacks (placements load by themselves all the
    // time) and the listener registrations are left out unless asked.
    std::vector<std::string> events(size_t from = 0, bool all = false) {
        std::vector<std::string> out;
        auto& ev = engine.report().events();
        for (size_t i = from; i < ev.size(); ++i) {
            const auto& e = ev[i];
            if (!all && (e.event.find("Avaiable") != std::string::npos ||
                         e.event == "service:addListener" || e.event == "callback:ready"))
                continue;
            out.push_back(e.component == "AdService"
                              ? e.event + (e.detail.empty() ? "" : " " + e.detail)
                              : e.component + "." + e.event);
        }
        return out;
    }
    size_t mark() { return engine.report().events().size(); }
    int count(const std::string& event) {
        int n = 0;
        for (auto& s : events(0, true)) n += s.rfind(event, 0) == 0;
        return n;
    }
};

}  // namespace rv::test

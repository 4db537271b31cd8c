#include "ads/video_ad.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

RV_COMPONENT(VideoAd, t) {
    t.field("TimerBassedAd", &VideoAd::TimerBassedAd);
    t.field("TimeToDelay", &VideoAd::TimeToDelay);
    t.field("Repeat", &VideoAd::Repeat);
    t.field("useEvents", &VideoAd::useEvents);
    t.field("WhenAdIsAvaiable", &VideoAd::WhenAdIsAvaiable);
    t.field("WhenAdIsNotAvaiable", &VideoAd::WhenAdIsNotAvaiable);
    t.field("OnAdStarted", &VideoAd::OnAdStarted);
    t.field("OnAdFinished", &VideoAd::OnAdFinished);
    t.field("OnAdFailed", &VideoAd::OnAdFailed);
    t.op("ShowVideoAd", &VideoAd::ShowVideoAd);
    t.op("CancelRunningTimers", &VideoAd::CancelRunningTimers);
}

RV_COMPONENT(AdcontrolScript, t) {
    t.field("ShowInterstitialInterval", &AdcontrolScript::ShowInterstitialInterval);
    t.field("ShowAdAtEveryGameover", &AdcontrolScript::ShowAdAtEveryGameover);
    t.op("showAd", &AdcontrolScript::showAd);
}

void VideoAd::onCreate() {
    // NaN counts as the shortest wait, never as a wait that cannot end.
    TimeToDelay =
        TimeToDelay >= MinTimeToDelay ? std::min(TimeToDelay, MaxTimeToDelay) : MinTimeToDelay;
    adsManager = Ref<AdsManager>(object().getComponent<AdsManager>());
}

void VideoAd::onStart() {
    if (AdsManager::AdsRemoved) return;
    services().ads().addListener(*this, *this);
    if (TimerBassedAd) startTimer();
}

void VideoAd::onFrame() {
    if (!useEvents) return;
    const bool available =
        !AdsManager::AdsRemoved && adsManager && services().ads().isReady(adsManager->VideoID);
    availability.raise(*this, available, true, WhenAdIsAvaiable, whenAdIsAvaiable,
                       WhenAdIsNotAvaiable, whenAdIsNotAvaiable);
}

void VideoAd::raise(const SceneEvent& scene, const char* sceneName, const CodeEvent<>& code,
                    const char* codeName) {
    if (!useEvents) return;
    ads::raise(*this, scene, sceneName);
    ads::raise(*this, code, codeName);
}

void VideoAd::startTimer() {
    // Finished routines are dropped as new ones come, so a long repeating run keeps a short list.
    std::erase_if(runningTimers, [this](Routine r) { return !engine().routineRunning(r); });
    Routine r = ShowAd();
    runningTimers.push_back(r);
}

Routine VideoAd::ShowAd() {
    // The new routine is not in the list yet, so it survives the cancel and is added after.
    if (services().ads().isShowing()) CancelRunningTimers();
    co_await wait(TimeToDelay);
    ShowVideoAd();
}

void VideoAd::CancelRunningTimers() {
    for (Routine r : runningTimers) engine().stopRoutine(r);
    runningTimers.clear();
}

bool VideoAd::InternetConnectionAvailable() {
    report().add("VideoAd.probes");
    return services().http().open(services().probeUrl);
}

void VideoAd::ShowVideoAd() {
    if (!adsManager) return;
    const std::string id = adsManager->VideoID;
    const bool online = InternetConnectionAvailable();  // also when ads are removed
    if (!online || AdsManager::AdsRemoved) {
        raise(OnAdFailed, "OnAdFailed", onAdFailed, "onAdFailed");
    } else {
        AdService& ads = services().ads();
        if (ads.isReady(id)) {
            // A finished ad restarts the timer through the finish callback, not here.
            if (!ads.isShowing()) ads.show(id);
            return;
        }
        raise(OnAdFailed, "OnAdFailed", onAdFailed, "onAdFailed");
        ads.load(id);
    }
    if (TimerBassedAd && Repeat && !AdsManager::AdsRemoved) startTimer();
}

void VideoAd::adStarted(const std::string& placement) {
    guarded("onAdStarted", [&] {
        if (adsManager && placement == adsManager->VideoID)
            raise(OnAdStarted, "OnAdStarted", onAdStarted, "onAdStarted");
    });
}

void VideoAd::adFinished(const std::string& placement, ShowResult result) {
    guarded("onAdFinished", [&] {
        if (adsManager && placement == adsManager->VideoID) {
            if (result == ShowResult::Skipped || result == ShowResult::Finished) {
                raise(OnAdFinished, "OnAdFinished", onAdFinished, "onAdFinished");
            } else if (result == ShowResult::Failed) {
                raise(OnAdFailed, "OnAdFailed", onAdFailed, "onAdFailed");
                raise(OnAdFinished, "OnAdFinished", onAdFinished, "onAdFinished");
            }
        }
        // Any placement's finish, the banner's and the rewarded one's too, restarts the timer.
        if (TimerBassedAd && Repeat) startTimer();
    });
}

void AdcontrolScript::onCreate() {
    if (!instance) {
        instance = Ref<AdcontrolScript>(this);
    } else if (instance.get() != this) {
        scene().destroy(object());
    }
}

void AdcontrolScript::showAd() {
    AdService& ads = services().ads();
    if (ShowAdAtEveryGameover) {
        ads.showDefault();
        return;
    }
    Prefs& prefs = services().prefs();
    const int count = prefs.getInt("AdCount", 0);
    // Equality, not at-least: a count above a lowered interval keeps growing without an ad.
    const int next =
        count == ShowInterstitialInterval ? 0 : (count == INT32_MAX ? count : count + 1);
    if (count == ShowInterstitialInterval) ads.showDefault();
    prefs.setInt("AdCount", next);
    report().set("AdCount", next);
}

}  // namespace rv

#pragma once
// Interstitial videos: VideoAd shows the video placement on request or on a (repeating) timer,
// after a connectivity probe, and relays availability and the service's start and finish;
// AdcontrolScript paces interstitials at game over, counting game overs in "AdCount".
#include <string>
#include <vector>

#include "ads/ad_events.h"
#include "ads/ads_manager.h"
#include "platform/ads_service.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/routine.h"

namespace rv {

class VideoAd : public Component, public AdListener {
  public:
    static constexpr float MinTimeToDelay = 0.5f, MaxTimeToDelay = 300.0f;

    // Settings
    bool TimerBassedAd = false;  // show ads on a timer, not only on request
    float TimeToDelay = 5;  // seconds, 0.5..300 (clamped when created), before each timed attempt
    bool Repeat = false;  // with TimerBassedAd, a new attempt after each miss and each finished ad
    bool useEvents = false;  // raise this component's events at all

    // Events: scene listeners first, then code subscribers.
    SceneEvent WhenAdIsAvaiable, WhenAdIsNotAvaiable, OnAdStarted, OnAdFinished, OnAdFailed;
    CodeEvent<> whenAdIsAvaiable, whenAdIsNotAvaiable, onAdStarted, onAdFinished, onAdFailed;

    void onCreate() override;
    void onStart() override;
    void onFrame() override;

    void ShowVideoAd();
    Routine ShowAd();
    void CancelRunningTimers();
    bool InternetConnectionAvailable();

    void adReady(const std::string&) override {}
    void adError(const std::string&) override {}
    void adStarted(const std::string& placement) override;
    void adFinished(const std::string& placement, ShowResult result) override;

    const std::vector<Routine>& timers() const { return runningTimers; }

  private:
    void startTimer();
    void raise(const SceneEvent& scene, const char* sceneName, const CodeEvent<>& code,
               const char* codeName);

    Ref<AdsManager> adsManager;
    std::vector<Routine> runningTimers;
    ads::Availability availability{"VideoAd"};
};

class AdcontrolScript : public Component {
  public:
    // Settings
    int ShowInterstitialInterval = 0;    // game overs counted without an ad before the next one
    bool ShowAdAtEveryGameover = false;  // ignore the count

    // The live pacing component of the process.
    static inline Ref<AdcontrolScript> instance;

    void onCreate() override;
    void showAd();
};

}  // namespace rv

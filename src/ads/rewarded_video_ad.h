#pragma once
// Rewarded videos: shown on request behind a cooldown shared by the whole process, after a
// connectivity probe and a readiness check, with the service's result turned into completed,
// skipped or failed. Coins and SimplePlayerHealth are small consumers a scene wires to them.
#include <string>

#include "ads/ad_events.h"
#include "ads/ads_manager.h"
#include "platform/ads_service.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/routine.h"
#include "platform/ui.h"

namespace rv {

class RewardedVideoAd : public Component, public AdListener {
  public:
    static constexpr float COOLDDOWN_TIME = 2.5f;  // seconds of game time between accepted requests
    static inline bool isCoolingDown = false;  // one for every rewarded component of the process

    SceneEvent OnAdStarted, OnAdFinished, WhenAdIsAvaiable, WhenAdIsNotAvaiable, OnSkipped,
        OnAdFailed, OnCompleted;
    CodeEvent<> onAdStarted, onAdFinished, whenAdIsAvaiable, whenAdIsNotAvaiable, onSkipped,
        onAdFailed, onCompleted;

    void onCreate() override;
    void onStart() override;
    void onFrame() override;
    void onDestroy() override;

    void ShowRewardedVideoAd();
    bool IsReady() const { return isReady && !AdsManager::AdsRemoved; }
    Routine ShowAd();
    Routine Cooldown(float time);
    bool InternetConnectionAvailable();

    void DoCustomCompletedTask();
    void DoCustomSkippedTask();
    void DoCustomErrorTask();
    void TaskWhenAdIsAvaiable();
    void TaskWhenAdIsNotAvaiable();

    void adReady(const std::string&) override {}
    void adError(const std::string&) override {}
    void adStarted(const std::string& placement) override;
    void adFinished(const std::string& placement, ShowResult result) override;

  private:
    void raiseAvailability(bool available);
    Ref<AdsManager> adsManager;
    bool isReady = false;
    bool holdsCooldown = false;  // this component's Cooldown set isCoolingDown and has not ended
    ads::Availability availability{"RewardedVideoAd"};
};

class Coins : public Component {
  public:
    // Settings
    Ref<UIText> cointext;
    int coins = 0;

    void onFrame() override;
    void AddCoin(int amount);
};

class SimplePlayerHealth : public Component {
  public:
    // Settings
    Ref<UIText> Text;  // "Alive" or "Dead"
    Ref<UIImage> HB;   // the bar, filled by hp / 100
    int hp = 0;        // 0..100 once a frame has clamped it

    void onFrame() override;
    void Kill();
    void SetHeath(int HP);
};

}  // namespace rv

/*
 * Carries a rewarded video request from the button to its outcome. ShowRewardedVideoAd starts
 * ShowAd, which waits, probes the connection and asks the service to show, and Cooldown, which
 * holds the flag shared by the process. The service answers later through adStarted and
 * adFinished, which become scene and code events. ShowAd depends on onFrame running, since that is
 * where isReady is refreshed. The two small components at the end copy their numbers to optional
 * UI elements each frame.
 */
#include "ads/rewarded_video_ad.h"

#include <climits>

#include "platform/engine.h"
#include "platform/object.h"

namespace rv {

RV_COMPONENT(RewardedVideoAd, t) {
    t.field("OnAdStarted", &RewardedVideoAd::OnAdStarted);
    t.field("OnAdFinished", &RewardedVideoAd::OnAdFinished);
    t.field("WhenAdIsAvaiable", &RewardedVideoAd::WhenAdIsAvaiable);
    t.field("WhenAdIsNotAvaiable", &RewardedVideoAd::WhenAdIsNotAvaiable);
    t.field("OnSkipped", &RewardedVideoAd::OnSkipped);
    t.field("OnAdFailed", &RewardedVideoAd::OnAdFailed);
    t.field("OnCompleted", &RewardedVideoAd::OnCompleted);
    t.op("ShowRewardedVideoAd", &RewardedVideoAd::ShowRewardedVideoAd);
}

RV_COMPONENT(Coins, t) {
    t.field("cointext", &Coins::cointext);
    t.field("coins", &Coins::coins);
    t.op("AddCoin", &Coins::AddCoin);
}

RV_COMPONENT(SimplePlayerHealth, t) {
    t.field("Text", &SimplePlayerHealth::Text);
    t.field("HB", &SimplePlayerHealth::HB);
    t.field("hp", &SimplePlayerHealth::hp);
    t.op("Kill", &SimplePlayerHealth::Kill);
    t.op("SetHeath", &SimplePlayerHealth::SetHeath);
}

void RewardedVideoAd::onCreate() {
    adsManager = Ref<AdsManager>(object().getComponent<AdsManager>());
}

void RewardedVideoAd::onStart() {
    if (!AdsManager::AdsRemoved) services().ads().addListener(*this, *this);
}

void RewardedVideoAd::onFrame() {
    // adsManager is tested before its placement is read, so an object without a manager simply
    // counts as not available.
    const bool available = !AdsManager::AdsRemoved && adsManager &&
                           services().ads().isReady(adsManager->RewardedVideoID);
    isReady = available;
    if (available)
        TaskWhenAdIsAvaiable();
    else
        TaskWhenAdIsNotAvaiable();
}

void RewardedVideoAd::onDestroy() {
    // The cooldown routine ends with this object; left set, the flag would refuse every later
    // request of the process (a scene change within the cooldown), so it goes with it.
    if (holdsCooldown) {
        isCoolingDown = false;
        holdsCooldown = false;
    }
}

void RewardedVideoAd::ShowRewardedVideoAd() {
    // Requests made during the cooldown are dropped, not queued.
    if (isCoolingDown || AdsManager::AdsRemoved) return;
    ShowAd();
    // The cooldown counts from the request, not from the end of the ad, so failed requests use it
    // up too: a failure after the 0.3 s wait leaves about 2.2 s in which new ones are refused.
    Cooldown(COOLDDOWN_TIME);
}

Routine RewardedVideoAd::Cooldown(float time) {
    isCoolingDown = true;
    holdsCooldown = true;
    co_await wait(time);
    isCoolingDown = false;
    holdsCooldown = false;
}

Routine RewardedVideoAd::ShowAd() {
    co_await wait(0.3f);
    // The probe comes first; readiness is the one the last frame computed.
    const bool online = InternetConnectionAvailable();
    if (!online || !isReady) {
        // Code subscribers hear of this failure before scene listeners, the reverse of
        // DoCustomErrorTask, which handles failures the service itself reports.
        ads::raise(*this, onAdFailed, "onAdFailed");
        ads::raise(*this, OnAdFailed, "OnAdFailed");
        co_return;
    }
    AdService& ads = services().ads();
    // If another ad is already on screen, the request ends here without raising an event.
    if (!ads.isShowing() && adsManager) ads.show(adsManager->RewardedVideoID);
}

bool RewardedVideoAd::InternetConnectionAvailable() {
    report().add("RewardedVideoAd.probes");
    return services().http().open(services().probeUrl);
}

void RewardedVideoAd::DoCustomCompletedTask() {
    ads::raise(*this, OnCompleted, "OnCompleted");
    ads::raise(*this, onCompleted, "onCompleted");
}

void RewardedVideoAd::DoCustomSkippedTask() {
    ads::raise(*this, OnSkipped, "OnSkipped");
    ads::raise(*this, onSkipped, "onSkipped");
}

void RewardedVideoAd::DoCustomErrorTask() {
    ads::raise(*this, OnAdFailed, "OnAdFailed");
    ads::raise(*this, onAdFailed, "onAdFailed");
}

void RewardedVideoAd::TaskWhenAdIsAvaiable() {
    raiseAvailability(true);
}
void RewardedVideoAd::TaskWhenAdIsNotAvaiable() {
    raiseAvailability(false);
}

void RewardedVideoAd::raiseAvailability(bool available) {
    // The true asks for scene listeners before code subscribers.
    availability.raise(*this, available, true, WhenAdIsAvaiable, whenAdIsAvaiable,
                       WhenAdIsNotAvaiable, whenAdIsNotAvaiable);
}

void RewardedVideoAd::adStarted(const std::string& placement) {
    guarded("onAdStarted", [&] {
        // The service also reports on other placements, such as interstitials, so anything but the
        // rewarded one is ignored.
        if (!adsManager || placement != adsManager->RewardedVideoID) return;
        ads::raise(*this, onAdStarted, "onAdStarted");
        ads::raise(*this, OnAdStarted, "OnAdStarted");
    });
}

void RewardedVideoAd::adFinished(const std::string& placement, ShowResult result) {
    guarded("onAdFinished", [&] {
        if (!adsManager || placement != adsManager->RewardedVideoID) return;
        // The outcome goes out before the general finished events, so completed subscribers have
        // run by the time finished ones are told. Finished is raised after a skip or a failure as
        // well, so it must not be taken as proof of a reward.
        switch (result) {
            case ShowResult::Finished:
                DoCustomCompletedTask();
                break;
            case ShowResult::Skipped:
                DoCustomSkippedTask();
                break;
            case ShowResult::Failed:
                DoCustomErrorTask();
                break;
        }
        ads::raise(*this, onAdFinished, "onAdFinished");
        ads::raise(*this, OnAdFinished, "OnAdFinished");
    });
}

void Coins::onFrame() {
    if (cointext) cointext->text = std::to_string(coins);
}

void Coins::AddCoin(int amount) {
    // Saturating: a counter that wraps would be undefined, and a negative purse a surprise.
    long long sum = (long long)coins + amount;
    // The sum is formed in long long, so it cannot overflow before it is clamped: 2147483647 plus
    // 5 stays 2147483647.
    coins = int(sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : sum));
}

void SimplePlayerHealth::onFrame() {
    if (HB) HB->fillAmount = float(hp) / 100.0f;
    // Between 1 and 99 neither branch runs, so the label keeps the text it last had.
    if (hp >= 100) {
        hp = 100;
        if (Text) Text->text = "Alive";
    } else if (hp <= 0) {
        hp = 0;
        if (Text) Text->text = "Dead";
    }
}

void SimplePlayerHealth::Kill() {
    hp = 0;
}
void SimplePlayerHealth::SetHeath(int HP) {
    // Stored unclamped; the next onFrame brings it into range, so 150 reads as 150 until then and
    // as 100 afterwards.
    hp = HP;
}

}  // namespace rv

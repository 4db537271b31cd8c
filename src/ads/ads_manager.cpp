/*
 * Keeps the ads-removed switch in step between the preference store, the static flag, the run
 * report and an optional label, and starts the ad service when a manager is created with ads on.
 * The static operations without arguments go through the live manager to its instance operations,
 * which call the versions taking a store and then report the result.
 */
#include "ads/ads_manager.h"

#include "platform/engine.h"
#include "platform/registry.h"

namespace rv {

RV_COMPONENT(AdsManager, t) {
    t.field("GooglePlayGameID", &AdsManager::GooglePlayGameID);
    t.field("AppStoreGameID", &AdsManager::AppStoreGameID);
    t.field("BannerID", &AdsManager::BannerID);
    t.field("VideoID", &AdsManager::VideoID);
    t.field("RewardedVideoID", &AdsManager::RewardedVideoID);
    t.field("testMode", &AdsManager::testMode);
    t.op("RemoveAds", &AdsManager::removeAdsHere);
    t.op("RestoreAds", &AdsManager::restoreAdsHere);
    t.op("ToggleAds", &AdsManager::toggleAdsHere);
    t.field("stateText", &AdsManager::stateText);
}

namespace {
// The newest manager alive, whose store the static operations write to.
Ref<AdsManager> live;
}  // namespace

void AdsManager::onCreate() {
    live = Ref<AdsManager>(this);
    Prefs& prefs = services().prefs();
    AdsRemoved = prefs.getInt("AdsRemoved", 0) != 0;
    reportSwitch();
    if (AdsRemoved) return;
    AdService& ads = services().ads();
    if (!ads.isSupported()) return;
    // Initialising belongs to the first manager that gets this far; later ones share the running
    // service.
    if (ads.isInitialized()) return;  // a manager of an earlier scene started it
    ads.initialize(GooglePlayGameID, testMode);
}

void AdsManager::onDestroy() {
    // A newer manager may have taken over live already; clearing it then would leave the static
    // operations without a store.
    if (live.get() == this) live.reset();
}

void AdsManager::onFrame() {
    if (UIText* label = stateText.get()) label->text = AdsRemoved ? kAdsRemoved : kAdsOn;
}

void AdsManager::toggleAdsHere() {
    if (AdsRemoved)
        restoreAdsHere();
    else
        removeAdsHere();
}

void AdsManager::reportSwitch() {
    report().set("AdsRemoved", AdsRemoved ? 1 : 0);
}

void AdsManager::RemoveAds(Prefs& prefs) {
    if (AdsRemoved) return;
    prefs.setInt("AdsRemoved", 1);
    // Read back rather than assumed, so the flag shows what the store holds after the write.
    AdsRemoved = prefs.getInt("AdsRemoved", 0) != 0;
}

void AdsManager::RestoreAds(Prefs& prefs) {
    // Nothing is written when the switch already stands as asked.
    if (!AdsRemoved) return;
    prefs.setInt("AdsRemoved", 0);
    AdsRemoved = prefs.getInt("AdsRemoved", 0) != 0;
}

void AdsManager::RemoveAds() {
    if (AdsManager* m = live.get()) m->removeAdsHere();
}

void AdsManager::RestoreAds() {
    if (AdsManager* m = live.get()) m->restoreAdsHere();
}

void AdsManager::removeAdsHere() {
    RemoveAds(services().prefs());
    reportSwitch();
}

void AdsManager::restoreAdsHere() {
    RestoreAds(services().prefs());
    reportSwitch();
}

}  // namespace rv

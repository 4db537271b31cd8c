#include "ads/banner_ad.h"

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/registry.h"

namespace rv {

RV_COMPONENT(BannerAd, t) {
    t.field("BannerPosition", &BannerAd::BannerPosition);
    t.field("ShowBannerAtStart", &BannerAd::ShowBannerAtStart);
    t.op("ShowBannerAd", &BannerAd::ShowBannerAd);
    t.op("HideBanner", &BannerAd::HideBanner);
}

void BannerAd::onCreate() {
    adsManager = Ref<AdsManager>(object().getComponent<AdsManager>());
}

void BannerAd::onStart() {
    startUp();
}

Routine BannerAd::startUp() {
    if (AdsManager::AdsRemoved || !ShowBannerAtStart) co_return;
    // Wall-clock time: a paused game does not hold the banner back.
    co_await waitRealtime(1.0f);
    ShowBannerAd();
}

void BannerAd::ShowBannerAd() {
    if (AdsManager::AdsRemoved) return;
    ShowAd();
}

Routine BannerAd::ShowAd() {
    if (!adsManager) co_return;
    AdService& ads = services().ads();
    const std::string id = adsManager->BannerID;
    ads.bannerSetPosition(BannerPosition);
    ads.bannerLoad(id);
    co_await wait(0.15f);
    // No retry: a banner not ready by now is simply not shown.
    if (AdService& now = services().ads(); now.isReady(id)) now.bannerShow(id);
}

void BannerAd::HideBanner() {
    services().ads().bannerHide(false);
}

}  // namespace rv

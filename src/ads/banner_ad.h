#pragma once
// Shows the service's banner one second (of real time) after the scene starts, unless ads are
// removed or showing at start is off; show and hide for buttons.
#include "ads/ads_manager.h"
#include "platform/handle.h"
#include "platform/routine.h"

namespace rv {

class BannerAd : public Component {
  public:
    // Settings
    int BannerPosition = 4;  // 0..6: service position code, 4 bottom centre
    bool ShowBannerAtStart = true;

    void onCreate() override;
    void onStart() override;
    void ShowBannerAd();
    void HideBanner();
    Routine ShowAd();

  private:
    Routine startUp();
    Ref<AdsManager> adsManager;
};

}  // namespace rv

#pragma once
// Starts the ad service and holds what the ad components share: the store game identifiers, the
// placement identifiers, test mode, and the persisted ads-removed switch.
#include <string>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/ui.h"

namespace rv {

class Prefs;

class AdsManager : public Component {
  public:
    // Settings (the two game identifiers and testMode are the manager's own; only it reads them).
    std::string GooglePlayGameID;     // decimal digits issued by the ad service
    std::string AppStoreGameID;       // the other store's; carried, not read here
    std::string BannerID = "banner";  // placement of banner ads
    std::string VideoID = "video";    // placement of interstitial videos
    std::string RewardedVideoID = "rewardedVideo";
    bool testMode = true;
    Ref<UIText> stateText;  // optional label kept showing whether ads are removed

    // One switch for the whole process, reloaded from "AdsRemoved" by every manager created.
    static inline bool AdsRemoved = false;

    // Turn the switch on / off and persist it, in the preference store of the live manager's
    // engine (without a live manager there is no store to write, and nothing happens).
    static void RemoveAds();
    static void RestoreAds();
    static void RemoveAds(Prefs& prefs);
    static void RestoreAds(Prefs& prefs);

    void onCreate() override;
    void onDestroy() override;
    void onFrame() override;

    // Named operations for buttons: the static ones above, on this manager's store.
    void removeAdsHere();
    void restoreAdsHere();
    void toggleAdsHere();  // one button for both

    static constexpr const char* kAdsOn = "Ads: on";
    static constexpr const char* kAdsRemoved = "Ads: removed";

  private:
    void reportSwitch();
};

}  // namespace rv

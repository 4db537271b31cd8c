#pragma once
// Moving between the track scenes: a button (or scene object) that loads a random track, restarts
// the current one or opens a web page, and a loader that moves on after some seconds of game time.
#include <array>
#include <string>

#include "platform/component.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace rv {

class VrekLoadLevelrandom : public Component {
  public:
    float loadDelay = 1;          // seconds before the delayed half of LoadURL and RestartLevel
    std::string urlName;          // web address opened by LoadURL (http or https only)
    AudioRef soundLoad;           // played when loading or restarting
    Ref<GameObject> soundSource;  // its AudioSource plays soundLoad
    TemplateRef transition;       // copied into the scene when loading starts
    bool loadOnClick = false;     // a click on this object's button loads a random track

    static constexpr std::array<const char*, 4> Scenes{"VrekLevel1", "VrekLevel2", "VrekLevel3",
                                                       "VrekLevel4"};

    void onStart() override;

    // Wired to buttons in the scenes; each sets the time scale to 1 first, so they complete
    // from a paused game.
    void LoadURL();
    void LoadLevel();
    void RestartLevel();
    void ShowTransition();

    static void describe(TypeBuilder<VrekLoadLevelrandom>& t);

  private:
    void LoadRandomScene();
    void ExecuteLoadURL();
    void ExecuteRestartLevel();
    void playLoadSound();
};

class LoadLevelAfterTime : public Component {
  public:
    void onFrame() override;
    float elapsed() const { return timeElapsed; }

    static void describe(TypeBuilder<LoadLevelAfterTime>& t);

  private:
    // Settings kept with the scene.
    float delayBeforeLoading = 10;  // seconds of game time, strictly exceeded
    std::string sceneNameToLoad;
    // State.
    float timeElapsed = 0;
};

}  // namespace rv

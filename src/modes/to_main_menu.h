#pragma once
// The back key: Escape (which the phone's back key also reports) fades out and returns to the
// main menu scene.
#include <string>

#include "platform/component.h"
#include "platform/routine.h"

namespace rv {

class toMainMenu : public Component {
  public:
    void onFrame() override;

    static constexpr const char* kMenuScene = "CarMenu";

  private:
    // Fades at once and loads `sceneName` 1 s later (fadeThenLoad).
    Routine sceneLoader(std::string sceneName);
};

}  // namespace rv

#pragma once
// The title menu: draws the title and the two mode captions, and turns a click on one of the
// selector objects under the captions into a faded scene change.
#include <string>

#include "platform/component.h"
#include "platform/routine.h"

namespace rv {

class gameTypeSelect : public Component {
  public:
    void onFrame() override;
    void onGui() override;

    // Selector object names and the scenes they open.
    static constexpr const char* kEndlessSelector = "AIrunning_Selector";
    static constexpr const char* kEndlessScene = "demo_curvatureControls";
    static constexpr const char* kCountdownSelector = "countDown_Selector";
    static constexpr const char* kCountdownScene = "demo_countDown";

  private:
    // Fades at once and loads `sceneName` 1 s later (fadeThenLoad).
    Routine sceneLoader(std::string sceneName);
};

}  // namespace rv

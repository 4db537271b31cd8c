#pragma once
// The countdown challenge's clock: declares failure once the limit is exceeded, draws the
// instruction, the clock and the result, and returns to the menu after a failure. The finish
// gates declare the win by writing `lostStatus` and `endStatus`.
#include <string>

#include "platform/component.h"
#include "platform/registry.h"
#include "platform/routine.h"

namespace rv {

// The clock as shown: elapsed whole minutes, then the limit minus the elapsed seconds within
// the minute, each at least two digits ("00:60" in the first second of a 60-second run).
struct ClockReading {
    int minutes = 0;
    int remaining = 0;
    std::string text;
};

class timerCountDown : public Component {
    float startTime = 0;    // seconds on the scene's clock at the first frame
    float currentTime = 0;  // seconds on the scene's clock this frame

  public:
    float nowTime = 0;
    int countDownInSeconds = 0;
    bool endStatus = false;
    std::string lostStatus;  // empty until the end
    SceneEvent onFailed;     // raised once, when the limit is exceeded (an ad can be paced on it)

    void onStart() override;
    void onFrame() override;
    void onGui() override;
    // Fades from secToWait - 1 s and loads the menu at secToWait (fadeThenLoad).
    Routine loadScene(float secToWait);

    static constexpr const char* kFailed = "FAILED !";
    static constexpr const char* kWin = "WIN !";
    static constexpr const char* kInstruction = "Drive fast 1000 meters until 60 seconds !";
    static constexpr const char* kMenuScene = "CarMenu";

  private:
    ClockReading clock_;  // as last shown
    bool clockShown_ = false;
};

ClockReading readClock(float nowTime, int countDownInSeconds);

// "{0:00}:{1:00}": each value zero-padded to two digits, a minus sign before the digits.
std::string formatClock(int minutes, int remaining);

}  // namespace rv

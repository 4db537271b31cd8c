#pragma once
#include <cstdint>

namespace rv {

// One clock for the whole engine. Scaled time follows timeScale; real time does not. In headless
// runs real time advances by the unscaled frame length, so runs replay exactly.
struct Time {
    double time = 0;              // scaled game seconds since the engine started
    float deltaTime = 0;          // scaled length of this frame; the fixed step inside physics steps
    float unscaledDeltaTime = 0;  // frame length before scaling
    float fixedDeltaTime = 0.02f; // physics step
    float timeScale = 1;
    float maximumDeltaTime = 1.0f / 3.0f;  // a longer frame is cut to this
    double realtime = 0;          // unscaled seconds since the engine started
    double fixedTime = 0;         // scaled time of the last physics step
    double sceneStartTime = 0;    // `time` when the current scene was loaded
    int64_t frameCount = 0;
    bool inPhysicsStep = false;

    double timeSinceSceneLoad() const { return time - sceneStartTime; }
};

}  // namespace rv

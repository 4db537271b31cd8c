#pragma once
// Records the drives of a live session so each one replays headless: the input of every frame,
// as the headless runner records it, from the first frame of a scene to the frame whose end
// replaced it. A scene in which a player's car was followed and that declared an outcome is a
// finished drive (app/finished_drive.h), handed to the listeners after the frame that ended it.
//
// A drive replays exactly only if every frame of it was the same fixed length and its input went
// through the Input's keys, buttons and pointer; the window's loop steps the game in fixed
// 1/60 s frames for that.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/drives.h"
#include "app/finished_drive.h"
#include "app/replay.h"

namespace rv {

class Engine;

class DriveRecorder {
  public:
    // Every frame is `dt` seconds long (recorded in the replay).
    explicit DriveRecorder(float dt = 1.0f / 60.0f) : dt_(dt) {}
    // Hooks onto the engine's scene changes (keeping the hooks there were); call before the
    // first scene loads: a scene under way is not recorded. The recorder must outlive the
    // engine's frames and scene changes (declare it before the engine).
    void attach(Engine& engine);
    // In the engine's beforeFrame, once the drivers (keys, pointer, autopilot) filled the input.
    void capture(Engine& engine);
    // After every frame: measures the drive and hands out the ones that finished in that frame.
    void afterFrame(Engine& engine);

    std::vector<FinishedDriveListener> listeners;

  private:
    void start(Engine& engine);
    void stop(Engine& engine);

    float dt_;
    DriveLog log_;
    std::optional<Replay> recording_;  // the scene under way, from its first frame
    std::optional<InputState> last_;
    size_t drivesSeen_ = 0;
    std::vector<FinishedDrive> done_;
};

}  // namespace rv

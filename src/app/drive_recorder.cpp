#include "app/drive_recorder.h"

#include <exception>

#include "board/content_hash.h"
#include "platform/engine.h"

namespace rv {

void DriveRecorder::attach(Engine& engine) {
    log_.attach(engine);
    // After the log's own hooks: a drive it closes is there to look at.
    auto before = std::move(engine.beforeSceneReplace);
    engine.beforeSceneReplace = [this, before](Engine& e) {
        if (before) before(e);
        stop(e);
    };
    auto after = std::move(engine.afterSceneLoad);
    engine.afterSceneLoad = [this, after](Engine& e) {
        if (after) after(e);
        start(e);
    };
    drivesSeen_ = log_.drives().size();
}

void DriveRecorder::start(Engine& engine) {
    recording_.emplace();
    const auto& loads = engine.sceneLoads();
    if (!loads.empty()) {
        recording_->scene = loads.back().name;
        recording_->seed = loads.back().seed;
    }
    recording_->dt = dt_;
    // What the player still holds from the scene before (the gas, the button that started it).
    if (InputState held = captureInput(engine.input()); !(held == InputState{})) recording_->held = held;
    last_.reset();
}

void DriveRecorder::capture(Engine& engine) {
    if (!recording_) return;
    InputState s = captureInput(engine.input());
    if (!last_ || !(*last_ == s)) recording_->changes.push_back({recording_->frames, s});
    last_ = std::move(s);
    ++recording_->frames;
}

void DriveRecorder::stop(Engine& engine) {
    const auto& drives = log_.drives();
    std::optional<Replay> r = std::move(recording_);
    recording_.reset();
    if (drives.size() == drivesSeen_) return;  // no car was driven in this scene
    drivesSeen_ = drives.size();
    const Drive& d = drives.back();
    if (!d.outcome || !r || r->frames == 0 || r->scene != d.scene) return;
    if (auto h = board::contentHash(engine.config().assets, r->scene)) r->content = *h;
    FinishedDrive f;
    f.scene = d.scene;
    f.seed = d.seed;
    f.won = d.won;
    f.timeS = d.outcomeTime - d.startTime;
    const std::string bytes = formatReplay(*r);
    f.replay.assign(bytes.begin(), bytes.end());
    done_.push_back(std::move(f));
}

void DriveRecorder::afterFrame(Engine& engine) {
    log_.afterFrame(engine);
    if (done_.empty()) return;
    std::vector<FinishedDrive> done = std::move(done_);
    done_.clear();
    for (const FinishedDrive& d : done)
        for (const FinishedDriveListener& l : listeners) {
            if (!l) continue;
            // One listener's failure (a full disk, say) neither stops the game nor the others.
            try {
                l(d);
            } catch (const std::exception& e) {
                engine.log().error("a finished drive of " + d.scene + ": " + e.what());
            }
        }
}

}  // namespace rv

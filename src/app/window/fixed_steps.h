#pragma once
// How many fixed steps of the game a displayed frame runs: as many as the wall clock has gone on
// since the last frame (cut to `maxFrame`, so a dragged window or a breakpoint is no burst), at
// most `maxSteps`, the rest carried to the next frame. A machine too slow for that many plays
// slower instead of falling ever further behind.
#include <algorithm>

namespace rv {

class FixedSteps {
  public:
    FixedSteps(double step, int maxSteps, double maxFrame)
        : step_(step), maxSteps_(maxSteps), maxFrame_(maxFrame), behind_(step) {}
    // Steps for a frame that came `wallSeconds` after the last one; the first frame steps once.
    int due(double wallSeconds) {
        if (!(wallSeconds >= 0)) wallSeconds = 0;
        behind_ = std::min(behind_ + std::min(wallSeconds, maxFrame_), double(maxSteps_) * step_);
        // A frame a hair short of a whole step (a display's clock against ours) still steps.
        const int steps = std::clamp(int((behind_ + step_ * 1e-3) / step_), 0, maxSteps_);
        behind_ = std::max(0.0, behind_ - double(steps) * step_);
        return steps;
    }

  private:
    double step_;
    int maxSteps_;
    double maxFrame_;
    double behind_;  // wall seconds not yet stepped
};

}  // namespace rv

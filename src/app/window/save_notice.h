#pragma once
// A failed save said once on screen: the first preference save of the session that fails shows a
// thin strip along the top for a few seconds ("Progress not saved: FILE: reason"), so a player
// knows their best time and settings are kept only until they quit. Every failure is in the log;
// the strip is shown once, small, and never again in that session.
#include <string>
#include <vector>

#include "platform/math.h"

namespace rv {

class GuiPainter;

class SaveNotice {
public:
    static constexpr double kSeconds = 6;   // real time the strip stays
    static constexpr float kTextPx = 15;    // at the 1280x720 reference
    static constexpr float kHeightPx = 26;

    // A failed save: the first is kept, shown from the next frame drawn.
    void failed(const std::string& message);
    // The text shown now ("" when nothing is), given the session's real time in seconds.
    const std::string& showing(double now);
    // The strip over the top of the screen for `factor` (screen pixels per reference pixel).
    static Rect strip(Vec2 screen, float factor);
    void draw(GuiPainter& painter, Vec2 screen, float factor, double now);
    std::vector<int> fontSizes(float factor) const;

private:
    std::string text_;
    double since_ = -1;  // real time it went up; -1 before
    bool done_ = false;
    std::string none_;
};

}  // namespace rv

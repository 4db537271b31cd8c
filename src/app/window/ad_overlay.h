#pragma once
// What the simulated ad service shows, drawn in the window: a banner strip at its position code and
// a full-screen video with the seconds left and a skip button. A phone build draws none of this;
// the vendor's SDK puts its own views on screen.
#include <vector>

#include "platform/math.h"

namespace rv {

class GuiPainter;
class SimulatedAdService;

// The banner strip for a position code (0..2 top left/centre/right, 3..5 bottom, 6 centre; any
// other code is bottom centre, the service's default), sized to the screen.
Rect adBannerRect(int code, Vec2 screen);
// The skip button of a video, top right; never smaller than a fingertip on a display of `dpi`
// pixels per inch (0: unknown).
Rect adSkipButton(Vec2 screen, float dpi = 0);

// The text sizes drawAds uses on this screen, for the painter to bake.
std::vector<int> adFontSizes(Vec2 screen);
// Draws the banner (when shown) and the video (when one shows, above everything else).
void drawAds(GuiPainter& painter, const SimulatedAdService& ads, Vec2 screen, float dpi = 0);
// A press (click or finger down) at `at`: true when a video covers the game, so the game must not
// see it; a press on the skip button skips the video.
bool pressAds(SimulatedAdService& ads, Vec2 at, Vec2 screen, float dpi = 0);

}  // namespace rv

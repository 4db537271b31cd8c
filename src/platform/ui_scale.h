#pragma once
// How big our own screen-space elements are drawn. They are laid out on a 1280x720 reference
// screen and scaled by the real screen's shorter side, so a button takes the same share of a phone
// held either way as of a desktop window. Where the display's density is known a touch target is
// never smaller than a fingertip (9 mm), whatever the scale says.
//
// The GUI passes of the game's own documents keep their pixel rules; this is for everything else.
#include "platform/math.h"

namespace rv {

struct UiScale {
    static constexpr float kReferenceWidth = 1280, kReferenceHeight = 720;
    static constexpr float kReferenceShortSide = 720;
    static constexpr float kMinTouchMm = 9;
    static constexpr float kMmPerInch = 25.4f;

    // Screen pixels per reference pixel: the screen's shorter side over 720.
    float factor = 1;
    // Pixels per inch of the display; 0 when unknown.
    float dpi = 0;

    // For a screen of width x height pixels; a size of 0 or less counts as 1 pixel, a density that
    // is not a positive number as unknown.
    static UiScale forScreen(float width, float height, float dpi = 0);

    // A reference length in screen pixels.
    float px(float reference) const { return reference * factor; }
    Vec2 px(Vec2 reference) const { return {reference.x * factor, reference.y * factor}; }
    // Millimetres on this display in pixels; 0 when the density is unknown.
    float mm(float millimetres) const { return dpi > 0 ? millimetres * dpi / kMmPerInch : 0; }
    // The smallest side a touch target may have here, in pixels (0: no known minimum).
    float minTouchPx() const { return mm(kMinTouchMm); }
    // A touch target's reference length in pixels, raised to the fingertip minimum.
    float touchPx(float reference) const;
    Vec2 touchPx(Vec2 reference) const { return {touchPx(reference.x), touchPx(reference.y)}; }
    // `r` grown, where smaller than a fingertip, about the point `pivot` (fractions of its size:
    // (0, 0) its top-left corner, (0.5, 0.5) its middle), so a target in a corner grows away from
    // the corner.
    Rect touchRect(Rect r, Vec2 pivot = {0.5f, 0.5f}) const;
};

}  // namespace rv

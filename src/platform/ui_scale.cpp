/*
 * Turns a screen size and density into a scale, and grows touch targets that come out smaller than
 * a fingertip.
 */
#include "platform/ui_scale.h"

#include <algorithm>
#include <cmath>

namespace rv {

UiScale UiScale::forScreen(float width, float height, float dpi) {
    // NaN fails both comparisons, so it too counts as one pixel.
    float w = width >= 1 ? width : 1, h = height >= 1 ? height : 1;
    UiScale s;
    s.factor = std::min(w, h) / kReferenceShortSide;
    s.dpi = std::isfinite(dpi) && dpi > 0 ? dpi : 0;
    return s;
}

float UiScale::touchPx(float reference) const {
    return std::max(px(reference), minTouchPx());
}

Rect UiScale::touchRect(Rect r, Vec2 pivot) const {
    const float least = minTouchPx();
    if (r.width < least) {
        // Shifting by the pivot's share of the growth keeps the pivot point still: 40 grown to 60
        // at 0.5 moves x by -10.
        r.x -= (least - r.width) * pivot.x;
        r.width = least;
    }
    if (r.height < least) {
        r.y -= (least - r.height) * pivot.y;
        r.height = least;
    }
    return r;
}

}  // namespace rv

/*
 * Lays out, draws and handles presses for simulated ads. Every size is a number of points
 * multiplied by one scale derived from the screen, so layout, baked fonts and drawing agree only
 * when given the same screen. Drawing and press handling share the skip button's rectangle, so
 * both need the same dpi too.
 */
#include "app/window/ad_overlay.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/window/gui_draw.h"
#include "platform/ads_service.h"
#include "platform/ui_scale.h"

namespace rv {
namespace {

// Banners are 320 x 50 points on phones; a point is taken as 1/480 of the short side, 1.5 pixels
// of the reference screen.
float pointSize(Vec2 screen) {
    // The floor keeps text from vanishing on a tiny screen: the smallest size, 22, still gives 5.5
    // pixels, baked as 6.
    return std::max(0.25f, UiScale::forScreen(screen.x, screen.y).px(1.5f));
}

constexpr float kBannerEm = 22, kTitleEm = 40, kLeftEm = 28, kSkipEm = 24;

constexpr Color kBannerFill{1.0f, 0.78f, 0.1f, 1};
constexpr Color kBannerText{0.1f, 0.08f, 0.02f, 1};
constexpr Color kVideoFill{0.06f, 0.06f, 0.1f, 1};
constexpr Color kVideoText{1, 1, 1, 1};
constexpr Color kSkipFill{0.92f, 0.92f, 0.92f, 1};
constexpr Color kSkipText{0.05f, 0.05f, 0.05f, 1};

}  // namespace

Rect adBannerRect(int code, Vec2 screen) {
    const float s = pointSize(screen);
    const float w = std::min(screen.x, 320 * s), h = std::min(screen.y, 50 * s);
    // Must precede the remainder below, which would be negative for a negative code. Code 5 gives
    // column 2 and the bottom row: a strip 480 wide on a 720 screen starts at x 240.
    if (code < 0 || code > 6) code = 4;
    if (code == 6) return {(screen.x - w) / 2, (screen.y - h) / 2, w, h};
    const int column = code % 3;
    const float x = column == 0 ? 0 : column == 1 ? (screen.x - w) / 2 : screen.x - w;
    const float y = code < 3 ? 0 : screen.y - h;
    return {x, y, w, h};
}

Rect adSkipButton(Vec2 screen, float dpi) {
    const float s = pointSize(screen);
    const float w = 110 * s, h = 44 * s, margin = 16 * s;
    // Grown from its top-right corner, so it stays in the corner.
    return UiScale::forScreen(screen.x, screen.y, dpi)
        .touchRect({screen.x - w - margin, margin, w, h}, {1, 0});
}

std::vector<int> adFontSizes(Vec2 screen) {
    const float s = pointSize(screen);
    std::vector<int> sizes;
    // Lists each size drawAds uses; a new text size belongs here too.
    for (float em : {kBannerEm, kTitleEm, kLeftEm, kSkipEm}) sizes.push_back(int(std::lround(em * s)));
    return sizes;
}

void drawAds(GuiPainter& painter, const SimulatedAdService& ads, Vec2 screen, float dpi) {
    const float s = pointSize(screen);
    if (ads.bannerVisible()) {
        Rect r = adBannerRect(ads.bannerPosition(), screen);
        painter.fill(r, kBannerFill);
        painter.text(r, "AD  banner", kBannerEm * s, TextAnchor::MiddleCenter, kBannerText, false);
    }
    if (const auto& placement = ads.showing()) {
        painter.fill({0, 0, screen.x, screen.y}, kVideoFill);
        Rect middle{0, screen.y * 0.3f, screen.x, screen.y * 0.4f};
        painter.text({middle.x, middle.y, middle.width, middle.height / 2}, "AD  " + *placement,
                     kTitleEm * s, TextAnchor::MiddleCenter, kVideoText, false);
        // Rounds up, so 4.2 seconds show as 5; the small subtraction keeps 5.0000001 from showing
        // as 6.
        const int left = int(std::ceil(ads.secondsLeft() - 1e-6));
        painter.text({middle.x, middle.y + middle.height / 2, middle.width, middle.height / 2},
                     std::to_string(std::max(0, left)) + " s left", kLeftEm * s,
                     TextAnchor::MiddleCenter, kVideoText, false);
        Rect skip = adSkipButton(screen, dpi);
        painter.fill(skip, kSkipFill, 6 * s);
        painter.text(skip, "Skip", kSkipEm * s, TextAnchor::MiddleCenter, kSkipText, false);
    }
}

// A press beside the button is swallowed too, while a banner never takes one.
bool pressAds(SimulatedAdService& ads, Vec2 at, Vec2 screen, float dpi) {
    if (!ads.isShowing()) return false;
    if (adSkipButton(screen, dpi).contains(at)) ads.skip();
    return true;
}

}  // namespace rv

/*
 * Keeps one failure message and shows it for a limited time. The first failure is stored; the
 * first query or draw after it starts the clock. Expiry then silences the object for good.
 */
#include "app/window/save_notice.h"

#include <algorithm>
#include <cmath>

#include "app/window/gui_draw.h"

namespace rv {

void SaveNotice::failed(const std::string& message) {
    if (!text_.empty() || done_) return;
    text_ = "Progress not saved: " + message;
}

const std::string& SaveNotice::showing(double now) {
    if (text_.empty() || done_) return none_;
    // The clock starts at the first showing, not at the failure: first asked at 10, the text goes
    // at 16.
    if (since_ < 0) since_ = now;
    if (now - since_ >= kSeconds) {
        done_ = true;
        text_.clear();
        return none_;
    }
    return text_;
}

Rect SaveNotice::strip(Vec2 screen, float factor) {
    const float h = std::min(screen.y, kHeightPx * std::max(factor, 0.25f));
    return {0, 0, screen.x, h};
}

std::vector<int> SaveNotice::fontSizes(float factor) const {
    if (text_.empty() || done_) return {};
    // Rounded exactly as in draw, so the size named here is the one painted.
    return {int(std::lround(kTextPx * std::max(factor, 0.25f)))};
}

void SaveNotice::draw(GuiPainter& painter, Vec2 screen, float factor, double now) {
    const std::string& text = showing(now);
    if (text.empty()) return;
    const Rect r = strip(screen, factor);
    const float pad = 8 * std::max(factor, 0.25f);
    painter.fill(r, Color{0.55f, 0.08f, 0.06f, 0.9f});
    painter.text({r.x + pad, r.y, r.width - 2 * pad, r.height}, text,
                 float(std::lround(kTextPx * std::max(factor, 0.25f))), TextAnchor::MiddleLeft,
                 Color{1, 1, 1, 1}, false);
}

}  // namespace rv

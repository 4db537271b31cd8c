/*
 * Fills and lays out a panel of text rows. show() keeps the heading, the rows and the marked
 * index, while place() decides from the screen size where the panel stands and whether it fits.
 * When something has changed, both end in apply(), which alone writes the text widgets, so a
 * steady frame leaves them untouched.
 */
#include "modes/leaderboard_panel.h"

#include <algorithm>
#include <cmath>

#include "modes/run_figures.h"
#include "platform/engine.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace rv {

namespace {

constexpr size_t kMaxShownName = 12;  // characters; a wider one would leave the panel
constexpr size_t kMaxHeading = 54;    // characters: two lines of the heading

// The three dots count towards `most`: with 12, a 15-character name keeps 9 characters and gains
// "...". `most` must be at least 3, or the unsigned subtraction wraps.
std::string cut(const std::string& s, size_t most) {
    return s.size() <= most ? s : s.substr(0, most - 3) + "...";
}

}  // namespace

std::string leaderboardPanel::rowText(int rank, const std::string& name, double seconds) {
    // The clamp keeps the rounded value within an int, and a time that is not finite counts as 0.
    // 44.321 s becomes 44321 ms and reads "44.32 s".
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 1e9) : 0.0;
    return std::to_string(rank) + "   " + cut(name, kMaxShownName) + "   " +
           runfigures::formatTime(int(std::lround(ms)));
}

std::string leaderboardPanel::headingText(const std::string& line) {
    return cut(line, kMaxHeading);
}

void leaderboardPanel::onStart() {
    place();
    apply();
}

void leaderboardPanel::onFrame() {
    place();
}

void leaderboardPanel::show(const std::string& headingText, const std::vector<std::string>& rowTexts, int own) {
    if (headingText == heading_ && rowTexts == rows_ && own == own_) return;
    heading_ = headingText;
    rows_ = rowTexts;
    own_ = own;
    apply();
}

void leaderboardPanel::place() {
    UIRect* p = panel.get();
    if (!p) return;
    const float f = std::max(1e-6f, engine().uiScale().factor);
    const float width = float(engine().screenWidth()) / f, height = float(engine().screenHeight()) / f;
    // Both kept sizes start at -1, so the first call with a panel goes on to the layout; after
    // that only a change of screen size does.
    if (width == placedFor_ && height == placedHeight_) return;
    placedFor_ = width, placedHeight_ = height;
    wide_ = width >= wideFrom;
    // With the default margins, a narrow screen needs 630 + 300 + 190 = 1120 units of height for a
    // panel 300 high.
    room_ = wide_ || height >= narrowTop + p->sizeDelta.y + narrowRoomBelow;
    p->anchoredPosition = wide_ ? widePosition : Vec2{0, -(narrowTop + p->sizeDelta.y * 0.5f)};
    apply();
}

void leaderboardPanel::apply() {
    // Without room the texts are blanked but the kept strings stay, so they return when a resize
    // makes room.
    const bool on = room_ && (!heading_.empty() || !rows_.empty());
    if (UIText* h = heading.get()) h->text = on ? heading_ : "";
    for (size_t i = 0; i < rows.size(); ++i)
        if (UIText* t = rows[i].get()) {
            // Widgets beyond the last row text are emptied, and row texts beyond the last widget
            // are not shown. An own_ of -1 matches no index.
            t->text = on && i < rows_.size() ? rows_[i] : "";
            t->color = int(i) == own_ ? ownColor : rowColor;
        }
}

RV_COMPONENT(leaderboardPanel, t) {
    t.field("panel", &leaderboardPanel::panel);
    t.field("heading", &leaderboardPanel::heading);
    t.field("rows", &leaderboardPanel::rows);
    t.field("rowColor", &leaderboardPanel::rowColor);
    t.field("ownColor", &leaderboardPanel::ownColor);
    t.field("wideFrom", &leaderboardPanel::wideFrom);
    t.field("widePosition", &leaderboardPanel::widePosition);
    t.field("narrowTop", &leaderboardPanel::narrowTop);
    t.field("narrowRoomBelow", &leaderboardPanel::narrowRoomBelow);
}

}  // namespace rv

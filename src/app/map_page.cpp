/*
 * Draws onto one canvas whose size the constructor settles from the map, the layout and the
 * legend's wrapped rows. The constructor also writes the map's place into view_, from which the
 * methods that draw on or under the map take their positions. fillMap() comes before anything
 * drawn on the map, since it paints over all of it. legendRows() serves both the page's height and
 * the drawing, so the legend fits the room kept for it.
 */
#include "app/map_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rv {

namespace {

constexpr float kLegendLeft = 12, kSymbolRoom = 20, kItemGap = 24;

// How far to the right the next item starts, gap included: a text 50 pixels wide takes 20 + 50 +
// 24 = 94. legendRows() and legend() both step by this, or the drawn rows would not match the
// counted ones.
float itemWidth(const LegendItem& item) {
    return kSymbolRoom + float(Canvas::textWidth(item.text, 1)) + kItemGap;
}

float titleWidth(const std::string& legendTitle) {
    return legendTitle.empty() ? 0 : float(Canvas::textWidth(legendTitle, 1)) + 12;
}

// Room at the sides for the map's frame, however wide the map.
int pageWidth(const MapView& view, const PageLayout& layout) {
    // 12 pixels a side: a map 1200 wide gets a page of 1224, one 900 wide gets the default minimum
    // of 1100.
    return std::max(view.width + 24, layout.minWidth);
}

// A length in metres as the bar's label: whole metres from 1 m up, else as many decimals as the
// round length needs.
std::string metresText(double m) {
    int decimals = 0;
    // For 0.05, -log10 is about 1.3 and rounds up to 2 decimals. The 1e-9 keeps 0.1 from getting a
    // second one through rounding error. m must be above 0; scaleBar() returns before this for a
    // length of 0.
    if (m < 1) decimals = std::clamp(int(std::ceil(-std::log10(m) - 1e-9)), 1, 9);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f M", decimals, m);
    return buf;
}

}  // namespace

LegendItem swatchItem(std::string text, Color c) {
    return {std::move(text), [c](Canvas& cv, Vec2 p) {
                cv.rect(p - Vec2{8, 7}, p + Vec2{8, 7}, Color{0, 0, 0, 0.6f});
                cv.rect(p - Vec2{7, 6}, p + Vec2{7, 6}, c);
            }};
}

LegendItem dotItem(std::string text, Color c, float radius) {
    return {std::move(text), [c, radius](Canvas& cv, Vec2 p) {
                cv.disc(p, radius + 1.5f, Color{0.1f, 0.1f, 0.1f, 1});
                cv.disc(p, radius, c);
            }};
}

LegendItem strokeItem(std::string text, Color c, float thickness) {
    return {std::move(text), [c, thickness](Canvas& cv, Vec2 p) {
                cv.line(p - Vec2{7, 0}, p + Vec2{7, 0}, c, thickness);
            }};
}

std::vector<std::vector<size_t>> MapPage::legendRows(const std::vector<LegendItem>& items,
                                                     const std::string& legendTitle, int width) {
    std::vector<std::vector<size_t>> rows;
    const float right = float(width) - kLegendLeft;
    float x = kLegendLeft + titleWidth(legendTitle);
    for (size_t i = 0; i < items.size(); ++i) {
        const float w = itemWidth(items[i]);
        // With width 300, no title and items 94 wide, right is 288: the third item ends at 200 +
        // 94 - 24 = 270 and fits, the fourth would end at 364 and wraps. The gap after a row's
        // last item does not count.
        if (rows.empty() || (x + w - kItemGap > right && !rows.back().empty())) {
            if (!rows.empty()) x = kLegendLeft + titleWidth(legendTitle);
            rows.emplace_back();
        }
        rows.back().push_back(i);
        x += w;
    }
    return rows;
}

int MapPage::legendHeight(const std::vector<LegendItem>& items, const std::string& legendTitle,
                          int width) {
    if (items.empty() && legendTitle.empty()) return 0;
    const size_t rows = std::max<size_t>(1, legendRows(items, legendTitle, width).size());
    return 12 + int(rows) * kLegendRowHeight;
}

// The canvas is sized from items_, not from the moved-from parameter, so items_ has to stay
// declared before canvas_.
MapPage::MapPage(MapView view, const PageLayout& layout, std::vector<LegendItem> legend)
    : view_(view),
      layout_(layout),
      items_(std::move(legend)),
      canvas_(pageWidth(view, layout),
              layout.header + view.height + std::max(0, layout.below) +
                  legendHeight(items_, layout.legendTitle, pageWidth(view, layout)),
              kPanel) {
    // Integer division keeps the offset whole, so the casts in clipToMap() lose nothing.
    view_.offsetX = float((canvas_.width() - view_.width) / 2);
    view_.offsetY = float(layout_.header);
}

void MapPage::fillMap(Color ground) {
    // A thin frame just outside the map, so its edge reads even where the map is as dark as the
    // page.
    const Color frame{0.42f, 0.44f, 0.47f, 1};
    canvas_.rect({mapLeft() - 1, mapTop() - 1}, {mapRight() + 1, mapBottom() + 1}, frame);
    canvas_.rect({mapLeft(), mapTop()}, {mapRight(), mapBottom()}, ground);
}

void MapPage::clipToMap() {
    canvas_.clip(int(mapLeft()), int(mapTop()), int(mapRight()), int(mapBottom()));
}

void MapPage::title(const std::string& heading, const std::string& figures, int figuresScale) {
    // Smaller letters on a page too narrow for the large ones.
    const int room = canvas_.width() - 24;
    const int headingScale = Canvas::textWidth(heading, 2) <= room ? 2 : 1;
    if (Canvas::textWidth(figures, figuresScale) > room) figuresScale = 1;
    canvas_.text({12, 10}, heading, kText, headingScale);
    if (!figures.empty()) canvas_.text({12, 36}, figures, kDim, figuresScale);
}

double MapPage::scaleBarMetres(const MapView& view) {
    if (!(view.scale > 0) || !std::isfinite(view.scale)) return 0;
    // At 4 pixels a metre, a map 1000 pixels wide shows 250 m, and a fifth of it is 50 m.
    return roundDown125(double(view.width) / double(view.scale) / 5);
}

double MapPage::scaleBar() {
    // Room for the bar's box and its label inside the map's frame.
    if (view_.width < 60 || view_.height < 34) return 0;
    const double metres = scaleBarMetres(view_);
    const float len = float(metres) * view_.scale;
    // Catches the 0 of a map without a usable scale, and keeps 12 pixels free at either side of
    // the bar.
    if (!(len >= 1) || len > float(view_.width) - 24) return 0;
    const Vec2 a{mapLeft() + 12, mapBottom() - 12};
    const std::string s = metresText(metres);
    const float boxRight =
        std::max(a.x + len + 3, a.x + len / 2 + float(Canvas::textWidth(s, 1)) / 2 + 3);
    canvas_.rect(a + Vec2{-3, -14}, Vec2{boxRight, a.y + 4}, Color{0, 0, 0, 0.45f});
    canvas_.rect(a + Vec2{0, -3}, a + Vec2{len, 0}, kText);
    canvas_.rect(a + Vec2{0, -8}, a + Vec2{2, 0}, kText);
    canvas_.rect(a + Vec2{len - 2, -8}, a + Vec2{len, 0}, kText);
    const float tx = std::max(a.x, a.x + len / 2 - float(Canvas::textWidth(s, 1)) / 2);
    canvas_.text({tx, a.y - 13}, s, kText, 1);
    return metres;
}

void MapPage::legend() {
    const auto rows = legendRows(items_, layout_.legendTitle, canvas_.width());
    float y = legendTop() + 12;
    if (!layout_.legendTitle.empty()) canvas_.text({kLegendLeft, y}, layout_.legendTitle, kText, 1);
    for (const auto& row : rows) {
        float x = kLegendLeft + titleWidth(layout_.legendTitle);
        for (size_t i : row) {
            const LegendItem& item = items_[i];
            // A symbol 16 pixels wide fills x to x + 16, which leaves 4 before the text.
            if (item.symbol) item.symbol(canvas_, Vec2{x + 8, y + 3});
            canvas_.text({x + kSymbolRoom, y}, item.text, kDim, 1);
            x += itemWidth(item);
        }
        y += float(kLegendRowHeight);
    }
}

}  // namespace rv

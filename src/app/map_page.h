#pragma once
// The page every top-down picture of the tools is laid out on (run maps, road previews, ground-type
// maps, what a selected object draws): a title and a line of figures above, the map in its frame
// with a scale bar in its bottom-left corner, room under the map for the picture's own panel (a
// height profile, say), and a legend that wraps onto as many rows as it needs. One layout, so the
// pictures read alike and a fix to one is a fix to all.
#include <functional>
#include <string>
#include <vector>

#include "app/canvas.h"

namespace rv {

// One entry of a legend: a symbol, drawn centred on the point it is given within about 16 x 14
// pixels, and its text.
struct LegendItem {
    std::string text;
    std::function<void(Canvas&, Vec2)> symbol;
};
// A filled square of the colour: an area of ground, a surface.
LegendItem swatchItem(std::string text, Color c);
// A dot of the colour, with a dark rim.
LegendItem dotItem(std::string text, Color c, float radius = 4);
// A short stroke of the colour: a line the picture draws.
LegendItem strokeItem(std::string text, Color c, float thickness = 3);

struct PageLayout {
    int minWidth = 1100;      // pixels; the map is centred on a page at least this wide
    int header = 64;          // pixels above the map for the title and the figures
    int below = 0;            // pixels under the map for the picture's own panel
    std::string legendTitle;  // drawn before the first item, "TILES:" say; none when empty
};

class MapPage {
  public:
    // `view` is the map fitted to what it shows (MapView::fit, or set by hand); the page places it.
    MapPage(MapView view, const PageLayout& layout, std::vector<LegendItem> legend);

    Canvas& canvas() { return canvas_; }
    // World to picture, already placed on the page.
    const MapView& view() const { return view_; }
    float mapLeft() const { return view_.offsetX; }
    float mapTop() const { return view_.offsetY; }
    float mapRight() const { return view_.offsetX + float(view_.width); }
    float mapBottom() const { return view_.offsetY + float(view_.height); }
    // Where the picture's own panel starts and ends (its height is PageLayout::below).
    float belowTop() const { return mapBottom(); }
    float legendTop() const { return mapBottom() + float(layout_.below); }
    int width() const { return canvas_.width(); }

    // Fills the map with the ground colour, in a thin frame.
    void fillMap(Color ground);
    // Drawing lands only on the map (what lies beyond its frame is cut off), or anywhere again.
    void clipToMap();
    void clipToPage() { canvas_.unclip(); }
    // The title and, under it, a line of figures, above the map.
    void title(const std::string& heading, const std::string& figures, int figuresScale = 2);
    // A round length (1, 2 or 5 times a power of ten metres) near a fifth of the map's width,
    // drawn in the map's bottom-left corner. Returns its length in metres; 0, and nothing drawn,
    // when the map is too small to hold it.
    double scaleBar();
    // The legend, under the panel.
    void legend();
    bool save(const std::string& file, std::string* err) const {
        return canvas_.savePng(file, err);
    }

    // The scale bar's length for a map: what scaleBar() draws.
    static double scaleBarMetres(const MapView& view);
    // Rows of the legend items, each row's items fitting `width` pixels (an item wider than the
    // page gets a row of its own).
    static std::vector<std::vector<size_t>> legendRows(const std::vector<LegendItem>& items,
                                                       const std::string& legendTitle, int width);

    static constexpr int kLegendRowHeight = 22;
    static constexpr Color kPanel{0.09f, 0.1f, 0.11f, 1};
    static constexpr Color kText{1, 1, 1, 1};
    static constexpr Color kDim{0.78f, 0.8f, 0.82f, 1};

  private:
    static int legendHeight(const std::vector<LegendItem>& items, const std::string& legendTitle,
                            int width);
    MapView view_;
    PageLayout layout_;
    std::vector<LegendItem> items_;
    Canvas canvas_;
};

}  // namespace rv

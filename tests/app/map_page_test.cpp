// The page the top-down pictures share: a scale bar as long as the length it names, a legend that
// keeps every entry on the page, and count axes in round steps of whole runs.
#include "app/map_page.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace rv {
namespace {

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const {
        return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    }
};

Png saved(MapPage& page, const test::TempDir& dir) {
    const std::string file = (dir / "page.png").string();
    std::string err;
    EXPECT_TRUE(page.save(file, &err)) << err;
    Png p;
    int n = 0;
    unsigned char* data = stbi_load(file.c_str(), &p.width, &p.height, &n, 3);
    if (!data) return p;
    p.rgb.assign(data, data + size_t(p.width) * size_t(p.height) * 3);
    stbi_image_free(data);
    return p;
}

// The bar is a white band three pixels high: its longest white run on one row, in the map's
// bottom-left corner.
int barPixels(const Png& p, const MapPage& page) {
    int best = 0;
    for (int y = int(page.mapBottom()) - 30; y < int(page.mapBottom()); ++y) {
        int run = 0;
        for (int x = int(page.mapLeft()); x < int(page.mapRight()); ++x) {
            const unsigned char* c = p.at(x, y);
            run = c[0] > 240 && c[1] > 240 && c[2] > 240 ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

TEST(MapPageScaleBar, IsAsLongAsTheLengthItNamesOnMapsOfEverySize) {
    test::TempDir dir;
    // From a 12 m ground patch to a 48 km road, on pictures of different sizes.
    const struct {
        float metres;
        int pixels;
        double want;  // the round length near a fifth of the width
    } cases[] = {{12, 400, 2}, {950, 1200, 100}, {48000, 700, 5000}, {3, 300, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metres);
        MapView v = MapView::fit(0, 0, c.metres, c.metres / 2, c.pixels, 0);
        MapPage page(v, PageLayout{}, {});
        page.fillMap(Color{0.2f, 0.3f, 0.2f, 1});
        const double metres = page.scaleBar();
        EXPECT_DOUBLE_EQ(metres, c.want);
        const Png p = saved(page, dir);
        ASSERT_GT(p.width, 0);
        EXPECT_NEAR(barPixels(p, page), metres * double(page.view().scale), 1.5);
    }
}

TEST(MapPageScaleBar, IsLeftOutWhereTheMapCannotHoldIt) {
    MapView v = MapView::fit(0, 0, 10, 10, 40, 0);
    v.width = v.height = 20;
    MapPage page(v, PageLayout{}, {});
    EXPECT_EQ(page.scaleBar(), 0);
}

TEST(MapPageLegend, EveryItemIsPlacedOnceAndRowsFitThePage) {
    std::vector<LegendItem> items;
    for (int i = 0; i < 23; ++i)
        items.push_back(swatchItem(std::string(size_t(3 + i % 9), 'X'), Color{1, 0, 0, 1}));
    items.push_back(
        swatchItem(std::string(200, 'W'), Color{0, 1, 0, 1}));  // wider than any page here
    for (int width : {200, 640, 1100, 4000}) {
        SCOPED_TRACE(width);
        const auto rows = MapPage::legendRows(items, "KEY:", width);
        std::vector<size_t> order;
        for (const auto& row : rows) {
            ASSERT_FALSE(row.empty());
            order.insert(order.end(), row.begin(), row.end());
            if (row.size() < 2) continue;
            int used = 12 + Canvas::textWidth("KEY:", 1) + 12;
            for (size_t i : row) used += 20 + Canvas::textWidth(items[i].text, 1) + 24;
            EXPECT_LE(used - 24, width - 12);
        }
        ASSERT_EQ(order.size(), items.size());
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    }
    // The page grows by a row for each row of the legend.
    MapView v = MapView::fit(0, 0, 100, 100, 400, 0);
    PageLayout narrow;
    narrow.minWidth = 0;
    const int rows = int(MapPage::legendRows(items, "", v.width).size());
    MapPage page(v, narrow, items);
    EXPECT_GE(page.canvas().height(), narrow.header + v.height + rows * MapPage::kLegendRowHeight);
}

TEST(CountAxis, RoundStepsOfWholeRunsReachingTheFullestBin) {
    const struct {
        long long most;
        int ticks;
        long long step, top;
    } cases[] = {
        {0, 5, 1, 1},        {1, 5, 1, 1},
        {3, 5, 1, 3},        {5, 5, 1, 5},
        {6, 5, 2, 6},        {7, 5, 2, 8},
        {11, 5, 5, 15},      {37, 5, 10, 40},
        {100, 5, 20, 100},   {101, 5, 50, 150},
        {999, 5, 200, 1000}, {1234, 5, 500, 1500},
        {7, 1, 10, 10},      {250000, 4, 100000, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.most);
        const CountAxis a = countAxis(c.most, c.ticks);
        EXPECT_EQ(a.step, c.step);
        EXPECT_EQ(a.top, c.top);
        EXPECT_EQ(a.top % a.step, 0);
        EXPECT_GE(a.top, std::max(1LL, c.most));
        EXPECT_LE(a.top / a.step, c.ticks);
    }
}

}  // namespace
}  // namespace rv

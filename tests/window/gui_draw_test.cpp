// The GUI over the 3D view: text at its size and alignment, tint, depth order, textures.
#include "app/window/gui_draw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "gl_context.h"
#include "platform/ui.h"

namespace rv {
namespace {

// The anchor decides how the space left around the block is shared. Here 200 - 40 = 160 is left
// across and 80 - 20 = 60 down, so the middle centre starts at 100 + 80 = 180 and 50 + 30 = 80.
// The same sum works when the space is negative: 640 + (1 - 300) / 2 = 490.5.
TEST(GuiLayout, AlignedOriginPlacesTheBlockByAnchor) {
    const Rect r{100, 50, 200, 80};
    const Vec2 size{40, 20};
    struct Case {
        TextAnchor anchor;
        Vec2 expect;
    };
    const Case cases[] = {
        {TextAnchor::UpperLeft, {100, 50}},    {TextAnchor::UpperCenter, {180, 50}},
        {TextAnchor::UpperRight, {260, 50}},   {TextAnchor::MiddleLeft, {100, 80}},
        {TextAnchor::MiddleCenter, {180, 80}}, {TextAnchor::MiddleRight, {260, 80}},
        {TextAnchor::LowerLeft, {100, 110}},   {TextAnchor::LowerCenter, {180, 110}},
        {TextAnchor::LowerRight, {260, 110}},
    };
    for (auto& c : cases) EXPECT_EQ(alignedOrigin(r, size, c.anchor), c.expect) << int(c.anchor);
    // Narrower than its text: centred on the rectangle, sticking out on both sides.
    EXPECT_EQ(alignedOrigin({640, 657, 1, 20}, {300, 16}, TextAnchor::MiddleCenter),
              (Vec2{490.5f, 659}));
}

TEST(GuiLayout, HigherDepthIsDrawnFirstAndEqualDepthsKeepTheirOrder) {
    std::vector<GuiCommand> list(6);
    const int depths[] = {0, -1000, 5, 0, 5, -1};
    for (size_t i = 0; i < list.size(); ++i) list[i].depth = depths[i];
    // The result holds indices into the list, not depths: both 5s (2 and 4), both 0s (0 and 3),
    // then -1 and -1000. Equal depths must keep their order because what is drawn later covers
    // what came before.
    EXPECT_EQ(drawOrder(list), (std::vector<size_t>{2, 4, 0, 3, 5, 1}));
    EXPECT_TRUE(drawOrder({}).empty());
}

TEST(GuiLayout, TintMultipliesAndClamps) {
    EXPECT_EQ(tinted({1, 1, 1, 1}, {1, 0, 0, 1}), (Color{1, 0, 0, 1}));
    EXPECT_EQ(tinted({0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0.5f}), (Color{0, 0, 0, 0.5f}));
    // Each channel ends between 0 and 1: 2 becomes 1, -1 becomes 0, NaN becomes 0, and an alpha of
    // 1 times 3 becomes 1.
    EXPECT_EQ(tinted({2, -1, NAN, 1}, {1, 1, 1, 3}), (Color{1, 0, 0, 1}));
}

TEST(GuiLayout, SliderThumbFollowsTheValueInsideTheTrack) {
    GuiCommand s;
    s.kind = GuiCommand::VerticalSlider;
    s.rect = {0, 100, 10, 150};
    // These are the values at the two ends of the track, not positions, so the larger value lies
    // at the smaller y.
    s.top = 100, s.bottom = 0;
    struct Case {
        float value, expect;
    };
    // Thumb 10 high: its centre runs from 105 (value 100, the top) to 245 (value 0).
    const Case cases[] = {{100, 105}, {0, 245}, {50, 175}, {150, 105}, {-20, 245}, {NAN, 105}};
    for (auto& c : cases) {
        s.value = c.value;
        EXPECT_NEAR(sliderThumbY(s, 10), c.expect, 1e-3) << c.value;
    }
    s.top = s.bottom = 3;  // no range: stays at the top rather than dividing by zero
    EXPECT_NEAR(sliderThumbY(s, 10), 105, 1e-3);
}

// ---- drawn ----------------------------------------------------------------------------------

constexpr int kW = 400, kH = 300;

// The bounds are inclusive and start inside out, so the first matching pixel sets all four. With
// no match they stay that way and count is 0, so check count before trusting the edges. The + 1 in
// the centres counts the full width of the last pixel: a single pixel at 200 has its centre at
// 200.5.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    double cx() const { return (x0 + x1 + 1) / 2.0; }
    double cy() const { return (y0 + y1 + 1) / 2.0; }
    int height() const { return y1 - y0 + 1; }
};

// The picture must be kW by kH RGBA with the top row first, as GlContext::pixels() returns it. The
// predicate gets a pointer to the four bytes of one pixel.
template <class Pred>
Box bounds(const std::vector<uint8_t>& px, Pred pred) {
    Box b;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
            if (!pred(p)) continue;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    return b;
}

// All three channels must pass the halfway mark, so faint smoothed edges of white text on black
// are left out.
bool bright(const uint8_t* p) {
    return p[0] > 128 && p[1] > 128 && p[2] > 128;
}

class Painter : public ::testing::Test {
  protected:
    // Declared before the painter so that it is built first and destroyed last: the context still
    // exists while the painter is torn down.
    test::GlContext gl{kW, kH};
    GuiPainter painter;

    void SetUp() override {
        // Comes before init, which needs a working context. A skip in SetUp also keeps the test
        // body from running.
        RV_NEED_GL(gl);
        std::string err, warn;
        ASSERT_TRUE(painter.init(findFontFile(), &err, &warn)) << err;
    }

    std::vector<uint8_t> paint(const std::vector<GuiCommand>& list, Color clear = {0, 0, 0, 1}) {
        glViewport(0, 0, kW, kH);
        glClearColor(clear.r, clear.g, clear.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<int> sizes;
        // The font sizes are gathered from the whole list because beginFrame takes them before any
        // command is drawn.
        for (auto& c : list) sizes.push_back(c.style.fontSize);
        painter.beginFrame(kW, kH, 1 / 60.0f, sizes);
        painter.drawCommands(list);
        painter.endFrame();
        return gl.pixels();
    }

    static GuiCommand label(Rect r, std::string text, int size, TextAnchor a,
                            Color color = Color::white()) {
        GuiCommand c;
        c.kind = GuiCommand::Label;
        c.rect = r;
        c.text = std::move(text);
        c.style.fontSize = size;
        c.style.alignment = a;
        c.style.textColor = color;
        return c;
    }
    static GuiCommand texture(Rect r, TextureRef t, Color tint, int depth = 0) {
        GuiCommand c;
        c.kind = GuiCommand::Texture;
        c.rect = r;
        c.texture = std::move(t);
        c.tint = tint;
        c.depth = depth;
        return c;
    }
    static TextureRef solid(uint8_t r, uint8_t g, uint8_t b) {
        auto t = std::make_shared<Texture>();
        t->width = t->height = 2;
        // Four opaque pixels fill the 2 by 2 texture, so any transparency in a test comes from the
        // tint alone.
        for (int i = 0; i < 4; ++i) t->rgba.insert(t->rgba.end(), {r, g, b, 255});
        return t;
    }
};

TEST_F(Painter, TextIsAlignedInItsRectangle) {
    // Covers columns 100 to 299 and rows 100 to 199, with its centre at 200, 150. The expected
    // edges below come from these numbers.
    const Rect r{100, 100, 200, 100};
    struct Case {
        TextAnchor anchor;
        char edge;  // which edge of the text must meet the rectangle's: l, r, t, b, or c (centre)
    };
    const Case cases[] = {{TextAnchor::MiddleCenter, 'c'},
                          {TextAnchor::MiddleLeft, 'l'},
                          {TextAnchor::MiddleRight, 'r'},
                          {TextAnchor::UpperCenter, 't'},
                          {TextAnchor::LowerCenter, 'b'}};
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.anchor));
        Box b = bounds(paint({label(r, "HHHH", 20, c.anchor)}), bright);
        // Guards the edge checks, which mean nothing for a box that found no text.
        ASSERT_GT(b.count, 30);
        switch (c.edge) {
            case 'c':
                EXPECT_NEAR(b.cx(), 200, 2);
                EXPECT_NEAR(b.cy(), 150, 3);  // capitals sit a little above the line's centre
                break;
            case 'l':
                EXPECT_NEAR(b.x0, 100, 3);
                break;
            case 'r':
                EXPECT_NEAR(b.x1, 299, 3);
                break;
            case 't':
                EXPECT_GE(b.y0, 100);
                EXPECT_LT(b.y0, 110);
                break;
            case 'b':
                EXPECT_LE(b.y1, 199);
                EXPECT_GT(b.y1, 188);
                break;
        }
    }
}

TEST_F(Painter, FontSizeIsTheEmInPixels) {
    Box small = bounds(paint({label({0, 0, kW, kH}, "H", 20, TextAnchor::MiddleCenter)}), bright);
    Box big = bounds(paint({label({0, 0, kW, kH}, "H", 100, TextAnchor::MiddleCenter)}), bright);
    // A capital H is about 0.73 em high in common sans faces.
    EXPECT_NEAR(big.height(), 73, 8);
    // At size 20 the letter is only about 15 pixels high, so one pixel of rounding already shifts
    // the ratio by some 7 percent.
    EXPECT_NEAR(double(big.height()) / small.height(), 5.0, 0.5);
    EXPECT_GE(painter.bakedSizes(), 2u);
}

TEST_F(Painter, TextNarrowerRectanglesShowTheWholeText) {
    // The game centres long lines on 1-pixel-wide rectangles; nothing may be cut off.
    Box b = bounds(
        paint({label({200, 140, 1, 20}, "Drive fast 1000 meters", 14, TextAnchor::MiddleCenter)}),
        bright);
    // Text clipped to the rectangle would be one pixel wide at most.
    EXPECT_GT(b.x1 - b.x0, 100);
    EXPECT_NEAR(b.cx(), 200.5, 3);
}

TEST_F(Painter, TintMultipliesTheTextColour) {
    GuiCommand c = label({0, 0, kW, kH}, "HHHH", 40, TextAnchor::MiddleCenter);
    c.tint = Color::red();
    auto px = paint({c});
    Box red = bounds(px, [](const uint8_t* p) { return p[0] > 150; });
    // White text times red leaves nothing in green and blue, so even the smoothed edges must stay
    // dark in both.
    Box other = bounds(px, [](const uint8_t* p) { return p[1] > 20 || p[2] > 20; });
    EXPECT_GT(red.count, 100);
    EXPECT_EQ(other.count, 0);
}

TEST_F(Painter, LowerDepthEndsOnTopWhateverTheRecordingOrder) {
    const Rect r{50, 50, 100, 100};
    // Red is recorded first but has the lower depth, so it must be drawn last and cover the blue.
    auto px = paint({texture(r, solid(255, 0, 0), Color::white(), -5),
                     texture(r, solid(0, 0, 255), Color::white(), 0)});
    const uint8_t* p = &px[(size_t(100) * kW + 100) * 4];
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[2], 50);
    px = paint({texture(r, solid(255, 0, 0), Color::white()),
                texture(r, solid(0, 0, 255), Color::white())});
    p = &px[(size_t(100) * kW + 100) * 4];
    EXPECT_LT(p[0], 50);  // same depth: the later one is on top
    EXPECT_GT(p[2], 200);
}

TEST_F(Painter, FadeTextureDarkensByTheTintsAlpha) {
    auto black = solid(0, 0, 0);
    auto px = paint({texture({0, 0, kW, kH}, black, Color{0, 0, 0, 0.5f})}, Color::white());
    const uint8_t* p = &px[(size_t(kH / 2) * kW + kW / 2) * 4];
    // Half of the white background shows through: 255 * 0.5 is about 128.
    EXPECT_NEAR(p[0], 128, 3);
    px = paint({texture({0, 0, kW, kH}, black, Color{0, 0, 0, 1})}, Color::white());
    EXPECT_EQ(px[(size_t(10) * kW + 10) * 4], 0);
    EXPECT_EQ(px[(size_t(kH - 1) * kW + kW - 1) * 4], 0);  // the whole screen, corner to corner
}

TEST_F(Painter, RetainedUiFillsCropAndTextsDropTheirTags) {
    test::World w(1, kW, kH);
    GameObject& bar = w.make("bar");
    auto& rect = bar.addComponent<UIRect>();
    // Anchors at opposite corners with no extra size stretch the bar over the whole screen.
    rect.anchorMin = {0, 0}, rect.anchorMax = {1, 1}, rect.sizeDelta = {0, 0};
    auto& img = bar.addComponent<UIImage>();
    img.color = Color::red();
    // A quarter filled from the right covers columns 300 to 399, so the checks below look three
    // pixels to either side of 300.
    img.fillAmount = 0.25f;
    img.fillOrigin = FillOrigin::Right;
    GameObject& caption = w.make("caption", {}, &bar);
    auto& cr = caption.addComponent<UIRect>();
    // The caption spans the left half of the bar, which puts its centre at kW / 4 = 100, clear of
    // the red part.
    cr.anchorMin = {0, 0}, cr.anchorMax = {0.5f, 1}, cr.sizeDelta = {0, 0};
    auto& text = caption.addComponent<UIText>();
    text.text = "<b>HH</b>";
    text.fontSize = 40;
    text.color = {0, 1, 0, 1};
    text.alignment = TextAnchor::MiddleCenter;

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // No command list exists here to collect sizes from, so the caption's font size is passed by
    // hand.
    painter.beginFrame(kW, kH, 1 / 60.0f, {40});
    painter.drawUi(w.scene(), {float(kW), float(kH)});
    painter.endFrame();
    auto px = gl.pixels();
    auto red = [&](int x, int y) { return px[(size_t(y) * kW + size_t(x)) * 4] > 200; };
    EXPECT_TRUE(red(kW - 5, kH / 2));
    EXPECT_TRUE(red(kW * 3 / 4 + 3, kH / 2));
    EXPECT_FALSE(red(kW * 3 / 4 - 3, kH / 2));
    Box g = bounds(px, [](const uint8_t* p) { return p[1] > 150 && p[0] < 80; });
    EXPECT_NEAR(g.cx(), kW / 4.0, 2);
    EXPECT_NEAR(g.cy(), kH / 2.0, 4);
    EXPECT_LT(g.x1 - g.x0, 70);  // two capitals, no tag letters
}

TEST_F(Painter, BrokenTexturesDrawNothing) {
    auto bad = std::make_shared<Texture>();
    bad->width = 64, bad->height = 64;
    // A 64 by 64 RGBA picture needs 16384 bytes. The painter must neither draw this one nor keep
    // it in its cache.
    bad->rgba.resize(10);  // claims more pixels than it has
    auto px = paint({texture({0, 0, kW, kH}, bad, Color::white())});
    EXPECT_EQ(bounds(px, bright).count, 0);
    EXPECT_EQ(painter.cachedTextures(), 0u);
}

}  // namespace
}  // namespace rv

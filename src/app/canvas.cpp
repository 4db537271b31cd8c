/*
 * Draws shapes and text in software into a byte buffer of four channels per pixel, and works out
 * the projection, axis steps and speed colours that go with such pictures. Every shape and glyph
 * ends in Canvas::pixel, which applies the clip rectangle and blends, so bounds checking and
 * colour mixing live in one place. The clip is state that stays in force for later drawing calls,
 * but savePng encodes the whole buffer whatever the clip is. MapView::fit picks the scale and
 * picture size first, and its call operator then turns world points into the canvas points the
 * shapes take.
 */
#include "app/canvas.h"

#include <algorithm>
#include <cmath>

#include <stb/stb_image_write.h>

#include "platform/output_file.h"

namespace rv {

namespace {

// A coordinate as a pixel index in [0, size]; far-off and NaN coordinates land on the border
// rather than overflowing the conversion.
int toPixel(float v, int size) {
    // The negated test also catches NaN, for which `v <= 0` would be false and let it reach the
    // int conversion.
    if (!(v > 0)) return 0;
    return v >= float(size) ? size : int(v);
}

// Near enough to the canvas that pixel indices stay far inside int.
bool onSheet(Vec2 p) { return std::fabs(p.x) < 1e7f && std::fabs(p.y) < 1e7f; }

}  // namespace

// Each side is held to 1..16384, so the buffer is never empty and takes at most 1 GiB. Members are
// initialised in the order the class declares them, so w_ and h_ must stay declared ahead of the
// clip bounds and px_, which are computed from them.
Canvas::Canvas(int width, int height, Color bg)
    : w_(std::clamp(width, 1, 16384)),
      h_(std::clamp(height, 1, 16384)),
      clipX1_(w_),
      clipY1_(h_),
      px_(size_t(w_) * size_t(h_) * 4) {
    for (size_t i = 0; i < px_.size(); i += 4) {
        px_[i] = uint8_t(std::clamp(bg.r, 0.0f, 1.0f) * 255);
        px_[i + 1] = uint8_t(std::clamp(bg.g, 0.0f, 1.0f) * 255);
        px_[i + 2] = uint8_t(std::clamp(bg.b, 0.0f, 1.0f) * 255);
        // The background's own alpha is ignored: the sheet starts opaque, and pixel leaves this
        // byte alone, so the picture stays opaque.
        px_[i + 3] = 255;
    }
}

void Canvas::pixel(int x, int y, Color c) {
    // The clip bounds never leave the sheet, so this one test also keeps the index below inside
    // px_.
    if (x < clipX0_ || y < clipY0_ || x >= clipX1_ || y >= clipY1_) return;
    uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 4];
    float a = std::clamp(c.a, 0.0f, 1.0f);
    auto mix = [a](uint8_t dst, float src) {
        // Weighs old and new by alpha: black at 0.75 over a channel of 200 leaves 200 * 0.25 = 50.
        // The outer clamp keeps the float within what uint8_t can hold.
        return uint8_t(std::clamp(float(dst) * (1 - a) + std::clamp(src, 0.0f, 1.0f) * 255 * a, 0.0f, 255.0f));
    };
    p[0] = mix(p[0], c.r);
    p[1] = mix(p[1], c.g);
    p[2] = mix(p[2], c.b);
}

void Canvas::clip(int x0, int y0, int x1, int y1) {
    clipX0_ = std::clamp(x0, 0, w_);
    clipY0_ = std::clamp(y0, 0, h_);
    // The upper bounds are clamped from the lower ones just set, so those must come first. A
    // reversed rectangle becomes empty instead of negative: x from 50 to 20 on a sheet 100 wide
    // gives 50 to 50, and nothing is drawn.
    clipX1_ = std::clamp(x1, clipX0_, w_);
    clipY1_ = std::clamp(y1, clipY0_, h_);
}

void Canvas::disc(Vec2 o, float r, Color c) {
    // The loops include their last index, hence the cap at w_ - 1 and h_ - 1. A disc wholly past
    // the right edge gets x0 = w_ and x1 = w_ - 1, so its loop does not run.
    int x0 = toPixel(std::floor(o.x - r), w_), x1 = std::min(toPixel(std::ceil(o.x + r), w_), w_ - 1);
    int y0 = toPixel(std::floor(o.y - r), h_), y1 = std::min(toPixel(std::ceil(o.y + r), h_), h_ - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Distance is measured from the pixel's centre. A disc at (10, 10) with radius 1 scans
            // 9 to 11 each way but fills only 9 and 10, as pixel 11 has its centre 1.5 away.
            float dx = float(x) + 0.5f - o.x, dy = float(y) + 0.5f - o.y;
            if (dx * dx + dy * dy <= r * r) pixel(x, y, c);
        }
}

void Canvas::line(Vec2 a, Vec2 b, Color c, float t) {
    if (!onSheet(a) || !onSheet(b)) return;
    float len = (b - a).length();
    // One step per pixel of length, rounded up, so neighbouring points are at most about a pixel
    // apart: a length of 2.5 gives 3 steps and 4 points. At least one step keeps a line with equal
    // ends from dividing by zero.
    int steps = std::max(1, int(std::ceil(len)));
    // An overlong line is dropped whole, not shortened.
    if (steps > 100000) return;
    for (int i = 0; i <= steps; ++i) {
        Vec2 p = a + (b - a) * (float(i) / float(steps));
        if (t <= 1.5f)
            pixel(int(std::floor(p.x + 0.5f)), int(std::floor(p.y + 0.5f)), c);  // nearest: no gaps from rounding
        else
            disc(p, t * 0.5f, c);
    }
}

void Canvas::triangle(Vec2 a, Vec2 b, Vec2 c, Color col) {
    // The box is cut to the sheet while still in float, so a vertex far outside never reaches the
    // int conversions in the loops.
    float minX = std::max(0.0f, std::floor(std::min({a.x, b.x, c.x})));
    float maxX = std::min(float(w_ - 1), std::ceil(std::max({a.x, b.x, c.x})));
    float minY = std::max(0.0f, std::floor(std::min({a.y, b.y, c.y})));
    float maxY = std::min(float(h_ - 1), std::ceil(std::max({a.y, b.y, c.y})));
    if (maxX < minX || maxY < minY) return;
    // Twice the signed area of p, q, r; the sign tells on which side of the line p to q the point
    // r lies. (0, 0), (4, 0), (0, 3) gives 4 * 3 = 12 for an area of 6.
    auto edge = [](Vec2 p, Vec2 q, Vec2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    float area = edge(a, b, c);
    if (std::fabs(area) < 1e-6f) return;
    for (int y = int(minY); y <= int(maxY); ++y)
        for (int x = int(minX); x <= int(maxX); ++x) {
            Vec2 p{float(x) + 0.5f, float(y) + 0.5f};
            float w0 = edge(b, c, p), w1 = edge(c, a, p), w2 = edge(a, b, p);
            // Accepting either sign lets the corners come in either winding. Zero counts as
            // inside, so a pixel centre exactly on an edge shared by two triangles is blended by
            // both.
            if ((w0 >= 0 && w1 >= 0 && w2 >= 0) || (w0 <= 0 && w1 <= 0 && w2 <= 0)) pixel(x, y, col);
        }
}

// 5x7 glyphs for digits, upper-case letters and a few signs; each row is 5 bits.
static const uint8_t* glyph(char ch) {
    static const uint8_t digits[10][7] = {
        {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},    {14, 17, 1, 2, 4, 8, 31},
        {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},   {31, 16, 30, 1, 1, 17, 14},
        {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},     {14, 17, 17, 14, 17, 17, 14},
        {14, 17, 17, 15, 1, 2, 12}};
    static const uint8_t letters[26][7] = {
        {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
        {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
        {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
        {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
        {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
        {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
        {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
        {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
        {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31}};
    static const uint8_t dot[7] = {0, 0, 0, 0, 0, 12, 12}, colon[7] = {0, 12, 12, 0, 12, 12, 0},
                         dash[7] = {0, 0, 0, 31, 0, 0, 0}, slash[7] = {1, 1, 2, 4, 8, 16, 16},
                         bang[7] = {4, 4, 4, 4, 4, 0, 4}, space[7] = {0, 0, 0, 0, 0, 0, 0},
                         open[7] = {2, 4, 8, 8, 8, 4, 2}, close[7] = {8, 4, 2, 2, 2, 4, 8},
                         comma[7] = {0, 0, 0, 0, 12, 4, 8}, percent[7] = {24, 25, 2, 4, 8, 19, 3},
                         plus[7] = {0, 4, 4, 31, 4, 4, 0}, equals[7] = {0, 0, 31, 0, 31, 0, 0},
                         less[7] = {2, 4, 8, 16, 8, 4, 2}, greater[7] = {8, 4, 2, 1, 2, 4, 8},
                         quote[7] = {10, 10, 0, 0, 0, 0, 0}, apos[7] = {4, 4, 0, 0, 0, 0, 0},
                         under[7] = {0, 0, 0, 0, 0, 0, 31}, hash[7] = {10, 31, 10, 10, 10, 31, 10},
                         question[7] = {14, 17, 1, 2, 4, 0, 4}, star[7] = {0, 21, 14, 31, 14, 21, 0},
                         semicolon[7] = {0, 12, 12, 0, 12, 4, 8}, unknown[7] = {31, 17, 17, 17, 17, 17, 31};
    if (ch >= '0' && ch <= '9') return digits[ch - '0'];
    // Folding to upper case must come before the letter test, which is the only way into the
    // letters table.
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (ch >= 'A' && ch <= 'Z') return letters[ch - 'A'];
    switch (ch) {
        case '.': return dot;
        case ':': return colon;
        case '-': return dash;
        case '/': return slash;
        case '!': return bang;
        case '(': return open;
        case ')': return close;
        case ',': return comma;
        case ';': return semicolon;
        case '%': return percent;
        case '+': return plus;
        case '=': return equals;
        case '<': return less;
        case '>': return greater;
        case '"': return quote;
        case '\'': return apos;
        case '_': return under;
        case '#': return hash;
        case '?': return question;
        case '*': return star;
        case ' ': return space;
        // Newlines and the single bytes of non-ASCII characters end up here too, so a UTF-8
        // character of two bytes shows as two of these glyphs.
        default: return unknown;
    }
}

void Canvas::text(Vec2 at, const std::string& s, Color c, int scale) {
    if (!onSheet(at)) return;
    scale = std::clamp(scale, 1, 16);
    float x = at.x;
    for (char ch : s) {
        const uint8_t* g = glyph(ch);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[row] & (16 >> col))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            pixel(int(x) + col * scale + sx, int(at.y) + row * scale + sy, c);
        // Five columns and a blank one: at scale 2 the characters start 12 pixels apart. textWidth
        // relies on the same advance.
        x += float(6 * scale);
    }
}

void Canvas::label(Vec2 at, const std::string& s, Color c, int scale) {
    const Color rim{0, 0, 0, 0.75f};
    // Eight copies, each shifted by one pixel, go down before the text so that it covers their
    // middle. The rim is one pixel wide at any scale, and where two copies overlap only 0.25 *
    // 0.25 of the map shows through.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) text({at.x + float(dx), at.y + float(dy)}, s, rim, scale);
    text(at, s, c, scale);
}

int Canvas::textWidth(const std::string& s, int scale) {
    scale = std::clamp(scale, 1, 16);
    // The blank column after the last character is not counted: two characters at scale 2 take 2 *
    // 12 - 2 = 22 pixels. Length is in bytes, matching the loop in text.
    return s.empty() ? 0 : int(s.size()) * 6 * scale - scale;
}

void Canvas::rect(Vec2 a, Vec2 b, Color c) {
    // Corners may come in any order and edges are rounded outward, with x1 and y1 exclusive: from
    // 1.2 to 3.5 covers pixels 1, 2 and 3.
    int x0 = toPixel(std::floor(std::min(a.x, b.x)), w_), x1 = toPixel(std::ceil(std::max(a.x, b.x)), w_);
    int y0 = toPixel(std::floor(std::min(a.y, b.y)), h_), y1 = toPixel(std::ceil(std::max(a.y, b.y)), h_);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) pixel(x, y, c);
}

bool Canvas::savePng(const std::string& path, std::string* error) const {
    OutputFile out(path);
    // Encoding is skipped if the file has already failed. Only a failure the file does not report
    // is blamed on the encoder; otherwise commit runs and supplies the error text.
    if (!out.failed() && !stbi_write_png_to_func(outputFileSink, &out, w_, h_, 4, px_.data(), w_ * 4) &&
        !out.failed()) {
        out.abandon();
        if (error) *error = path + ": cannot encode the picture";
        return false;
    }
    OutputResult r = out.commit();
    if (!r && error) *error = "cannot write " + r.message();
    return bool(r);
}

MapView MapView::fit(float minX, float minZ, float maxX, float maxZ, int maxPixels, int margin) {
    MapView v;
    v.margin = margin;
    // An extent of at least 1 keeps a single point or a straight line from dividing by zero.
    float w = std::max(1.0f, maxX - minX), h = std::max(1.0f, maxZ - minZ);
    float avail = float(std::max(64, maxPixels - 2 * margin));
    // The longer side sets the scale for both axes. A 200 by 100 world with 1032 pixels and margin
    // 16 has 1000 available, so the scale is 5 and the picture 1032 by 532.
    v.scale = avail / std::max(w, h);
    v.minX = minX;
    v.minZ = minZ;
    v.width = int(std::ceil(w * v.scale)) + 2 * margin;
    v.height = int(std::ceil(h * v.scale)) + 2 * margin;
    return v;
}

Vec2 MapView::operator()(Vec3 p) const {
    // Canvas y grows downward, so z is subtracted from the bottom margin: with height 532, margin
    // 16 and scale 5, minZ lands at y = 516 and minZ + 100 at y = 16.
    return {offsetX + float(margin) + (p.x - minX) * scale, offsetY + float(height - margin) - (p.z - minZ) * scale};
}

double roundDown125(double atMost) {
    if (!(atMost > 0) || !std::isfinite(atMost)) return 1;
    // A length worked out in single precision lands a hair under the round value it means.
    atMost *= 1 + 1e-6;
    // The power of ten at or below the value; the largest multiple that fits wins, so 70 gives 50
    // and 30 gives 20.
    double p = std::pow(10.0, std::floor(std::log10(atMost)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * p <= atMost) return m * p;
    // Reached only when rounding in log10 or pow leaves p above the value.
    return p;
}

double niceStep(double range, int count) {
    // A zero or negative range becomes a tiny positive one, as log10 needs. Unlike roundDown125
    // this rounds up: range 70 over 5 steps is 14 each, which becomes 20.
    double raw = std::max(range, 1e-9) / std::max(1, count);
    if (!std::isfinite(raw)) return 1;
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * p) return m * p;
    // For a raw step between 5 and 10 times p: 75 has p = 10 and becomes 100.
    return 10 * p;
}

CountAxis countAxis(long long most, int ticks) {
    most = std::clamp(most, 1LL, 1000000000000000LL);  // far past any count, and no overflow below
    ticks = std::max(ticks, 1);
    CountAxis a;
    // A step of ten times `most` always fits in one tick, so the loop ends by a return.
    for (long long p = 1; p <= most * 10; p *= 10) {
        for (long long m : {1, 2, 5}) {
            a.step = m * p;
            // Division rounded up, tried on ever larger steps, so the first fit is the finest one.
            // For 23 in 5 ticks, step 1 needs 23, step 2 needs 12 and step 5 needs 5, giving a top
            // of 25.
            if ((most + a.step - 1) / a.step <= ticks) {
                a.top = (most + a.step - 1) / a.step * a.step;
                return a;
            }
        }
    }
    return a;
}

Color speedColor(float kmh, float maxKmh) {
    // Two linear ramps that meet at pure green when t is 0.5. With a maximum of 200, a speed of 50
    // is half green and half blue, and 150 half red and half green. A maximum of zero or less
    // gives blue.
    float t = maxKmh > 0 ? std::clamp(kmh / maxKmh, 0.0f, 1.0f) : 0;
    if (t < 0.5f) return {0, t * 2, 1 - t * 2, 1};
    return {(t - 0.5f) * 2, 1 - (t - 0.5f) * 2, 0, 1};
}

}  // namespace rv

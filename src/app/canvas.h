#pragma once
// A small RGBA canvas for the top-down maps the tools write (run maps, road previews).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"

namespace rv {

class Canvas {
public:
    Canvas(int width, int height, Color background);
    int width() const { return w_; }
    int height() const { return h_; }
    void pixel(int x, int y, Color c);  // alpha-blended, clipped
    void line(Vec2 a, Vec2 b, Color c, float thickness = 1);
    void disc(Vec2 centre, float radius, Color c);
    void triangle(Vec2 a, Vec2 b, Vec2 c, Color col);
    // A filled rectangle from one corner to the other.
    void rect(Vec2 a, Vec2 b, Color c);
    // Text in a tiny built-in 5x7 font (letters drawn upper-case), scale >= 1; `at` is its
    // top-left corner.
    void text(Vec2 at, const std::string& s, Color c, int scale = 1);
    // The same text with a dark rim, readable over any colour of the map.
    void label(Vec2 at, const std::string& s, Color c, int scale = 1);
    // Width in pixels of text(s, scale); a glyph is 7 * scale high.
    static int textWidth(const std::string& s, int scale = 1);
    // Drawing lands only inside [x0, x1) x [y0, y1) until the next clip or unclip.
    void clip(int x0, int y0, int x1, int y1);
    void unclip() { clip(0, 0, w_, h_); }
    // False (with a reason) when the file cannot be written.
    bool savePng(const std::string& path, std::string* error) const;

private:
    int w_, h_;
    int clipX0_ = 0, clipY0_ = 0, clipX1_, clipY1_;
    std::vector<uint8_t> px_;
};

// Maps a world x/z rectangle onto a canvas, z up the picture, keeping the aspect ratio.
struct MapView {
    float minX = 0, minZ = 0, scale = 1;  // scale: pixels per metre
    int width = 0, height = 0, margin = 16;
    float offsetX = 0, offsetY = 0;  // where the map's top-left corner sits on the canvas
    static MapView fit(float minX, float minZ, float maxX, float maxZ, int maxPixels, int margin = 16);
    Vec2 operator()(Vec3 world) const;
};

// Blue (slow) through green to red (fast).
Color speedColor(float kmh, float maxKmh);

// The largest 1, 2 or 5 times a power of ten that is at most `at most` (and above 0).
double roundDown125(double atMost);
// A round step for about `count` steps over `range`: 1, 2 or 5 times a power of ten.
double niceStep(double range, int count);

// An axis of whole counts up to `most`: a round step (1, 2 or 5 times a power of ten, never less
// than 1) that gives at most `ticks` steps, and the top it ends at, the first multiple of the step
// at or above `most` (at least one step).
struct CountAxis {
    long long step = 1, top = 1;
};
CountAxis countAxis(long long most, int ticks = 5);

}  // namespace rv

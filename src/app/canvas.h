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
    // Text in a tiny built-in 5x7 font, scale >= 1.
    void text(Vec2 at, const std::string& s, Color c, int scale = 1);
    // False (with a reason) when the file cannot be written.
    bool savePng(const std::string& path, std::string* error) const;

private:
    int w_, h_;
    std::vector<uint8_t> px_;
};

// Maps a world x/z rectangle onto a canvas, z up the picture, keeping the aspect ratio.
struct MapView {
    float minX = 0, minZ = 0, scale = 1;
    int width = 0, height = 0, margin = 16;
    static MapView fit(float minX, float minZ, float maxX, float maxZ, int maxPixels, int margin = 16);
    Vec2 operator()(Vec3 world) const;
};

// Blue (slow) through green to red (fast).
Color speedColor(float kmh, float maxKmh);

}  // namespace rv

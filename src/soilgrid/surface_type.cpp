/*
 * Turns ground-type values into names, display text and two sets of colours, and text back into
 * values. Two name tables serve both directions: a position in the first is the value itself, a
 * position in the second is the value less 100, so parsing undoes naming. Values in neither table
 * travel as decimal text. No state is kept, so calls need no order.
 */
#include "soilgrid/surface_type.h"

#include <array>
#include <charconv>
#include <cmath>

namespace rv {
namespace {

// Position is the value, so the order must match the enum's 0 to 7.
constexpr std::array<std::string_view, 8> kBaseNames = {
    "TARMAC", "RACETARMAC", "GRAVEL", "DIRT", "MUD", "SNOW", "SAND", "GRASS"};

constexpr std::array<std::string_view, 20> kCustomNames = {
    "CUSTOM01", "CUSTOM02", "CUSTOM03", "CUSTOM04", "CUSTOM05", "CUSTOM06", "CUSTOM07",
    "CUSTOM08", "CUSTOM09", "CUSTOM10", "CUSTOM11", "CUSTOM12", "CUSTOM13", "CUSTOM14",
    "CUSTOM15", "CUSTOM16", "CUSTOM17", "CUSTOM18", "CUSTOM19", "CUSTOM20"};

}  // namespace

std::optional<std::string_view> surfaceTypeName(SurfaceType type) {
    const auto v = static_cast<std::int32_t>(type);
    if (v >= 0 && v < static_cast<std::int32_t>(kBaseNames.size())) return kBaseNames[v];
    // 119 reads the last entry, index 19; 120 falls through to no name.
    if (v >= 100 && v < 100 + static_cast<std::int32_t>(kCustomNames.size()))
        return kCustomNames[v - 100];
    return std::nullopt;
}

std::string surfaceTypeText(SurfaceType type) {
    if (auto name = surfaceTypeName(type)) return std::string(*name);
    return std::to_string(static_cast<std::int32_t>(type));
}

// For showing only: parseSurfaceType does not accept "WATER".
std::string surfaceTypeDisplay(SurfaceType type) {
    if (type == SurfaceType::CUSTOM01) return "WATER";
    return surfaceTypeText(type);
}

std::optional<SurfaceType> parseSurfaceType(std::string_view text) {
    for (std::size_t i = 0; i < kBaseNames.size(); ++i)
        if (text == kBaseNames[i]) return static_cast<SurfaceType>(i);
    for (std::size_t i = 0; i < kCustomNames.size(); ++i)
        if (text == kCustomNames[i]) return static_cast<SurfaceType>(100 + i);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed: "12x" stops at the x and is refused, as is a number
    // overflowing int32. "-1" passes.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return static_cast<SurfaceType>(value);
}

Color surfaceTypeColor(SurfaceType type) {
    switch (type) {
        case SurfaceType::TARMAC: return {1, 0, 0, 1};
        case SurfaceType::RACETARMAC: return {0, 0, 1, 1};
        case SurfaceType::GRAVEL: return {1, 235.0f / 255.0f, 4.0f / 255.0f, 1};
        case SurfaceType::DIRT: return {0, 1, 0, 1};
        default: return {1, 0, 1, 1};
    }
}

Color surfaceTypeMapColor(SurfaceType type) {
    auto rgb = [](int r, int g, int b) { return Color{float(r) / 255, float(g) / 255, float(b) / 255, 1}; };
    switch (type) {
        case SurfaceType::TARMAC: return rgb(78, 78, 84);
        case SurfaceType::RACETARMAC: return rgb(168, 168, 178);  // a lighter grey than road tarmac
        case SurfaceType::GRAVEL: return rgb(150, 134, 106);
        case SurfaceType::DIRT: return rgb(132, 94, 54);
        case SurfaceType::MUD: return rgb(80, 52, 30);
        case SurfaceType::SNOW: return rgb(242, 245, 250);
        case SurfaceType::SAND: return rgb(226, 200, 128);
        case SurfaceType::GRASS: return rgb(78, 142, 50);
        case SurfaceType::CUSTOM01: return rgb(40, 100, 196);  // water, brighter than the window's
        default: break;
    }
    // Hues a golden angle apart, so neighbouring values differ most; saturated and bright, away
    // from the earth tones and greys above.
    const auto v = static_cast<std::uint32_t>(type);
    // The remainder keeps the float product small, and values 360 apart share a hue. For 8:
    // 1100.06 degrees wraps to 20.06, giving sector position 0.334.
    const float hue = std::fmod(float(v % 360u) * 137.50777f, 360.0f) / 60.0f;
    const float s = 0.8f, l = 0.95f;
    // The strongest channel ends at l, the weakest at m = 0.19, and x puts the third between. For
    // 8, c = 0.76 and x = 0.254, so the result is about (0.95, 0.44, 0.19).
    const float c = l * s, x = c * (1 - std::fabs(std::fmod(hue, 2.0f) - 1)), m = l - c;
    float r = 0, g = 0, b = 0;
    switch (int(hue) % 6) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    return {r + m, g + m, b + m, 1};
}

}  // namespace rv

#pragma once
// Kinds of ground a map triangle can carry. One byte in the map file, int32 in memory; values
// without a member (8 to 99, 120 to 255, or anything else) are kept as they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/math.h"

namespace rv {

enum class SurfaceType : std::int32_t {
    TARMAC = 0,
    RACETARMAC = 1,
    GRAVEL = 2,
    DIRT = 3,
    MUD = 4,
    SNOW = 5,
    SAND = 6,
    GRASS = 7,
    CUSTOM01 = 100,
    CUSTOM02,
    CUSTOM03,
    CUSTOM04,
    CUSTOM05,
    CUSTOM06,
    CUSTOM07,
    CUSTOM08,
    CUSTOM09,
    CUSTOM10,
    CUSTOM11,
    CUSTOM12,
    CUSTOM13,
    CUSTOM14,
    CUSTOM15,
    CUSTOM16,
    CUSTOM17,
    CUSTOM18,
    CUSTOM19,
    CUSTOM20,
};

// The member's name ("GRAVEL", "CUSTOM02"), or nothing for a value without a member.
std::optional<std::string_view> surfaceTypeName(SurfaceType type);

// The member's name, or the value in decimal when it has none ("50").
std::string surfaceTypeText(SurfaceType type);

// What the on-screen indicator shows: "WATER" for CUSTOM01, otherwise surfaceTypeText.
std::string surfaceTypeDisplay(SurfaceType type);

// A member name (exact, upper case) or a decimal number in the int32 range.
std::optional<SurfaceType> parseSurfaceType(std::string_view text);

// Colour of the type's debug lines; magenta for all but the first four.
Color surfaceTypeColor(SurfaceType type);

// Colour of the type on map pictures: the game window's ground colours, made apart enough to
// tell every named type from every other (the two tarmacs, the window's dark water), and a
// bright hue of its own for each other value.
Color surfaceTypeMapColor(SurfaceType type);

}  // namespace rv

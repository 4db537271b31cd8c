#pragma once
// What the last frame put on screen, for `--json`'s "screen": every text, button and image of the
// retained UI and of the GUI passes, with its rectangle in pixels, its text and the object that
// drew it, so layout can be checked without looking at pixels.
#include <nlohmann/json.hpp>

#include "platform/math.h"

namespace rv {

class Engine;

// {"width", "height", "scale", "dpi", "minTouchPx", "items": [...]}. Items are in drawing order,
// the retained UI first ("source": "ui"), then the GUI passes ("source": "gui"). Each has "kind"
// (text, button, image, box or slider), "rect" [x, y, width, height], "object" (its path in the
// scene), for texts "text" and "fontSize" (in pixels), for buttons the text of their captions,
// and for the GUI passes "component", the type that drew it.
nlohmann::ordered_json screenReport(Engine& engine);
// A rectangle as the report writes it: [x, y, width, height] to a hundredth of a pixel.
nlohmann::ordered_json screenRectJson(Rect r);

}  // namespace rv

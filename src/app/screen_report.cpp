/*
 * Builds the JSON account of one frame's screen from two draw lists: the retained UI's, computed
 * with the engine's current size and scale, and the GUI passes' commands. Entries are pushed in
 * list order, the retained UI's first, into one array. GUI commands name only the component type
 * that drew them, so the scene is searched to tie each one back to an object.
 */
#include "app/screen_report.h"

#include <cmath>
#include <string>

#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace rv {

namespace {

using json = nlohmann::ordered_json;

// Rounded to a hundredth of a pixel, so the report reads as layout rather than float noise.
json number(float v) {
    // JSON has no NaN or infinity; null keeps the entry's place, so a rectangle still has four.
    if (!std::isfinite(v)) return nullptr;
    // Done in double: 0.1f times 100 rounds to 10, and 10 / 100 prints as 0.1, where a float
    // result would widen to 0.10000000149.
    return std::round(double(v) * 100) / 100;
}


// The captions a button carries: its own text and those of the objects under it, in order.
std::string captionOf(const std::vector<UIDrawItem>& items, const UIDrawItem& button) {
    std::string out;
    for (const UIDrawItem& it : items) {
        if (!it.text || it.text->plainText().empty()) continue;
        // Text on the button's own object counts as well as text below it; PLAY and NOW on two
        // children give "PLAY NOW".
        if (it.object != button.object &&
            !it.object->transform().isChildOf(button.object->transform()))
            continue;
        if (!out.empty()) out += ' ';
        out += it.text->plainText();
    }
    return out;
}

// The object whose component of that type drew a GUI command: the first active one.
std::string objectOf(const Scene& scene, const std::string& type) {
    std::string path;
    // Returning false ends the walk at the first match; without one the path stays empty.
    scene.forEachComponent<Component>([&](Component& c) {
        if (c.typeName() != type) return true;
        path = c.object().path();
        return false;
    });
    return path;
}

const char* kindOf(GuiCommand::Kind k) {
    switch (k) {
        case GuiCommand::Label: return "text";
        case GuiCommand::Texture: return "image";
        case GuiCommand::Box: return "box";
        case GuiCommand::Button: return "button";
        case GuiCommand::VerticalSlider: return "slider";
    }
    return "text";
}

}  // namespace

json screenRectJson(Rect r) {
    return json::array({number(r.x), number(r.y), number(r.width), number(r.height)});
}

json screenReport(Engine& engine) {
    const UiScale scale = engine.uiScale();
    const Vec2 screen{float(engine.screenWidth()), float(engine.screenHeight())};
    json j;
    j["width"] = engine.screenWidth();
    j["height"] = engine.screenHeight();
    j["scale"] = number(scale.factor);
    j["dpi"] = scale.dpi > 0 ? json(number(scale.dpi)) : json(nullptr);
    j["minTouchPx"] = number(scale.minTouchPx());
    json items = json::array();

    const Scene& scene = engine.scene();
    const auto ui = uiDrawList(scene, screen, scale);
    for (const UIDrawItem& it : ui) {
        const std::string path = it.object->path();
        // These tests are not exclusive: one item may give a button, an image and a text entry,
        // and a label under a button appears both in the button's caption and as its own text.
        if (it.button) {
            items.push_back({{"source", "ui"},
                             {"kind", "button"},
                             {"rect", screenRectJson(it.rect)},
                             {"object", path},
                             {"text", captionOf(ui, it)}});
        }
        // The image's own filledRect decides the reported area, which need not be the whole layout
        // rectangle.
        if (it.image)
            items.push_back({{"source", "ui"},
                             {"kind", "image"},
                             {"rect", screenRectJson(it.image->filledRect(it.rect))},
                             {"object", path}});
        if (it.text && !it.text->plainText().empty())
            items.push_back({{"source", "ui"},
                             {"kind", "text"},
                             {"rect", screenRectJson(it.rect)},
                             {"object", path},
                             {"text", it.text->plainText()},
                             {"fontSize", number(it.textSize)}});
    }

    for (const GuiCommand& c : engine.gui().drawList()) {
        // Only a label is dropped for empty text; a box or button without a caption is still
        // listed.
        if (c.kind == GuiCommand::Label && c.text.empty()) continue;
        json item = {{"source", "gui"},
                     {"kind", kindOf(c.kind)},
                     {"rect", screenRectJson(c.rect)},
                     {"object", objectOf(scene, c.owner)},
                     {"component", c.owner}};
        if (c.kind != GuiCommand::Texture && c.kind != GuiCommand::VerticalSlider) {
            item["text"] = c.text;
            item["fontSize"] = c.style.fontSize;
        }
        items.push_back(std::move(item));
    }
    j["items"] = std::move(items);
    return j;
}

}  // namespace rv

#pragma once
// The immediate-mode GUI. Every pass records what the components draw into a draw list; tests read
// the list and the window draws it over the 3D view. Rectangles are (x, y, width, height) in pixels
// from the top-left corner, y downward. Lower depth is drawn on top.
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/resources.h"

namespace rv {

class Input;

enum class TextAnchor {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight
};

struct GuiStyle {
    int fontSize = 0;  // 0: the skin's default size
    TextAnchor alignment = TextAnchor::UpperLeft;
    Color textColor = Color::white();
    bool wordWrap = false;
};

struct GuiSkin {
    GuiStyle label{0, TextAnchor::UpperLeft, Color{0.9f, 0.9f, 0.9f, 1}, true};
    GuiStyle box{0, TextAnchor::UpperCenter, Color{0.9f, 0.9f, 0.9f, 1}, false};
    GuiStyle button{0, TextAnchor::MiddleCenter, Color{0.9f, 0.9f, 0.9f, 1}, false};
    int defaultFontSize = 13;
};

struct GuiCommand {
    enum Kind { Label, Texture, Box, Button, VerticalSlider } kind = Label;
    Rect rect;
    std::string text;
    GuiStyle style;
    Color tint = Color::white();  // the GUI colour in force when drawn
    int depth = 0;
    TextureRef texture;  // Texture
    float value = 0, top = 0, bottom = 0;  // VerticalSlider
    std::string owner;  // component type that drew it
};

class Gui {
public:
    // Tint multiplied into everything drawn, and the depth of what follows.
    Color color = Color::white();
    int depth = 0;
    GuiSkin skin;

    void label(Rect r, std::string_view text, const GuiStyle& style);
    void label(Rect r, std::string_view text) { label(r, text, skin.label); }
    void box(Rect r, std::string_view text);
    bool button(Rect r, std::string_view text);
    void drawTexture(Rect r, const TextureRef& texture);
    // Value between topValue (at the top) and bottomValue (at the bottom); the pointer drags it.
    float verticalSlider(Rect r, float value, float topValue, float bottomValue);

    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }

    // ---- engine side ----
    void beginPass(int width, int height, const Input* input);
    void setOwner(std::string_view owner) { owner_ = owner; }
    void endPass();
    // What the last complete pass drew, in drawing order.
    const std::vector<GuiCommand>& drawList() const { return last_; }
    int passes() const { return passes_; }

private:
    GuiCommand& push(GuiCommand::Kind k, Rect r);
    // The commands of the pass before last are written over in place by this one (their text
    // buffers kept), so a steady pass allocates nothing and a label costs a few stores. Those
    // of a longer pass wait in spare_ for the next one as long.
    std::vector<GuiCommand> current_, last_, spare_;
    size_t used_ = 0;  // commands of current_ this pass has drawn
    const Input* input_ = nullptr;
    int width_ = 1280, height_ = 720;
    int control_ = 0;        // index of the control in this pass
    int activeControl_ = -1; // slider being dragged
    std::string owner_;
    int passes_ = 0;
};

}  // namespace rv

#pragma once
// The retained UI: rectangles laid out against their parent's rectangle, text labels, images with
// a fill amount, and buttons. They are plain components; the window draws what uiDrawList()
// returns and headless runs and tests read the same list.
//
// Layout values (anchors, pivot, anchored position) use the usual UI frame: (0, 0) is the
// bottom-left corner of the parent, (1, 1) its top-right, y up. Offsets, sizes and font sizes are
// in UI units: pixels of the 1280x720 reference screen, scaled on the real screen by its shorter
// side (platform/ui_scale.h); a button is never laid out smaller than a fingertip where the
// display's density is known. The rectangle they produce, UIRect::screenRect(), is in screen
// pixels in the GUI's frame: top-left origin, y downward.
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/gui.h"
#include "platform/math.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui_scale.h"

namespace rv {
// Horizontal fill: fillAmount of the width is drawn, from the left or the right edge.
enum class FillOrigin { Left, Right };
}  // namespace rv

RV_ENUM(rv::FillOrigin, {"Left", 0}, {"Right", 1})
RV_ENUM(rv::TextAnchor, {"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3},
        {"MiddleCenter", 4}, {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7},
        {"LowerRight", 8})

namespace rv {

class Scene;

class UIRect : public Component {
  public:
    // Where the rectangle's corners sit in the parent, as fractions of its size.
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    // Offset of the pivot from the anchor reference point.
    Vec2 anchoredPosition{0, 0};
    // Size beyond the anchors' span: the width and height when the anchors coincide.
    Vec2 sizeDelta{100, 100};
    // The point of the rectangle that anchoredPosition places, as fractions of its size.
    Vec2 pivot{0.5f, 0.5f};

    // The rectangle inside `parent` (GUI frame: top-left origin, y down), with the offsets and
    // sizes turned into pixels at `scale` screen pixels per UI unit.
    Rect layout(Rect parent, float scale = 1) const;
    // The rectangle on a screen of that size, laid out through every UIRect above this one.
    Rect screenRect(Vec2 screenSize) const;
    // ... on the engine's screen.
    Rect screenRect() const;
    // Width and height as laid out on the engine's screen, in UI units.
    Vec2 size() const;
};

class UIText : public Component {
  public:
    std::string text;
    int fontSize = 14;
    Color color = Color::white();
    TextAnchor alignment = TextAnchor::UpperLeft;
    // Text may carry <b>, <i>, <color=...> and <size=...> tags.
    bool richText = true;

    // The text as it reads on screen: rich-text tags removed when richText is on.
    std::string plainText() const;
};

class UIImage : public Component {
  public:
    Color color = Color::white();
    TextureRef texture;  // none: a plain rectangle of `color`
    float fillAmount = 1;
    FillOrigin fillOrigin = FillOrigin::Left;

    // fillAmount clamped to [0, 1]; a value that is not a number draws nothing.
    float fill() const;
    // The part of `full` the fill covers.
    Rect filledRect(Rect full) const;
};

// Lays its active children out one under the other: the first where its own layout puts it, each
// next one `spacing` below the one before, as tall as it is laid out (a button grown to a
// fingertip pushes the ones below it down), so a column of buttons never overlaps on any screen.
// Their horizontal layout stays their own.
class UIStack : public Component {
  public:
    float spacing = 12;  // UI units between one child and the next, >= 0
};

// Raises its events when a primary click lands inside its object's rectangle. Of several buttons
// under the pointer only the one drawn on top takes the click.
class UIButton : public Component {
  public:
    bool interactable = true;
    SceneEvent onClick;   // listeners wired in the scene file
    CodeEvent<> clicked;  // subscribers added by code

    // Raises both events as a click would (the scene event first).
    void click();

    void onEnable() override;
    void onFrame() override;

  private:
    // The topmost button is chosen once per click, so a click that shows or moves other buttons
    // cannot fall through to them in the same frame.
    int64_t decidedFrame_ = -1;
    bool takesClick_ = false;
    int64_t enabledFrame_ = -1;
};

// One UI object as the front end draws it: its rectangle and what it carries. Images are drawn
// before text on the same object.
struct UIDrawItem {
    GameObject* object = nullptr;
    Rect rect;
    float textSize = 0;  // the text's font size in screen pixels
    const UIImage* image = nullptr;
    const UIText* text = nullptr;
    UIButton* button = nullptr;
};

// Every active UI object of the scene in drawing order: roots in creation order, each parent
// before its children, children in sibling order; later items are drawn on top. Objects with a
// text, image or button but no UIRect fill their parent's rectangle.
// Laid out at `scale`; the first form takes it from the screen size and the density the scene's
// engine knows.
std::vector<UIDrawItem> uiDrawList(const Scene& scene, Vec2 screenSize);
std::vector<UIDrawItem> uiDrawList(const Scene& scene, Vec2 screenSize, const UiScale& scale);

}  // namespace rv

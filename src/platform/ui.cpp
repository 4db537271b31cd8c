/*
 * Lays out a scene's UI in screen pixels, lists it in drawing order and hands mouse clicks to
 * buttons. A rectangle is found in two ways: screenRect() climbs from one object to its root
 * through rectOf(), while uiDrawList() starts at the roots and passes rectangles down through
 * collect(). Both use place() for a single object and repeat the same stacking rule, so a layout
 * change must keep them in step. Buttons hit-test against that draw list, and the component tables
 * at the end name the fields and reject bad values.
 */
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

namespace {

// An object outside an engine is laid out for the default configuration's screen.
Vec2 engineScreen(const GameObject& o) {
    if (Engine* e = o.engine()) return {float(e->screenWidth()), float(e->screenHeight())};
    EngineConfig defaults;
    return {float(defaults.screenWidth), float(defaults.screenHeight)};
}

// Only the density comes from the engine; the factor follows the size passed in, which need not be
// the engine's own. A density of 0 means unknown and switches the fingertip minimum off.
UiScale scaleFor(const Scene& scene, Vec2 screen) {
    return UiScale::forScreen(screen.x, screen.y,
                              scene.hasEngine() ? scene.engine().uiScale().dpi : 0.0f);
}

UiScale scaleFor(const GameObject& o, Vec2 screen) {
    return UiScale::forScreen(screen.x, screen.y, o.engine() ? o.engine()->uiScale().dpi : 0.0f);
}

// An object's own rectangle inside its parent's: its UIRect's, or the parent's when it has none;
// a button grown to a fingertip about its pivot.
Rect place(const GameObject& o, Rect parent, const UiScale& s) {
    const UIRect* ur = o.getComponent<UIRect>();
    Rect r = ur ? ur->layout(parent, s.factor) : parent;
    if (o.getComponent<UIButton>()) {
        // The UI frame's pivot is y-up; the rectangle's is y-down.
        Vec2 pivot = ur ? Vec2{ur->pivot.x, 1 - ur->pivot.y} : Vec2{0.5f, 0.5f};
        // A pivot y of 1, the top edge, arrives here as 0, so the button keeps its top and grows
        // downward.
        r = s.touchRect(r, pivot);
    }
    return r;
}

// Where a stack puts `o` among its children: the first where its own layout says, each next one
// under the one before.
Rect stacked(const GameObject& o, const GameObject& stackObj, const UIStack& stack, Rect parent,
             const UiScale& s) {
    // Walks the siblings from the first each time, because a child's place depends on the heights
    // of those before it. At factor 1 with spacing 12, a first child at y 100 and 40 tall puts the
    // next at 152. Inactive siblings take no room.
    bool first = true;
    float y = 0;
    const Transform& t = stackObj.transform();
    for (int i = 0; i < t.childCount(); ++i) {
        const GameObject& c = t.child(i)->object();
        if (!c.activeSelf()) continue;
        Rect r = place(c, parent, s);
        if (!first) r.y = y;
        first = false;
        if (&c == &o) return r;
        y = r.y + r.height + stack.spacing * s.factor;
    }
    // Reached when `o` is inactive and so was skipped above: it gets the place its own layout
    // gives.
    return place(o, parent, s);
}

const UIStack* stackOf(const GameObject& o) {
    const UIStack* st = o.getComponent<UIStack>();
    return st && st->enabled() ? st : nullptr;
}

// The rectangle an object's UI lays out in, through every object above it.
Rect rectOf(const GameObject& o, Vec2 screen, const UiScale& s) {
    Transform* p = o.transform().parent();
    if (!p) return place(o, Rect{0, 0, screen.x, screen.y}, s);
    const GameObject& parentObj = p->object();
    Rect parent = rectOf(parentObj, screen, s);
    if (const UIStack* st = stackOf(parentObj)) return stacked(o, parentObj, *st, parent, s);
    return place(o, parent, s);
}

}  // namespace

// ---- UIRect -------------------------------------------------------------------------------

Rect UIRect::layout(Rect parent, float scale) const {
    // Work in the parent's y-up frame, bottom-left origin, then flip into the GUI's frame.
    float minX = anchorMin.x * parent.width, maxX = anchorMax.x * parent.width;
    float minY = anchorMin.y * parent.height, maxY = anchorMax.y * parent.height;
    // A negative sizeDelta may shrink the rectangle below the anchors' span, but not below zero.
    float w = std::max(0.0f, maxX - minX + sizeDelta.x * scale);
    float h = std::max(0.0f, maxY - minY + sizeDelta.y * scale);
    // On a 1280x720 parent with default fields and scale 1, the pivot lands at (640, 360), left is
    // 590 and top is 410, and the flip gives x 590, y 310, 100 by 100.
    float pivotX = minX + pivot.x * (maxX - minX) + anchoredPosition.x * scale;
    float pivotY = minY + pivot.y * (maxY - minY) + anchoredPosition.y * scale;
    float left = pivotX - pivot.x * w;
    float top = pivotY - pivot.y * h + h;
    return {parent.x + left, parent.y + parent.height - top, w, h};
}

Rect UIRect::screenRect(Vec2 screenSize) const {
    return rectOf(object(), screenSize, scaleFor(object(), screenSize));
}

Rect UIRect::screenRect() const {
    return screenRect(engineScreen(object()));
}

Vec2 UIRect::size() const {
    Vec2 screen = engineScreen(object());
    Rect r = screenRect(screen);
    // The factor cannot be zero, since forScreen() counts a side below one pixel as one, so the
    // divisions hold.
    float f = scaleFor(object(), screen).factor;
    return {r.width / f, r.height / f};
}

// ---- UIText -------------------------------------------------------------------------------

std::string UIText::plainText() const {
    if (!richText) return text;
    // Only the tags the label understands are removed; any other '<' is text.
    static const std::string_view kTags[] = {"b", "i", "color", "size"};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            // A '<' with no '>' after it, or with an unknown name, is copied as one character and
            // the scan goes on right behind it, so a real tag later in the same stretch is still
            // found.
            size_t close = text.find('>', i + 1);
            if (close != std::string::npos) {
                std::string_view tag(text.data() + i + 1, close - i - 1);
                if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
                std::string_view head = tag.substr(0, tag.find('='));
                bool known = std::find(std::begin(kTags), std::end(kTags), head) != std::end(kTags);
                // Opening colour and size tags carry a value; the others never do.
                bool valueOk = (head == "color" || head == "size") ? true : head == tag;
                if (known && valueOk) {
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// ---- UIImage ------------------------------------------------------------------------------

float UIImage::fill() const {
    if (std::isnan(fillAmount)) return 0;
    return math::clamp01(fillAmount);
}

Rect UIImage::filledRect(Rect full) const {
    float w = full.width * fill();
    // With a fill of 0.25, a rectangle at x 100 and 200 wide is drawn 50 wide, from 100 for Left
    // and from 250 for Right.
    float x = fillOrigin == FillOrigin::Right ? full.x + full.width - w : full.x;
    return {x, full.y, w, full.height};
}

// ---- UIButton -----------------------------------------------------------------------------

void UIButton::click() {
    onClick.raise();
    if (!clicked.empty()) clicked.raise();
}

void UIButton::onEnable() {
    // The frame is noted so that onFrame() can refuse a click in the frame the button appeared;
    // without an engine the clock is not read.
    if (object().engine()) enabledFrame_ = time().frameCount;
}

void UIButton::onFrame() {
    const Input& in = input();
    if (!in.getMouseButtonDown(0)) return;
    const int64_t frame = time().frameCount;
    // The first button to run in the click's frame decides for every button in the list and stamps
    // each with the frame, so the others skip this block and only check their flag.
    if (decidedFrame_ != frame) {
        Vec2 p = in.mousePosition();
        auto items = uiDrawList(scene(), engineScreen(object()));
        UIButton* top = nullptr;
        for (auto& it : items) {
            UIButton* b = it.button;
            if (!b) continue;
            b->decidedFrame_ = frame;
            b->takesClick_ = false;
            // A button shown during this frame has not been seen by the player yet.
            if (b->interactable && b->started() && b->isActiveAndEnabled() &&
                b->enabledFrame_ != frame && it.rect.contains(p))
                top = b;
        }
        // Later items are drawn on top, so the last match in the list is the topmost one.
        if (top) top->takesClick_ = true;
        // Stamped here too, because this button may not be in the list, for instance as the second
        // button on one object.
        decidedFrame_ = frame;
    }
    if (takesClick_) {
        takesClick_ = false;
        click();
    }
}

// ---- drawing order ------------------------------------------------------------------------

namespace {

// `r` is the object's own rectangle, placed by its parent.
void collect(GameObject& o, Rect r, const UiScale& s, std::vector<UIDrawItem>& out) {
    UIDrawItem item;
    item.object = &o;
    item.rect = r;
    for (auto& c : o.components()) {
        if (!c->enabled() || c->destroying()) continue;
        if (auto* img = dynamic_cast<const UIImage*>(c.get()); img && !item.image) item.image = img;
        if (auto* txt = dynamic_cast<const UIText*>(c.get()); txt && !item.text) item.text = txt;
        if (auto* btn = dynamic_cast<UIButton*>(c.get()); btn && !item.button) item.button = btn;
    }
    if (item.text) item.textSize = float(item.text->fontSize) * s.factor;
    // An object that draws nothing gets no item, but its children are still visited with its
    // rectangle as their parent.
    if (item.image || item.text || item.button) out.push_back(item);
    Transform& t = o.transform();
    const UIStack* stack = stackOf(o);
    bool first = true;
    float y = 0;
    for (int i = 0; i < t.childCount(); ++i) {
        GameObject& c = t.child(i)->object();
        if (!c.activeSelf()) continue;
        Rect cr = place(c, r, s);
        if (stack) {
            if (!first) cr.y = y;
            first = false;
            y = cr.y + cr.height + stack->spacing * s.factor;
        }
        collect(c, cr, s, out);
    }
}

}  // namespace

std::vector<UIDrawItem> uiDrawList(const Scene& scene, Vec2 screenSize) {
    return uiDrawList(scene, screenSize, scaleFor(scene, screenSize));
}

std::vector<UIDrawItem> uiDrawList(const Scene& scene, Vec2 screenSize, const UiScale& scale) {
    std::vector<UIDrawItem> out;
    const Rect screen{0, 0, screenSize.x, screenSize.y};
    for (auto& o : scene.objects())
        if (!o->transform().parent() && o->activeSelf()) collect(*o, place(*o, screen, scale), scale, out);
    return out;
}

// ---- registration -------------------------------------------------------------------------

RV_COMPONENT(UIRect, t) {
    t.field("anchorMin", &UIRect::anchorMin);
    t.field("anchorMax", &UIRect::anchorMax);
    t.field("anchoredPosition", &UIRect::anchoredPosition);
    t.field("sizeDelta", &UIRect::sizeDelta);
    t.field("pivot", &UIRect::pivot);
}

RV_COMPONENT(UIText, t) {
    t.field("text", &UIText::text);
    t.field("fontSize", &UIText::fontSize);
    t.field("color", &UIText::color);
    t.field("alignment", &UIText::alignment);
    t.field("richText", &UIText::richText);
    t.validate([](const UIText& c, const ReadCtx& ctx) {
        if (c.fontSize < 1) ctx.at("fontSize").fail("a font size of at least 1");
        // The enum can hold a number outside its named values, so both ends are checked as
        // integers.
        if (int(c.alignment) < 0 || int(c.alignment) > int(TextAnchor::LowerRight))
            ctx.at("alignment").fail("an alignment from UpperLeft (0) to LowerRight (8)");
    });
}

RV_COMPONENT(UIImage, t) {
    t.field("color", &UIImage::color);
    t.field("texture", &UIImage::texture);
    t.field("fillAmount", &UIImage::fillAmount);
    t.field("fillOrigin", &UIImage::fillOrigin);
    t.validate([](const UIImage& c, const ReadCtx& ctx) {
        // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
        if (!(c.fillAmount >= 0 && c.fillAmount <= 1))
            ctx.at("fillAmount").fail("a fill amount from 0 to 1");
        if (c.fillOrigin != FillOrigin::Left && c.fillOrigin != FillOrigin::Right)
            ctx.at("fillOrigin").fail("Left or Right");
    });
}

RV_COMPONENT(UIStack, t) {
    t.field("spacing", &UIStack::spacing);
    t.validate([](const UIStack& c, const ReadCtx& ctx) {
        // The upper limit also shuts out infinity.
        if (!(c.spacing >= 0 && c.spacing < 1e6f)) ctx.at("spacing").fail("a spacing of 0 or more");
    });
}

RV_COMPONENT(UIButton, t) {
    t.field("interactable", &UIButton::interactable);
    t.field("onClick", &UIButton::onClick);
    t.op("click", &UIButton::click);
}

}  // namespace rv

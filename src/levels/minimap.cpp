#include "levels/minimap.h"

#include <cmath>

#include "platform/object.h"
#include "platform/ui.h"

namespace rv {

namespace {

// p / span with a span of zero (an area of no width or depth) giving 0 rather than infinity.
float over(float p, float span) {
    float v = p / span;
    return std::isfinite(v) ? v : 0.0f;
}

// The marker's offset from its anchor along one axis of the rectangle. Along an axis of no span
// the marker stays at the anchor rather than at the rectangle's edge or off screen as NaN.
float across(float p, float lo, float hi, float delta, float size) {
    const float v = p / (hi - lo);
    return std::isfinite(v) ? size * (v - delta) : 0.0f;
}

}  // namespace

void Minimap::onCreate() {
    Init();
}

void Minimap::Init() {
    Vec2 s{0, 0};
    if (const UIRect* r = object().getComponent<UIRect>()) s = r->sizeDelta;
    sizeX = s.x;
    sizeY = s.y;
    deltaX = over(minPos.x, maxPos.x - minPos.x) + 0.5f;
    deltaY = over(minPos.y, maxPos.y - minPos.y) + 0.5f;
    if (UIImage* icon = playerIcon.get()) icon->object().setActive(true);
}

void Minimap::onFrame() {
    GameObject* p = player.get();
    UIImage* icon = playerIcon.get();
    if (!p || !icon) return;
    UIRect* r = icon->object().getComponent<UIRect>();
    if (!r) return;
    Vec3 at = p->transform().position();
    r->anchoredPosition = {across(at.x, minPos.x, maxPos.x, deltaX, sizeX),
                           across(at.z, minPos.y, maxPos.y, deltaY, sizeY)};
}

void Minimap::describe(TypeBuilder<Minimap>& t) {
    t.field("minPos", &Minimap::minPos);
    t.field("maxPos", &Minimap::maxPos);
    t.field("player", &Minimap::player);
    t.field("playerIcon", &Minimap::playerIcon);
    t.op("Init", &Minimap::Init);
    t.validate([](const Minimap& m, const ReadCtx& ctx) {
        if (!(m.maxPos.x != m.minPos.x && m.maxPos.y != m.minPos.y))
            ctx.at("maxPos").fail("a corner that differs from minPos on both axes");
    });
}

RV_COMPONENT(Minimap, t) {
    Minimap::describe(t);
}

}  // namespace rv

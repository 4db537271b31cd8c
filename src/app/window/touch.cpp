#include "app/window/touch.h"

#include <algorithm>
#include <cmath>

#include "app/window/gui_draw.h"

namespace rv {

namespace {

// Pedals respond like keys on a keyboard stick: rise and fall at this many units per second.
constexpr float kSensitivity = 3, kGravity = 3;
// Around the strip's middle the car goes straight, so a resting thumb does not wander.
constexpr float kSteerDead = 0.08f;

float approach(float v, float target, float dt) {
    if (!(dt > 0)) return v;
    if (target != 0) {
        if (v * target < 0) v = 0;  // reversing snaps through zero
        return std::clamp(v + target * kSensitivity * dt, -1.0f, 1.0f);
    }
    float fall = kGravity * dt;
    return std::fabs(v) <= fall ? 0.0f : v - std::copysign(fall, v);
}

}  // namespace

void TouchControls::setScreenSize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    scale_ = UiScale::forScreen(float(width_), float(height_), scale_.dpi);
    layout();
}

void TouchControls::setDpi(float dpi) {
    scale_ = UiScale::forScreen(float(width_), float(height_), dpi);
    layout();
}

void TouchControls::layout() {
    float w = float(width_), h = float(height_);
    // Thumb-sized pedals (144 on the reference screen); on a narrow portrait screen they shrink
    // so the strip keeps some width, but never below a fingertip where the density is known: the
    // strip, the thinnest zone, is 0.8 of this.
    float u = std::min(scale_.px(144), w / 5.0f);
    u = std::max({4.0f, u, scale_.minTouchPx() / 0.8f});
    float m = u * 0.2f;
    float pedalW = u * 0.85f, pedalH = u * 1.3f;
    float bottom = h - m;
    // Lifted over the game's text, as long as the pedals still fit below the top margin.
    if (bottom_ >= 0 && bottom_ < bottom) bottom = std::max(bottom_ - m * 0.5f, m + pedalH);
    zones_[Brake] = {m, bottom - pedalH, pedalW, pedalH};
    zones_[Gas] = {w - m - pedalW, bottom - pedalH, pedalW, pedalH};
    float left = 2 * m + pedalW, right = w - 2 * m - pedalW;
    float stripW = std::min(right - left, std::max(u * 4, w * 0.45f));
    zones_[Steer] = {(w - stripW) * 0.5f, bottom - u * 0.8f, stripW, u * 0.8f};
}

void TouchControls::keepClearOf(const std::vector<GuiCommand>& gui) {
    bottom_ = -1;
    layout();
    float top = float(height_);
    for (const Rect& z : zones_) top = std::min(top, z.y);
    // The lines are centred on rectangles narrower than their text, so a line is taken to run
    // across the whole screen; only its height matters.
    float lift = float(height_);
    for (const GuiCommand& c : gui) {
        if (c.kind != GuiCommand::Label || c.text.empty()) continue;
        const float size = float(c.style.fontSize) * 1.3f;
        float y0 = c.rect.y + (c.rect.height - size) * 0.5f;
        switch (c.style.alignment) {
            case TextAnchor::UpperLeft: case TextAnchor::UpperCenter: case TextAnchor::UpperRight:
                y0 = c.rect.y;
                break;
            case TextAnchor::LowerLeft: case TextAnchor::LowerCenter: case TextAnchor::LowerRight:
                y0 = c.rect.y + c.rect.height - size;
                break;
            default:
                break;
        }
        if (!std::isfinite(y0)) continue;
        if (y0 + size > top && y0 < float(height_)) lift = std::min(lift, y0);
    }
    bottom_ = lift < float(height_) ? lift : -1;
    layout();
}

TouchControls::Zone TouchControls::zoneAt(Vec2 p) const {
    if (!zonesEnabled_) return None;
    for (int z = 0; z < ZoneCount; ++z)
        if (zones_[z].contains(p)) return Zone(z);
    return None;
}

TouchControls::Finger* TouchControls::find(long long id) {
    for (auto& f : fingers_)
        if (f.id == id) return &f;
    return nullptr;
}

bool TouchControls::held(Zone z) const {
    for (auto& f : fingers_)
        if (f.zone == z) return true;
    return false;
}

float TouchControls::steerAt(float x) const {
    const Rect& r = zones_[Steer];
    if (!(r.width > 0)) return 0;
    float t = std::clamp((x - (r.x + r.width * 0.5f)) / (r.width * 0.5f), -1.0f, 1.0f);
    if (!std::isfinite(t) || std::fabs(t) <= kSteerDead) return 0;
    // Past the dead band the full range is still reached at the strip's ends.
    return std::copysign((std::fabs(t) - kSteerDead) / (1 - kSteerDead), t);
}

void TouchControls::fingerDown(long long id, Vec2 p, Input& in) {
    seen_ = true;
    if (Finger* old = find(id)) fingerUp(id, old->position, in);  // a lost "up": end it first
    Zone z = zoneAt(p);
    bool pointer = false;
    if (z == None) {
        pointer = std::none_of(fingers_.begin(), fingers_.end(),
                               [](const Finger& f) { return f.pointer; });
        if (pointer) {
            in.setPointerPosition(p);
            in.setButton(0, true);
        }
    }
    fingers_.push_back({id, p, z, pointer, Touch::Began});
}

void TouchControls::fingerMove(long long id, Vec2 p, Input& in) {
    Finger* f = find(id);
    if (!f) return;
    f->position = p;
    if (f->phase != Touch::Began) f->phase = Touch::Moved;
    if (f->pointer) {
        in.setPointerPosition(p);
    } else if (f->zone == Brake || f->zone == Gas) {
        // A thumb rocking from one pedal to the other switches; drifting off keeps the last one.
        Zone z = zoneAt(p);
        if (z == Brake || z == Gas) f->zone = z;
    }
    // A steering thumb keeps steering wherever it slides until it lifts.
}

void TouchControls::fingerUp(long long id, Vec2 p, Input& in) {
    auto it =
        std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == id; });
    if (it == fingers_.end()) return;
    if (it->pointer) {
        in.setPointerPosition(p);
        in.setButton(0, false);
    }
    ended_.push_back({int(it->id & 0x7fffffff), p, Touch::Ended});
    fingers_.erase(it);
}

void TouchControls::apply(Input& in, float dt) {
    std::vector<Touch> list;
    list.reserve(fingers_.size() + ended_.size());
    for (auto& f : fingers_) {
        list.push_back({int(f.id & 0x7fffffff), f.position, f.phase});
        f.phase = Touch::Stationary;
    }
    list.insert(list.end(), ended_.begin(), ended_.end());
    ended_.clear();
    in.setTouches(std::move(list));

    if (!zonesEnabled_) {
        for (auto& f : fingers_)
            if (!f.pointer) f.zone = None;
        horizontal_ = vertical_ = 0;
        return;
    }
    const Finger* steering = nullptr;
    for (auto& f : fingers_)
        if (f.zone == Steer) steering = &f;  // the latest thumb on the strip wins
    float pedals = float(held(Gas)) - float(held(Brake));
    horizontal_ = steering ? steerAt(steering->position.x) : approach(horizontal_, 0, dt);
    vertical_ = approach(vertical_, pedals, dt);
    // Leave the axes to the keyboard when no thumb is down and the touch axes have settled.
    if (steering || pedals != 0 || horizontal_ != 0 || vertical_ != 0) {
        in.setAxisOverride("Horizontal", horizontal_);
        in.setAxisOverride("Vertical", vertical_);
    }
}

int TouchControls::captionSize() const {
    return int(std::max(9.0f, zones_[Gas].width * 0.2f) + 0.5f);
}

void TouchControls::draw(GuiPainter& p) const {
    if (!visible()) return;
    Color mark{1, 1, 1, 0.85f};
    auto panel = [&](Zone z) {
        Rect r = zones_[z];
        bool on = held(z);
        float round = std::min(r.width, r.height) * 0.18f;
        p.fill(r, on ? Color{1, 1, 1, 0.35f} : Color{0.1f, 0.1f, 0.12f, 0.28f}, round);
        p.outline(r, Color{1, 1, 1, on ? 0.85f : 0.5f}, round, 2);
        return r;
    };
    for (Zone z : {Brake, Gas}) {
        Rect r = panel(z);
        p.text(r, z == Gas ? "GAS" : "BRAKE", float(captionSize()), TextAnchor::MiddleCenter, mark,
               false);
    }
    Rect s = panel(Steer);
    mark.a = 0.6f;  // lighter on the strip, which may lie under the game's bottom line of text
    float cy = s.y + s.height * 0.5f, a = s.height * 0.22f;
    for (float dir : {-1.0f, 1.0f}) {
        float tip = s.x + s.width * 0.5f + dir * (s.width * 0.5f - a * 0.8f);
        p.triangle({tip, cy}, {tip - dir * a * 1.4f, cy - a}, {tip - dir * a * 1.4f, cy + a}, mark);
    }
    // Where the car is steering now, as a notch on the strip.
    float x = s.x + s.width * 0.5f + horizontal_ * (s.width * 0.5f - a);
    p.fill({x - 2, s.y + s.height * 0.2f, 4, s.height * 0.6f}, mark, 2);
}

}  // namespace rv

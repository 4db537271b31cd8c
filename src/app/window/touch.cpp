#include "app/window/touch.h"

#include <algorithm>
#include <cmath>

#include "app/window/gui_draw.h"

namespace rv {

namespace {

// Axis response of the zones, like a keyboard stick: rise and fall at this many units per second.
constexpr float kSensitivity = 3, kGravity = 3;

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
    layout();
}

void TouchControls::layout() {
    float w = float(width_), h = float(height_);
    // Thumb-sized, but never so wide that the two corner groups meet on a narrow portrait screen.
    float u = std::min({std::min(w, h) * 0.22f, w / 5.6f, 190.0f});
    u = std::max(u, 4.0f);
    float m = u * 0.25f;
    float bottom = h - m;
    zones_[SteerLeft] = {m, bottom - u, u, u};
    zones_[SteerRight] = {2 * m + u, bottom - u, u, u};
    float pedalW = u * 0.8f;
    zones_[Gas] = {w - m - pedalW, bottom - u * 1.3f, pedalW, u * 1.3f};
    zones_[Brake] = {w - 2 * m - 2 * pedalW, bottom - u, pedalW, u};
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

void TouchControls::fingerDown(long long id, Vec2 p, Input& in) {
    seen_ = true;
    if (Finger* old = find(id)) fingerUp(id, old->position, in);  // a lost "up": end it first
    Zone z = zoneAt(p);
    bool pointer = false;
    if (z == None) {
        pointer = std::none_of(fingers_.begin(), fingers_.end(), [](const Finger& f) { return f.pointer; });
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
    } else if (f->zone != None) {
        // Sliding between zones (left to right, brake to gas) follows the thumb.
        Zone z = zoneAt(p);
        if (z != None) f->zone = z;
    }
}

void TouchControls::fingerUp(long long id, Vec2 p, Input& in) {
    auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == id; });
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
        for (auto& f : fingers_) f.zone = None;
        horizontal_ = vertical_ = 0;
        overriding_ = false;
        return;
    }
    float h = float(held(SteerRight)) - float(held(SteerLeft));
    float v = float(held(Gas)) - float(held(Brake));
    horizontal_ = approach(horizontal_, h, dt);
    vertical_ = approach(vertical_, v, dt);
    bool active = h != 0 || v != 0 || horizontal_ != 0 || vertical_ != 0;
    // Leave the axes to the keyboard when no thumb is on a zone and the touch axes have settled.
    if (active) {
        in.setAxisOverride("Horizontal", horizontal_);
        in.setAxisOverride("Vertical", vertical_);
    }
    overriding_ = active;
}

void TouchControls::draw(GuiPainter& p) const {
    if (!visible()) return;
    auto panel = [&](Zone z) {
        Rect r = zones_[z];
        bool on = held(z);
        p.fill(r, on ? Color{1, 1, 1, 0.38f} : Color{0.1f, 0.1f, 0.12f, 0.28f}, r.width * 0.18f);
        p.outline(r, Color{1, 1, 1, on ? 0.85f : 0.5f}, r.width * 0.18f, 2);
        return r;
    };
    Color mark{1, 1, 1, 0.85f};
    for (Zone z : {SteerLeft, SteerRight}) {
        Rect r = panel(z);
        float cx = r.x + r.width * 0.5f, cy = r.y + r.height * 0.5f, s = r.width * 0.22f;
        float dir = z == SteerLeft ? -1.0f : 1.0f;
        p.triangle({cx + dir * s, cy}, {cx - dir * s * 0.7f, cy - s}, {cx - dir * s * 0.7f, cy + s}, mark);
    }
    for (Zone z : {Brake, Gas}) {
        Rect r = panel(z);
        p.text(r, z == Gas ? "GAS" : "BRAKE", std::max(9.0f, r.width * 0.2f), TextAnchor::MiddleCenter, mark, false);
    }
}

}  // namespace rv

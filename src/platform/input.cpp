/*
 * Turns key, button, pointer and scroll events into per-frame state and named axis values. The
 * setters record what is held and raise went-down or went-up flags; update then works out the
 * axes, the getters read the result, and endFrame drops what belongs to that frame alone. The
 * order matters: endFrame before the reads would lose the flags, and a second update without it
 * would count the same pointer motion again. Held keys and buttons outlive the frame.
 */
#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rv {

// Indexed by the value of Key, so the entries must follow the enum's order. The assertion below
// checks only their number: two swapped names would still compile.
static const char* const kKeyNames[] = {
    "None", "Escape", "Space", "Return", "Backspace", "Tab", "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7",
    "Alpha8", "Alpha9", "LeftShift", "RightShift", "LeftControl", "RightControl"};
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == size_t(Key::Count));

const char* keyName(Key k) {
    int i = int(k);
    return i >= 0 && i < int(Key::Count) ? kKeyNames[i] : "None";
}

Key keyFromName(std::string_view name) {
    auto eq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
        return true;
    };
    for (int i = 1; i < int(Key::Count); ++i)
        if (eq(name, kKeyNames[i])) return Key(i);
    if (eq(name, "Up")) return Key::Up;
    if (eq(name, "Down")) return Key::Down;
    if (eq(name, "Left")) return Key::Left;
    if (eq(name, "Right")) return Key::Right;
    if (eq(name, "Esc")) return Key::Escape;
    if (eq(name, "Enter")) return Key::Return;
    // "7" gives Alpha0 + 7 = Alpha7, which relies on the ten digit keys being consecutive in Key.
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return Key(int(Key::Alpha0) + (name[0] - '0'));
    return Key::None;
}

Input::Input() {
    settings_["Horizontal"] = {Key::Right, Key::Left, Key::D, Key::A, 3, 3, 0.001f, true, 0};
    settings_["Vertical"] = {Key::Up, Key::Down, Key::W, Key::S, 3, 3, 0.001f, true, 0};
    settings_["Mouse X"] = {Key::None, Key::None, Key::None, Key::None, 0, 0.1f, 0, false, 1};
    settings_["Mouse Y"] = {Key::None, Key::None, Key::None, Key::None, 0, 0.1f, 0, false, 2};
    settings_["Mouse ScrollWheel"] = {Key::None, Key::None, Key::None, Key::None, 0, 0.1f, 0, false, 3};
    // The map iterates in name order, so state_ starts out sorted, as the walk in update needs.
    for (auto& [n, s] : settings_) state_.push_back({n, 0, 0});
}

void Input::setKey(Key k, bool down) {
    int i = int(k);
    if (i <= 0 || i >= int(Key::Count)) return;
    // Only a change raises a flag, so a repeated down event for a held key is ignored. A press and
    // release within one frame leaves both flags set and the key up.
    if (down && !key_[i]) keyDown_[i] = true;
    if (!down && key_[i]) keyUp_[i] = true;
    key_[i] = down;
}

void Input::setPointerPosition(Vec2 p) {
    // The first position also serves as the previous one, so the pointer's arrival is not read as
    // a jump from (0, 0).
    if (!pointerSeen_) {
        lastPointer_ = p;
        pointerSeen_ = true;
    }
    pointer_ = p;
}

void Input::setButton(int b, bool down) {
    if (b < 0 || b > 2) return;
    if (down && !button_[b]) buttonDown_[b] = true;
    if (!down && button_[b]) buttonUp_[b] = true;
    button_[b] = down;
}

void Input::addScroll(float d) { scroll_ += d; }

void Input::setAxisOverride(std::string_view axis, float value) {
    overrides_[std::string(axis)] = std::clamp(value, -1.0f, 1.0f);
}

static bool valid(Key k) { return k != Key::None; }

bool Input::getKey(Key k) const { return int(k) > 0 && int(k) < int(Key::Count) && key_[int(k)]; }
bool Input::getKeyDown(Key k) const { return int(k) > 0 && int(k) < int(Key::Count) && keyDown_[int(k)]; }
bool Input::getKeyUp(Key k) const { return int(k) > 0 && int(k) < int(Key::Count) && keyUp_[int(k)]; }
bool Input::getMouseButton(int b) const { return b >= 0 && b < 3 && button_[b]; }
bool Input::getMouseButtonDown(int b) const { return b >= 0 && b < 3 && buttonDown_[b]; }
bool Input::getMouseButtonUp(int b) const { return b >= 0 && b < 3 && buttonUp_[b]; }

bool Input::anyKeyDown() const {
    for (int i = 1; i < int(Key::Count); ++i)
        if (keyDown_[i]) return true;
    return buttonDown_[0] || buttonDown_[1] || buttonDown_[2];
}

const Input::AxisState* Input::stateOf(std::string_view name) const {
    for (const AxisState& a : state_)
        if (a.name.size() == name.size() && a.name == name) return &a;
    return nullptr;
}

float Input::getAxis(std::string_view name) const {
    // An override wins over the smoothed value, even for a name that settings_ lacks; an unknown
    // name without one reads 0.
    if (auto o = overrides_.find(name); o != overrides_.end()) return o->second;
    const AxisState* a = stateOf(name);
    return a ? a->value : 0.0f;
}

float Input::getAxisRaw(std::string_view name) const {
    if (auto o = overrides_.find(name); o != overrides_.end()) return o->second;
    const AxisState* a = stateOf(name);
    return a ? a->raw : 0.0f;
}

void Input::update(float dt) {
    pointerDelta_ = pointer_ - lastPointer_;
    // state_ is kept in the order of settings_ with all of its axes (an axis added to the
    // settings gets its place on the first update after): one walk along both.
    size_t at = 0;
    for (auto& [name, s] : settings_) {
        // Entries sorting before name are skipped. A non-zero order at the stop means name is
        // absent, and inserting it right there keeps state_ sorted.
        int order = 1;
        while (at < state_.size() && (order = state_[at].name.compare(name)) < 0) ++at;
        if (at == state_.size() || order != 0)
            state_.insert(state_.begin() + std::ptrdiff_t(at), AxisState{name, 0, 0});
        float& v = state_[at].value;
        float& r = state_[at].raw;
        ++at;
        switch (s.source) {
            case 1: v = r = pointerDelta_.x * s.sensitivity; continue;
            case 2: v = r = -pointerDelta_.y * s.sensitivity; continue;  // up is positive
            case 3: v = r = scroll_ * s.sensitivity; continue;
            default: break;
        }
        bool pos = (valid(s.positive) && getKey(s.positive)) || (valid(s.altPositive) && getKey(s.altPositive));
        bool neg = (valid(s.negative) && getKey(s.negative)) || (valid(s.altNegative) && getKey(s.altNegative));
        float target = float(pos) - float(neg);
        r = target;
        // With sensitivity 3 and dt 0.1, a key held from rest gives 0.3, 0.6, 0.9, then 1 by the
        // clamp. Reversing from 0.9 with snap restarts at 0 and gives -0.3 instead of 0.6.
        if (target != 0) {
            if (s.snap && v * target < 0) v = 0;
            v += target * s.sensitivity * dt;
            v = std::clamp(v, -1.0f, 1.0f);
        } else {
            // With gravity 3 and dt 0.1, a released axis at 0.5 drops to 0.2, then to exactly 0,
            // since subtracting another 0.3 would overshoot to -0.1.
            float fall = s.gravity * dt;
            v = std::fabs(v) <= fall ? 0.0f : v - std::copysign(fall, v);
        }
        if (std::fabs(v) < s.dead) v = 0;
    }
}

void Input::settleAxes() {
    // key_ is untouched, so a key still down ramps up again from 0 at the next update.
    for (AxisState& a : state_) a.value = a.raw = 0;
}

void Input::endFrame() {
    std::memset(keyDown_, 0, sizeof keyDown_);
    std::memset(keyUp_, 0, sizeof keyUp_);
    std::memset(buttonDown_, 0, sizeof buttonDown_);
    std::memset(buttonUp_, 0, sizeof buttonUp_);
    lastPointer_ = pointer_;
    scroll_ = 0;
    overrides_.clear();
}

}  // namespace rv

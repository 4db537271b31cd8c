#pragma once
// Input is a state the front end (window, autopilot, replay, test) fills before each frame. Named
// axes are smoothed from the keys like a keyboard stick: they move toward the pressed direction at
// `sensitivity` per second, fall back at `gravity`, and snap through zero on reversal.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace rv {

enum class Key {
    None, Escape, Space, Return, Backspace, Tab,
    Up, Down, Left, Right,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    LeftShift, RightShift, LeftControl, RightControl,
    Count
};
Key keyFromName(std::string_view name);  // "Escape", "W", "UpArrow"/"Up", "Space"; None if unknown
const char* keyName(Key k);

struct AxisSettings {
    Key positive = Key::None, negative = Key::None;
    Key altPositive = Key::None, altNegative = Key::None;
    float gravity = 3, sensitivity = 3, dead = 0.001f;
    bool snap = true;
    // Pointer-driven axes: 0 keys, 1 pointer x motion, 2 pointer y motion, 3 scroll.
    int source = 0;
};

struct Touch {
    int id = 0;
    Vec2 position;  // pixels, top-left origin
    enum Phase { Began, Moved, Stationary, Ended } phase = Began;
};

class Input {
public:
    Input();

    // ---- filled by the driver ----
    void setKey(Key k, bool down);
    void setPointerPosition(Vec2 p);
    void setButton(int button, bool down);  // 0 primary, 1 secondary, 2 middle
    void addScroll(float delta);
    void setTouches(std::vector<Touch> t) { touches_ = std::move(t); }
    // Sets an axis directly, bypassing smoothing (touch zones and analog drivers); cleared each
    // frame unless set again.
    void setAxisOverride(std::string_view axis, float value);
    void setScreenSize(int w, int h) { width_ = w; height_ = h; }

    // ---- read by the game ----
    bool getKey(Key k) const;
    bool getKeyDown(Key k) const;
    bool getKeyUp(Key k) const;
    bool getMouseButton(int b) const;
    bool getMouseButtonDown(int b) const;
    bool getMouseButtonUp(int b) const;
    // Pointer in pixels from the top-left corner, y downward (the GUI's frame).
    Vec2 mousePosition() const { return pointer_; }
    float getAxis(std::string_view name) const;
    float getAxisRaw(std::string_view name) const;
    const std::vector<Touch>& touches() const { return touches_; }
    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }
    bool anyKeyDown() const;

    std::map<std::string, AxisSettings, std::less<>>& axes() { return settings_; }

    // The axes set directly this frame (touch zones, analog drivers), by name.
    const std::map<std::string, float, std::less<>>& axisOverrides() const { return overrides_; }
    // ---- engine side ----
    void update(float unscaledDt);  // smooths the axes; start of the frame
    void endFrame();                // clears the went-down/went-up flags and motion
    // A new scene: the smoothed axes start from rest, as in a fresh engine; what is held stays.
    void settleAxes();

private:
    bool key_[int(Key::Count)] = {};
    bool keyDown_[int(Key::Count)] = {};
    bool keyUp_[int(Key::Count)] = {};
    bool button_[3] = {}, buttonDown_[3] = {}, buttonUp_[3] = {};
    Vec2 pointer_, lastPointer_, pointerDelta_;
    bool pointerSeen_ = false;
    float scroll_ = 0;
    std::vector<Touch> touches_;
    std::map<std::string, AxisSettings, std::less<>> settings_;
    // Each axis's smoothed and raw value, in the order of settings_: a handful, so a look by
    // name is a short walk comparing lengths first.
    struct AxisState {
        std::string name;
        float value = 0, raw = 0;
    };
    std::vector<AxisState> state_;
    const AxisState* stateOf(std::string_view name) const;
    std::map<std::string, float, std::less<>> overrides_;
    int width_ = 1280, height_ = 720;
};

}  // namespace rv

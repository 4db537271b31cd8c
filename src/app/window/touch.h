#pragma once
// Touch: a finger on the open screen is the primary pointer (a tap is a click). In a driving scene
// three zones along the bottom take fingers instead: the brake pedal in the lower left corner, the
// gas pedal in the lower right, and between them a steering strip where the thumb's distance from
// the middle steers ("Horizontal") — so the game can be played on a phone-sized window.
#include <vector>

#include "platform/gui.h"
#include "platform/input.h"
#include "platform/math.h"
#include "platform/ui_scale.h"

namespace rv {

class GuiPainter;

class TouchControls {
  public:
    enum Zone { None = -1, Brake, Steer, Gas, ZoneCount };

    void setScreenSize(int width, int height);
    // Pixels per inch of the display (0: unknown), so no zone gets smaller than a fingertip.
    void setDpi(float dpi);
    // Lifts the zones above any line of text the game's GUI pass draws along the bottom (the
    // countdown's instruction, the road panel's help line), so the thumbs never cover it.
    void keepClearOf(const std::vector<GuiCommand>& gui);
    // Zones take fingers only while enabled (a driving scene); otherwise every finger points.
    void setZonesEnabled(bool on) { zonesEnabled_ = on; }
    bool zonesEnabled() const { return zonesEnabled_; }
    // Shown once a finger has been seen, or from the start when forced (--touch).
    void forceVisible(bool on) { forced_ = on; }
    bool visible() const { return zonesEnabled_ && (forced_ || seen_); }

    // Finger events in pixels (top-left origin). Pointer fingers write to `in` at once, so a tap
    // that goes down and up between two frames still reads as a click in the next one.
    void fingerDown(long long id, Vec2 p, Input& in);
    void fingerMove(long long id, Vec2 p, Input& in);
    void fingerUp(long long id, Vec2 p, Input& in);
    // Once per frame before the engine's frame: hands over the touch list and the zone axes.
    void apply(Input& in, float dt);

    Rect zone(Zone z) const { return zones_[z]; }
    Zone zoneAt(Vec2 p) const;
    bool held(Zone z) const;
    // Steering for a thumb at x: -1 at the strip's left end, +1 at its right, 0 in the middle.
    float steerAt(float x) const;
    float horizontal() const { return horizontal_; }
    float vertical() const { return vertical_; }
    size_t fingers() const { return fingers_.size(); }

    void draw(GuiPainter& painter) const;
    // The size the pedal captions are drawn at, for the font atlas.
    int captionSize() const;

  private:
    struct Finger {
        long long id;
        Vec2 position;
        Zone zone;  // None: this finger is the pointer, or ignored when another one points
        bool pointer;
        Touch::Phase phase;
    };
    Finger* find(long long id);
    void layout();

    int width_ = 1280, height_ = 720;
    UiScale scale_;
    float bottom_ = -1;  // where the zones end when lifted over the game's text; -1: not lifted
    Rect zones_[ZoneCount];
    std::vector<Finger> fingers_;
    std::vector<Touch> ended_;
    bool zonesEnabled_ = false, forced_ = false, seen_ = false;
    float horizontal_ = 0, vertical_ = 0;
};

}  // namespace rv

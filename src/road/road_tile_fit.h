#pragma once
// Lays a road tile level on whatever it is placed on. A tile copied onto a banked road takes the
// bank as its start roll; a curve would otherwise turn about the tilted axis and tip the road's
// heading up or down, a little on every banked stretch, and the road would climb or sink without
// end. On a rolled or pitched placement the tile rebuilds its strip in the level frame of its
// heading (same start point and yaw, the placement's roll as start bank) and moves its end
// marker and lane markers to match, so the end pose has no pitch and the roll it carries is the
// start roll plus the tile's own bank, as before.
#include "platform/component.h"

namespace rv {

class roadTileFit : public Component {
  public:
    void onCreate() override;

    // Whether the last placement made the tile rebuild itself.
    bool refitted() const { return refitted_; }

  private:
    bool refitted_ = false;
};

}  // namespace rv

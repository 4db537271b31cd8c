#include "modes/fade_in.h"

#include "platform/gui.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace rv {

void fadeIn::onGui() {
    // Loaded every pass; the resource cache makes that a lookup.
    fadeTexture = resources().loadTexture(kFadeTexture);
    alpha = math::clamp01(alpha + fadeSpeed * float(fadeDir) * time().deltaTime);
    Gui& g = gui();
    g.color = Color{0, 0, 0, alpha};
    g.depth = drawDepth;
    g.drawTexture(Rect{0, 0, float(g.screenWidth()), float(g.screenHeight())}, fadeTexture);
}

RV_COMPONENT(fadeIn, t) {}

}  // namespace rv

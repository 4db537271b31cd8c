#include "modes/fade_in.h"

#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace rv {

void fadeIn::onGui() {
    // Removed after a refused load: not even this frame's pass goes dark.
    if (destroying()) return;
    // Loaded every pass; the resource cache makes that a lookup.
    fadeTexture = resources().loadTexture(kFadeTexture);
    alpha = math::clamp01(alpha + fadeSpeed * float(fadeDir) * time().deltaTime);
    Gui& g = gui();
    g.color = Color{0, 0, 0, alpha};
    g.depth = drawDepth;
    g.drawTexture(Rect{0, 0, float(g.screenWidth()), float(g.screenHeight())}, fadeTexture);
}

// clang 14 cannot put its function-type check (part of the fuzz build's UBSan) on a coroutine
// that is not a member function: "cannot represent a difference across sections".
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
Routine fadeThenLoad(Component& host, std::string sceneName, float fadeAfter, float fadeFor) {
    // No wait at all for "at once": even a zero wait would put the fade a frame late.
    if (fadeAfter > 0) co_await wait(fadeAfter);
    Ref<fadeIn> fade(&host.object().addComponent<fadeIn>());
    co_await wait(fadeFor);
    if (host.engine().loadScene(sceneName)) co_return;
    if (fadeIn* f = fade.get()) host.scene().destroy(*f);
}

RV_COMPONENT(fadeIn, t) {}

}  // namespace rv

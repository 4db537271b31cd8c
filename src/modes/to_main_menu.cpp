/*
 * Polls Escape in onFrame and leaves the wait and the scene load to the routine fadeThenLoad
 * returns.
 */
#include "modes/to_main_menu.h"

#include "modes/fade_in.h"
#include "platform/input.h"

namespace rv {

void toMainMenu::onFrame() {
    if (!input().getKeyDown(Key::Escape)) return;
    sceneLoader(kMenuScene);
}

Routine toMainMenu::sceneLoader(std::string sceneName) {
    return fadeThenLoad(*this, std::move(sceneName), 0.0f, 1.0f);
}

RV_COMPONENT(toMainMenu, t) {}

}  // namespace rv

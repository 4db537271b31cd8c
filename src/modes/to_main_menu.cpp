#include "modes/to_main_menu.h"

#include "modes/fade_in.h"
#include "platform/engine.h"
#include "platform/input.h"

namespace rv {

void toMainMenu::onFrame() {
    if (!input().getKeyDown(Key::Escape)) return;
    object().addComponent<fadeIn>();
    sceneLoader(kMenuScene);
}

Routine toMainMenu::sceneLoader(std::string sceneName) {
    co_await wait(1.0f);
    engine().loadScene(sceneName);
}

RV_COMPONENT(toMainMenu, t) {}

}  // namespace rv

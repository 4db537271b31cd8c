#include "modes/game_type_select.h"

#include "modes/fade_in.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/physics.h"

namespace rv {

void gameTypeSelect::onFrame() {
    if (!input().getMouseButtonDown(0)) return;
    Camera* cam = Camera::main(scene());
    if (!cam) return;
    Ray ray = cam->screenPointToRay(input().mousePosition());
    RaycastHit hit;
    if (!physics().raycast(ray.origin, ray.direction, hit, kUnlimitedRay) || !hit.object) return;
    const std::string& name = hit.object->name();
    if (name == kEndlessSelector) sceneLoader(kEndlessScene);
    if (name == kCountdownSelector) sceneLoader(kCountdownScene);
}

void gameTypeSelect::onGui() {
    Gui& g = gui();
    const float W = float(g.screenWidth()), H = float(g.screenHeight());
    const int Wi = g.screenWidth(), Hi = g.screenHeight();
    GuiStyle a, b, c;
    a.fontSize = 40;
    b.fontSize = 30;
    c.fontSize = 16;
    a.alignment = b.alignment = c.alignment = TextAnchor::MiddleCenter;

    // The label colours are given through the tint so the styles stay plain; each white copy
    // sits up and to the left of its darker twin, which shows as its shadow.
    auto label = [&](Color colour, Rect r, const char* text, const GuiStyle& s) {
        g.color = colour;
        g.label(r, text, s);
    };
    const Color black = Color::black(), grey = Color::grey(), white = Color::white();

    const float titleX = W / 2.2f;
    const float welcomeY = float(Hi / 20), nameY = float(Hi / 7), genY = H / 4.5f;
    label(black, {titleX, welcomeY, 80, 20}, "Welcome to", b);
    label(black, {titleX, nameY, 80, 20}, "ROVANTIS", b);
    label(black, {titleX, genY, 80, 20}, "generator", b);
    label(white, {titleX - 2, welcomeY - 2, 80, 20}, "Welcome to", b);
    label(white, {titleX - 2, nameY - 2, 80, 20}, "ROVANTIS", b);
    label(white, {titleX - 2, genY - 2, 80, 20}, "generator", b);

    const float row1 = float(Hi / 3), row2 = H / 2.2f, row3 = H / 1.9f;
    auto caption = [&](float x, const char* first, const char* second) {
        label(grey, {x, row1, 100, 120}, first, a);
        label(grey, {x, row2, 100, 120}, second, a);
        label(grey, {x, row3, 100, 120}, "(click here)", c);
        label(white, {x - 1, row1 - 1, 100, 120}, first, a);
        label(white, {x - 1, row2 - 1, 100, 120}, second, a);
        label(white, {x - 1, row3 - 1, 100, 120}, "(click here)", c);
    };
    caption(float(Wi / 6), "Endless", "RUN");
    caption(W / 1.5f, "Eliminate", "RACE");
}

Routine gameTypeSelect::sceneLoader(std::string sceneName) {
    // A mode chosen from the menu after a drive gets a road of its own; the first drive of a run
    // keeps the run's seed, so `play` and `run` with the same seed start on the same road.
    if (engine().sceneLoads().size() > 1) engine().dealNewRoad();
    return fadeThenLoad(*this, std::move(sceneName), 0.0f, 1.0f);
}

RV_COMPONENT(gameTypeSelect, t) {}

}  // namespace rv

/*
 * Draws the slider columns and copies their values into the roadGenerate component on the same
 * object. The sliders hold floats that persist between calls, and the road receives them rounded
 * to whole numbers. This happens on every onGui call, so values set on the road elsewhere are
 * overwritten.
 */
#include "road/on_screen_controls.h"

#include <string>

#include "platform/gui.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "road/road_generate.h"

namespace rv {

namespace {

std::string wholeNumber(float v) {
    return std::to_string(math::roundToInt(v));
}

}  // namespace

void onScreenConrols::onStart() {
    curvatureSliderValue = 25;
    hillsSliderValue = 5;
    trafficSliderValue = 10;
    spoilersSliderValue = 0;
    sidepropsSliderValue = 80;
}

void onScreenConrols::onGui() {
    Gui& g = gui();
    const int W = g.screenWidth();
    const int H = g.screenHeight();
    const float w = float(W), h = float(H);

    GuiStyle style;
    style.fontSize = 14;
    style.alignment = TextAnchor::MiddleCenter;

    const char* help =
        "Use scrolls at upper right corner to change road generation settings in realtime";
    style.textColor = Color::grey();
    // The help text is drawn twice, grey first and then white one pixel up and to the left, so the
    // grey shows as a shadow.
    g.label({float(W / 2), h / 1.095f, 1, 20}, help, style);
    style.textColor = Color::white();
    g.label({float(W / 2) - 1, h / 1.095f - 1, 1, 20}, help, style);

    style.textColor = Color::black();
    struct Column {
        const char* name;
        float* value;
        float x, nameY, valueY, sliderY, sliderHeight;
    };
    // Each column points at its member, so the loop below can both show and change it. Positions
    // are fractions of the screen: at a width of 1400, w / 1.4 puts the first column at x 1000.
    const Column columns[] = {
        {"Curvature", &curvatureSliderValue, w / 1.4f, float(H / 20), h / 1.95f, float(H / 8), 150},
        {"Hills", &hillsSliderValue, w / 1.3f, float(H / 20), h / 1.95f, float(H / 8), 150},
        {"Traffic", &trafficSliderValue, w / 1.2f, float(H / 20), h / 1.95f, float(H / 8), 150},
        {"Spoilers", &spoilersSliderValue, w / 1.1f, float(H / 20), h / 3.8f, float(H / 8), 60},
        {"SideProps", &sidepropsSliderValue, w / 1.1f, h / 3.2f, h / 1.95f, h / 2.7f, 60},
    };
    for (const Column& c : columns) {
        g.label({c.x, c.nameY, 10, 30}, c.name, style);
        g.label({c.x, c.valueY, 10, 30}, wholeNumber(*c.value), style);
        *c.value = g.verticalSlider({c.x, c.sliderY, 10, c.sliderHeight}, *c.value, 100, 0);
    }

    auto* road = object().getComponent<roadGenerate>();
    // Without a road the sliders still draw and keep their values.
    if (!road) return;
    road->roadHardess = math::roundToInt(curvatureSliderValue);
    road->hillsPercentage = math::roundToInt(hillsSliderValue);
    road->traffic = math::roundToInt(trafficSliderValue);
    road->spoilers = math::roundToInt(spoilersSliderValue);
    road->sideProps = math::roundToInt(sidepropsSliderValue);
}

RV_COMPONENT(onScreenConrols, t) {}

}  // namespace rv

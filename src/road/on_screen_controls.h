#pragma once
// Five vertical sliders in the upper right corner that feed the road generator on the same
// object while the road is being built: curvature, hills, traffic, obstacles and side props.
#include "platform/component.h"

namespace rv {

class onScreenConrols : public Component {
    friend struct onScreenConrolsProbe;  // tests set slider values directly
    float curvatureSliderValue = 0;
    float hillsSliderValue = 0;
    float trafficSliderValue = 0;
    float spoilersSliderValue = 0;
    float sidepropsSliderValue = 0;

  public:
    void onStart() override;
    void onGui() override;

    // Current slider values, in column order, for tests and tools.
    float curvature() const { return curvatureSliderValue; }
    float hills() const { return hillsSliderValue; }
    float trafficValue() const { return trafficSliderValue; }
    float spoilers() const { return spoilersSliderValue; }
    float sideProps() const { return sidepropsSliderValue; }
};

}  // namespace rv
